// The live panel's event stream, one per browser: run as a shared worker, it
// holds the one EventSource on gaugehost's /api/events and hands every event
// to each of the browser's tabs on the panel (a browser opens at most six
// connections to one host, and each stream keeps one open). Where shared
// workers are missing the page runs it as a dedicated worker of its own.
//
// From a tab: {token} when it joins, and whenever its token changes (a
// worker has no localStorage of its own), and "leave".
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

// A tab joins with its token. A new token (a restarted server's, the tab has
// just opened its address) opens the stream again, as does a stream the
// server has refused.
function join(tab) {
  tabs.add(tab);
  tab.onmessage = (message) => {
    if (message.data === "leave") {
      tabs.delete(tab);
    } else if (message.data.token !== undefined) {
      joined(tab, message.data.token);
    }
  };
}
function joined(tab, given) {
  if (!events || events.readyState === EventSource.CLOSED || given !== token) {
    token = given;
    connect();
  } else if (open) {
    tab.postMessage({ kind: "open" });
    if (latest) tab.postMessage({ kind: "event", state: whole() });
  }
}

let events = null;
let token = "";
function connect() {
  if (events) events.close();
  open = false;
  events = new EventSource(token ? `/api/events?token=${encodeURIComponent(token)}` : "/api/events");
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
