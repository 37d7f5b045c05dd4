// The live panel page: follows gaugehost's event stream, shows each gauge's
// picture at its panel position, passes the mouse and keyboard to the host,
// and offers the host's variables, failures, radio-digit selection, a flight
// to watch and the session as a scenario.
"use strict";

const TRACE_SHOWN = 50;      // records kept in the log
const USER_HOLD_MS = 700;    // a control the person just changed ignores updates this long
const PANE_GAP = 16;         // page pixels between window panes
const SILENCE_MS = 30000;    // no event nor keep-alive this long: the link is down

const $ = (id) => document.getElementById(id);

const view = {
  layout: -1,         // layout number shown
  gauges: [],         // {info, img} per gauge index
  waiting: [],        // {info, img} per gauge yet to be placed while the panel starts
  windows: [],        // {info, pane, element} per panel window
  scale: 1,
  traceSeen: 0,
  traceTop: null,     // the newest trace line: {key, item, count, first frame}
  box: null,          // message box shown
  pressed: false,
  tokenKeys: "",      // the token list the rows were built for
  touched: new Map(), // control key -> time the person last changed it
  pictures: new Map(),// gauge index -> {rev, url}: the newest picture pushed
  defaultFlight: null,// the server's flight (--flight), "" for none
  noticeSeen: null,   // the newest reload notice shown (null: none yet on this stream)
  editing: false,     // edit mode (editor.js) has the mouse
  limits: null,       // the server's: frame_rate, flight_max_bytes, flight_max_speed
};

// --- talking to gaugehost -------------------------------------------------

// gaugehost wants the token its printed address carries. The page keeps it
// in localStorage, which only its own origin (scheme, host and port) reads and
// all its tabs share, and takes it out of the address bar; it goes with
// every request, in a header, or in the address where a browser cannot add
// one (the event stream, pictures, downloads). Never a cookie: cookies ignore
// ports, so any other server on 127.0.0.1 would be sent it.
const TOKEN_KEY = "gaugehost-token";
let token = "";
{
  const given = new URLSearchParams(location.search).get("token");
  try {
    if (given !== null) localStorage.setItem(TOKEN_KEY, given);
    token = localStorage.getItem(TOKEN_KEY) ?? "";
  } catch {
    token = given ?? ""; // no storage: this tab alone has it
  }
  // The rest of the address stays (?view=panel: a bookmark of the panel view).
  if (given !== null) {
    const rest = new URLSearchParams(location.search);
    rest.delete("token");
    history.replaceState(null, "", location.pathname + (String(rest) ? `?${rest}` : ""));
  }
}
// A new token opened in another tab (a restarted server's) serves this one too.
window.addEventListener("storage", (event) => {
  if (event.key === TOKEN_KEY && event.newValue !== null) {
    token = event.newValue;
    tokenChanged();
  }
});

// The downloads carry the token in their addresses; the stream is told.
function tokenChanged() {
  $("session-save").href = withToken("/api/session.scn");
  $("edit-download").href = withToken("/api/edit/panel.cfg");
  streamToken(token);
}

// A request to gaugehost, with the token.
function serverFetch(url, init = {}) {
  return fetch(url, { ...init, headers: { ...init.headers, "X-Gaugehost-Token": token } });
}

// `url` with the token in its address, for what cannot send a header.
function withToken(url) {
  return token ? `${url}${url.includes("?") ? "&" : "?"}token=${encodeURIComponent(token)}` : url;
}

async function getJSON(url) {
  const response = await serverFetch(url, { cache: "no-store" });
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  return response.json();
}

// Commands go out one at a time, in order (a release never overtakes its
// press); a refusal shows its message.
let commands = Promise.resolve();
function command(url, init = {}) {
  commands = commands.then(async () => {
    try {
      const response = await serverFetch(url, { method: "POST", ...init });
      if (!response.ok) {
        const body = await response.json().catch(() => ({}));
        showToast(body.error || `${url}: ${response.status}`);
      }
    } catch (error) {
      showToast(`gaugehost is not answering (${error.message})`);
    }
  });
  return commands;
}

