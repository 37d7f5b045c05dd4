// Edit mode's coordinates box: the selected gauge's x, y, width and height,
// followed live while it is dragged, and typed as whole numbers (Enter
// applies them). Natural size gives a gauge its own size again (its line
// without a size). Uses editor.js's place and panel.js's $.
"use strict";

const COORD_FIELDS = [
  { id: "coords-x", key: "x", label: "x", size: false },
  { id: "coords-y", key: "y", label: "y", size: false },
  { id: "coords-w", key: "width", label: "width", size: true },
  { id: "coords-h", key: "height", label: "height", size: true },
];
// The most a window spans (gaugehost's Host::most_window_size).
const MOST_WINDOW_SIZE = 8192;

// Shows `item`'s place (with `live`'s values over it, during a drag), or an
// empty, disabled box when nothing is selected. A field being typed in is
// left as typed.
function showCoords(item, live = {}) {
  const box = $("edit-coords");
  box.disabled = !item;
  $("coords-name").textContent = item ? (item.placeholder ? item.info.label : item.info.name) : "none";
  const at = item ? { ...item.info, ...live } : {};
  for (const field of COORD_FIELDS) {
    const input = $(field.id);
    if (input.dataset.typed === "1" && document.activeElement === input) continue;
    input.dataset.typed = "0";
    input.removeAttribute("aria-invalid");
    // A line without a place has no x and y (nor a size) to show.
    input.value = item && !item.unplaced ? String(at[field.key]) : "";
  }
  $("coords-natural").disabled = !item || Boolean(item.placeholder);
  coordsError("");
}

function coordsError(message, input) {
  $("coords-error").textContent = message;
  $("coords-error").hidden = !message;
  if (input) input.setAttribute("aria-invalid", "true");
}

// The typed numbers as a place for `item`, or null with the field at fault
// marked and said. An empty size keeps the line's own, which counts, as a
// typed one does, in the gauge reaching no further than a window spans.
function typedPlace(item) {
  const typed = {};
  for (const field of COORD_FIELDS) {
    const input = $(field.id);
    const text = input.value.trim();
    if (text === "" && field.size) continue;
    if (text === "") {
      coordsError(`${field.label}: a whole number is needed`, input);
      return null;
    }
    const low = field.size ? 1 : -MOST_WINDOW_SIZE;
    if (!/^-?\d+$/.test(text) || Number(text) < low || Number(text) > MOST_WINDOW_SIZE) {
      coordsError(`${field.label}: "${text}" is not a whole number from ${low} to ${MOST_WINDOW_SIZE}`, input);
      return null;
    }
    typed[field.key] = Number(text);
  }
  if ((typed.width === undefined) !== (typed.height === undefined)) {
    coordsError("a size is a width and a height");
    return null;
  }
  const reach = [["x", typed.width ?? item.info.width], ["y", typed.height ?? item.info.height]];
  for (const [key, size] of reach) {
    if (typed[key] + size > MOST_WINDOW_SIZE) {
      coordsError(`${key}: the gauge would reach past ${MOST_WINDOW_SIZE}, the most a window spans`,
        $(COORD_FIELDS.find((f) => f.key === key).id));
      return null;
    }
  }
  return typed;
}

// Enter in any field places the selected gauge as the box says: a size
// unchanged (or left empty) keeps the line's size fields as written.
function applyCoords() {
  const item = gaugeOf(editor.selected);
  if (!item) return;
  const typed = typedPlace(item);
  if (!typed) return;
  const resized = typed.width !== undefined &&
    (item.unplaced || typed.width !== item.info.width || typed.height !== item.info.height);
  for (const field of COORD_FIELDS) $(field.id).dataset.typed = "0";
  place(item.info.name, () => (resized ? typed : { x: typed.x, y: typed.y }));
}

// A resize with Shift held: the size `to` asks for, scaled from `from` by
// the stretch of the side the pointer changed more, so that the gauge keeps
// its aspect, and no further than its window `win` reaches.
function keepAspect(from, to, win) {
  const [sx, sy] = [to.width / from.width, to.height / from.height];
  const stretch = Math.min(Math.abs(sx - 1) >= Math.abs(sy - 1) ? sx : sy,
    (win.width - from.x) / from.width, (win.height - from.y) / from.height);
  return {
    width: Math.max(4, Math.round(from.width * stretch)),
    height: Math.max(4, Math.round(from.height * stretch)),
  };
}

function wireCoords() {
  for (const field of COORD_FIELDS) {
    const input = $(field.id);
    input.addEventListener("input", () => {
      input.dataset.typed = "1";
      input.removeAttribute("aria-invalid");
      coordsError("");
    });
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter") applyCoords();
    });
  }
  // Width 0: the line without a size, so the gauge is shown at its own.
  $("coords-natural").addEventListener("click", () => {
    const item = gaugeOf(editor.selected);
    if (item) place(item.info.name, (at) => ({ x: at.x, y: at.y, width: 0, height: 0 }));
  });
  showCoords(undefined);
}

wireCoords();
