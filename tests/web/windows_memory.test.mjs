// The live panel with a panel written as aircraft panels are (windows as
// panes, gauges of missing modules as placeholders), and the registry kept in
// the user's state directory across a restart of the server.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { api, eventually, gaugePoint, launchBrowser, openPanel, serveWith, traceSince } from "./serve.mjs";

const ADF = "TOVRIN_CORVANE_ADF";
const LEVER = "WheelLever by Stavemark";
const GEAR_EVENT = 0x10022;
const realStyle = new URL("../../panels/real-style/panel.cfg", import.meta.url).pathname;

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// Waits for a trace record that `match` accepts.
function traceRecord(server, what, match) {
  return eventually(what, async () => (await traceSince(server, 0)).records.find(match));
}

describe("a panel written as aircraft panels are", () => {
  let server, page;
  before(async () => {
    server = await serveWith({ panel: realStyle, args: ["--registry-memory"] });
    page = await openPanel(browser, server);
  });
  after(async () => {
    await page?.close();
    assert.equal((await server.stop()).code, 0);
  });

  test("each window is a pane of its own; the hidden one is collapsed", async () => {
    const layout = (await api(server, "/api/panel")).body;
    assert.deepEqual(layout.windows.map((w) => [w.title, w.visible, w.width, w.height]),
      [["Main Panel", true, 320, 200], ["Radio Stack", true, 154, 226], ["GPS", false, 200, 150]]);
    assert.deepEqual(layout.gauges.map((g) => [g.name, g.window]), [[LEVER, 0], [ADF, 1]]);
    const panes = page.locator("details.pane");
    assert.equal(await panes.count(), 3);
    assert.deepEqual(await panes.evaluateAll((list) => list.map((p) => p.open)), [true, true, false]);
    // The collapsed one shows its title, which opens it.
    const gps = page.locator('details.pane[data-window="2"] > summary');
    assert.ok((await gps.boundingBox()).width > 50, "the hidden window's title in view");
    await gps.click();
    assert.ok(await panes.nth(2).evaluate((p) => p.open));
    await gps.click();
    assert.equal(await page.locator(`.window[data-window="0"] img.gauge[data-name="${LEVER}"]`).count(), 1);
    assert.equal(await page.locator(`.window[data-window="1"] img.gauge[data-name="${ADF}"]`).count(), 1);
    // The ADF stands at its position in its own window, not the main panel's.
    const windowBox = await page.locator('.window[data-window="1"]').boundingBox();
    const adfBox = await page.locator(`img.gauge[data-name="${ADF}"]`).boundingBox();
    assert.deepEqual([adfBox.x - windowBox.x - 1, adfBox.y - windowBox.y - 1].map(Math.round), [0, 0]);
    // A window's ground is a picture of its size (background and placeholders).
    const response = await fetch(server.at("/api/windows/0/picture"));
    assert.equal(response.headers.get("content-type"), "image/png");
    const png = Buffer.from(await response.arrayBuffer());
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [320, 200]);
    // Screws are drawn on our own plain ground only, never over an author's bitmap.
    const screws = await page.locator(".window").evaluateAll((list) =>
      list.map((w) => getComputedStyle(w, "::before").content !== "none"));
    assert.deepEqual(screws, [false, true, true]);
  });

  test("the gauges that can't be placed are listed, and reported once on stderr", async () => {
    const layout = (await api(server, "/api/panel")).body;
    assert.deepEqual(layout.missing.map((m) => [m.label, m.window]), [
      ["Oskarn!Airspeed", 0], ["Oskarn!Attitude", 0], ["Oskarn!Altimeter", 0],
      ["WheelLever!Flap Lever", 0], ["Velloc_Aero!VT31 Transponder", 1], ["pathmark300!GPS", 2]]);
    assert.match(layout.missing[3].why, /no gauge named "Flap Lever"/);
    await page.locator("#missing-card").waitFor();
    assert.equal(await page.locator("#missing li").count(), 6);
    assert.equal(server.stderr().match(/module 'Oskarn' not found/g).length, 1, server.stderr());
  });

  test("the rest of the panel runs: the lever in the main panel sends the gear event", async () => {
    const point = await gaugePoint(page, LEVER, 17, 56);
    await page.mouse.click(point.x, point.y);
    await traceRecord(server, "the gear event", (r) => r.type === "event" && r.id === GEAR_EVENT);
  });
});

