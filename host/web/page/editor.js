// Edit mode (gaugehost serve --edit): the panel keeps running while its
// layout is changed with the mouse and keys. Every change is an edit of the
// served panel.cfg's text, made by gaugehost, which lays the panel out anew;
// Save writes that text over the file. Uses panel.js's view, $, command and
// showToast; snapping is edit_snap.js's, the selection of several
// edit_selection.js's, the clipboard edit_clipboard.js's and the keys' list
// edit_keys.js's.
"use strict";

const CLICK = 3; // screen pixels a pointer may stray in a click that selects

const editor = {
  on: false,
  selected: "",    // the name of the selected gauge ("" for none): its line may change
  group: new Set(), // the names of every gauge selected, the selected one's among them
  hold: "",        // the undo group of the arrow key held down
  holds: 0,        // arrow presses so far, naming each one's group
  layoutWaiters: [], // edits waiting for the layout their edit made
  panesOpen: new Map(), // window index -> whether its pane was left open
  drag: null,      // {img, info, mode: "move" | "resize", start, from}
  palette: null,   // the gauges offered, as last fetched
  paletteLoading: false,
  paletteStale: false,
  problemsShown: new Set(), // the palette's problems told once each
  modules: null,   // the count of module file changes gaugehost had seen
  handle: null,    // the resize handle, moved onto the selected gauge's window
  placeholders: [], // the lines not running a gauge, edited as gauges (edit_items.js)
  follow: 0,       // the line of a placeholder just placed: selected again on it
};

// One edit at a time, in order; answers with the editor's state. `request`
// is the edit's address (or {url, body}: a JSON body), or a function giving it
// (null: nothing to do) when its turn comes, so that it can build on the
// edits before it; `done` runs with the answer once the edit is made. An edit that lays the panel out anew is over once
// the page shows that layout: the lines of the gauges may have moved, and the
// next edit names its gauge by its line.
function edit(request, done) {
  return (commands = commands.then(async () => {
    const asked = typeof request === "function" ? request() : request;
    if (!asked) return { ok: false };
    const { url, body: sent } = typeof asked === "string" ? { url: asked } : asked;
    const init = sent ? { headers: { "Content-Type": "application/json" }, body: JSON.stringify(sent) } : {};
    try {
      const seen = view.layout;
      const response = await serverFetch(url, { method: "POST", ...init });
      const body = await response.json().catch(() => ({}));
      if (!response.ok) {
        showToast(body.error || `${url}: ${response.status}`);
        return { ok: false, status: response.status, error: body.error };
      }
      done?.(body);
      showEditState(body.edit);
      if (!String(url).startsWith("/api/edit/save")) await layoutAfter(seen);
      return body;
    } catch (error) {
      showToast(`gaugehost is not answering (${error.message})`);
      return { ok: false };
    }
  }));
}

// Resolves once the page shows a layout other than `seen` (or after a second,
// when the edit changed nothing that is laid out).
function layoutAfter(seen) {
  if (view.layout !== seen) return Promise.resolve();
  return new Promise((resolve) => {
    editor.layoutWaiters.push(resolve);
    setTimeout(resolve, 1000);
  });
}

function showEditState(state) {
  if (!state) return;
  $("edit-undo").disabled = !state.undo;
  $("edit-redo").disabled = !state.redo;
  $("edit-status").textContent = state.dirty ? "Changed: not saved yet." : "Saved: the file is as shown.";
  $("edit-card").dataset.dirty = state.dirty ? "1" : "0";
}

function setEditing(on) {
  editor.on = view.editing = on;
  document.body.classList.toggle("editing", on);
  $("edit-toggle").setAttribute("aria-pressed", String(on));
  $("edit-toggle").textContent = on ? "Done editing" : "Edit layout";
  $("edit-card").hidden = !on;
  if (!on) select("");
  if (on) {
    getJSON("/api/edit").then(showEditState).catch(() => {});
    loadPalette();
  }
}

// --- selecting, moving and resizing ---------------------------------------------

// A gauge is known by its name: a module serves one of each, and the line it
// is on moves when lines are added or removed above it.
function gaugeOf(name) { return name ? editItems().find((g) => g.info.name === name) : undefined; }

