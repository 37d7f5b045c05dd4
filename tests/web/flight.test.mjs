// The demo flight played live in Chromium on a panel the pilot has used: it
// runs as `gaugehost test` runs it (its own host from the starting state, an
// empty registry, records counted from Play), so every expectation holds,
// also when played faster than flown.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { api, eventually, launchBrowser, startServeOn } from "./serve.mjs";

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