let toastTimer = 0;
function showToast(message, { stay = false } = {}) {
  const toast = $("toast");
  toast.textContent = message;
  toast.hidden = false;
  clearTimeout(toastTimer);
  if (!stay) toastTimer = setTimeout(() => { toast.hidden = true; }, 4000);
}

// When gaugehost refuses the page (no token, or an old one), its answer says
// what to do.
async function explainRefusal() {
  const response = await serverFetch("/api/state", { cache: "no-store" }).catch(() => null);
  if (response?.status === 403) {
    const body = await response.json().catch(() => ({}));
    showToast(body.error || "gaugehost refuses this page", { stay: true });
  }
}

// Marks a control as just changed by the person, so updates leave it alone.
function touch(key) { view.touched.set(key, performance.now()); }
function recentlyTouched(key) {
  const at = view.touched.get(key);
  return at !== undefined && performance.now() - at < USER_HOLD_MS;
}

// --- the panel and its gauges -----------------------------------------------

// The panel's open windows side by side: their widths and the gaps between
// them, and the tallest.
function panelExtent(windows) {
  let width = 0, height = 0;
  for (const w of windows) {
    width += w.width + (width > 0 ? PANE_GAP : 0);
    height = Math.max(height, w.height);
  }
  return { width: Math.max(width, 1), height: Math.max(height, 1) };
}

// Fit leaves room for the stage's padding and for what a pane adds around its
// window at any scale: its title above and the window's border.
function chooseScale(extent, open) {
  const choice = $("zoom").value;
  if (choice !== "fit") return Number(choice);
  const stage = $("stage");
  const style = getComputedStyle(stage);
  const padWidth = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
  const padHeight = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
  let extraWidth = 0, extraHeight = 0;
  for (const { pane, element } of open) {
    extraWidth += pane.offsetWidth - element.clientWidth;
    extraHeight = Math.max(extraHeight, pane.offsetHeight - element.clientHeight);
  }
  const fit = Math.min((stage.clientWidth - padWidth - extraWidth) / extent.width,
    (stage.clientHeight - padHeight - extraHeight) / extent.height);
  // Whole multiples keep the bitmaps' pixels square; a panel larger than the
  // stage shrinks to fit.
  return fit >= 1 ? Math.min(3, Math.floor(fit)) : Math.max(0.25, Math.floor(fit * 20) / 20);
}

// Lays each window out at its size and its gauges at their positions in it,
// times the zoom.
function placeGauges() {
  const open = view.windows.filter((w) => w.pane.open);
  const s = view.scale = chooseScale(panelExtent(open.map((w) => w.info)), open);
  for (const { info, element } of view.windows) {
    element.style.width = `${info.width * s}px`;
    element.style.height = `${info.height * s}px`;
    element.style.setProperty("--panel-width", `${info.width * s}px`);
    element.classList.toggle("smooth", s < 1);
  }
  for (const { info, img } of [...view.gauges, ...view.waiting]) {
    img.style.left = `${info.x * s}px`;
    img.style.top = `${info.y * s}px`;
    img.style.width = `${info.width * s}px`;
    img.style.height = `${info.height * s}px`;
  }
  placePlaceholders();
}

// One pane a window: its title (a hidden window's pane starts collapsed),
// and the window with its ground (background bitmap and placeholders, drawn
// by gaugehost) under the gauges.
function buildPanes(layout) {
  const panes = $("panel");
  panes.replaceChildren();
  view.windows = layout.windows.map((info, index) => {
    const pane = document.createElement("details");
    pane.className = "pane";
    pane.open = info.visible;
    pane.dataset.window = index;
    const title = document.createElement("summary");
    title.textContent = info.title + (info.visible ? "" : " (hidden)");
    const element = document.createElement("div");
    element.className = "panel window";
    // Screws belong to our plain ground, not on an author's own bitmap.
    element.classList.toggle("own-ground", info.background);
    element.dataset.window = index;
    element.style.backgroundImage = `url("${withToken(`/api/windows/${index}/picture?layout=${layout.layout}`)}")`;
    pane.append(title, element);
    pane.addEventListener("toggle", placeGauges);
    panes.append(pane);
    return { info, pane, element };
  });
}

