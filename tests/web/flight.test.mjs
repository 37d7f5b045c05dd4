// The demo flight played live in Chromium on a panel the pilot has used: it
// runs as `gaugehost test` runs it (its own host from the starting state, an
// empty registry, records counted from Play), so every expectation holds,
// also when played faster than flown.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdtempSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { api, eventually, launchBrowser, startServeOn, traceSince } from "./serve.mjs";

const demoPanel = new URL("../../panels/demo/panel.cfg", import.meta.url).pathname;
const demoFlight = new URL("../../scenarios/demo-flight.scn", import.meta.url).pathname;

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

test("the demo flight plays on a used panel with no miss", async () => {
  const server = await startServeOn(demoPanel, "--flight", demoFlight);
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  try {
    await page.goto(server.url);
    // Frames run once every gauge is placed (a panel read before may list some).
    await eventually("the panel placed", async () => (await api(server, "/api/state")).body.frame > 0);
    const { gauges } = (await api(server, "/api/panel")).body;
    // The pilot uses the panel first: presses on every gauge, variables and
    // a failure, so that its records and state are not the flight's.
    for (const g of gauges) {
      const at = `x=${Math.floor(g.root_width / 2)}&y=${Math.floor(g.root_height / 2)}`;
      assert.equal((await api(server, `/api/gauges/${g.index}/press?${at}`, { method: "POST" })).status, 200);
      assert.equal((await api(server, "/api/release", { method: "POST" })).status, 200);
    }
    for (const path of ["/api/tokens/61?value=140", "/api/tokens/16?value=0x415", "/api/failures/10?on=1"]) {
      assert.equal((await api(server, path, { method: "POST" })).status, 200, path);
    }
    await eventually("pilot frames", async () => (await api(server, "/api/state")).body.frame > 36);

    // At eight times the speed flown: the same frames, a tick at a time.
    await page.getByLabel("Flight speed").selectOption("8");
    await page.getByRole("button", { name: "Play" }).click();
    await eventually("the speed shown", async () => /^playing · 8×/.test(await page.locator("#flight-status").textContent()));
    const done = await eventually("the flight's end", async () => {
      const { flight } = (await api(server, "/api/state")).body;
      return flight.state === "done" && flight;
    }, 180000);
    assert.equal(done.misses, 0, done.last_miss);
    assert.equal(done.line, done.lines);
    assert.doesNotMatch(await page.locator("#flight-status").textContent(), /missed/);
  } finally {
    await page.close();
    assert.equal((await server.stop()).code, 0);
  }
});

