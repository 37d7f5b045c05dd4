// Edit mode's placeholders: the panel lines whose gauge is not running (its
// module or gauge not found, a gauge placed already) are edited as gauges
// are, each drawn over its window as a box with its name; the lines that give
// no place are listed in the Layout card, to be dragged onto a window or given
// an x and y. Uses editor.js's editor and panel.js's view and $.
"use strict";

// Every item edit mode works on: the running gauges, then the placeholders.
function editItems() { return [...view.gauges, ...editor.placeholders]; }

// A placeholder is known by its label and how many lines with that label
// come before its own: its line moves when lines are added or removed above
// it, and the label alone may be on several lines.
function placeholderKey(label, count) { return `${label} #${count + 1}`; }

// Builds the placeholders of a new layout: a box over its window for each
// line with a place, a row of the Layout card's list for each without. Each
// item is {info, img, placeholder: true, unplaced}, its info shaped as a
// gauge's, so that selecting, moving, resizing and removing treat both alike.
function buildPlaceholders(layout) {
  const counts = new Map();
  const unplaced = [];
  editor.placeholders = layout.missing.map((m) => {
    const count = counts.get(m.label) ?? 0;
    counts.set(m.label, count + 1);
    const info = { ...m, name: placeholderKey(m.label, count), root_width: 0, root_height: 0 };
    const item = { info, placeholder: true, unplaced: !m.drawn };
    if (m.drawn) {
      const box = document.createElement("div");
      box.className = "gauge placeholder-item";
      box.textContent = m.label;
      box.title = m.why;
      item.img = box;
      // Under the running gauges, as in the window's picture, in line order.
      const element = view.windows[m.window]?.element;
      element?.insertBefore(box, element.querySelector("img.gauge"));
      placeItem(item);
    } else {
      const row = document.createElement("li");
      const chip = document.createElement("button");
      chip.type = "button";
      chip.className = "unplaced-item";
      chip.textContent = `${m.label} (line ${m.line})`;
      chip.title = `${m.why}: drag it onto a window, or select it and type its x and y`;
      row.append(chip);
      unplaced.push(row);
      item.img = chip;
    }
    item.img.dataset.name = info.name;
    item.img.dataset.line = info.line;
    return item;
  });
  $("edit-unplaced").replaceChildren(...unplaced);
  $("edit-unplaced-card").hidden = unplaced.length === 0;
}

// Puts an item's box where its info places it, at the page's scale.
function placeItem({ info, img }) {
  const s = view.scale;
  img.style.left = `${info.x * s}px`;
  img.style.top = `${info.y * s}px`;
  img.style.width = `${info.width * s}px`;
  img.style.height = `${info.height * s}px`;
}

// After the page's own layout (a zoom, a pane opened): the boxes and the
// selected one's resize handle follow.
function placePlaceholders() {
  for (const item of editor.placeholders) if (!item.unplaced) placeItem(item);
  const selected = gaugeOf(editor.selected);
  if (selected && !selected.unplaced) placeHandle(selected.img);
}
