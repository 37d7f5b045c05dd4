// The live panel's event stream, one per browser: run as a shared worker, it
// holds the one EventSource on gaugehost's /api/events and hands every event
// to each of the browser's tabs on the panel (a browser opens at most six
// connections to one host, and each stream keeps one open). Where shared
// workers are missing the page runs it as a dedicated worker of its own.
//
// To the tabs: {kind: "open"} when the stream (re)connects, {kind: "event",
// state} for each event, {kind: "keepalive"} while nothing changes, and
// {kind: "error"} when the stream is lost. A tab that joins later gets "open"
// and one event with the whole state: every gauge's latest picture and the
// last records.
"use strict";

const tabs = new Set();
let open = false;
let latest = null;            // the last event's state
const pictures = new Map();   // gauge index -> data: URL of its newest picture
let records = [];             // the last records
let recordsKept = 0;          // as many as a new stream starts with (its first event says)

function send(message) {
  for (const tab of tabs) tab.postMessage(message);
}

// The state as a tab that has seen nothing needs it.
function whole() {
  const all = {};
  for (const [i, url] of pictures) {
    if (i < latest.revisions.length) all[i] = url;
  }
  return { ...latest, pictures: all, records };
}

// A tab joins. A stream the server has refused (a new token after a restart:
// the tab has just opened the new address) is opened again.
function join(tab) {
  tabs.add(tab);
  tab.onmessage = (message) => { if (message.data === "leave") tabs.delete(tab); };
  if (!events || events.readyState === EventSource.CLOSED) {
    connect();
  } else if (open) {
    tab.postMessage({ kind: "open" });
    if (latest) tab.postMessage({ kind: "event", state: whole() });
  }
}

let events = null;
function connect() {
  events = new EventSource("/api/events");
  events.onopen = () => {
    open = true;
    latest = null;
    pictures.clear();
    records = [];
    send({ kind: "open" });
  };
  events.onerror = () => {
    open = false;
    send({ kind: "error" });
  };
  events.onmessage = (message) => {
    const state = JSON.parse(message.data);
    latest = state;
    if (state.records_kept !== undefined) recordsKept = state.records_kept;
    for (const [i, url] of Object.entries(state.pictures)) pictures.set(Number(i), url);
    records = records.concat(state.records).slice(-recordsKept);
    send({ kind: "event", state });
  };
  events.addEventListener("keepalive", () => send({ kind: "keepalive" }));
}

if ("onconnect" in self) {
  self.onconnect = (event) => join(event.ports[0]);
} else {
  join(self); // a dedicated worker: its one page
}