// A flight runs on a host of its own with its own copies of the modules: the
// pilot's host waits as it is and goes on where it was after the flight's
// end or Stop, its gauges' own state kept (the COM's spacing, the NAV's
// knob, the brake's heat), a gear in travel travelling on, and its session
// recording going on.
test("a flight leaves the pilot's gauges as they were", async () => {
  const server = await startServeOn(demoPanel);
  const state = async () => (await api(server, "/api/state")).body;
  const picture = async (g) => Buffer.from(await (await fetch(server.at(`/api/gauges/${g.index}/picture`))).arrayBuffer());
  const press = async (g, x, y) => {
    assert.equal((await api(server, `/api/gauges/${g.index}/press?x=${x}&y=${y}`, { method: "POST" })).status, 200);
    assert.equal((await api(server, "/api/release", { method: "POST" })).status, 200);
  };
  const set = async (token, value) =>
    assert.equal((await api(server, `/api/tokens/${token}?value=${value}`, { method: "POST" })).status, 200);
  const framesPass = async (n) => {
    const from = (await state()).frame;
    await eventually(`${n} frames`, async () => (await state()).frame >= from + n);
  };
  try {
    await eventually("the panel placed", async () => (await state()).frame > 0);
    const { gauges } = (await api(server, "/api/panel")).body;
    const gauge = (name) => gauges.find((g) => g.name === name);
    const [com, nav, brakes, lever] = ["TOVRIN_CORVANE_COM", "TOVRIN_CORVANE_NAV1", "BRK", "WheelLever by Stavemark"].map(gauge);
    const shown = async () => Promise.all([com, nav, brakes].map(picture));
    const atStart = await shown();

    // The COM at 50 kHz spacing and the NAV's knob pulled (their knobs'
    // centres), the brakes heated at 10 kt on the ground in 25 degrees, then
    // held by the parking brake at rest, where the heat stays once the
    // needle has met it.
    await press(com, 120, 115);
    await press(nav, 120, 115);
    for (const [token, value] of [[60, 1], [341, 25], [323, 0], [61, 10], [322, 16384]]) await set(token, value);
    await framesPass(6);
    for (const [token, value] of [[61, 0], [323, 16384]]) await set(token, value);
    let before = await eventually("the brake needle at rest", async () => {
      const a = await picture(brakes);
      await framesPass(12);
      return a.equals(await picture(brakes)) && (await shown());
    });
    for (let k = 0; k < 3; ++k) assert.ok(!before[k].equals(atStart[k]), `gauge ${k} changed by the pilot`);

    for (const { flight, stop } of [{ flight: "frame 36", stop: false }, { flight: "frame 100000", stop: true }]) {
      // The gear set travelling (from down up, then back down).
      const from = (await state()).tokens.find((t) => t.token === 331).value;
      await press(lever, 17, 56);
      await eventually("the gear in travel", async () => {
        const gear = (await state()).tokens.find((t) => t.token === 331).value;
        return gear > 0 && gear < 16384;
      });
      const { frame } = await state();
      const played = await api(server, "/api/flight/play?name=short.scn", {
        method: "POST", headers: { "Content-Type": "text/plain" }, body: `panel panel.cfg\n${flight}\n`,
      });
      assert.equal(played.status, 200);
      await eventually("the flight's host", async () => (await state()).frame < frame);
      if (stop) assert.equal((await api(server, "/api/flight/stop", { method: "POST" })).status, 200);
      await eventually("the flight over", async () => (await state()).flight.state === (stop ? "stopped" : "done"));
      await eventually("the pilot's host back", async () => (await state()).frame >= frame);
      assert.deepEqual(await shown(), before, `after ${flight}: COM, NAV and brakes as they were`);
      await eventually(`after ${flight}: the gear travelling on`, async () =>
        (await state()).tokens.find((t) => t.token === 331).value === 16384 - from);
    }
    // One recording all along, the pilot's: its lines before the flights and
    // after them, none of the flights'.
    await press(com, 120, 115);
    const session = await (await fetch(server.at("/api/session.scn"))).text();
    assert.match(session, /^# A live session/);
    const click = (name) => `^click ${name}(?: (?:pulled )?hold \\d+)?$`;
    assert.match(session, new RegExp([click("TOVRIN_CORVANE_COM 120 115"), "^set 341 25$", click('"WheelLever by Stavemark" 17 56'),
      click('"WheelLever by Stavemark" 17 56'), click("TOVRIN_CORVANE_COM 120 115")].join("[^]*"), "m"));
    assert.doesNotMatch(session, /^frame 100000$/m);
  } finally {
    assert.equal((await server.stop()).code, 0);
  }
});

// What the pilot may do around a flight does not break the panel: a button
// held at Play is let go then (and the session says so), one pressed on a
// paused flight's host is let go when the flight resumes, and a strict
// panel whose module file is cut short by a rebuild meanwhile plays the
// flight with a placeholder for it and runs on.
test("a held button, a pause and a module mid-rebuild around a flight", async () => {
  const COM = "TOVRIN_CORVANE_COM", TUNE = 0x100ab;
  const built = join(dirname(process.env.GAUGEHOST), "..", "modules");
  const dir = mkdtempSync(join(tmpdir(), "gaugehost-flight-"));
  for (const name of ["corvane_com.so", "WheelLever.so"]) copyFileSync(join(built, name), join(dir, name));
  const panel = join(dir, "panel.cfg");
  writeFileSync(panel, `[Window00]\ngauge00=corvane_com!${COM}, 10, 10\ngauge01=WheelLever!WheelLever by Stavemark, 300, 40\n`);
  const server = await startServeOn(panel, "--modules", dir, "--strict");
  const state = async () => (await api(server, "/api/state")).body;
  const post = async (path, body) => (await api(server, path, body === undefined
    ? { method: "POST" } : { method: "POST", headers: { "Content-Type": "text/plain" }, body })).status;
  const tunes = async () => (await traceSince(server, 0)).records.filter((r) => r.type === "event" && r.id === TUNE).length;
  const framesPass = async (n) => {
    const from = (await state()).frame;
    await eventually(`${n} frames`, async () => (await state()).frame >= from + n);
  };
  const over = async () => eventually("the flight over and the pilot's host back", async () => {
    const { flight } = await state();
    return ["done", "stopped"].includes(flight.state) && flight.trace_to > 0;
  });
  try {
    await eventually("the panel placed", async () => (await state()).frame > 0);
    // Held at Play: let go there, so the pilot's host does not come back
    // repeating the knob for ever.
    // A flight stopped before its host is made is over at once.
    assert.equal(await post("/api/flight/play?name=long.scn", "frame 100000\n"), 200);
    assert.equal(await post("/api/flight/stop"), 200);
    await over();
    assert.equal(await post("/api/gauges/0/press?x=140&y=110"), 200);
    await framesPass(12);
    const pilotFrame = (await state()).frame;
    assert.equal(await post("/api/flight/play?name=long.scn", "frame 100000\n"), 200);
    assert.equal(await post("/api/release"), 409); // the page's, during the flight
    await eventually("the flight's host", async () => (await state()).frame < pilotFrame);
    assert.equal(await post("/api/flight/stop"), 200);
    await over();
    await framesPass(2);
    let before = await tunes();
    await framesPass(12);
    assert.equal(await tunes(), before, "no repeat after the flight");
    assert.match(await (await fetch(server.at("/api/session.scn"))).text(),
      new RegExp(`^click ${COM} 140 110(?: pulled)? hold \\d+$`, "m"));

    // Pressed on the paused flight's host: let go at Resume (the pilot's
    // release waits for the flight meanwhile).
    assert.equal(await post("/api/flight/play?name=long.scn", "frame 100000\n"), 200);
    await eventually("playing", async () => (await state()).flight.state === "playing");
    assert.equal(await post("/api/flight/pause?on=1"), 200);
    // Refused until the flight's host is made, at the next tick.
    await eventually("a press on the flight's host", async () => (await post("/api/gauges/0/press?x=140&y=110")) === 200);
    await framesPass(12);
    assert.equal(await post("/api/flight/pause?on=0"), 200);
    assert.equal(await post("/api/release"), 409);
    await framesPass(2);
    before = await tunes();
    await framesPass(12);
    assert.equal(await tunes(), before, "no repeat after Resume");
    assert.equal(await post("/api/flight/stop"), 200);
    await over();

    // The COM's file cut short by a rebuild (the pilot's host keeps the
    // build it runs): the flight's host draws a placeholder for it, the
    // strict panel runs on and the pilot's COM comes back.
    writeFileSync(join(dir, "corvane_com.so.new"), readFileSync(join(built, "corvane_com.so")).subarray(0, 4096));
    renameSync(join(dir, "corvane_com.so.new"), join(dir, "corvane_com.so"));
    await framesPass(18);
    assert.equal(await post("/api/flight/play?name=short.scn", "frame 3\n"), 200);
    await over();
    const frame = (await state()).frame;
    await eventually("frames after the flight", async () => (await state()).frame > frame + 5);
    assert.deepEqual((await api(server, "/api/panel")).body.gauges.map((g) => g.name), [COM, "WheelLever by Stavemark"]);
  } finally {
    const ended = await server.stop();
    assert.equal(ended.code, 0, ended.stderr);
  }
});
