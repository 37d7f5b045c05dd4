// The live panel in Chromium: gaugehost serve with the ADF and the gear lever
// (panel.cfg beside this file), driven as a person would drive it.
import http from "node:http";
import net from "node:net";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdtempSync, readFileSync, unlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { api, eventually, gaugePoint, launchBrowser, openPanel, replay, startServe, startServeOn, traceSince, waitForPictures } from "./serve.mjs";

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
  const response = await fetch(server.at(`/api/gauges/${index}/picture?rev=${state.revisions[index]}`));
  assert.equal(response.headers.get("content-type"), "image/png");
  return Buffer.from(await response.arrayBuffer());
}

// Waits for a trace record after `since` that `match` accepts.
function traceRecord(server, since, what, match) {
  return eventually(what, async () => (await traceSince(server, since)).records.find(match));
}

const frameNow = async (server) => (await api(server, "/api/state")).body.frame;

// Lets go of the mouse button held on a gauge and resolves, once the host
// has let go, with the frames it saw the button held and whether the first
// was pulled forward: the recorded session's `click ... [pulled] hold N`
// (no frames for a plain click), or the `frame` lines between `click ...
// hold` and `release` when something else came during the hold.
async function letGo(page, server) {
  const released = page.waitForResponse((r) => new URL(r.url()).pathname === "/api/release");
  await page.mouse.up();
  assert.equal((await released).status(), 200);
  const lines = (await (await fetch(server.at("/api/session.scn"))).text()).trim().split("\n");
  const at = lines.findLastIndex((line) => line.startsWith("click "));
  const pulled = / pulled hold/.test(lines[at]);
  if (!lines[at].endsWith(" hold")) return { frames: Number(lines[at].match(/ hold (\d+)$/)?.[1] ?? 0), pulled };
  const frames = lines.slice(at + 1, lines.indexOf("release", at))
    .reduce((sum, line) => sum + Number(line.match(/^frame (\d+)$/)?.[1] ?? 0), 0);
  return { frames, pulled };
}

