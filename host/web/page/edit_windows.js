// Edit mode's windows: a gauge dragged over another window is dropped into
// it (its line moves to that window's section), and each window's size_mm
// is typed in the Layout card. Uses editor.js's editor, edit and clamp, and
// panel.js's view and showToast.
"use strict";

// The open window under a point of the page, with where its coordinates
// start on the page: {index, info, left, top}; undefined over none.
function windowAt(clientX, clientY) {
  for (const [index, w] of view.windows.entries()) {
    if (!w.pane.open) continue;
    const box = w.element.getBoundingClientRect();
    if (clientX >= box.left && clientX < box.right && clientY >= box.top && clientY < box.bottom) {
      return { index, info: w.info, left: box.left + w.element.clientLeft, top: box.top + w.element.clientTop };
    }
  }
  return undefined;
}

// Marks the window a drag would drop into (-1: none).
function markDropWindow(index) {
  for (const [i, w] of view.windows.entries()) w.element.classList.toggle("drop-target", i === index);
}

// During a move: over another window, the gauge is shown where it would be
// dropped in it (its whole box inside it), as d.target; elsewhere false.
function dragToWindow(event, d) {
  const over = windowAt(event.clientX, event.clientY);
  const other = over && over.index !== d.info.window;
  markDropWindow(other ? over.index : -1);
  if (!other) {
    d.target = null;
    return false;
  }
  const s = view.scale;
  d.target = {
    window: over.index,
    x: clamp(Math.round((event.clientX - d.grab.x - over.left) / s), 0, over.info.width - d.from.width),
    y: clamp(Math.round((event.clientY - d.grab.y - over.top) / s), 0, over.info.height - d.from.height),
  };
  // Placed in its own window's element, which does not cut it in edit mode.
  const own = view.windows[d.info.window].element;
  const box = own.getBoundingClientRect();
  d.img.style.left = `${over.left + d.target.x * s - box.left - own.clientLeft}px`;
  d.img.style.top = `${over.top + d.target.y * s - box.top - own.clientTop}px`;
  return true;
}

// Moves gauge `name` to window `target.window` at target.x, target.y; a
// placeholder stays selected on the line it is on now.
function moveToWindow(name, target) {
  markDropWindow(-1);
  return edit(() => {
    const g = gaugeOf(name);
    return g && `/api/edit/move?line=${g.info.line}&window=${target.window}&x=${target.x}&y=${target.y}`;
  }, (answer) => {
    if (gaugeOf(name)?.placeholder) editor.follow = answer.line;
  });
}

// The window's size_mm as two fields, its coordinate space: a change writes
// the field changed (a height left as it was stays as the line has it).
function windowSizeInputs(index, w) {
  const row = document.createElement("label");
  row.className = "window-size";
  row.title = "size_mm: the window's coordinate space, in units";
  row.append("size_mm");
  const fields = [["width", w.width], ["height", w.height]].map(([name, value]) => {
    const input = document.createElement("input");
    input.type = "number";
    input.min = "1";
    input.max = String(MOST_WINDOW_SIZE);
    input.step = "1";
    input.value = String(value);
    input.setAttribute("aria-label", `${name === "width" ? "Width" : "Height"} of window ${index}`);
    row.append(input);
    return input;
  });
  const [width, height] = fields;
  const apply = () => {
    const bad = fields.find((f) => !/^\d+$/.test(f.value) || Number(f.value) < 1 ||
      Number(f.value) > MOST_WINDOW_SIZE);
    if (bad) {
      showToast(`a window's ${bad === width ? "width" : "height"} is a whole number from 1 to ${MOST_WINDOW_SIZE}`);
      width.value = String(w.width);
      height.value = String(w.height);
      return;
    }
    const h = Number(height.value) !== w.height ? `&height=${height.value}` : "";
    if (Number(width.value) !== w.width || h) edit(`/api/edit/size?window=${index}&width=${width.value}${h}`);
  };
  for (const input of fields) {
    input.addEventListener("change", apply);
    input.addEventListener("keydown", (event) => { if (event.key === "Enter") input.blur(); });
  }
  return row;
}