// Selects the gauges `names` (of one window), `name` among them the one whose
// place the coordinates box shows and whose corner the resize handle is on
// while it is the only one.
function select(name, names = name ? [name] : []) {
  editor.selected = name;
  editor.group = new Set(names);
  for (const g of editItems()) g.img.classList.toggle("selected", editor.group.has(g.info.name));
  $("edit-remove").disabled = editor.group.size === 0;
  showSelectionTools();
  const handle = editor.handle;
  const g = editor.group.size === 1 ? gaugeOf(name) : undefined;
  showCoords(g);
  if (editor.group.size > 1) $("coords-name").textContent = `${editor.group.size} gauges`;
  if (!g || g.unplaced) { handle.hidden = true; return; }
  g.img.after(handle);
  handle.hidden = false;
  placeHandle(g.img);
}

function placeHandle(img) {
  const handle = editor.handle;
  handle.style.left = `${img.offsetLeft + img.offsetWidth - 5}px`;
  handle.style.top = `${img.offsetTop + img.offsetHeight - 5}px`;
}

// Places the gauges `names` where `where` puts them, as one edit: given
// their placements as last edited, it gives each one's {x, y} (and width and
// height: 0 for the gauge's own), worked out when the edit's turn comes (on
// the lines they are on then), so that quick steps (an arrow key held down, a
// resize just after a move) each build on the one before. The edits of one
// `group` in a row are one undo step.
function placeAll(names, where, group = "") {
  let moves = [];
  return edit(() => {
    const gauges = names.map(gaugeOf).filter(Boolean);
    if (gauges.length === 0) return null;
    const to = where(gauges.map((g) => g.info));
    moves = gauges.map((g, i) => ({ name: g.info.name, to: to[i] }));
    return { url: `/api/edit/batch${group ? `?group=${encodeURIComponent(group)}` : ""}`,
      body: { place: gauges.map((g, i) => ({ line: g.info.line, ...to[i] })) } };
  }, () => {
    for (const { name, to } of moves) {
      const g = gaugeOf(name);
      if (g) Object.assign(g.info, to);
      if (g?.placeholder && name === editor.selected) editor.follow = g.info.line;
    }
  });
}

// The one gauge `name` placed where `where` puts it, given its placement.
function place(name, where) { return placeAll([name], ([info]) => [where(info)]); }

// A press on a gauge drags it, and every gauge selected with it; with Shift
// it is added to the selection or taken out of it.
function beginDrag(event, g, mode) {
  event.preventDefault();
  event.stopPropagation();
  document.activeElement?.blur(); // the keys move the gauge now, not a field's text
  if (mode === "move" && event.shiftKey) { toggleSelected(g); return; }
  if (!editor.group.has(g.info.name)) select(g.info.name);
  const members = mode === "move" ? selectedGauges() : [g];
  const box = g.img.getBoundingClientRect();
  editor.drag = { ...g, mode, start: { x: event.clientX, y: event.clientY },
    grab: { x: event.clientX - box.left, y: event.clientY - box.top },
    from: boxOf(members.map((m) => m.info)), moved: false,
    members: members.map((m) => ({ name: m.info.name, img: m.img, from: { x: m.info.x, y: m.info.y } })) };
}

// `value` within [low, high] (low when the range is empty).
function clamp(value, low, high) { return Math.max(low, Math.min(value, high)); }