// A repeating rectangle pressed at frame `pressed` and held `frames` frames
// fires once at the press and once at the end of each held frame from the
// ninth on, the frame pulled forward to draw the press not counted. Waits for
// a frame by which a button still held would have fired again (the ninth
// counted after the press, or the one after the release) and resolves with
// that count.
async function stepsOfHold(server, pressed, { frames, pulled }) {
  const delay = pulled ? 10 : 9;
  const marker = pressed + Math.max(delay, frames + 1);
  await eventually(`frame ${marker}`, async () => (await frameNow(server)) > marker);
  return 1 + Math.max(0, frames - delay + 1);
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
    const first = await eventually("ten repeats", async () => {
      const sent = (await traceSince(server, since)).records.filter((r) => r.type === "event" && r.id === ADF_SET);
      return sent.length >= 10 && sent[0];
    });
    const hold = await letGo(page, server);
    const steps = await stepsOfHold(server, first.frame, hold);
    const held = (await traceSince(server, since)).records;
    const events = held.filter((r) => r.type === "event");
    const sent = events.filter((r) => r.id === ADF_SET).map((r) => r.arg);
    // The press and a repeat for each frame held from the ninth, and none
    // after the release.
    assert.equal(sent.length, steps, `held ${JSON.stringify(hold)}`);
    // The first repeat ends the ninth frame held after the frame pulled to
    // draw the press: half a second after it, as a click of that length is
    // one step.
    const repeats = events.filter((r) => r.id === ADF_SET);
    assert.equal(repeats[1].frame - repeats[0].frame, hold.pulled ? 10 : 9, JSON.stringify(hold));
    assert.equal(events.length, sent.length);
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

  test("a request body is refused by the body policy before the server would wait for it", async () => {
    const port = new URL(server.url).port;
    const release = server.at("/api/release"), state = server.at("/api/state");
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
    const target = (address) => address.pathname + address.search;
    const flight = `POST ${target(server.at("/api/flight/play"))} HTTP/1.1\r\n`;
    const cases = [
      [`POST ${target(release)} HTTP/1.1\r\nContent-Length: 100\r\n`, /^HTTP\/1\.1 413[^]*POST \/api\/release takes no request body/],
      [`POST ${target(release)} HTTP/1.1\r\nContent-Length: lots\r\n`, /^HTTP\/1\.1 400[^]*Content-Length must be a whole number/],
      [`POST ${target(release)} HTTP/1.1\r\nTransfer-Encoding: chunked\r\n`, /^HTTP\/1\.1 411[^]*must come with its Content-Length/],
      [`POST ${target(release)} HTTP/1.1\r\n`, /^HTTP\/1\.1 411[^]*a POST must say its Content-Length/],
      // The library reads these methods' bodies to the end of the connection.
      [`PUT ${target(release)} HTTP/1.1\r\n`, /^HTTP\/1\.1 411[^]*a PUT must say its Content-Length/],
      [`PATCH ${target(state)} HTTP/1.1\r\n`, /^HTTP\/1\.1 411[^]*a PATCH must say its Content-Length/],
      [`DELETE ${target(state)} HTTP/1.1\r\n`, /^HTTP\/1\.1 411[^]*a DELETE must say its Content-Length/],
      [`GET ${target(state)} HTTP/1.1\r\nContent-Length: 5\r\n`, /^HTTP\/1\.1 413[^]*GET \/api\/state takes no request body/],
      // The one route with a body: a scenario's text, at most 1 MB.
      [`${flight}Content-Type: text/plain\r\nContent-Length: 1048577\r\n`, /^HTTP\/1\.1 413[^]*at most 1048576 bytes/],
      [`${flight}Content-Type: application/json\r\nContent-Length: 10\r\n`, /^HTTP\/1\.1 415[^]*must be text\/plain/],
      [`${flight}Content-Type: text/plain\r\nTransfer-Encoding: chunked\r\n`, /^HTTP\/1\.1 411[^]*must come with its Content-Length/],
      [`GET ${target(server.at("/api/flight/play"))} HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n`, /^HTTP\/1\.1 413[^]*takes no request body/],
    ];
    // The body never comes: a server that waited for it would answer only
    // when its read gave up, and then with the library's own refusal, not
    // these reasons.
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
      // No path a request names is opened.
      ["POST", `/api/flight/play?file=${encodeURIComponent("/etc/shadow")}`, /not read from a path/],
      ["POST", "/api/flight/play?name=%0Afake", /name must be 1 to 200 characters/, { "Content-Type": "text/plain" }],
      ["POST", "/api/flight/play?name=up.scn&speed=9", /speed must be/, { "Content-Type": "text/plain" }],
      ["POST", "/api/flight/play?name=up.scn&speed=0", /speed must be/, { "Content-Type": "text/plain" }],
      ["POST", "/api/flight/speed?speed=16", /speed must be/],
    ];
    for (const [method, path, reason, headers] of cases) {
      const { status, body } = await api(server, path, { method, headers, body: headers ? "frame 1\n" : undefined });
      assert.equal(status, 400, path);
      assert.match(body.error, reason, path);
    }
    // Only the page's own files are served.
    for (const path of ["/../CMakeLists.txt", "/%2e%2e/CMakeLists.txt", "/etc/passwd", "/panel.cfg"]) {
      assert.equal((await fetch(server.at(path))).status, 404, path);
    }
    assert.equal((await api(server, "/api/messagebox/ok?id=99", { method: "POST" })).status, 409);
    // Served without --flight, Play needs a scenario's text.
    const none = await api(server, "/api/flight/play", { method: "POST" });
    assert.equal(none.status, 404);
    assert.match(none.body.error, /upload a scenario/);
    const idle = await api(server, "/api/flight/speed?speed=2", { method: "POST" });
    assert.equal(idle.status, 409);
    assert.match(idle.body.error, /no flight is playing or paused/);
  });

  test("only the panel's own page, with the printed token, may drive it", async () => {
    const port = new URL(server.url).port;
    const released = server.at("/api/release");
    const withToken = released.pathname + released.search;
    const answer = (headers, path, method) =>
      new Promise((resolve, reject) => {
        const req = http.request({ host: "127.0.0.1", port, path, method, headers }, (res) => {
          let body = "";
          res.on("data", (chunk) => { body += chunk; });
          res.on("end", () => resolve({ status: res.statusCode, body, headers: res.headers }));
        });
        req.on("error", reject);
        req.end();
      });
    const host = { Host: `127.0.0.1:${port}` };
    const cookie = `gaugehost_token_${port}=${server.token}`;
    const cases = [
      [{ Host: `127.0.0.1:${port}` }, withToken, 200],
      // localhost may name [::1] too, where another user's server could listen.
      [{ Host: `localhost:${port}`, Origin: `http://localhost:${port}` }, withToken, 403],
      [{ Host: `localhost:${port}` }, withToken, 403],
      [{ Host: `evil.example:${port}` }, withToken, 403],
      [{ Host: `127.0.0.1:${port}`, Origin: "http://evil.example" }, withToken, 403],
      [{ Host: `127.0.0.1:${port}`, Origin: "http://127.0.0.1:1" }, withToken, 403],
      // The token: in the address, or in the page's header; no cookie.
      [host, "/api/release", 403],
      [{ ...host, "X-Gaugehost-Token": server.token }, "/api/release", 200],
      [{ ...host, "X-Gaugehost-Token": server.token.slice(1) }, "/api/release", 403],
      [{ ...host, Cookie: `other=1; ${cookie}` }, "/api/release", 403],
      [host, `/api/release?token=${server.token.replace(/.$/, (c) => (c === "0" ? "1" : "0"))}`, 403],
      [host, "/api/sounds?path=Sound%5Czel_omi_test.wav", 403],
      [host, "/api/session.scn", 403],
    ];
    for (const [headers, path, expected] of cases) {
      const { status, body, headers: answered } = await answer(headers, path, path.startsWith("/api/release") ? "POST" : "GET");
      assert.equal(status, expected, `${JSON.stringify(headers)} ${path}`);
      assert.equal(answered["referrer-policy"], "no-referrer");
      if (status === 403 && headers.Host.startsWith("127.") && !headers.Origin) {
        assert.match(body, /wants its token: open the address gaugehost serve printed/);
      }
    }
    // The page itself needs none, and sets no cookie, with the token or without.
    for (const path of ["/", "/panel.js", "/events.js", "/panel.css", `/?token=${server.token}`]) {
      const page = await answer(host, path, "GET");
      assert.equal(page.status, 200, path);
      assert.equal(page.headers["set-cookie"], undefined, path);
      assert.equal(page.headers["referrer-policy"], "no-referrer", path);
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
    // Every gauge of the panel file placed and drawn.
    const gauges = readFileSync(demo, "utf8").match(/^gauge\d+=/gim).length;
    await waitForPictures(page, gauges);
  });
  after(async () => {
    await page?.close();
    assert.equal((await server.stop()).code, 0);
  });

  // One step, when the host sees the release within the repeat's
  // half-second delay; a sanitized server on a busy machine may see it
  // later, and then the hold's repeats too, but none after the release.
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
      const hold = await letGo(page, server);
      const first = await traceRecord(server, since, `the step of ${k.gauge} ${k.x},${k.y}`, k.step);
      const expected = await stepsOfHold(server, first.frame, hold);
      const steps = (await traceSince(server, since)).records.filter(k.step);
      assert.equal(steps.length, expected, `${k.gauge} ${k.x},${k.y}, held ${JSON.stringify(hold)}: ${JSON.stringify(steps)}`);
    }
  });
});

