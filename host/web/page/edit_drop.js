// Edit mode's drags from the Layout card onto a window: a gauge of the
// palette is added where it is dropped, a line without a place is placed
// there (moved to that window's section when it is another's). Its top left
// corner goes where the pointer is, the whole box inside the window. A click
// that strays less than CLICK pixels is no drag. Uses editor.js's editor,
// addGauge, place and clamp, edit_windows.js's windowAt, markDropWindow and
// moveToWindow, and panel.js's view.
"use strict";

// Follows a drag begun by `event` on a card of the Layout card, showing a box
// of `shown` ({width, height} in units, a picture or a label) under the
// pointer, and calls drop(window, {x, y}) when it ends over a window.
function dropDrag(event, shown, drop) {
  if (!editor.on || event.button !== 0) return;
  event.preventDefault();
  editor.dropped = false;
  const start = { x: event.clientX, y: event.clientY };
  let ghost = null;
  const width = Math.max(shown.width, 1), height = Math.max(shown.height, 1);
  const move = (e) => {
    if (!ghost && Math.hypot(e.clientX - start.x, e.clientY - start.y) < CLICK) return;
    if (!ghost) {
      ghost = document.createElement("div");
      ghost.className = "drop-ghost";
      if (shown.picture) ghost.style.backgroundImage = `url("${shown.picture}")`;
      else ghost.textContent = shown.label;
      document.body.append(ghost);
    }
    ghost.style.left = `${e.clientX}px`;
    ghost.style.top = `${e.clientY}px`;
    ghost.style.width = `${width * view.scale}px`;
    ghost.style.height = `${height * view.scale}px`;
    markDropWindow(windowAt(e.clientX, e.clientY)?.index ?? -1);
  };
  const up = (e) => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    if (!ghost) return;
    ghost.remove();
    markDropWindow(-1);
    editor.dropped = true; // the click that ends the drag adds nothing
    setTimeout(() => { editor.dropped = false; });
    const over = windowAt(e.clientX, e.clientY);
    if (!over) return;
    // The unit the pointer is over.
    const s = view.scale;
    drop(over.index, {
      x: clamp(Math.floor((e.clientX - over.left) / s), 0, over.info.width - width),
      y: clamp(Math.floor((e.clientY - over.top) / s), 0, over.info.height - height),
    });
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
}

// A gauge of the palette dragged onto a window is added there.
function paletteDrag(event, g) {
  dropDrag(event, { width: g.width, height: g.height, picture: g.picture, label: `${g.module}!${g.gauge}` },
    (window, at) => addGauge(g, window, at));
}

// A line without a place dragged onto a window is placed there; it stays
// selected.
function unplacedDrag(event, item) {
  const { info } = item;
  select(info.name);
  dropDrag(event, { width: info.width, height: info.height, label: info.label }, (window, at) => {
    if (window === info.window) place(info.name, () => at);
    else moveToWindow(info.name, { window, ...at });
  });
}
