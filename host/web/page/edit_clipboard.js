// Copy, cut, paste and duplicate in edit mode. The clipboard holds the
// selected gauges as panel lines ("gauge00=module!gauge, x, y[, w, h]"), so
// that they paste into another panel's page, or into a panel file by hand;
// the page keeps its last copy too, for a browser that gives a page no
// clipboard. A module serves one instance of each gauge: pasting one the
// panel places already is refused, as adding it is, and so is a duplicate.
// Paste puts the others into the chosen window, placed as they were copied
// (moved in as a whole where they would reach past it). So a cut and a
// paste move gauges to another window, and a copy pastes into another panel.
"use strict";

const COPY_KEY = "gaugehost-copied-gauges";

// The palette's entry of a placed gauge: its module, and its own size.
function paletteOf(info) {
  const gauges = editor.palette?.gauges ?? [];
  return gauges.find((p) => p.placed?.line === info.line && p.gauge === info.name) ??
    gauges.find((p) => p.placed && p.gauge === info.name);
}

// The selected gauges as panel lines, in their window's order; a gauge the
// palette does not offer (a placeholder) has no line to give.
function copiedLines() {
  const gauges = selectedGauges().sort((a, b) => a.info.line - b.info.line);
  const lines = [];
  for (const { info } of gauges) {
    const p = paletteOf(info);
    if (!p) {
      showToast(`${info.name} is not copied: no module in the module directories offers it`);
      continue;
    }
    const size = info.width === p.width && info.height === p.height ? "" : `, ${info.width}, ${info.height}`;
    lines.push(`gauge${String(lines.length).padStart(2, "0")}=${p.module}!${p.gauge}, ${info.x}, ${info.y}${size}`);
  }
  return lines.join("\r\n");
}

// The gauges of panel lines `text` ("gaugeNN=" before, a comment after,
// optional); lines of anything else are passed over.
function parseGaugeLines(text) {
  const gauges = [];
  for (const raw of String(text).split(/\r?\n/)) {
    const line = raw.replace(/^\s*gauge\d+\s*=/i, "").split(/\/\/|;/)[0];
    const bang = line.indexOf("!");
    if (bang <= 0) continue;
    const [gauge, ...numbers] = line.slice(bang + 1).split(",").map((field) => field.trim());
    const [x, y, width, height] = numbers.map(Number);
    if (!gauge || !Number.isInteger(x) || !Number.isInteger(y)) continue;
    gauges.push({ module: line.slice(0, bang).trim(), gauge, x, y,
      ...(Number.isInteger(width) && width > 0 ? { width, height: Number.isInteger(height) ? height : 0 } : {}) });
  }
  return gauges;
}

// Copies the selection: into the page's own copy, and into `clipboard`
// (a copy event's) when given, else the browser's clipboard if it lets the
// page write it. False when nothing could be copied.
function copySelected(clipboard) {
  const text = editor.group.size > 0 ? copiedLines() : "";
  if (!text) return false;
  try { localStorage.setItem(COPY_KEY, text); } catch { /* no storage: the clipboard alone */ }
  if (clipboard) clipboard.setData("text/plain", text);
  else navigator.clipboard?.writeText(text).catch(() => {});
  return true;
}

// The gauges to paste: the clipboard's when it holds gauge lines, else the
// page's last copy.
function gaugesToPaste(text) {
  const given = parseGaugeLines(text ?? "");
  if (given.length > 0) return given;
  try { return parseGaugeLines(localStorage.getItem(COPY_KEY) ?? ""); } catch { return []; }
}

