// Several gauges selected at once in edit mode: Shift-click adds a gauge to
// the selection or takes it out, a rubber band drawn from a window's empty
// space selects the gauges it touches (with Shift, adds them), a click on
// empty space drops the selection and chooses that window (for Add and
// Paste). A selection lies in one window; it moves together (editor.js's
// drag and arrow keys), and its gauges are aligned and distributed as one
// edit each.
"use strict";

const band = { start: null, from: null, window: -1, element: null, add: false };

// The selected gauges as the page has them now.
function selectedGauges() { return [...editor.group].map(gaugeOf).filter(Boolean); }

// The box around placements `infos`.
function boxOf(infos) {
  const x = Math.min(...infos.map((g) => g.x)), y = Math.min(...infos.map((g) => g.y));
  return { x, y, width: Math.max(...infos.map((g) => g.x + g.width)) - x,
    height: Math.max(...infos.map((g) => g.y + g.height)) - y };
}

// Shift-click: a gauge of the selection's window joins it or leaves it; one
// of another window is selected alone.
function toggleSelected(g) {
  const names = selectedGauges().filter((other) => other.info.window === g.info.window).map((other) => other.info.name);
  const next = names.includes(g.info.name) ? names.filter((name) => name !== g.info.name) : [...names, g.info.name];
  select(next.includes(editor.selected) ? editor.selected : next.at(-1) ?? "", next);
}

// The align and distribute buttons work on two gauges or more (distribute
// on three); copy, cut and duplicate on one.
function showSelectionTools() {
  const count = editor.group.size;
  for (const button of document.querySelectorAll("[data-align]")) button.disabled = count < 2;
  for (const button of document.querySelectorAll("[data-distribute]")) button.disabled = count < 3;
  for (const id of ["edit-copy", "edit-cut", "edit-duplicate"]) $(id).disabled = count === 0;
}

// What each kind of alignment makes of a gauge's place, given the box
// around the selection.
const aligners = {
  left: (box) => ({ x: box.x }),
  right: (box, g) => ({ x: box.x + box.width - g.width }),
  top: (box) => ({ y: box.y }),
  bottom: (box, g) => ({ y: box.y + box.height - g.height }),
  centre: (box, g) => ({ x: Math.round(box.x + (box.width - g.width) / 2) }),
  middle: (box, g) => ({ y: Math.round(box.y + (box.height - g.height) / 2) }),
};

function align(kind) {
  placeAll([...editor.group], (infos) => {
    const box = boxOf(infos);
    return infos.map((g) => ({ x: g.x, y: g.y, ...aligners[kind](box, g) }));
  });
}

// The first and last gauges along `axis` stay; those between are placed so
// that the gaps between neighbours are equal.
function distribute(axis) {
  const [at, size] = axis === "x" ? ["x", "width"] : ["y", "height"];
  placeAll([...editor.group], (infos) => {
    const order = [...infos].sort((a, b) => a[at] - b[at]);
    const box = boxOf(infos);
    const gap = (box[size] - order.reduce((sum, g) => sum + g[size], 0)) / (order.length - 1);
    const to = new Map();
    let next = box[at];
    for (const g of order) {
      to.set(g, Math.round(next));
      next += g[size] + gap;
    }
    return infos.map((g) => ({ x: g.x, y: g.y, [at]: to.get(g) }));
  });
}

// The window-unit point of a pointer event in the window element `element`.
function windowPoint(event, element) {
  const box = element.getBoundingClientRect();
  return { x: (event.clientX - box.left) / view.scale, y: (event.clientY - box.top) / view.scale };
}

// A press on the stage that no gauge took: the start of a band, or a click.
function beginBand(event) {
  if (!editor.on || event.button !== 0 || event.target.closest("summary, .edit-handle")) return;
  const element = event.target.closest(".window");
  band.start = { x: event.clientX, y: event.clientY };
  band.window = element ? Number(element.dataset.window) : -1;
  band.add = event.shiftKey;
  band.from = element && windowPoint(event, element);
  event.preventDefault();
}

// The band from where it started to the pointer, in window units.
function bandBox(event) {
  const to = windowPoint(event, view.windows[band.window].element);
  const x = Math.min(band.from.x, to.x), y = Math.min(band.from.y, to.y);
  return { x, y, width: Math.abs(to.x - band.from.x), height: Math.abs(to.y - band.from.y) };
}

function moveBand(event) {
  if (!band.start || band.window < 0) return;
  if (!band.element && Math.hypot(event.clientX - band.start.x, event.clientY - band.start.y) < CLICK) return;
  if (!band.element) {
    band.element = document.createElement("div");
    band.element.className = "rubber-band";
    view.windows[band.window].element.append(band.element);
  }
  const box = bandBox(event), s = view.scale;
  Object.assign(band.element.style, { left: `${box.x * s}px`, top: `${box.y * s}px`,
    width: `${box.width * s}px`, height: `${box.height * s}px` });
}

// A band selects the gauges of its window that it touches; a click on empty
// space drops the selection (but with Shift) and chooses its window.
function endBand(event) {
  if (!band.start) return;
  const drawn = band.element;
  band.start = null;
  band.element = null;
  if (drawn) {
    drawn.remove();
    const box = bandBox(event);
    const touched = editItems().filter(({ info: g, unplaced }) => !unplaced && g.window === band.window &&
      g.x < box.x + box.width && box.x < g.x + g.width && g.y < box.y + box.height && box.y < g.y + g.height);
    const kept = band.add ? selectedGauges().filter((g) => g.info.window === band.window) : [];
    const names = [...new Set([...kept, ...touched].map((g) => g.info.name))];
    select(names.includes(editor.selected) ? editor.selected : names[0] ?? "", names);
    return;
  }
  if (!band.add) select("");
  if (band.window >= 0) $("palette-window").value = String(band.window);
}

function wireSelection() {
  $("stage").addEventListener("pointerdown", beginBand);
  window.addEventListener("pointermove", moveBand);
  window.addEventListener("pointerup", endBand);
  for (const button of document.querySelectorAll("[data-align]")) {
    button.addEventListener("click", () => align(button.dataset.align));
  }
  for (const button of document.querySelectorAll("[data-distribute]")) {
    button.addEventListener("click", () => distribute(button.dataset.distribute));
  }
}

wireSelection();