describe("layouts changed in a row", () => {
  let server, page;
  before(async () => {
    const panel = join(mkdtempSync(join(tmpdir(), "gaugehost-layouts-")), "panel.cfg");
    copyFileSync(new URL("panel.cfg", import.meta.url), panel);
    server = await startServeOn(panel, "--edit");
    page = await openPanel(browser, server);
  });
  after(async () => {
    await page?.close();
    assert.equal((await server.stop()).code, 0);
  });

  // The stream brings every snapshot in turn; when several layouts come
  // while the page is fetching one, the fetch already has the newest, and
  // the older snapshots after it must not build the gauges again (which
  // replaces every gauge's element under the pointer).
  test("are each fetched once, the gauges built once for the newest", async () => {
    const lever = () => page.locator(`img.gauge[data-name="${LEVER}"]`);
    const fetched = [];
    const layoutFetch = (url) => url.pathname === "/api/panel";
    await page.route(layoutFetch, async (route) => {
      fetched.push(route.request().url());
      await new Promise((resolve) => setTimeout(resolve, 1000)); // the edits all land meanwhile
      await route.continue();
    });
    for (const x of [200, 210, 220]) {
      assert.equal((await api(server, `/api/edit/place?line=4&x=${x}&y=40`, { method: "POST" })).status, 200);
    }
    await eventually("the newest place shown", async () =>
      (await lever().evaluate((img) => img.style.left)) === `${220 * (await page.evaluate(() => view.scale))}px`);
    await lever().evaluate((img) => { img.dataset.seen = "1"; });
    // Past a second fetch's delay, had one been made.
    const settled = (await api(server, "/api/state")).body.frame + 30;
    await eventually("frames after the edits", async () => (await api(server, "/api/state")).body.frame > settled);
    assert.equal(await lever().getAttribute("data-seen"), "1");
    assert.equal(fetched.length, 1, fetched.join(" "));
    await page.unroute(layoutFetch);
  });
});