// A drag keeps the gauges inside their window: moved, the box around them
// (unless one gauge alone is over another window, where it is dropped into
// that one); resized, the corner, with Shift keeping its aspect. Edges snap
// (edit_snap.js) but with Alt held. A pointer that strays less than CLICK
// pixels is a click.
function moveDrag(event) {
  const d = editor.drag;
  if (!d) return;
  const [px, py] = [event.clientX - d.start.x, event.clientY - d.start.y];
  if (!d.moved && Math.hypot(px, py) < CLICK) return;
  const s = view.scale;
  const dx = Math.round(px / s), dy = Math.round(py / s);
  const win = view.windows[d.info.window].info;
  const snaps = new Snapper(d.info.window, new Set(d.members.map((m) => m.name)), !event.altKey);
  if (d.mode === "move" && d.members.length === 1 && dragToWindow(event, d)) {
    // Shown over the window it is dropped into (edit_windows.js).
  } else if (d.mode === "move") {
    d.to = {
      x: clamp(snaps.span(d.from.x + dx, d.from.width, "x"), 0, win.width - d.from.width),
      y: clamp(snaps.span(d.from.y + dy, d.from.height, "y"), 0, win.height - d.from.height),
    };
    for (const m of d.members) {
      m.img.style.left = `${(m.from.x + d.to.x - d.from.x) * s}px`;
      m.img.style.top = `${(m.from.y + d.to.y - d.from.y) * s}px`;
    }
  } else {
    const right = clamp(snaps.span(d.from.x + d.from.width + dx, 0, "x"), 0, win.width);
    const bottom = clamp(snaps.span(d.from.y + d.from.height + dy, 0, "y"), 0, win.height);
    d.to = { width: Math.max(4, right - d.from.x), height: Math.max(4, bottom - d.from.y) };
    if (event.shiftKey) d.to = keepAspect(d.from, d.to, win);
    d.img.style.width = `${d.to.width * s}px`;
    d.img.style.height = `${d.to.height * s}px`;
  }
  d.moved = true;
  snaps.show();
  placeHandle(d.img);
  if (d.members.length === 1) showCoords(d, d.target ?? d.to);
}

// The drag's place is sent; a drag that changed nothing, or that gaugehost
// refused (a flight playing), puts the gauge back where the layout has it.
async function endDrag() {
  const d = editor.drag;
  editor.drag = null;
  if (!d) return;
  hideGuides();
  // A click on one of several selected selects it alone.
  if (!d.moved && d.mode === "move" && editor.group.size > 1) select(d.info.name);
  const same = !d.to || (d.mode === "move" ? d.to.x === d.from.x && d.to.y === d.from.y
    : d.to.width === d.from.width && d.to.height === d.from.height);
  const from = new Map(d.members.map((m) => [m.name, m.from]));
  const placed = d.target ? await moveToWindow(d.info.name, d.target)
    : same ? { ok: false }
    : d.mode === "move" ? await placeAll([...from.keys()], (infos) => infos.map((at) => ({
      x: from.get(at.name).x + d.to.x - d.from.x, y: from.get(at.name).y + d.to.y - d.from.y })))
    : await place(d.info.name, (at) => ({ x: at.x, y: at.y, width: d.to.width, height: d.to.height }));
  if (!placed.ok) {
    placeGauges();
    const g = gaugeOf(editor.selected);
    if (g && !g.unplaced) placeHandle(g.img);
    showCoords(g);
  }
}

// The keys of edit mode (edit_keys.js lists them): arrow keys move the
// selected gauges a unit (ten with Shift; a key held down is one undo step);
// Delete removes them; Escape drops the selection; Ctrl+Z and Ctrl+Y (or
// Ctrl+Shift+Z) undo and redo; Ctrl+D duplicates; "?" lists the keys.
// Ctrl+C, Ctrl+X and Ctrl+V are the clipboard's events (edit_clipboard.js).
function editKey(event) {
  if (!editor.on || view.box || typing(event.target)) return false;
  const key = event.key;
  const ctrl = event.ctrlKey || event.metaKey;
  if (keysShown()) {
    if (key === "Escape") hideKeys();
    return key === "Escape"; // the keys act again once the list is closed
  }
  if (ctrl && (key === "z" || key === "Z" || key === "y")) {
    edit(key === "y" || event.shiftKey ? "/api/edit/redo" : "/api/edit/undo");
    return true;
  }
  if (ctrl && (key === "d" || key === "D")) {
    duplicateSelected();
    return true;
  }
  if (keysShown()) {
    if (key === "Escape") hideKeys();
    return key === "Escape"; // the keys act again once the list is closed
  }
  if (key === "?" || key === "Escape") {
    if (key === "?") showKeys();
    else select("");
    return true;
  }
  if (editor.group.size === 0 || ctrl) return false;
  const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  const unplaced = selectedGauges().some((g) => g.unplaced); // no place to move from
  if (steps[key] && !unplaced) {
    const [dx, dy] = steps[key].map((step) => step * (event.shiftKey ? 10 : 1));
    if (!event.repeat || !editor.hold) editor.hold = `${performance.timeOrigin}-${++editor.holds}`;
    placeAll([...editor.group], (infos) => infos.map((at) => ({ x: at.x + dx, y: at.y + dy })), editor.hold);
    return true;
  }
  if (key === "Delete" || key === "Backspace") {
    removeSelected();
    return true;
  }
  return false;
}

