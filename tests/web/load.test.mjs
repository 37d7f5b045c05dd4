// gaugehost serve under a bounded concurrent load: the demo panel with all
// its modules, message boxes at start-up (the registry refuses to create
// keys), event streams open, and workers mixing the page's reads with the
// pilot's commands and the flight's controls while a page presses OK on each
// box. Every answer is one its route may give, and the server stops cleanly;
// under a sanitizer, a report makes it exit with an error.
import { test } from "node:test";
import assert from "node:assert/strict";
import { api, eventually, startServeOn } from "./serve.mjs";

const demoPanel = new URL("../../panels/demo/panel.cfg", import.meta.url).pathname;
const demoFlight = new URL("../../scenarios/demo-flight.scn", import.meta.url).pathname;
const workers = 8;
const requestsPerWorker = 60;
const eventStreams = 3;

// A small seeded generator, so that a failing mix can be run again.
function random(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// What the workers know of the panel: its gauges as placed so far (placing
// goes on while the boxes are answered), failure keys, digits and tokens.
const known = { gauges: [], failures: [], selections: [], tokens: [] };

async function refresh(server) {
  const panel = (await api(server, "/api/panel")).body;
  const state = (await api(server, "/api/state")).body;
  Object.assign(known, { gauges: panel.gauges, failures: panel.failures, selections: panel.selections, tokens: state.tokens });
  return state;
}

// The requests a worker picks from: method, address, and the answers the
// route may give. Commands may be refused (409) while a box is open or the
// flight plays; nothing may fail (4xx for a well-formed request, 5xx).
const commandAnswers = [200, 409];
const requests = [
  (r) => ["GET", "/api/state", [200]],
  (r) => ["GET", "/api/panel", [200]],
  (r) => ["GET", `/api/trace?since=${Math.floor(r() * 2000)}`, [200]],
  (r) => ["GET", "/api/session.scn", [200]],
  (r) => ["GET", "/api/windows/0/picture", [200]],
  (r, g) => g && ["GET", `/api/gauges/${g.index}/picture`, [200]],
  (r, g) => g && ["GET", `/api/gauges/${g.index}/hover?${point(r, g)}`, commandAnswers],
  (r, g) => g && ["POST", `/api/gauges/${g.index}/press?${point(r, g)}${r() < 0.2 ? "&button=right" : ""}`, commandAnswers],
  (r) => ["POST", "/api/release", commandAnswers],
  (r) => {
    const t = pick(r, known.tokens);
    return t && ["POST", `/api/tokens/${t.token}?value=${t.value}`, commandAnswers];
  },
  (r) => {
    const f = pick(r, known.failures);
    return f && ["POST", `/api/failures/${f.key}?on=${r() < 0.5 ? 1 : 0}`, commandAnswers];
  },
  (r) => ["POST", `/api/selection?id=${pick(r, known.selections)?.id ?? 0}`, commandAnswers],
  (r) => ["POST", `/api/digit?step=${r() < 0.5 ? "up" : "down"}`, commandAnswers],
  (r) => ["POST", "/api/flight/play", commandAnswers],
  (r) => ["POST", "/api/flight/play?name=up.scn", commandAnswers, "set 61 90\nframe 5\nexpect none event\n"],
  (r) => ["POST", `/api/flight/pause?on=${r() < 0.5 ? 1 : 0}`, commandAnswers],
  (r) => ["POST", `/api/flight/speed?speed=${1 + Math.floor(r() * 8)}`, commandAnswers],
  (r) => ["POST", "/api/flight/stop", commandAnswers],
];

function pick(r, list) {
  return list.length ? list[Math.floor(r() * list.length)] : undefined;
}
function point(r, g) {
  return `x=${Math.floor(r() * g.root_width)}&y=${Math.floor(r() * g.root_height)}`;
}

async function worker(server, seed, tally) {
  const r = random(seed);
  for (let done = 0; done < requestsPerWorker; ) {
    const request = pick(r, requests)(r, pick(r, known.gauges));
    if (!request) continue;
    const [method, path, answers, body] = request;
    const headers = body === undefined ? undefined : { "Content-Type": "text/plain" };
    const response = await fetch(server.at(path), { method, headers, body });
    await response.arrayBuffer();
    assert.ok(answers.includes(response.status), `${method} ${path}: ${response.status}`);
    tally[response.status] = (tally[response.status] ?? 0) + 1;
    ++done;
  }
}

// Reads an event stream until `signal` aborts it; resolves with the events.
async function readEvents(server, signal) {
  const response = await fetch(server.at("/api/events"), { signal });
  assert.equal(response.status, 200);
  let events = 0;
  try {
    for await (const chunk of response.body) {
      events += (Buffer.from(chunk).toString().match(/^data: /gm) ?? []).length;
    }
  } catch (error) {
    if (error.name !== "AbortError") throw error;
  }
  return events;
}

// Presses OK on each message box a little after it opens, so that commands
// meet it first, until `finished` says the workers are done.
async function pressOk(server, finished) {
  let boxes = 0;
  while (!finished()) {
    const state = await refresh(server);
    if (state.messagebox) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      const answer = await api(server, `/api/messagebox/ok?id=${state.messagebox.id}`, { method: "POST" });
      assert.equal(answer.status, 200);
      ++boxes;
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return boxes;
}

test("concurrent reads, commands, streams and message boxes leave the server sound", async () => {
  const server = await startServeOn(demoPanel, "--registry-deny", "create", "--flight", demoFlight);
  try {
    await eventually("the first message box", async () => (await api(server, "/api/state")).body.messagebox);
    const abort = new AbortController();
    const streams = Array.from({ length: eventStreams }, () => readEvents(server, abort.signal));
    const tally = {};
    let finished = false;
    const dismissing = pressOk(server, () => finished);
    await Promise.all(Array.from({ length: workers }, (_, i) => worker(server, i + 1, tally)));
    finished = true;
    const boxes = await dismissing;
    abort.abort();
    const events = await Promise.all(streams);

    assert.ok(boxes >= 1);
    assert.ok(events.every((n) => n >= 1), `events per stream: ${events}`);
    // Both sides of the host's turn were taken: commands that ran, and
    // commands refused while a box held the host or the flight played.
    assert.ok(tally[200] > 0 && tally[409] > 0, JSON.stringify(tally));
    // The panel runs on once the boxes are answered (the pilot's panel
    // placed again after a flight shows its boxes again).
    const frame = (await api(server, "/api/state")).body.frame;
    await eventually("frames running", async () => {
      const state = (await api(server, "/api/state")).body;
      if (state.messagebox) await api(server, `/api/messagebox/ok?id=${state.messagebox.id}`, { method: "POST" });
      return !state.messagebox && state.frame !== frame;
    });
  } finally {
    const ended = await server.stop();
    assert.equal(ended.code, 0, ended.stderr);
    assert.doesNotMatch(ended.stderr, /Sanitizer/);
  }
});