// Adds `gauges` to the chosen window as one edit, and selects them; those the
// panel places already, or no module here offers, are refused, saying so.
async function pasteGauges(gauges) {
  if (gauges.length === 0) {
    showToast("Nothing to paste: copy gauges first (Ctrl+C)");
    return { ok: false };
  }
  const window = Number($("palette-window").value || 0);
  const win = view.windows[window]?.info;
  // What the panel places once the edits before (a cut) are made.
  await commands;
  let offered;
  try {
    offered = (await getJSON("/api/palette")).gauges;
  } catch (error) {
    showToast(`cannot list the modules' gauges (${error.message})`);
    return { ok: false };
  }
  const refused = [], pasted = [];
  for (const c of gauges) {
    const p = offered.find((o) => o.module.toLowerCase() === c.module.toLowerCase() && o.gauge === c.gauge);
    if (!p) refused.push(`${c.module}!${c.gauge}: no module in the module directories offers it`);
    else if (p.placed) refused.push(`${p.module}!${p.gauge} is on the panel already (${p.placed.where}): a module serves one instance of each gauge`);
    // The first of a gauge's lines is pasted; another would be refused, and the whole paste with it.
    else if (pasted.some((q) => q.module === p.module && q.gauge === p.gauge)) {
      refused.push(`${p.module}!${p.gauge} a second time: a module serves one instance of each gauge`);
    }
    else pasted.push({ ...c, module: p.module, width: c.width ?? p.width, height: c.height || p.height, own: !c.width });
  }
  if (refused.length > 0) {
    showToast(`Not pasted: ${refused.join("; ")}.` + (pasted.length > 0 ? "" :
      " To move a gauge, cut it (Ctrl+X) and paste it; to copy it, paste it into another panel's page."));
  }
  if (pasted.length === 0 || !win) return { ok: false };
  const box = boxOf(pasted);
  const dx = clamp(box.x, 0, Math.max(0, win.width - box.width)) - box.x;
  const dy = clamp(box.y, 0, Math.max(0, win.height - box.height)) - box.y;
  const added = await edit({ url: "/api/edit/batch", body: { add: pasted.map((c) => ({
    window, module: c.module, gauge: c.gauge, x: c.x + dx, y: c.y + dy,
    ...(c.own ? {} : { width: c.width, height: c.height }) })) } });
  if (added.ok) {
    const names = view.gauges.filter((g) => added.lines.includes(g.info.line)).map((g) => g.info.name);
    select(names[0] ?? "", names);
  }
  return added;
}

// A duplicate is an add beside each selected gauge, which gaugehost refuses
// for a gauge the panel places, saying where it is.
function duplicateSelected() {
  const gauges = selectedGauges();
  if (gauges.length === 0) return;
  edit(() => {
    const add = gauges.map(({ info }) => ({ info, p: paletteOf(info) })).filter(({ p }) => p)
      .map(({ info, p }) => ({ window: info.window, module: p.module, gauge: p.gauge, x: info.x + 8, y: info.y + 8 }));
    if (add.length === 0) showToast("Nothing to duplicate: no module in the module directories offers these gauges");
    return add.length > 0 && { url: "/api/edit/batch", body: { add } };
  });
}

// Ctrl+C, Ctrl+X and Ctrl+V while editing, outside the page's fields.
function clipboardEvent(event) {
  return editor.on && !view.box && !typing(event.target) && !(event.target instanceof HTMLTextAreaElement);
}

function wireClipboard() {
  document.addEventListener("copy", (event) => {
    if (clipboardEvent(event) && copySelected(event.clipboardData)) event.preventDefault();
  });
  document.addEventListener("cut", (event) => {
    if (clipboardEvent(event) && copySelected(event.clipboardData)) {
      event.preventDefault();
      removeSelected();
    }
  });
  document.addEventListener("paste", (event) => {
    if (!clipboardEvent(event)) return;
    event.preventDefault();
    pasteGauges(gaugesToPaste(event.clipboardData?.getData("text/plain")));
  });
  $("edit-copy").addEventListener("click", () => copySelected());
  $("edit-cut").addEventListener("click", () => { if (copySelected()) removeSelected(); });
  $("edit-paste").addEventListener("click", async () => {
    const text = navigator.clipboard ? await navigator.clipboard.readText().catch(() => "") : "";
    pasteGauges(gaugesToPaste(text));
  });
  $("edit-duplicate").addEventListener("click", duplicateSelected);
}

wireClipboard();