// The gauges that could not be placed.
function showPanelNotes(layout) {
  $("missing-card").hidden = layout.missing.length === 0;
  $("missing").replaceChildren(...layout.missing.map((m) => {
    const item = document.createElement("li");
    item.textContent = m.label;
    item.title = m.why;
    return item;
  }));
}

// Where the standby frequencies are kept, and a warning when what the pilot
// tunes is not being kept.
function showMemory(registry) {
  const card = $("registry");
  let text = "Standby frequencies are kept in memory only: they are gone when gaugehost stops.";
  if (registry.read_only) {
    text = `${registry.file} may not be written (its permissions forbid it): standby frequencies ` +
      "are read from it and kept in memory only; what is tuned now will not be kept.";
  } else if (registry.save_failures > 0) {
    text = `Saving to ${registry.file} failed (${registry.save_error}): the last change was ` +
      "refused, and standby frequencies tuned now will not be kept.";
  } else if (registry.file) {
    text = `Standby frequencies are kept in ${registry.file}.`;
  }
  card.textContent = text;
  card.classList.toggle("warning", registry.read_only || registry.save_failures > 0);
}

async function loadLayout() {
  const layout = await getJSON("/api/panel");
  $("panel-name").textContent = layout.panel;
  buildPanes(layout);
  view.gauges = layout.gauges.map((info) => {
    const img = document.createElement("img");
    img.className = "gauge";
    img.alt = info.name;
    img.dataset.index = info.index;
    img.dataset.name = info.name;
    img.dataset.line = info.line;
    img.dataset.rootWidth = info.root_width;
    img.dataset.rootHeight = info.root_height;
    img.dataset.rev = "";
    img.draggable = false;
    img.addEventListener("error", () => { img.src = placeholder(info); });
    wireMouse(img, info);
    view.windows[info.window]?.element.append(img);
    return { info, img };
  });
  // The gauges yet to be placed while the panel starts (a message box of one
  // may hold it): dashed boxes at their places, under none of the mouse.
  view.waiting = layout.waiting.map((w) => {
    const info = { ...w, name: w.label.slice(w.label.indexOf("!") + 1), root_width: w.width, root_height: w.height };
    const img = document.createElement("img");
    img.className = "waiting";
    img.alt = `${w.label} (starting)`;
    img.title = `${w.label}: starts once the gauges before it are placed`;
    img.src = placeholder(info);
    img.draggable = false;
    view.windows[w.window]?.element.append(img);
    return { info, img };
  });
  placeGauges();
  showPanelNotes(layout);
  buildFailures(layout.failures);
  buildSelections(layout.selections);
  view.limits = layout.limits;
  buildSpeeds(layout.limits.flight_max_speed);
  editorLayout(layout);
  view.layout = layout.layout; // only once built: a layout that failed is asked for again
}