// Removes the selected gauges, as one edit.
function removeSelected() {
  const names = [...editor.group];
  if (names.length === 0) return Promise.resolve({ ok: false });
  select("");
  return edit(() => {
    const lines = names.map(gaugeOf).filter(Boolean).map((g) => g.info.line);
    return lines.length > 0 && { url: "/api/edit/batch", body: { remove: lines } };
  });
}

// --- palette and windows ----------------------------------------------------------

// Adds gauge `g` of the palette to window `window`: at `at` when given, else
// where the window has room; the added gauge is selected.
async function addGauge(g, window, at) {
  const added = await edit(() => {
    const to = at ?? freePlace(window, g.width, g.height);
    return `/api/edit/add?window=${window}&x=${to.x}&y=${to.y}` +
      `&module=${encodeURIComponent(g.module)}&gauge=${encodeURIComponent(g.gauge)}`;
  });
  const placed = added.ok && editItems().find((g) => g.info.line === added.line);
  if (placed) select(placed.info.name);
}

// Where in window `window` a gauge of `width` x `height` units goes: the
// first place, row by row in steps of 8 units from 8, 8, that overlaps no
// gauge of the window; 8, 8 when there is none.
function freePlace(window, width, height) {
  const win = view.windows[window]?.info;
  const others = editItems().filter((g) => !g.unplaced).map((g) => g.info)
    .filter((g) => g.window === Number(window));
  const free = (x, y) => others.every((g) =>
    x >= g.x + g.width || g.x >= x + width || y >= g.y + g.height || g.y >= y + height);
  for (let y = 8; win && y + height <= win.height; y += 8) {
    for (let x = 8; x + width <= win.width; x += 8) {
      if (free(x, y)) return { x, y };
    }
  }
  return { x: 8, y: 8 };
}

// The palette, fetched when editing starts and with each new layout (a module
// rebuilt or added, a gauge placed or removed). A gauge the panel places is
// marked with where; adding it again is refused by gaugehost, saying where.
async function loadPalette() {
  if (editor.paletteLoading) {
    editor.paletteStale = true; // fetched again once this one is shown
    return;
  }
  editor.paletteLoading = true;
  try {
    editor.palette = await getJSON("/api/palette");
  } catch (error) {
    showToast(`cannot list the modules' gauges (${error.message})`);
    return;
  } finally {
    editor.paletteLoading = false;
  }
  $("palette").replaceChildren(...editor.palette.gauges.map((g) => {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.className = "palette-gauge";
    button.title = g.placed ? `${g.module}!${g.gauge} is on the panel: ${g.placed.where}`
      : `Add ${g.module}!${g.gauge} (${g.width}×${g.height}) to the chosen window`;
    button.dataset.module = g.module;
    button.dataset.gauge = g.gauge;
    button.classList.toggle("placed", Boolean(g.placed));
    if (g.picture) {
      const img = document.createElement("img");
      img.src = g.picture;
      img.alt = "";
      button.append(img);
    }
    const name = document.createElement("span");
    name.textContent = `${g.module}!${g.gauge}`;
    button.append(name);
    if (g.placed) {
      const mark = document.createElement("span");
      mark.className = "palette-placed";
      mark.textContent = `on the panel: ${g.placed.where}`;
      name.append(mark);
    }
    button.addEventListener("click", () => {
      if (!editor.dropped) addGauge(g, $("palette-window").value || 0);
    });
    button.addEventListener("pointerdown", (event) => paletteDrag(event, g));
    item.append(button);
    return item;
  }));
  for (const problem of editor.palette.problems) {
    if (!editor.problemsShown.has(problem)) showToast(problem);
    editor.problemsShown.add(problem);
  }
  if (editor.paletteStale) {
    editor.paletteStale = false;
    loadPalette();
  }
}

// With each event: a module file added, rebuilt or removed (also one the
// panel does not use) lists the palette again.
function followModules(changes) {
  if (editor.on && editor.modules !== null && changes !== editor.modules) loadPalette();
  editor.modules = changes;
}

