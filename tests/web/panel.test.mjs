// The live panel in Chromium: gaugehost serve with the ADF and the gear lever
// (panel.cfg beside this file), driven as a person would drive it.
import http from "node:http";
import net from "node:net";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { api, eventually, gaugePoint, launchBrowser, openPanel, replay, startServe, startServeOn, traceSince } from "./serve.mjs";

const ADF = "TOVRIN_CORVANE_ADF";
const LEVER = "WheelLever by Stavemark";
const GEAR_EVENT = 0x10022;
const ADF_SET = 0x100b2;

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const revision = (page, name) => page.locator(`img.gauge[data-name="${name}"]`).getAttribute("data-rev");

// The PNG a gauge shows now, as bytes.
async function picture(server, index) {
  const state = (await api(server, "/api/state")).body;
  const response = await fetch(new URL(`/api/gauges/${index}/picture?rev=${state.revisions[index]}`, server.url));
  assert.equal(response.headers.get("content-type"), "image/png");
  return Buffer.from(await response.arrayBuffer());
}

// Waits for a trace record after `since` that `match` accepts.
function traceRecord(server, since, what, match) {
  return eventually(what, async () => (await traceSince(server, since)).records.find(match));
}

describe("the live panel", () => {
  let server, page;
  before(async () => {
    server = await startServe();
    page = await openPanel(browser, server);
  });
  after(async () => {
    await page?.close();
    const ended = await server.stop();
    // SIGTERM is a clean stop: the gauges are killed and the ADF saves its
    // standby in the registry file.
    assert.equal(ended.code, 0, ended.stderr);
    assert.match(readFileSync(server.registry, "utf8"), /"TOVRINRAD201"=hex:00,02,00,00,01,00,00,00/);
  });

  test("gauges stand at their panel positions, at one scale", async () => {
    const layout = (await api(server, "/api/panel")).body;
    assert.deepEqual(layout.gauges.map((g) => [g.name, g.x, g.y, g.width, g.height]),
      [[ADF, 10, 10, 154, 163], [LEVER, 190, 40, 35, 113]]);
    const panelBox = await page.locator('.window[data-window="0"]').boundingBox();
    const boxes = await Promise.all(layout.gauges.map((g) => page.locator(`img.gauge[data-name="${g.name}"]`).boundingBox()));
    const scale = boxes[0].width / layout.gauges[0].width;
    layout.gauges.forEach((g, i) => {
      const b = boxes[i];
      const where = [b.x - panelBox.x - 1, b.y - panelBox.y - 1, b.width, b.height].map((v) => Math.round(v / scale));
      assert.deepEqual(where, [g.x, g.y, g.width, g.height], g.name);
    });
  });

  test("the aircraft starts parked: gear down, the ADF on its station", async () => {
    // The side panel's controls and the first pictures' trace records.
    await eventually("the ADF frequency control at 0x890",
      async () => (await page.getByLabel("ADF frequency", { exact: true }).inputValue()) === "0x890");
    assert.equal(await page.getByLabel("gear (0 up, 16384 down)", { exact: true }).inputValue(), "16384");
    assert.equal(await page.getByLabel("gear (0 up, 16384 down) slider").inputValue(), "16384");
    await page.locator("#trace li.t-icon", { hasText: `gauge="${LEVER}" index=1 path="0"` }).waitFor();
    await page.locator("#trace li.t-text", { hasText: `gauge="${ADF}" path="0" text=" 890"` }).waitFor();
    // The lever's picture is the lowered one: the same as with the gear set
    // down by hand, not as with it up.
    const down = await picture(server, 1);
    await api(server, "/api/tokens/331?value=0", { method: "POST" });
    await eventually("the lever up", async () => !(await picture(server, 1)).equals(down));
    await api(server, "/api/tokens/331?value=16384", { method: "POST" });
    await eventually("the lever down again", async () => (await picture(server, 1)).equals(down));
  });

  test("the cursor follows the mouse rectangles the host reports", async () => {
    const cases = [
      { gauge: LEVER, x: 17, y: 56, cursor: /^pointer$/ },          // the lever: hand
      { gauge: ADF, x: 140, y: 110, cursor: /^url\(.*n-resize$/ },  // knob's right part: up arrow
      { gauge: ADF, x: 95, y: 110, cursor: /^url\(.*s-resize$/ },   // knob's left part: down arrow
      { gauge: ADF, x: 3, y: 150, cursor: /^default$/ },            // no rectangle
    ];
    for (const c of cases) {
      const p = await gaugePoint(page, c.gauge, c.x, c.y);
      await page.mouse.move(p.x, p.y);
      const img = page.locator(`img.gauge[data-name="${c.gauge}"]`);
      await eventually(`cursor ${c.cursor} at ${c.gauge} ${c.x},${c.y}`,
        async () => c.cursor.test(await img.evaluate((el) => getComputedStyle(el).cursor)));
    }
  });

  test("a click on the lever sends the gear event; the picture follows the gear", async () => {
    const since = (await traceSince(server, 0)).last;
    const before = await picture(server, 1);
    const revBefore = await revision(page, LEVER);
    const p = await gaugePoint(page, LEVER, 17, 56);
    await page.mouse.click(p.x, p.y);
    await page.locator("#trace li.t-event", { hasText: `id=${GEAR_EVENT}` }).first().waitFor();
    // The gear (down at start) takes five simulated seconds to come up; the
    // lever then shows its other picture.
    await traceRecord(server, since, "the lever's icon change",
      (r) => r.type === "icon" && r.gauge === LEVER && r.index === 0);
    await eventually("a new lever picture on the page", async () => (await revision(page, LEVER)) !== revBefore);
    assert.notDeepEqual(await picture(server, 1), before);
  });

  test("a right click passes the right button, and no context menu opens", async () => {
    const requests = [];
    const listen = (request) => requests.push(request.url());
    page.on("request", listen);
    const since = (await traceSince(server, 0)).last;
    const p = await gaugePoint(page, LEVER, 17, 56);
    const lever = page.locator(`img.gauge[data-name="${LEVER}"]`);
    await lever.evaluate((el) => el.addEventListener("contextmenu", (e) => {
      window.menuPrevented = e.defaultPrevented;
    }, { once: true }));
    await page.mouse.click(p.x, p.y, { button: "right" });
    assert.equal(await page.evaluate(() => window.menuPrevented), true);
    await eventually("the press and release", () => requests.some((u) => u.includes("/release")));
    page.off("request", listen);
    assert.ok(requests.some((u) => /\/press\?.*button=right/.test(u)), requests.join("\n"));
    // The lever takes left clicks only: nothing happens.
    const { records } = await traceSince(server, since);
    assert.deepEqual(records.filter((r) => r.type === "event"), []);
  });

  test("a token set from the side panel reaches the ADF's readout", async () => {
    const since = (await traceSince(server, 0)).last;
    const revBefore = await revision(page, ADF);
    const input = page.getByLabel("ADF frequency", { exact: true });
    await input.fill("0x512");
    await input.press("Enter");
    await traceRecord(server, since, "the readout showing 512",
      (r) => r.type === "text" && r.gauge === ADF && r.path === "0" && r.text === " 512");
    await eventually("a new ADF picture", async () => (await revision(page, ADF)) !== revBefore);
    assert.equal((await api(server, "/api/state")).body.tokens.find((t) => t.token === 16).value, 0x512);
  });

  test("holding the knob's right part tunes up every frame, after half a second, until the button is let go", async () => {
    await api(server, "/api/tokens/16?value=0x600", { method: "POST" });
    await traceRecord(server, 0, "the readout at 600", (r) => r.type === "text" && r.path === "0" && r.text === " 600");
    const since = (await traceSince(server, 0)).last;
    const p = await gaugePoint(page, ADF, 140, 110);
    await page.mouse.move(p.x, p.y);
    // Every picture the page shows while the knob is held.
    await page.locator(`img.gauge[data-name="${ADF}"]`).evaluate((img) => {
      window.adfRevisions = [];
      new MutationObserver(() => window.adfRevisions.push(Number(img.dataset.rev)))
        .observe(img, { attributes: true, attributeFilter: ["data-rev"] });
    });
    await page.mouse.down();
    await eventually("ten repeats", async () =>
      (await traceSince(server, since)).records.filter((r) => r.type === "event" && r.id === ADF_SET).length >= 10);
    await page.mouse.up();
    await page.waitForTimeout(300);
    const held = (await traceSince(server, since)).records;
    const sent = held.filter((r) => r.type === "event" && r.id === ADF_SET).map((r) => r.arg);
    // Each repeat steps from the frequency the last one set, in BCD: 0x601,
    // 0x602, ... 0x609, 0x610.
    assert.deepEqual(sent, sent.map((_, i) => parseInt(String(601 + i), 16)));
    const shown = held.filter((r) => r.type === "text" && r.path === "0").at(-1).text;
    assert.ok(Number(shown) > 600, shown);
    // Each step reached the page as a picture of its own: no revision skipped
    // (the last ones may still be on their way on a slow or sanitized build).
    const revisions = await eventually("a picture for every step", async () => {
      const seen = await page.evaluate(() => window.adfRevisions);
      return seen.length >= sent.length && seen;
    });
    assert.deepEqual(revisions, revisions.map((_, i) => revisions[0] + i));
    // Let go: no more repeats.
    await page.waitForTimeout(500);
    const later = (await traceSince(server, since)).records.filter((r) => r.type === "event");
    assert.equal(later.length, sent.length);
  });

  test("the + and - keys step the selected radio digit", async () => {
    await page.locator("#selection").selectOption("19");
    await eventually("selection 19", async () => (await api(server, "/api/state")).body.selection === 19);
    const since = (await traceSince(server, 0)).last;
    await page.locator("body").press("+");
    await page.locator("body").press("-");
    await eventually("the hundreds steps", async () => {
      const ids = (await traceSince(server, since)).records.filter((r) => r.type === "event").map((r) => r.id);
      return ids.join() === [0x10070, 0x10082].join();
    });
    await page.locator("#selection").selectOption("0");
  });

  test("failure key 1 takes the lever off the panel and back", async () => {
    const intact = await picture(server, 1);
    const box = page.locator('#failures input[data-key="1"]');
    await box.check();
    await eventually("a lever without its lever", async () => !(await picture(server, 1)).equals(intact));
    assert.deepEqual((await api(server, "/api/state")).body.failed, [1]);
    await box.uncheck();
    await eventually("the lever back", async () => (await picture(server, 1)).equals(intact));
  });

  test("changes are pushed: the page sends no requests while the panel runs", async () => {
    const requests = [];
    const listen = (request) => requests.push(request.url());
    page.on("request", listen);
    const frameShown = async () => Number((await page.locator("#clock").textContent()).match(/frame (\d+)/)[1]);
    const first = await frameShown();
    const revBefore = await revision(page, ADF);
    // A command from elsewhere (not the page) still reaches the page.
    await api(server, "/api/tokens/16?value=0x777", { method: "POST" });
    await eventually("the new ADF picture", async () => (await revision(page, ADF)) !== revBefore);
    await eventually("the clock moving on", async () => (await frameShown()) > first + 18);
    page.off("request", listen);
    assert.deepEqual(requests, []);
    assert.match(await page.locator(`img.gauge[data-name="${ADF}"]`).getAttribute("src"), /^data:image\/png;base64,/);
  });

  test("a request body is refused before the server would wait for it", async () => {
    const port = new URL(server.url).port;
    // Raw requests: the headers go out, the announced body never does.
    const raw = (head) => new Promise((resolve, reject) => {
      const socket = net.connect(port, "127.0.0.1", () => socket.write(`${head}Host: 127.0.0.1:${port}\r\n\r\n`));
      let reply = "";
      socket.on("data", (chunk) => {
        reply += chunk;
        if (reply.includes("}")) { socket.destroy(); resolve(reply); }
      });
      socket.on("error", reject);
    });
    const cases = [
      ["POST /api/release HTTP/1.1\r\nContent-Length: 100\r\n", /^HTTP\/1\.1 400[^]*takes no request body/],
      ["POST /api/release HTTP/1.1\r\nContent-Length: lots\r\n", /^HTTP\/1\.1 400[^]*takes no request body/],
      ["POST /api/release HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", /^HTTP\/1\.1 400[^]*takes no request body/],
      ["POST /api/release HTTP/1.1\r\n", /^HTTP\/1\.1 411[^]*must say Content-Length: 0/],
      ["GET /api/state HTTP/1.1\r\nContent-Length: 5\r\n", /^HTTP\/1\.1 400[^]*takes no request body/],
    ];
    for (const [head, reply] of cases) {
      assert.match(await raw(head), reply, head);
    }
  });

  test("bad requests are refused with a reason", async () => {
    const cases = [
      ["GET", "/api/gauges/2/hover?x=1&y=1", /gauge index must be a whole number from 0 to 1/],
      ["GET", "/api/gauges/one/picture", /gauge index/],
      ["GET", "/api/gauges/0/hover?x=154&y=1", /x must be a whole number from 0 to 153/],
      ["GET", "/api/gauges/0/hover?x=1", /missing parameter y/],
      ["POST", "/api/gauges/1/press?x=1&y=1&button=middle", /button must be left or right/],
      ["POST", "/api/tokens/0?value=1", /token must be/],
      ["POST", "/api/tokens/61?value=fast", /must be a number or 0x-hex/],
      ["POST", "/api/tokens/61?value=inf", /must be a number or 0x-hex/],
      ["POST", "/api/tokens/16?value=0x1FFFFFFFF", /0x0 to 0xFFFFFFFF/],
      ["POST", "/api/tokens/16?value=2.5", /whole 32-bit number/],
      ["POST", "/api/failures/3?on=1", /not one the host knows/],
      ["POST", "/api/failures/1?on=yes", /on must be/],
      ["POST", "/api/selection?id=10", /names no radio digit/],
      ["POST", "/api/digit?step=%2B", /step must be up or down/],
      ["GET", "/api/trace?since=-1", /since must be/],
    ];
    for (const [method, path, reason] of cases) {
      const { status, body } = await api(server, path, { method });
      assert.equal(status, 400, path);
      assert.match(body.error, reason, path);
    }
    // Only the page's own files are served.
    for (const path of ["/../CMakeLists.txt", "/%2e%2e/CMakeLists.txt", "/etc/passwd", "/panel.cfg"]) {
      assert.equal((await fetch(new URL(path, server.url))).status, 404, path);
    }
    assert.equal((await api(server, "/api/messagebox/ok?id=99", { method: "POST" })).status, 409);
  });

  test("only the panel's own page may drive it", async () => {
    const port = new URL(server.url).port;
    const status = (headers) =>
      new Promise((resolve, reject) => {
        const req = http.request(
          { host: "127.0.0.1", port, path: "/api/release", method: "POST", headers },
          (res) => { res.resume(); resolve(res.statusCode); });
        req.on("error", reject);
        req.end();
      });
    const cases = [
      [{ Host: `127.0.0.1:${port}` }, 200],
      [{ Host: `localhost:${port}`, Origin: `http://localhost:${port}` }, 200],
      [{ Host: `evil.example:${port}` }, 403],
      [{ Host: `127.0.0.1:${port}`, Origin: "http://evil.example" }, 403],
    ];
    for (const [headers, expected] of cases) {
      assert.equal(await status(headers), expected, JSON.stringify(headers));
    }
  });
});

describe("the knobs of the demo panel", () => {
  const demo = new URL("../../panels/demo/panel.cfg", import.meta.url).pathname;
  let server, page;
  before(async () => {
    server = await startServeOn(demo);
    page = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
    await page.goto(server.url);
    await page.waitForFunction(() => {
      const imgs = [...document.querySelectorAll("img.gauge")];
      return imgs.length === 12 && imgs.every((img) => img.complete && img.naturalWidth > 0);
    });
  });
  after(async () => {
    await page?.close();
    assert.equal((await server.stop()).code, 0);
  });

  test("a click on any knob is one step", async () => {
    const COM = "TOVRIN_CORVANE_COM";
    const event = (id) => (r) => r.type === "event" && r.id === id;
    const knobs = [
      { gauge: ADF, x: 95, y: 110, step: event(ADF_SET) },
      { gauge: ADF, x: 140, y: 110, step: event(ADF_SET) },
      { gauge: COM, x: 100, y: 110, step: event(0x100ab) },
      { gauge: COM, x: 140, y: 110, step: event(0x100ab) },
      // The centre flips the channel spacing: the pulled-out knob shows or hides.
      { gauge: COM, x: 120, y: 110, step: (r) => r.type === "hidden" && r.gauge === COM && r.path === "2" },
      { gauge: "TOVRIN_CORVANE_NAV1", x: 100, y: 110, step: event(0x100ac) },
      { gauge: "TOVRIN_CORVANE_NAV2", x: 140, y: 110, step: event(0x100ad) },
    ];
    for (const k of knobs) {
      const since = (await traceSince(server, 0)).last;
      const p = await gaugePoint(page, k.gauge, k.x, k.y);
      await page.mouse.move(p.x, p.y);
      await page.mouse.down();
      await page.waitForTimeout(120); // an ordinary click: two or three frames
      await page.mouse.up();
      await eventually(`the step of ${k.gauge} ${k.x},${k.y}`,
        async () => (await traceSince(server, since)).records.some(k.step));
      // Longer than the repeat's delay: a repeat would have come by now.
      await page.waitForTimeout(700);
      const steps = (await traceSince(server, since)).records.filter(k.step);
      assert.equal(steps.length, 1, `${k.gauge} ${k.x},${k.y}: ${JSON.stringify(steps)}`);
    }
  });
});

describe("gauges of one name in two modules", () => {
  // The host tests' fixture module and its twin of another name, built beside gaugehost.
  const panel = join(mkdtempSync(join(tmpdir(), "gaugehost-names-")), "panel.cfg");
  writeFileSync(panel, "[Window00]\ngauge00=host_fixture!plain, 0, 0\n" +
    "gauge01=host_fixture_twin!plain, 0, 50\ngauge02=host_fixture!mapped, 50, 0\n");
  let server;
  before(async () => { server = await startServeOn(panel); });
  after(async () => { assert.equal((await server.stop()).code, 0); });

  test("are named module!gauge in the layout and the recorded session", async () => {
    const layout = await eventually("the gauges placed", async () => {
      const body = (await api(server, "/api/panel")).body;
      return body.gauges.length > 0 && body;
    });
    assert.deepEqual(layout.gauges.map((g) => g.name), ["host_fixture!plain", "host_fixture_twin!plain", "mapped"]);
    for (const index of [1, 2]) {
      assert.equal((await api(server, `/api/gauges/${index}/press?x=7&y=2`, { method: "POST" })).status, 200);
      assert.equal((await api(server, "/api/release", { method: "POST" })).status, 200);
    }
    const scenario = await (await fetch(new URL("/api/session.scn", server.url))).text();
    assert.match(scenario, /^click host_fixture_twin!plain 7 2( hold \d+)?$/m);
    assert.match(scenario, /^click mapped 7 2( hold \d+)?$/m);
  });
});

describe("a message box at start-up", () => {
  let server, page;
  before(async () => { server = await startServe("--registry-deny", "create"); });
  after(async () => {
    await page?.close();
    assert.equal((await server.stop()).code, 0);
  });

  test("is modal until OK; then the panel runs on", async () => {
    page = await browser.newPage();
    await page.goto(server.url);
    const dialog = page.getByRole("alertdialog");
    await dialog.waitFor();
    assert.equal(await page.locator("#modal-caption").textContent(), "Tovrin Gauge Error");
    assert.equal(await page.locator("#modal-text").textContent(), "Open Registry Create");
    // The box holds the panel thread: no frames run, commands wait for OK.
    const held = (await api(server, "/api/state")).body;
    assert.equal(held.frame, 0);
    assert.equal((await api(server, "/api/release", { method: "POST" })).status, 409);
    await page.waitForTimeout(300);
    assert.equal((await api(server, "/api/state")).body.frame, 0);

    await page.getByRole("button", { name: "OK" }).click();
    await dialog.waitFor({ state: "hidden" });
    await eventually("frames running", async () => (await api(server, "/api/state")).body.frame > 5);
    await page.locator("img.gauge").nth(1).waitFor();
    assert.equal(await page.locator("img.gauge").count(), 2);
  });
});

describe("a stop", () => {
  test("ends the event streams and half-sent requests with the panel", async () => {
    const server = await startServe();
    const port = new URL(server.url).port;
    const stream = await fetch(new URL("/api/events", server.url));
    const reader = stream.body.getReader();
    assert.match(new TextDecoder().decode((await reader.read()).value), /^retry: 500\ndata: \{/);
    const half = net.connect(port, "127.0.0.1");
    await new Promise((resolve) => half.on("connect", resolve));
    half.write(`GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`);
    const halfClosed = new Promise((resolve) => half.on("close", resolve));
    const ended = await server.stop();
    assert.equal(ended.code, 0, ended.stderr);
    await halfClosed;
    for (;;) {
      const { done } = await reader.read().catch(() => ({ done: true }));
      if (done) break;
    }
  });
});

describe("a flight", () => {
  const flight = new URL("flight.scn", import.meta.url).pathname;
  let server, page;
  before(async () => {
    server = await startServe("--flight", flight);
    page = await openPanel(browser, server);
  });
  after(async () => {
    await page?.close();
    assert.equal((await server.stop()).code, 0);
  });

  test("plays live with the controls following; pause and stop give the panel back", async () => {
    assert.equal(await page.getByLabel("Flight scenario").inputValue(), flight);
    // Only a regular file plays: a device would be read without end.
    const device = await api(server, `/api/flight/play?file=${encodeURIComponent("/dev/zero")}`, { method: "POST" });
    assert.equal(device.status, 409);
    assert.match(device.body.error, /no regular file/);
    const since = (await traceSince(server, 0)).last;
    await page.getByRole("button", { name: "Play" }).click();
    // The token set by the flight shows in its control; the lever's click
    // and the knob's press and five repeats (from its ninth frame held) come
    // in the flight's frames.
    await eventually("the ADF frequency control at 0x350",
      async () => (await page.getByLabel("ADF frequency", { exact: true }).inputValue()) === "0x350");
    const events = await eventually("the lever, the knob and five repeats", async () => {
      const found = (await traceSince(server, since)).records.filter((r) => r.type === "event");
      return found.length >= 7 && found;
    });
    assert.deepEqual(events.slice(0, 7).map((r) => r.id), [GEAR_EVENT, ...Array(6).fill(ADF_SET)]);
    const start = events[0].frame;
    assert.deepEqual(events.slice(1, 7).map((r) => r.frame - start), [36, 45, 46, 47, 48, 49]);
    // The missed expectation is shown, and the flight goes on.
    await eventually("the miss shown", async () => /1 missed/.test(await page.locator("#flight-status").textContent()));
    assert.match((await api(server, "/api/state")).body.flight?.state ?? "playing", /playing/);
    // While it plays the pilot waits; paused, the panel is the pilot's.
    assert.equal((await api(server, "/api/release", { method: "POST" })).status, 409);
    await page.getByRole("button", { name: "Pause" }).click();
    await eventually("paused", async () => /^paused/.test(await page.locator("#flight-status").textContent()));
    assert.equal((await api(server, "/api/release", { method: "POST" })).status, 200);
    await page.getByRole("button", { name: "Stop" }).click();
    await eventually("stopped", async () => /^done/.test(await page.locator("#flight-status").textContent()));
    assert.equal((await api(server, "/api/release", { method: "POST" })).status, 200);

    // The session holds the flight's lines as they played: it replays with
    // the same trace.
    const scenario = await (await fetch(new URL("/api/session.scn", server.url))).text();
    assert.match(scenario, /^set 16 0x350$/m);
    assert.match(scenario, /^click TOVRIN_CORVANE_ADF 140 110 hold 13$/m);
    const frames = [...scenario.matchAll(/^(?:frame|click .* hold) (\d+)$/gm)].reduce((sum, m) => sum + Number(m[1]), 0);
    const live = (await traceSince(server, 0)).records.filter((r) => r.frame <= frames);
    assert.deepEqual((await replay(scenario)).slice(0, live.length), live);
  });
});

describe("a recorded session", () => {
  let server, page;
  before(async () => {
    server = await startServe();
    page = await openPanel(browser, server);
  });
  after(async () => {
    await page?.close();
    assert.equal((await server.stop()).code, 0);
  });

  test("replays headless with the live session's trace", async () => {
    const lever = await gaugePoint(page, LEVER, 17, 56);
    await page.mouse.click(lever.x, lever.y);
    // The knob held for a while, a token, a failure, a digit stepped.
    const knob = await gaugePoint(page, ADF, 140, 110);
    await page.mouse.move(knob.x, knob.y);
    await page.mouse.down();
    await eventually("four repeats", async () =>
      (await traceSince(server, 0)).records.filter((r) => r.type === "event" && r.id === ADF_SET).length >= 4);
    await page.mouse.up();
    const input = page.getByLabel("ADF frequency", { exact: true });
    await input.fill("0x412");
    await input.press("Enter");
    await page.locator('#failures input[data-key="1"]').check();
    await page.locator("#selection").selectOption("20");
    await page.locator("#digit-up").click();
    await page.locator('#failures input[data-key="1"]').uncheck();
    await page.waitForTimeout(300);

    const download = page.waitForEvent("download");
    await page.getByRole("link", { name: "Save as scenario" }).click();
    const scenario = readFileSync(await (await download).path(), "utf8");
    assert.match(scenario, /^click "WheelLever by Stavemark" 17 56( hold \d+)?$/m);
    assert.match(scenario, /^click TOVRIN_CORVANE_ADF 140 110 hold \d+$/m);
    assert.match(scenario, /^set 16 1042$/m);
    // The frames it runs: `frame N` lines and held clicks.
    const frames = [...scenario.matchAll(/^(?:frame|click .* hold) (\d+)$/gm)].reduce((sum, m) => sum + Number(m[1]), 0);

    const live = (await traceSince(server, 0)).records.filter((r) => r.frame <= frames);
    const replayed = await replay(scenario);
    assert.deepEqual(replayed.slice(0, live.length), live);
    // After the last frame the replay kills its gauges (the ADF saves its
    // standby); the live panel does that when it stops.
    assert.deepEqual([...new Set(replayed.slice(live.length).map((r) => r.type))], ["registry"]);
  });
});