// What a gauge shows when gaugehost has no picture of it: a dashed box with
// its name.
function placeholder(info) {
  const name = info.name.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${info.root_width}" height="${info.root_height}">` +
    `<rect x="0.5" y="0.5" width="${info.root_width - 1}" height="${info.root_height - 1}" fill="#1d2126" stroke="#4a525b" stroke-dasharray="4 3"/>` +
    `<text x="50%" y="50%" fill="#7f8a96" font-family="sans-serif" font-size="9" text-anchor="middle">${name}</text></svg>`;
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

// The root-bitmap pixel under a mouse event.
function rootPoint(event, info, img) {
  const box = img.getBoundingClientRect();
  const x = Math.floor(((event.clientX - box.left) / box.width) * info.root_width);
  const y = Math.floor(((event.clientY - box.top) / box.height) * info.root_height);
  return {
    x: Math.min(Math.max(x, 0), info.root_width - 1),
    y: Math.min(Math.max(y, 0), info.root_height - 1),
  };
}

// Hovering asks the host what lies under the mouse (cursor and tooltip);
// one question at a time, always about the latest point.
function wireMouse(img, info) {
  let wanted = null, asking = false, last = "";
  const ask = async () => {
    if (asking || !wanted) return;
    const { point, clientX, clientY } = wanted;
    wanted = null;
    const key = `${point.x},${point.y}`;
    if (key === last) { moveTooltip(clientX, clientY); return; }
    asking = true;
    try {
      const hit = await getJSON(`/api/gauges/${info.index}/hover?x=${point.x}&y=${point.y}`);
      last = key;
      img.classList.remove("cursor-hand", "cursor-up", "cursor-down");
      if (hit.cursor !== "none") img.classList.add(`cursor-${hit.cursor}`);
      showTooltip(hit.help, clientX, clientY);
    } catch {
      last = "";
    } finally {
      asking = false;
      ask();
    }
  };
  img.addEventListener("mousemove", (event) => {
    if (view.editing || mouseFromTouch(event)) return; // edit mode has the mouse
    wanted = { point: rootPoint(event, info, img), clientX: event.clientX, clientY: event.clientY };
    ask();
  });
  img.addEventListener("mouseleave", (event) => {
    if (mouseFromTouch(event)) return;
    wanted = null;
    last = "";
    showTooltip("");
    release();
  });
  img.addEventListener("mousedown", (event) => {
    if (view.editing || (event.button !== 0 && event.button !== 2) || mouseFromTouch(event)) return;
    event.preventDefault();
    press(info, rootPoint(event, info, img), event.button === 2 ? "right" : "left");
  });
  img.addEventListener("contextmenu", (event) => event.preventDefault());
}

// Presses `button` ("left" or "right") at root-bitmap pixel `p` of a gauge,
// held until release().
function press(info, p, button) {
  view.pressed = true;
  command(`/api/gauges/${info.index}/press?x=${p.x}&y=${p.y}&button=${button}`);
}

function release() {
  if (!view.pressed) return;
  view.pressed = false;
  command("/api/release");
}

function showTooltip(text, clientX, clientY) {
  const tip = $("tooltip");
  tip.textContent = text;
  tip.hidden = !text;
  if (text) moveTooltip(clientX, clientY);
}

function moveTooltip(clientX, clientY) {
  const tip = $("tooltip");
  tip.style.left = `${clientX + 14}px`;
  tip.style.top = `${clientY + 18}px`;
}

// --- side panel: tokens, failures, selection --------------------------------

function hex(value) { return `0x${(value >>> 0).toString(16).toUpperCase()}`; }

function formatValue(token) {
  if (token.kind === "bcd") return hex(token.value);
  return Number.isInteger(token.value) ? String(token.value) : token.value.toFixed(2);
}

function setToken(token, text) {
  touch(`token-${token}`);
  command(`/api/tokens/${token}?value=${encodeURIComponent(text.trim())}`);
}

function tokenRow(token) {
  const row = document.createElement("div");
  row.className = "token";
  row.dataset.token = token.token;
  row.innerHTML = `<span class="name"></span><span class="number">#${token.token}</span><div class="control"></div>`;
  row.querySelector(".name").textContent = token.name;
  row.querySelector(".name").title = token.name;
  const control = row.querySelector(".control");
  if (token.kind === "counter") {
    control.innerHTML = `<span class="readout"></span>`;
    return row;
  }
  const input = document.createElement("input");
  input.className = "value";
  input.setAttribute("aria-label", token.name);
  input.spellcheck = false;
  input.addEventListener("change", () => setToken(token.token, input.value));
  input.addEventListener("keydown", (event) => { if (event.key === "Enter") input.blur(); });
  if (token.kind === "range") {
    const slider = document.createElement("input");
    slider.type = "range";
    slider.min = token.min;
    slider.max = token.max;
    slider.step = token.step;
    slider.setAttribute("aria-label", `${token.name} slider`);
    let sending = 0;
    slider.addEventListener("input", () => {
      input.value = slider.value;
      touch(`token-${token.token}`);
      clearTimeout(sending);
      sending = setTimeout(() => setToken(token.token, slider.value), 60);
    });
    control.append(slider);
  }
  control.append(input);
  return row;
}

function showTokens(tokens) {
  const box = $("tokens");
  const keys = tokens.map((t) => `${t.token}:${t.kind}`).join(",");
  if (keys !== view.tokenKeys) {
    view.tokenKeys = keys;
    box.replaceChildren(...tokens.map(tokenRow));
    if (!tokens.length) box.innerHTML = `<p class="empty">The panel is starting.</p>`;
  }
  for (const token of tokens) {
    const row = box.querySelector(`[data-token="${token.token}"]`);
    const text = formatValue(token);
    const readout = row.querySelector(".readout");
    if (readout) { readout.textContent = text; continue; }
    const driven = showDriven(row, token.token);
    if (!driven && recentlyTouched(`token-${token.token}`)) continue;
    const input = row.querySelector("input.value");
    if (document.activeElement !== input) input.value = text;
    const slider = row.querySelector("input[type=range]");
    if (slider && document.activeElement !== slider) slider.value = token.value;
  }
}

function buildFailures(failures) {
  const box = $("failures");
  box.replaceChildren(...failures.map((f) => {
    const label = document.createElement("label");
    label.innerHTML = `<input type="checkbox"><span class="key"></span><span class="what"></span>`;
    const box = label.querySelector("input");
    box.dataset.key = f.key;
    label.querySelector(".key").textContent = f.key;
    label.querySelector(".what").textContent = f.name;
    box.addEventListener("change", () => {
      touch(`failure-${f.key}`);
      command(`/api/failures/${f.key}?on=${box.checked ? 1 : 0}`);
    });
    return label;
  }));
}

function showFailures(failed) {
  for (const box of $("failures").querySelectorAll("input")) {
    if (!recentlyTouched(`failure-${box.dataset.key}`)) {
      box.checked = failed.includes(Number(box.dataset.key));
    }
  }
}

function buildSelections(selections) {
  const select = $("selection");
  select.replaceChildren(new Option("none", "0"),
    ...selections.map((s) => new Option(`${s.id} · ${s.name}`, String(s.id))));
}

function showSelection(selection) {
  const select = $("selection");
  if (!recentlyTouched("selection") && document.activeElement !== select) {
    select.value = String(selection);
  }
}

function stepDigit(step) { command(`/api/digit?step=${step}`); }

// --- trace log ---------------------------------------------------------------

function describe(record) {
  const parts = [];
  for (const [key, value] of Object.entries(record)) {
    if (key === "frame" || key === "type") continue;
    if ((key === "id" || key === "arg") && record.type === "event") {
      parts.push(`${key}=${value} (${hex(value)})`);
    } else {
      parts.push(`${key}=${typeof value === "string" ? JSON.stringify(value) : value}`);
    }
  }
  return parts.join(" ");
}

// Adds the records an event brought, newest first. A record that repeats
// the newest line but for its frame (a gauge sending the same event every
// frame) counts on that line, which shows the first and last frame.
function showTrace(records, count) {
  const list = $("trace");
  for (const record of records) {
    const fields = describe(record);
    const key = `${record.type} ${fields}`;
    const top = view.traceTop;
    if (top && top.key === key && list.firstChild === top.item) {
      top.count += 1;
      top.item.querySelector(".frame").textContent = record.frame;
      top.item.querySelector(".count").textContent = `×${top.count}`;
      top.item.title = `${fields} (frames ${top.first} to ${record.frame})`;
      continue;
    }
    const item = document.createElement("li");
    item.className = `t-${record.type}`;
    item.innerHTML = `<span class="frame"></span><span class="type"></span><span class="fields"></span><span class="count"></span>`;
    item.querySelector(".frame").textContent = record.frame;
    item.querySelector(".type").textContent = record.type;
    item.querySelector(".fields").textContent = fields;
    item.title = fields;
    list.prepend(item);
    view.traceTop = { key, item, count: 1, first: record.frame };
  }
  while (list.children.length > TRACE_SHOWN) list.lastChild.remove();
  $("trace-count").textContent = `· ${count} records`;
}

// --- sounds --------------------------------------------------------------------

// The sounds the modules play, through the host's sound route. Browsers let
// a page make sound only after a gesture: the audio starts with the first
// press or key. Each wave is fetched and decoded once.
const sound = {
  context: null,
  waves: new Map(),  // module path -> Promise of its AudioBuffer
  muted: localStorage.getItem("gaugehost.mute") === "1",
  live: false,       // false while an event brings records from before the page
};
window.soundsPlayed = 0; // sounds started, for the browser tests

function startAudio() {
  if (!sound.context) sound.context = new AudioContext();
  if (sound.context.state === "suspended") sound.context.resume();
  $("sound-hint").hidden = true;
}

function wave(path) {
  if (!sound.waves.has(path)) {
    sound.waves.set(path, serverFetch(`/api/sounds?path=${encodeURIComponent(path)}`)
      .then((response) => {
        if (!response.ok) throw new Error(`${path}: ${response.status}`);
        return response.arrayBuffer();
      })
      .then((bytes) => sound.context.decodeAudioData(bytes))
      .catch((error) => { sound.waves.delete(path); throw error; }));
  }
  return sound.waves.get(path);
}

async function playSound(path) {
  if (sound.muted || !sound.context) return;
  try {
    const buffer = await wave(path);
    if (sound.muted) return;
    const source = sound.context.createBufferSource();
    source.buffer = buffer;
    source.connect(sound.context.destination);
    source.start();
    window.soundsPlayed += 1;
  } catch (error) {
    showToast(`cannot play ${path} (${error.message})`);
  }
}

// The plays among the records an event brought.
function playSounds(records) {
  if (!sound.live) return;
  for (const r of records) {
    if (r.type === "sound" && r.op === "play" && r.result === 1) playSound(r.path);
  }
}

function wireSound() {
  const mute = $("mute");
  mute.checked = sound.muted;
  mute.addEventListener("change", () => {
    sound.muted = mute.checked;
    localStorage.setItem("gaugehost.mute", sound.muted ? "1" : "0");
  });
  document.addEventListener("pointerdown", startAudio, true);
  document.addEventListener("keydown", startAudio, true);
}

// --- message boxes -------------------------------------------------------------

function showBox(box) {
  const modal = $("modal");
  if (!box) {
    view.box = null;
    modal.hidden = true;
    return;
  }
  if (view.box && view.box.id === box.id) return;
  view.box = box;
  $("modal-caption").textContent = box.caption;
  $("modal-text").textContent = box.text;
  modal.hidden = false;
  showTooltip("");
  $("modal-ok").focus();
}

function dismissBox() {
  if (!view.box) return;
  const id = view.box.id;
  view.box = null;
  $("modal").hidden = true;
  serverFetch(`/api/messagebox/ok?id=${id}`, { method: "POST" });
}

// --- reload notices -------------------------------------------------------------

const NOTICE_MS = 6000;
let noticeTimer = 0;

// The notices of module reloads the page has not shown, for a few seconds.
// Those already there when the stream opens are old news.
function showNotices(notices) {
  const newest = notices.length > 0 ? notices[notices.length - 1].id : 0;
  if (view.noticeSeen === null) {
    view.noticeSeen = newest;
    return;
  }
  const fresh = notices.filter((n) => n.id > view.noticeSeen);
  if (fresh.length === 0) return;
  view.noticeSeen = newest;
  const box = $("notice");
  box.textContent = fresh.map((n) => n.text).join("\n");
  box.hidden = false;
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => { box.hidden = true; }, NOTICE_MS);
}