describe("gauges of one name in two modules", () => {
  // The host tests' fixture module and its twin of another name, in their own folder.
  const panel = join(mkdtempSync(join(tmpdir(), "gaugehost-names-")), "panel.cfg");
  writeFileSync(panel, "[Window00]\ngauge00=host_fixture!plain, 0, 0\n" +
    "gauge01=host_fixture_twin!plain, 0, 50\ngauge02=host_fixture!mapped, 50, 0\n");
  let server;
  before(async () => { server = await startServeOn(panel, "--modules", process.env.GAUGEHOST_FIXTURES); });
  after(async () => { assert.equal((await server.stop()).code, 0); });

  test("are named module!gauge in the layout and the recorded session", async () => {
    // The layout is published as each gauge is placed: wait for all three.
    const layout = await eventually("the gauges placed", async () => {
      const body = (await api(server, "/api/panel")).body;
      return body.gauges.length === 3 && body;
    });
    assert.deepEqual(layout.gauges.map((g) => g.name), ["host_fixture!plain", "host_fixture_twin!plain", "mapped"]);
    for (const index of [1, 2]) {
      assert.equal((await api(server, `/api/gauges/${index}/press?x=7&y=2`, { method: "POST" })).status, 200);
      assert.equal((await api(server, "/api/release", { method: "POST" })).status, 200);
    }
    const scenario = await (await fetch(server.at("/api/session.scn"))).text();
    assert.match(scenario, /^click host_fixture_twin!plain 7 2(?: (?:pulled )?hold \d+)?$/m);
    assert.match(scenario, /^click mapped 7 2(?: (?:pulled )?hold \d+)?$/m);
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
    // The box holds the panel thread: no frames run, commands wait for OK
    // (the refusal comes after the page has shown the box, and still no
    // frame has run).
    const held = (await api(server, "/api/state")).body;
    assert.equal(held.frame, 0);
    assert.equal((await api(server, "/api/release", { method: "POST" })).status, 409);
    assert.equal((await api(server, "/api/state")).body.frame, 0);
    // Meanwhile the page shows the panel: the gauges yet to start (the ADF,
    // whose install opened the box, and the lever after it) at their places,
    // a note saying what it waits for, and every host variable, the marker
    // beacon's too, that the lamps look up only at their first update.
    const starting = (await api(server, "/api/panel")).body;
    assert.deepEqual(starting.waiting.map((w) => [w.label, w.x, w.y, w.width, w.height]),
      [["corvane_adf!TOVRIN_CORVANE_ADF", 10, 10, 154, 163], ["WheelLever!WheelLever by Stavemark", 190, 40, 64, 64]]);
    // The window reaches over them (and a margin), as it will over the gauges.
    assert.deepEqual([starting.windows[0].width, starting.windows[0].height], [190 + 64 + 16, 10 + 163 + 16]);
    await eventually("the waiting gauges shown", async () => (await page.locator("img.waiting").count()) === 2);
    assert.match(await page.locator("#starting").textContent(), /message box waits for OK/);
    assert.ok(held.tokens.some((t) => t.token === 354), JSON.stringify(held.tokens));
    assert.equal(await page.locator('#tokens [data-token="354"]').count(), 1);

    await page.getByRole("button", { name: "OK" }).click();
    await dialog.waitFor({ state: "hidden" });
    await eventually("frames running", async () => (await api(server, "/api/state")).body.frame > 5);
    await page.locator("img.gauge").nth(1).waitFor();
    assert.equal(await page.locator("img.gauge").count(), 2);
    await eventually("none waiting", async () => (await page.locator("img.waiting").count()) === 0);
    assert.ok(await page.locator("#starting").isHidden());
  });
});