describe("a gauge reaching past its window's edge, and a long name not found", () => {
  let server, page;
  before(async () => {
    const dir = mkdtempSync(join(tmpdir(), "gaugehost-edge-"));
    const panel = join(dir, "panel.cfg");
    writeFileSync(panel, "[Window00]\nsize_mm=100,60\ngauge00=host_fixture!plain, 80, 10, 40, 10\n" +
      "gauge01=host_fixture!mapped, 0, 30, 20, 20\n" +
      "gauge02=Fenmark_Avionics\\Ostrel_4A_Radio_Stack_v12\\ostrel_kx_stack!Ostrel_KX_Stack_Radio, 0, 0\n");
    server = await serveWith({
      panel, args: ["--registry-memory", "--modules", process.env.GAUGEHOST_FIXTURES],
    });
    page = await openPanel(browser, server);
  });
  after(async () => {
    await page?.close();
    assert.equal((await server.stop()).code, 0);
  });

  test("is cut at the edge, as in the panel's pictures", async () => {
    const windowBox = await page.locator('.window[data-window="0"]').boundingBox();
    const gaugeBox = await page.locator('img.gauge[data-name="plain"]').boundingBox();
    assert.ok(gaugeBox.x + gaugeBox.width > windowBox.x + windowBox.width + 4, "it reaches past");
    const y = gaugeBox.y + gaugeBox.height / 2;
    const hit = (x) => page.evaluate(([px, py]) =>
      document.elementFromPoint(px, py)?.classList.contains("gauge") ?? false, [x, y]);
    assert.equal(await hit(windowBox.x + windowBox.width - 3), true, "inside the window");
    assert.equal(await hit(windowBox.x + windowBox.width + 3), false, "past its edge");
  });

  test("a long name in the list of gauges not on the panel wraps inside its card", async () => {
    await page.locator("#missing-card").waitFor();
    const [item, card] = await page.locator("#missing li").evaluate((li) => {
      const text = document.createRange();
      text.selectNodeContents(li);
      return [text.getBoundingClientRect().right, li.closest(".card").getBoundingClientRect().right];
    });
    assert.ok(item <= card, `the name reaches ${item}, its card ends at ${card}`);
  });
});

describe("the registry in the user's state directory", () => {
  const state = mkdtempSync(join(tmpdir(), "gaugehost-state-"));
  const hive = join(state, "gaugehost", "registry.reg");
  const env = { XDG_STATE_HOME: state };

  test("a standby tuned in the page is there after the server restarts", async () => {
    let server = await serveWith({ env });
    let page;
    try {
      page = await openPanel(browser, server);
      assert.equal(await page.locator("#registry").textContent(),
        `Standby frequencies are kept in ${hive}.`);
      // Extended mode; the standby's hundreds up once, its tenths up twice.
      assert.equal((await api(server, "/api/tokens/17?value=1", { method: "POST" })).status, 200);
      for (const [x, y] of [[30, 70], [110, 70]]) {
        const point = await gaugePoint(page, ADF, x, y);
        await page.mouse.click(point.x, point.y);
      }
      await traceRecord(server, "the tuned standby", (r) => r.type === "text" && r.path === "1" && r.text === " 300.2");
    } finally {
      await page?.close();
      assert.equal((await server.stop()).code, 0);
    }
    assert.match(readFileSync(hive, "utf8"), /"TOVRINRAD201"=hex:00,03,00,00,02,00,00,00/);

    server = await serveWith({ env });
    page = undefined;
    try {
      page = await openPanel(browser, server);
      assert.equal((await api(server, "/api/tokens/17?value=1", { method: "POST" })).status, 200);
      await traceRecord(server, "the standby kept", (r) => r.type === "text" && r.path === "1" && r.text === " 300.2");
    } finally {
      await page?.close();
      assert.equal((await server.stop()).code, 0);
    }
  });
});