// Each window's title and whether it is shown at start; its size_mm is the
// window's coordinate space, shown for what it is.
function showWindowsEditor(layout) {
  const choice = $("palette-window");
  const chosen = choice.value;
  choice.replaceChildren(...layout.windows.map((w, i) => new Option(w.title, String(i))));
  if (chosen && Number(chosen) < layout.windows.length) choice.value = chosen;
  $("edit-windows").replaceChildren(...layout.windows.map((w, i) => {
    const row = document.createElement("div");
    row.className = "edit-window";
    row.dataset.window = i;
    const title = document.createElement("input");
    title.value = w.title;
    title.setAttribute("aria-label", `Title of window ${i}`);
    title.addEventListener("change", () => edit(`/api/edit/title?window=${i}&title=${encodeURIComponent(title.value)}`));
    title.addEventListener("keydown", (event) => { if (event.key === "Enter") title.blur(); });
    const visible = document.createElement("label");
    visible.innerHTML = `<input type="checkbox"> shown at start`;
    const box = visible.querySelector("input");
    box.checked = w.visible;
    box.addEventListener("change", () => edit(`/api/edit/visible?window=${i}&on=${box.checked ? 1 : 0}`));
    row.append(title, visible, windowSizeInputs(i, w));
    return row;
  }));
}

// Called by loadLayout with each new layout: the gauges and panes are new
// elements. Each pane is left open or closed as it was: a hidden window's
// pane opened to edit its gauges stays open through those edits.
function editorLayout(layout) {
  $("edit-toggle").hidden = !layout.editable;
  for (const [i, w] of view.windows.entries()) {
    if (editor.panesOpen.has(i)) w.pane.open = editor.panesOpen.get(i);
    w.pane.addEventListener("toggle", () => editor.panesOpen.set(i, w.pane.open));
  }
  buildPlaceholders(layout);
  for (const g of editItems()) {
    g.img.addEventListener("pointerdown", (event) => {
      if (!editor.on || event.button !== 0) return;
      if (g.unplaced) unplacedDrag(event, g);
      else beginDrag(event, g, "move");
    });
    if (g.unplaced) g.img.addEventListener("click", () => { if (!editor.dropped) select(g.info.name); });
  }
  if (layout.editable) showWindowsEditor(layout);
  if (editor.on) loadPalette();
  // A placeholder just placed is the one on its line now, a running gauge maybe,
  // or one whose label and count another line of its label goes by.
  const followed = editItems().find((g) => g.info.line === editor.follow);
  editor.follow = 0;
  const kept = [...editor.group].filter(gaugeOf);
  const name = followed?.info.name ?? (gaugeOf(editor.selected) ? editor.selected : kept[0] ?? "");
  select(name, kept.includes(name) || !name ? kept : [name]);
  for (const resolve of editor.layoutWaiters.splice(0)) resolve();
}

// Save writes the file; when it changed on disk since it was loaded, the
// page offers to take it as it is now.
async function save() {
  const saved = await edit("/api/edit/save");
  if (saved.status === 409 && confirm(`${saved.error}\n\nReload the file from disk now?`)) {
    edit("/api/edit/reload");
  }
}

function wireEditor() {
  $("edit-toggle").addEventListener("click", () => setEditing(!editor.on));
  $("edit-undo").addEventListener("click", () => edit("/api/edit/undo"));
  $("edit-redo").addEventListener("click", () => edit("/api/edit/redo"));
  $("edit-save").addEventListener("click", save);
  $("edit-reload").addEventListener("click", () => edit("/api/edit/reload"));
  $("edit-remove").addEventListener("click", removeSelected);
  editor.handle = $("edit-handle");
  editor.handle.addEventListener("pointerdown", (event) => {
    const g = gaugeOf(editor.selected);
    if (g) beginDrag(event, g, "resize");
  });
  // Leaving the page while editing with edits not saved asks first.
  window.addEventListener("beforeunload", (event) => {
    if (editor.on && $("edit-card").dataset.dirty === "1") {
      event.preventDefault();
      event.returnValue = ""; // what browsers before the standard asked for
    }
  });
  window.addEventListener("pointermove", moveDrag);
  window.addEventListener("pointerup", endDrag);
  document.addEventListener("keydown", (event) => {
    if (editKey(event)) {
      event.preventDefault();
      event.stopImmediatePropagation();
    }
  }, true);
}

wireEditor();