describe("a stop", () => {
  test("ends the event streams and half-sent requests with the panel", async () => {
    const server = await startServe();
    const port = new URL(server.url).port;
    const stream = await fetch(server.at("/api/events"));
    const reader = stream.body.getReader();
    assert.match(new TextDecoder().decode((await reader.read()).value), /^retry: 500\ndata: \{/);
    const half = net.connect(port, "127.0.0.1");
    // The stop may end it with a reset rather than a close: either ends it.
    half.on("error", () => {});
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
  let server, page, flight;
  before(async () => {
    // A copy of flight.scn, taken away at the end to see a missing --flight.
    flight = join(mkdtempSync(join(tmpdir(), "gaugehost-flight-")), "flight.scn");
    copyFileSync(new URL("flight.scn", import.meta.url), flight);
    server = await startServe("--flight", flight);
    page = await openPanel(browser, server);
  });
  after(async () => {
    await page?.close();
    assert.equal((await server.stop()).code, 0);
  });

  const state = async () => (await api(server, "/api/state")).body;
  const hive = () => (existsSync(server.registry) ? readFileSync(server.registry, "utf8") : "");

  test("plays on a host of its own from the start; the pilot's panel comes back after", async () => {
    // The pilot's panel: a variable, a failure and a selection the flight knows nothing of.
    for (const path of ["/api/tokens/17?value=1", "/api/failures/1?on=1", "/api/selection?id=20"]) {
      assert.equal((await api(server, path, { method: "POST" })).status, 200, path);
    }
    await eventually("the pilot's frames", async () => (await state()).frame > 20);
    // At 1400 x 900 the Flight card is in view without scrolling.
    await page.setViewportSize({ width: 1400, height: 900 });
    const card = await page.locator("#flight").boundingBox();
    assert.ok(card.y >= 0 && card.y + card.height <= 900, `the Flight card at ${card.y}+${card.height}`);
    assert.match(await page.locator("#flight-choice").textContent(), /the server's .*flight\.scn/);
    await page.getByRole("button", { name: "Play" }).click();
    await eventually("the ADF frequency control at 0x350",
      async () => (await page.getByLabel("ADF frequency", { exact: true }).inputValue()) === "0x350");
    const playing = await state();
    const from = playing.flight.trace_from;
    const hiveAtPlay = hive();
    // The flight's host starts as `gaugehost test`'s does: its own frames from
    // 0, the aircraft at the starting state, no failure, no selection.
    assert.equal(playing.tokens.find((t) => t.token === 17).value, 0);
    const events = await eventually("the lever, the knob and five repeats (from its ninth frame held)", async () => {
      const found = (await traceSince(server, from)).records.filter((r) => r.type === "event");
      return found.length >= 7 && found;
    });
    assert.deepEqual(events.slice(0, 7).map((r) => [r.id, r.frame]),
      [[GEAR_EVENT, 18], ...[54, 63, 64, 65, 66, 67].map((frame) => [ADF_SET, frame])]);
    // The missed expectation is shown, and the flight goes on.
    await eventually("the miss shown", async () => /1 missed/.test(await page.locator("#flight-status").textContent()));
    assert.equal((await state()).flight.state, "playing");
    // The speed changed while it plays takes at once.
    await page.getByLabel("Flight speed").selectOption("2");
    await eventually("twice the speed", async () => /^playing · 2×/.test(await page.locator("#flight-status").textContent()));
    assert.equal((await state()).flight.speed, 2);
    // While it plays the pilot waits; paused, the panel is the pilot's.
    assert.equal((await api(server, "/api/release", { method: "POST" })).status, 409);
    await page.getByRole("button", { name: "Pause" }).click();
    await eventually("paused", async () => /^paused/.test(await page.locator("#flight-status").textContent()));
    assert.equal((await api(server, "/api/release", { method: "POST" })).status, 200);

    // The session recording stays the pilot's: the flight, on a host of its
    // own, is no part of it, nor what the pilot does on the flight's host.
    const scenario = await (await fetch(server.at("/api/session.scn"))).text();
    assert.match(scenario, /^# A live session[^]*^set 17 1$[^]*^fail 1 on$[^]*^select 20$/m);
    assert.doesNotMatch(scenario, /^(set 16 0x350|click TOVRIN_CORVANE_ADF|release)/m);

    // Stopped, the pilot's panel is back as it was; the flight left the
    // pilot's hive untouched.
    await page.getByRole("button", { name: "Stop" }).click();
    await eventually("stopped", async () => /^stopped · line \d+ of \d+/.test(await page.locator("#flight-status").textContent()));
    const back = await eventually("the pilot's panel", async () => {
      const s = await state();
      return s.tokens.find((t) => t.token === 17)?.value === 1 && s;
    });
    assert.deepEqual([back.failed, back.selection], [[1], 20]);
    assert.equal(hive(), hiveAtPlay);
    assert.equal((await api(server, "/api/release", { method: "POST" })).status, 200);
    const pilot = await (await fetch(server.at("/api/session.scn"))).text();
    assert.ok(pilot.startsWith(scenario.replace(/frame \d+\n$/, "")), "the same recording, gone on");
  });

  test("plays a scenario file chosen in the page; a missing --flight is not found", async () => {
    await page.locator("#flight-upload").setInputFiles({
      name: "short.scn",
      mimeType: "text/plain",
      buffer: Buffer.from("panel panel.cfg\nset 16 0x777\nframe 2\nexpect none event\n"),
    });
    assert.equal(await page.locator("#flight-choice").textContent(), "Plays short.scn");
    await page.getByRole("button", { name: "Play" }).click();
    const done = await eventually("the upload played", async () => {
      const f = (await state()).flight;
      return f.name === "short.scn" && f.state === "done" && f;
    });
    assert.deepEqual([done.line, done.lines, done.misses], [4, 4, 0]);
    // The page shows it with the next event.
    await eventually("the page shows the upload done",
      async () => (await page.locator("#flight-status").textContent()) === "done · line 4 of 4");

    await page.getByRole("button", { name: "Clear" }).click();
    unlinkSync(flight);
    const gone = await api(server, "/api/flight/play", { method: "POST" });
    assert.equal(gone.status, 404);
    assert.match(gone.body.error, /flight\.scn is not found/);
  });

  test("held by a message box, is neither stopped nor paused until its OK", async () => {
    // Each init behind a refused registry opens a box on the flight's host.
    const played = await api(server, "/api/flight/play?name=boxes.scn", {
      method: "POST", headers: { "Content-Type": "text/plain" },
      body: "panel panel.cfg\nregistry deny create\n" + "init TOVRIN_CORVANE_ADF\n".repeat(3) + "frame 100000\n",
    });
    assert.equal(played.status, 200);
    const { messagebox } = await eventually("a box", async () => (await state()).messagebox && await state());
    for (const path of ["/api/flight/stop", "/api/flight/pause?on=1"]) {
      const refused = await api(server, path, { method: "POST" });
      assert.equal(refused.status, 409, path);
      assert.match(refused.body.error, /message box is open/);
    }
    assert.equal((await api(server, `/api/messagebox/ok?id=${messagebox.id}`, { method: "POST" })).status, 200);
    await eventually("stopped once no box is open", async () => {
      const box = (await state()).messagebox;
      if (box) await api(server, `/api/messagebox/ok?id=${box.id}`, { method: "POST" });
      return !box && (await api(server, "/api/flight/stop", { method: "POST" })).status === 200;
    });
    await eventually("the flight over", async () => (await state()).flight.state === "stopped");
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
    // A frame on schedule after the click's: the press that follows is drawn
    // by a frame pulled forward.
    const clicked = await frameNow(server);
    await eventually("a frame on schedule", async () => (await frameNow(server)) > clicked + 1);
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
    // The page's commands go out in order: the last one recorded, all are.
    await eventually("the last command recorded", async () =>
      /^fail 1 off$/m.test(await (await fetch(server.at("/api/session.scn"))).text()));

    const download = page.waitForEvent("download");
    await page.getByRole("link", { name: "Save as scenario" }).click();
    const scenario = readFileSync(await (await download).path(), "utf8");
    assert.match(scenario, /^click "WheelLever by Stavemark" 17 56(?: (?:pulled )?hold \d+)?$/m);
    // The knob's first frame held was pulled forward to draw the press, and
    // the replay knows it (else its repeats come a frame early).
    assert.match(scenario, /^click TOVRIN_CORVANE_ADF 140 110 pulled hold \d+$/m);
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

describe("tabs of one browser", () => {
  let server, context;
  before(async () => {
    server = await startServe();
    context = await browser.newContext({ viewport: { width: 1024, height: 700 } });
  });
  after(async () => {
    await context?.close();
    assert.equal((await server.stop()).code, 0);
  });

  // A browser opens six connections to one host at most: one event stream
  // for each tab would leave the sixth without one.
  test("eight tabs share one event stream and each is updated", async () => {
    // The first opens the printed address; its cookie lets the others open
    // the bare one.
    const bare = new URL("/", server.url).href;
    const pages = [];
    for (let i = 0; i < 8; ++i) {
      const page = await context.newPage();
      await page.goto(i === 0 ? server.url : bare);
      pages.push(page);
    }
    const frame = (page) => page.evaluate(() => Number(document.querySelector("#clock").textContent.match(/frame (\d+)/)[1]));
    await api(server, "/api/tokens/16?value=0x456", { method: "POST" });
    for (const page of pages) {
      await waitForPictures(page, 2);
      await page.getByLabel("ADF frequency", { exact: true }).waitFor();
      await eventually("the new ADF frequency", async () =>
        (await page.getByLabel("ADF frequency", { exact: true }).inputValue()) === "0x456");
      const shown = await frame(page);
      await eventually("the clock moving on", async () => (await frame(page)) > shown);
      assert.equal(page.url(), bare, "the token is out of the address bar");
    }
  });

  // The gauges of the test panel stand still: their pictures come once, in
  // the stream's first event, and must not be lost to a script that loads
  // slowly or a layout that could not be read.
  test("a page whose script comes late or whose layout fails once still shows every picture", async () => {
    const own = await browser.newContext();
    try {
      const page = await own.newPage();
      await page.route("**/editor.js", async (route) => {
        await new Promise((resolve) => setTimeout(resolve, 1500));
        await route.continue();
      });
      let refused = 0;
      await page.route("**/api/panel*", (route) =>
        refused++ === 0 ? route.fulfill({ status: 503, body: "{}" }) : route.continue());
      await page.goto(server.url);
      await waitForPictures(page, 2);
      assert.equal(refused > 1, true, "the layout was asked for again");
    } finally {
      await own.close();
    }
  });

  test("without shared workers a tab keeps a stream of its own", async () => {
    const page = await context.newPage();
    await page.addInitScript(() => { delete window.SharedWorker; });
    await page.goto(server.url);
    await page.locator("img.gauge").nth(1).waitFor();
    await api(server, "/api/tokens/16?value=0x567", { method: "POST" });
    await eventually("the new ADF frequency", async () =>
      (await page.getByLabel("ADF frequency", { exact: true }).inputValue()) === "0x567");
    await page.close();
  });

  test("repeated records show as one line with their count", async () => {
    const page = await context.newPage();
    await page.goto(server.url);
    await page.locator("#trace li").first().waitFor();
    // As a gauge sending the same event every frame would fill the log.
    const brake = (frame) => ({ frame, type: "event", id: 0x100a4, arg: 0 });
    await page.evaluate(([a, b, c, d, e]) => {
      showTrace([a, b], 100);
      showTrace([c, d], 102);
      showTrace([e], 103);
    }, [brake(10), brake(11), brake(12), { frame: 12, type: "text", gauge: "G", path: "0", text: "1" }, brake(13)]);
    const lines = await page.locator("#trace li").evaluateAll((items) =>
      items.slice(0, 3).map((li) => [li.querySelector(".frame").textContent, li.querySelector(".type").textContent,
        li.querySelector(".count").textContent]));
    assert.deepEqual(lines, [["13", "event", ""], ["12", "text", ""], ["12", "event", "×3"]]);
    assert.match(await page.locator("#trace li").nth(2).getAttribute("title"), /frames 10 to 12/);
    await page.close();
  });

  test("the link shows red when nothing arrives for 30 s", async () => {
    const page = await context.newPage();
    await page.clock.install();
    await page.goto(server.url);
    const link = page.locator("#link");
    await eventually("the link up", async () => (await link.getAttribute("class")).includes("up"));
    // The server stands still: its stream stays open, but nothing comes.
    process.kill(server.pid, "SIGSTOP");
    try {
      await page.clock.fastForward(20000);
      assert.match(await link.getAttribute("class"), /\bup\b/);
      await page.clock.fastForward(11000);
      await eventually("the link down", async () => !(await link.getAttribute("class")).includes("up"));
    } finally {
      process.kill(server.pid, "SIGCONT");
    }
    await eventually("the link up again", async () => (await link.getAttribute("class")).includes("up"));
    await page.close();
  });
});

describe("the demo panel in a small window", () => {
  const demo = new URL("../../panels/demo/panel.cfg", import.meta.url).pathname;
  let server;
  before(async () => { server = await startServeOn(demo); });
  after(async () => { assert.equal((await server.stop()).code, 0); });

  test("Fit shows the whole panel above the trace", async () => {
    const page = await browser.newPage({ viewport: { width: 1024, height: 700 } });
    await page.goto(server.url);
    await page.locator("img.gauge").first().waitFor();
    await eventually("the panel laid out", () => page.evaluate(() => document.querySelectorAll("img.gauge").length > 5));
    const fits = await page.evaluate(() => {
      const stage = document.querySelector("#stage");
      const bottom = stage.getBoundingClientRect().bottom;
      return {
        scrolls: stage.scrollHeight > stage.clientHeight || stage.scrollWidth > stage.clientWidth,
        below: [...document.querySelectorAll(".window")].map((w) => w.getBoundingClientRect().bottom - bottom),
      };
    });
    assert.equal(fits.scrolls, false);
    assert.ok(fits.below.every((d) => d <= 0), JSON.stringify(fits.below));
    await page.close();
  });

  test("the fuel flow slider reaches the readout's range", async () => {
    const flow = (await api(server, "/api/state")).body.tokens.find((t) => t.token === 138);
    assert.equal(flow.max, 26000);
  });
});
