// The live panel linked to a real FlightGear (Debian's), started by
// scripts/flightgear.sh: parked on the water at KSFO, then started again in
// the air over the outer marker of runway 28R, the panel reconnecting by
// itself. One FlightGear at a time (it takes about 2 GB). When FlightGear is
// not installed or cannot start at all, every case is a skip saying why;
// when a case times out, it shows the end of FlightGear's log.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { api, launchBrowser, serveWith, waitForPictures } from "../web/serve.mjs";
import { freePort, propertySocket, startFlightGear } from "./flightgear.mjs";

const root = new URL("../..", import.meta.url).pathname;
const demoPanel = join(root, "panels/demo/panel.cfg");
const fgfs = ["/usr/games/fgfs", "/usr/bin/fgfs"].find((p) => existsSync(p));
const work = mkdtempSync(join(tmpdir(), "gaugehost-flightgear-"));
const log = join(work, "fgfs.log");

// The demo panel's gauges by index, and the mouse points that send events.
const lever = { index: 1, x: 17, y: 56 };
const com = 5, nav1 = 6, nav2 = 7;
const leverName = "WheelLever by Stavemark";

// The end of FlightGear's log, for a case that timed out.
function logEnd() {
  try {
    return readFileSync(log, "utf8").split("\n").slice(-40).join("\n");
  } catch {
    return "(no log)";
  }
}

// Waits until `check` gives something truthy; on timeout fails with `what`
// and the end of FlightGear's log.
async function until(what, check, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const result = await check();
    if (result) return result;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}\nthe end of FlightGear's log:\n${logEnd()}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The demo panel's radio words as the link makes them from FlightGear's MHz.
const radioWord = (mhz) => {
  const khz = Math.round((mhz - 100) * 200) * 5;
  return parseInt(String(Math.floor(khz / 10)).padStart(4, "0"), 16);
};

// Why the tier cannot run here, or null.
function cannotRun() {
  if (fgfs) return null;
  let free = "?";
  try { free = execFileSync("df", ["-BG", "--output=avail", "/usr"], { encoding: "utf8" }).split("\n")[1].trim(); } catch {}
  return `FlightGear is not installed (scripts/setup.sh --flightgear installs it where the disk has 6 GB free; /usr has ${free})`;
}

let skip = cannotRun();
let ports, flightgear, props, server, browser, page;

// The server's tokens and the newest trace records.
async function tokens() {
  const state = (await api(server, "/api/state")).body;
  return { link: state.link, values: Object.fromEntries(state.tokens.map((t) => [t.token, t.value])) };
}
async function press(gauge, x, y) {
  await api(server, `/api/gauges/${gauge}/press?x=${x}&y=${y}`, { method: "POST" });
  await api(server, "/api/release", { method: "POST" });
}
let traceSeen = 0;
async function newRecords() {
  const body = (await api(server, `/api/trace?since=${traceSeen}`)).body;
  traceSeen = body.last;
  return body.records;
}

before(async () => {
  if (skip) return;
  ports = { stream: await freePort("udp"), props: await freePort("tcp") };
  flightgear = startFlightGear(ports, { log, home: join(work, "home") });
  try {
    await flightgear.ready;
  } catch (error) {
    skip = `FlightGear could not start: ${error.message.split("\n").slice(0, 3).join(" ")}`;
    return;
  }
  props = await propertySocket(ports.props);
  server = await serveWith({
    panel: demoPanel,
    args: ["--registry-memory", "--no-watch", `--flightgear=stream=${ports.stream},props=${ports.props}`],
  });
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(server.url);
  await waitForPictures(page, 12);
});

after(async () => {
  props?.close();
  await browser?.close();
  await server?.stop();
  await flightgear?.stop();
});

