// Zoom: the page's zoom control keeps the point at the stage's centre where
// it is, Ctrl+wheel over the stage steps through the control's zooms keeping
// the point under the pointer where it is.
"use strict";

// The zooms the control offers, smallest first.
function zoomSteps() {
  return [...$("zoom").options].map((o) => Number(o.value)).filter(Number.isFinite).sort((a, b) => a - b);
}

// Lays the panel out at the control's zoom with the window point under
// client point (x, y) staying under it: the window pane there (or the
// nearest open one) is measured before and after, and the stage scrolled by
// the difference.
function zoomAround(x, y) {
  const stage = $("stage");
  const open = view.windows.filter((w) => w.pane.open);
  const distance = (w) => {
    const r = w.element.getBoundingClientRect();
    return Math.hypot(Math.max(r.left - x, 0, x - r.right), Math.max(r.top - y, 0, y - r.bottom));
  };
  const w = open.sort((a, b) => distance(a) - distance(b))[0];
  if (!w) { placeGauges(); return; }
  const before = w.element.getBoundingClientRect(), s = view.scale;
  const point = { x: (x - before.left) / s, y: (y - before.top) / s };
  placeGauges();
  const after = w.element.getBoundingClientRect();
  stage.scrollLeft += after.left + point.x * view.scale - x;
  stage.scrollTop += after.top + point.y * view.scale - y;
}

function stageCentre() {
  const r = $("stage").getBoundingClientRect();
  return [r.left + r.width / 2, r.top + r.height / 2];
}

$("zoom").addEventListener("change", () => zoomAround(...stageCentre()));
$("stage").addEventListener("wheel", (event) => {
  if (!event.ctrlKey || event.deltaY === 0) return;
  event.preventDefault(); // the page's own zoom stays as it is
  const steps = zoomSteps();
  const s = view.scale;
  const next = event.deltaY < 0 ? steps.find((z) => z > s) : steps.findLast((z) => z < s);
  if (next === undefined) return;
  $("zoom").value = String(next);
  zoomAround(event.clientX, event.clientY);
}, { passive: false });