// --- the event stream ------------------------------------------------------------

// The pictures pushed so far go on the gauges (also those a new layout
// has just made).
function showPictures() {
  for (const [i, picture] of view.pictures) {
    const g = view.gauges[i];
    if (g && g.img.dataset.rev !== String(picture.rev)) {
      g.img.dataset.rev = picture.rev;
      g.img.src = picture.url;
    }
  }
}

// An event's pictures are kept as it arrives: each comes once, and a layout
// that fails to load must not lose them.
function keepPictures(state) {
  for (const [i, url] of Object.entries(state.pictures)) {
    view.pictures.set(Number(i), { rev: state.revisions[i], url });
  }
}

// While the panel starts, what it waits for.
function showStarting(box) {
  const note = $("starting");
  note.hidden = view.waiting.length === 0;
  note.textContent = box
    ? "Starting: a gauge's message box waits for OK. The gauges shown are those placed; the dashed ones start once it is answered."
    : "Starting: placing the gauges.";
}

function showState(state) {
  $("clock").textContent = `frame ${state.frame} · ${(state.frame / view.limits.frame_rate).toFixed(1)} s`;
  showStarting(state.messagebox);
  showPictures();
  showLink(state.link);
  showTokens(state.tokens);
  showFailures(state.failed);
  showEditState(state.edit);
  followModules(state.modules);
  showSelection(state.selection);
  showBox(state.messagebox);
  showFlight(state.flight);
  showMemory(state.registry);
  showNotices(state.notices);
  showTrace(state.records, state.trace);
  playSounds(state.records);
  sound.live = true;
}