describe("the panel on FlightGear", () => {
  test("the page shows the link connected and the values FlightGear drives read-only", async (t) => {
    if (skip) return t.skip(skip);
    await until("the link to connect", async () => (await tokens()).link?.state === "connected");
    const card = page.locator("#link-state");
    await until("the page to say connected", async () => (await card.getAttribute("data-state")) === "connected");
    assert.match(await card.textContent(), new RegExp(`connected to FlightGear at 127.0.0.1:${ports.props}`));
    const airspeed = page.locator('.token[data-token="61"] input[type=range]');
    assert.equal(await airspeed.isDisabled(), true);
    // The ADF's 0.1 kHz mode is the host's own.
    assert.equal(await page.locator('.token[data-token="17"] input[type=range]').isDisabled(), false);
  });

  test("on the water: every token as the table converts its property", async (t) => {
    if (skip) return t.skip(skip);
    // The gear settled first: FlightGear moves it to the handle once its
    // pump is on.
    await until("the gear (331) to settle", async () => [0, 16384].includes((await tokens()).values[331]), 15000);
    const { values } = await tokens();
    const get = (p) => props.number(p);
    assert.equal(values[23], radioWord(await get("/instrumentation/comm[0]/frequencies/selected-mhz")));
    assert.equal(values[24], radioWord(await get("/instrumentation/nav[0]/frequencies/selected-mhz")));
    assert.equal(values[27], radioWord(await get("/instrumentation/nav[1]/frequencies/selected-mhz")));
    const adf = await get("/instrumentation/adf[0]/frequencies/selected-khz");
    assert.equal(values[16], parseInt(String(Math.floor(adf) % 1000), 16));
    assert.equal(values[60], await get("/gear/gear[1]/wow"));
    assert.equal(values[323], 32768 * (await get("/controls/gear/brake-parking")));
    assert.equal(values[331], 16384 * (await get("/fdm/jsbsim/gear/gear-pos-norm")));
    assert.equal(values[329], 12288 * (await get("/surface-positions/flap-pos-norm")));
    assert.ok(Math.abs(values[341] - (await get("/environment/temperature-degc"))) < 0.5);
    assert.ok(Math.abs(values[61] - (await get("/instrumentation/airspeed-indicator/indicated-speed-kt"))) < 2);
    assert.equal(values[354], 0);
    // Brakes pressed in FlightGear: the larger of the two.
    props.set("/controls/gear/brake-left", 0.25);
    props.set("/controls/gear/brake-right", 0.5);
    await until("the brakes (322) at 8192", async () => (await tokens()).values[322] === 8192);
  });

  test("each set event round-trips within half a second", async (t) => {
    if (skip) return t.skip(skip);
    // COM's transfer (a swap: 0x100AB), NAV1's and NAV2's knobs (0x100AC,
    // 0x100AD): the host's model computes, the link writes, FlightGear's
    // property and then its stream give the token back.
    const cases = [
      { gauge: com, x: 130, y: 40, token: 23, property: "/instrumentation/comm[0]/frequencies/selected-mhz" },
      { gauge: nav1, x: 100, y: 110, token: 24, property: "/instrumentation/nav[0]/frequencies/selected-mhz" },
      { gauge: nav2, x: 100, y: 110, token: 27, property: "/instrumentation/nav[1]/frequencies/selected-mhz" },
    ];
    for (const c of cases) {
      const before = await props.number(c.property);
      const start = Date.now();
      await press(c.gauge, c.x, c.y);
      const written = (await tokens()).values[c.token];
      const shown = await until(`${c.property} to change from ${before}`, async () => {
        const now = await props.number(c.property);
        return now !== before ? now : null;
      }, 2000);
      const elapsed = Date.now() - start;
      assert.ok(elapsed < 500, `${c.property}: ${elapsed} ms`);
      assert.equal(radioWord(shown), written, c.property);
      // After the link's wait for it, the token is the stream's: FlightGear's.
      await new Promise((resolve) => setTimeout(resolve, 1100));
      assert.equal((await tokens()).values[c.token], written, `token ${c.token}`);
    }
  });

  test("the COM swap goes back", async (t) => {
    if (skip) return t.skip(skip);
    const property = "/instrumentation/comm[0]/frequencies/selected-mhz";
    const first = await props.number(property);
    await press(com, 130, 40);
    const second = await until("the swap", async () => { const v = await props.number(property); return v !== first ? v : null; }, 2000);
    await press(com, 130, 40);
    await until("the swap back", async () => (await props.number(property)) === first, 2000);
    assert.notEqual(second, first);
  });

  test("the gear lever moves FlightGear's gear, and its picture follows both ways", async (t) => {
    if (skip) return t.skip(skip);
    const handle = "/controls/gear/gear-down-command";
    const lastIcon = (records) => records.filter((r) => r.type === "icon" && r.gauge === leverName && r.path === "0").at(-1);
    const img = page.locator(`img.gauge[data-name="${leverName}"]`);
    await newRecords();
    const down = await props.number(handle);
    const revBefore = await img.getAttribute("data-rev");
    await press(lever.index, lever.x, lever.y);
    await until("the handle to invert", async () => (await props.number(handle)) === 1 - down, 2000);
    const end = down ? 0 : 16384;
    await until(`the gear (331) at ${end}`, async () => (await tokens()).values[331] === end, 15000);
    let icon;
    await until("the lever's picture", async () => (icon = lastIcon(await newRecords()) ?? icon));
    await until("the page's new picture of the lever", async () => (await img.getAttribute("data-rev")) !== revBefore);
    // FlightGear's side: the handle moved there, the lever follows back.
    props.set(handle, down);
    await until(`the gear (331) back at ${16384 - end}`, async () => (await tokens()).values[331] === 16384 - end, 15000);
    let back;
    await until("the lever's picture back", async () => (back = lastIcon(await newRecords()) ?? back));
    assert.notEqual(back.index, icon.index);
  });

  test("FlightGear started again in the air: the link reconnects, and the outer marker lights", async (t) => {
    if (skip) return t.skip(skip);
    // The lamp's records, gathered as they come (the trace keeps the last
    // thousand) from before FlightGear starts again.
    const lamp = [];
    const gather = async () => lamp.push(...(await newRecords()).filter((r) => r.type === "hidden" && r.gauge === "outer" && r.path === "0"));
    await flightgear.stop();
    await until("the page to say lost", async () => (await page.locator("#link-state").getAttribute("data-state")) === "lost", 10000);
    props.close();
    await newRecords();
    flightgear = startFlightGear(ports, { log, home: join(work, "home"), options: ["--state=auto", "--lat=37.5690", "--lon=-122.2525", "--altitude=1800", "--heading=298", "--vc=100"] });
    await flightgear.ready;
    props = await propertySocket(ports.props);
    await until("the page to say connected again", async () => {
      await gather();
      return (await page.locator("#link-state").getAttribute("data-state")) === "connected";
    }, 10000);
    await until("the outer marker (354 = 1)", async () => { await gather(); return (await tokens()).values[354] === 1; }, 15000);
    // Lit steady: FlightGear's lamp blinks, the token holds.
    for (let i = 0; i < 10; i++) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      await gather();
      assert.equal((await tokens()).values[354], 1);
    }
    assert.deepEqual(lamp.map((r) => r.hidden), [false]);
    // In flight: airspeed and the running engine's fuel flow as converted.
    const { values } = await tokens();
    assert.ok(values[61] > 50, `airspeed ${values[61]}`);
    assert.equal(values[60], 0);
    // The engine spools up after the start: its fuel flow read between two
    // of FlightGear's (the token's line came between them).
    const flow = "/fdm/jsbsim/propulsion/engine[1]/fuel-flow-rate-pps";
    await until("the fuel flow (138) as FlightGear's x 3600", async () => {
      const first = 3600 * (await props.number(flow));
      const token = (await tokens()).values[138];
      const second = 3600 * (await props.number(flow));
      return token > 0 && token >= Math.min(first, second) - 1 && token <= Math.max(first, second) + 1;
    }, 10000);
  });
});
