// The list of every key and mouse action of edit mode, opened with "?" or
// its button, closed with Escape, a click outside it or its button.
"use strict";

const EDIT_KEYS = [
  ["Click", "select a gauge (a click on empty space drops the selection and chooses that window)"],
  ["Shift+click", "add a gauge to the selection, or take it out"],
  ["Drag on empty space", "select the gauges the band touches (with Shift: add them)"],
  ["Drag a gauge", "move it, and every gauge selected with it; edges snap, with guides shown"],
  ["Drag onto another window", "move a gauge into that window"],
  ["Alt while dragging", "no snapping"],
  ["Drag the corner", "resize the selected gauge (with Shift: keep its aspect)"],
  ["Drag from the palette", "add a gauge at the unit under the pointer (a click: where there is room)"],
  ["Enter in the coordinates box", "place the selected gauge as typed"],
  ["Arrow keys", "move the selection a unit (a key held down is one undo step)"],
  ["Shift+arrow keys", "move the selection ten units"],
  ["Delete, Backspace", "remove the selection"],
  ["Escape", "drop the selection (or close this list)"],
  ["Ctrl+C", "copy the selection as panel lines"],
  ["Ctrl+X", "cut: copy the selection and remove it"],
  ["Ctrl+V", "paste into the chosen window (not a gauge the panel places already)"],
  ["Ctrl+D", "duplicate (refused for a gauge the panel places: a module serves one of each)"],
  ["Ctrl+Z", "undo"],
  ["Ctrl+Y, Ctrl+Shift+Z", "redo"],
  ["Ctrl+wheel", "zoom in or out around the pointer"],
  ["?", "this list"],
];

function showKeys() {
  $("edit-keys-list").replaceChildren(...EDIT_KEYS.flatMap(([keys, what]) => {
    const term = document.createElement("dt");
    term.textContent = keys;
    const detail = document.createElement("dd");
    detail.textContent = what;
    return [term, detail];
  }));
  $("edit-keys").hidden = false;
  $("edit-keys-close").focus();
}

function hideKeys() { $("edit-keys").hidden = true; }
function keysShown() { return !$("edit-keys").hidden; }

$("edit-keys-button").addEventListener("click", showKeys);
$("edit-keys-close").addEventListener("click", hideKeys);
$("edit-keys").addEventListener("click", (event) => { if (event.target === $("edit-keys")) hideKeys(); });