// gaugehost pushes an event whenever something changed; they are shown in
// order (a new layout is fetched first). One stream serves all of the
// browser's tabs on the panel, through the shared worker in events.js (a
// worker of this page's own where shared ones are missing). It reconnects by
// itself when gaugehost restarts; the new stream starts from a full state.
// The link shows red when the stream is lost, or silent for SILENCE_MS (the
// server sends a keep-alive every 15 s while nothing changes).
let streamToken = () => {}; // tells the stream of a new token
function listen() {
  let shown = Promise.resolve();
  let heard = performance.now();
  const link = $("link");
  const worker = window.SharedWorker ? new SharedWorker("events.js") : new Worker("events.js");
  const stream = worker.port ?? worker;
  stream.onmessage = ({ data: message }) => {
    heard = performance.now();
    if (message.kind === "error") {
      link.classList.remove("up");
      explainRefusal();
      return;
    }
    link.classList.add("up");
    if (message.kind === "open") {
      view.layout = -1; // a restarted gaugehost counts its layouts anew
      view.pictures.clear();
      sound.live = false; // the new stream's first records were played before
      view.traceTop = null;
      view.noticeSeen = null;
      $("trace").replaceChildren();
    } else if (message.kind === "event") {
      const state = message.state;
      keepPictures(state);
      shown = shown.then(async () => {
        // The stream sends every snapshot in turn, so it may still bring
        // older layouts than the one fetched: only a newer one is loaded.
        if (state.layout > view.layout) await loadLayout();
        showState(state);
      }).catch((error) => showToast(`cannot show the panel (${error.message})`));
    }
  };
  stream.postMessage({ token });
  streamToken = (next) => stream.postMessage({ token: next });
  window.addEventListener("pagehide", (event) => { if (!event.persisted) stream.postMessage("leave"); });
  setInterval(() => {
    if (performance.now() - heard > SILENCE_MS) link.classList.remove("up");
  }, 1000);
}

// --- the flight and the session -------------------------------------------------------

// The speeds Play offers: 1×, 2×, 4×, ... up to the server's most.
function buildSpeeds(most) {
  const select = $("flight-speed");
  const speeds = [];
  for (let speed = 1; speed < most; speed *= 2) speeds.push(speed);
  speeds.push(most);
  if (select.options.length === speeds.length) return;
  const chosen = Number(select.value);
  select.replaceChildren(...speeds.map((speed) => new Option(`${speed}×`, String(speed))));
  select.value = String(speeds.includes(chosen) ? chosen : 1);
}

// Play, pause and stop the flight: the scenario file chosen in the page
// (its text goes with the request), else the server's own (--flight). The
// session downloads as a scenario.
function wireFlight() {
  const upload = $("flight-upload");
  $("flight-play").addEventListener("click", async () => {
    if ($("flight").dataset.state === "paused") {
      command("/api/flight/pause?on=0");
      return;
    }
    const file = upload.files[0];
    const speed = `speed=${$("flight-speed").value}`;
    if (!file) {
      command(`/api/flight/play?${speed}`);
    } else if (view.limits && file.size > view.limits.flight_max_bytes) {
      // The most a flight's scenario may hold (the server refuses more).
      showToast(`${file.name} is larger than a flight may be (${view.limits.flight_max_bytes} bytes)`);
    } else {
      const text = await file.text().catch(() => null);
      if (text === null) showToast(`cannot read ${file.name}`);
      else command(`/api/flight/play?name=${encodeURIComponent(file.name)}&${speed}`, {
        headers: { "Content-Type": "text/plain; charset=utf-8" },
        body: text,
      });
    }
  });
  upload.addEventListener("change", () => showFlightChoice());
  $("flight-clear").addEventListener("click", () => {
    upload.value = "";
    showFlightChoice();
  });
  // A flight playing or paused takes a new speed at once; else Play sends it.
  $("flight-speed").addEventListener("change", () => {
    const state = $("flight").dataset.state;
    if (state === "playing" || state === "paused") command(`/api/flight/speed?speed=${$("flight-speed").value}`);
  });
  $("flight-pause").addEventListener("click", () => command("/api/flight/pause?on=1"));
  $("flight-stop").addEventListener("click", () => command("/api/flight/stop"));
}

// What Play plays: the file chosen, or the server's flight.
function showFlightChoice() {
  const file = $("flight-upload").files[0];
  const fallback = view.defaultFlight ? `the server's ${view.defaultFlight}` : "none: choose a scenario file";
  $("flight-choice").textContent = file ? `Plays ${file.name}` : `Plays ${fallback}`;
  $("flight-clear").hidden = !file;
}

function showFlight(flight) {
  const box = $("flight");
  box.dataset.state = flight.state;
  if (view.defaultFlight !== flight.default) {
    view.defaultFlight = flight.default;
    showFlightChoice();
  }
  const playing = flight.state === "playing";
  $("flight-play").textContent = flight.state === "paused" ? "Resume" : "Play";
  $("flight-play").disabled = playing;
  $("flight-pause").disabled = !playing;
  $("flight-stop").disabled = !playing && flight.state !== "paused";
  const where = flight.lines ? ` · line ${flight.line} of ${flight.lines}` : "";
  const misses = flight.misses ? ` · ${flight.misses} missed` : "";
  const going = playing || flight.state === "paused";
  if (going) $("flight-speed").value = String(flight.speed);
  const speed = going && flight.speed > 1 ? ` · ${flight.speed}×` : "";
  $("flight-status").textContent = `${flight.state}${speed}${where}${misses}`;
  $("flight-status").title = [flight.name, flight.last_miss].filter(Boolean).join("\n");
  document.body.classList.toggle("flying", playing);
}

// --- keyboard and page controls ----------------------------------------------------

function typing(target) {
  return target instanceof HTMLInputElement || target instanceof HTMLSelectElement;
}

document.addEventListener("keydown", (event) => {
  if (view.box) {
    if (event.key === "Enter" || event.key === "Escape" || event.key === " ") {
      event.preventDefault();
      dismissBox();
    }
    return;
  }
  if (typing(event.target)) return;
  if (event.key === "+" || event.key === "=") stepDigit("up");
  else if (event.key === "-" || event.key === "_") stepDigit("down");
});

window.addEventListener("mouseup", (event) => { if (!mouseFromTouch(event)) release(); });
window.addEventListener("blur", release);
window.addEventListener("resize", placeGauges);
$("modal-ok").addEventListener("click", dismissBox);
$("digit-up").addEventListener("click", () => stepDigit("up"));
$("digit-down").addEventListener("click", () => stepDigit("down"));
$("selection").addEventListener("change", (event) => {
  touch("selection");
  command(`/api/selection?id=${event.target.value}`);
  event.target.blur();
});
wireFlight();
wireSound();
tokenChanged();

// The stream is followed once every script of the page has run: a layout
// calls into the editor's.
document.addEventListener("DOMContentLoaded", listen);
