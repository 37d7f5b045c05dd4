// Edit mode (serve --edit): the panel laid out in the page while it runs, and
// saved over its panel.cfg with nothing but the edited lines changed.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { appendFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { api, eventually, launchBrowser, openPanel, serveWith } from "./serve.mjs";

const ADF = "TOVRIN_CORVANE_ADF";
const LEVER = "WheelLever by Stavemark";
// CRLF, comments, an unknown key and a key in capitals: all kept as they are.
const original = [
  "; The edit tests' panel",
  "[Window Titles]",
  "Window00=Main",
  "",
  "[Window00]",
  "size_mm=400,260",
  "Gauge00=corvane_adf!TOVRIN_CORVANE_ADF, 10, 10, 154, 163 // the radio",
  "gauge01=WheelLever!WheelLever by Stavemark, 190, 40",
  "unknown_key=42",
  "",
];

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function gaugeNamed(server, name) {
  return (await api(server, "/api/panel")).body.gauges.find((g) => g.name === name);
}

describe("edit mode", () => {
  let server, page, panel;
  before(async () => {
    panel = join(mkdtempSync(join(tmpdir(), "gaugehost-edit-")), "panel.cfg");
    writeFileSync(panel, original.join("\r\n"));
    server = await serveWith({ panel, args: ["--registry-memory", "--edit"] });
    page = await openPanel(browser, server);
    await page.click("#edit-toggle");
    await page.locator("#edit-card").waitFor();
  });
  after(async () => {
    await page?.close();
    assert.equal((await server.stop()).code, 0);
  });

  test("a drag moves a gauge, each arrow key press by one unit, its corner resizes it", async () => {
    const lever = page.locator(`img.gauge[data-name="${LEVER}"]`);
    const box = await lever.boundingBox();
    await page.mouse.move(box.x + 10, box.y + 10);
    await page.mouse.down();
    await page.mouse.move(box.x + 40, box.y + 70, { steps: 5 });
    await page.mouse.up();
    const moved = await eventually("the lever moved", async () => {
      const g = await gaugeNamed(server, LEVER);
      return g.x !== 190 && g.y !== 40 && g;
    });
    // Pressed faster than the new layout comes back: each press counts.
    for (let i = 0; i < 3; ++i) await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowDown");
    await eventually("three units right, one down", async () => {
      const g = await gaugeNamed(server, LEVER);
      return g.x === moved.x + 3 && g.y === moved.y + 1;
    });

    const handle = await page.locator("#edit-handle").boundingBox();
    await page.mouse.move(handle.x + 3, handle.y + 3);
    await page.mouse.down();
    await page.mouse.move(handle.x + 40, handle.y + 40, { steps: 5 });
    await page.mouse.up();
    const resized = await eventually("the lever resized", async () => {
      const g = await gaugeNamed(server, LEVER);
      return g.width > 35 && g;
    });
    assert.deepEqual([resized.x, resized.y], [moved.x + 3, moved.y + 1], "a resize keeps the position");
  });

  test("remove takes a gauge off the running panel; undo brings it back", async () => {
    const frame = (await api(server, "/api/state")).body.frame;
    await page.locator(`img.gauge[data-name="${ADF}"]`).click();
    await page.keyboard.press("Delete");
    await eventually("the ADF removed", async () => !(await gaugeNamed(server, ADF)));
    await page.locator(`img.gauge[data-name="${ADF}"]`).waitFor({ state: "detached" });
    // Its later gauge is numbered on: no gap a reader would stop at.
    assert.match(await (await fetch(server.at("/api/edit/panel.cfg"))).text(), /\r\ngauge00=WheelLever!/);
    await page.click("#edit-undo");
    await eventually("the ADF back", async () => await gaugeNamed(server, ADF));
    assert.ok((await api(server, "/api/state")).body.frame > frame, "the panel ran on meanwhile");
  });

  test("the palette holds the deliverables, not the tests' own modules", async () => {
    const palette = (await api(server, "/api/palette")).body;
    assert.deepEqual(palette.problems, []);
    const modules = new Set(palette.gauges.map((g) => g.module));
    assert.ok(modules.has("zel_somi") && modules.has("corvane_adf"), [...modules].join(", "));
    assert.ok(![...modules].some((m) => m.includes("fixture")), [...modules].join(", "));
  });

  test("a gauge of the palette is added as the window's next gaugeNN", async () => {
    const inner = page.locator('.palette-gauge[data-module="zel_somi"][data-gauge="inner"]');
    assert.ok(await inner.locator("img").evaluate((img) => img.complete && img.naturalWidth > 0),
      "shown by its root bitmap");
    await inner.click();
    await eventually("the lamp added", async () => await gaugeNamed(server, "inner"));
    await page.locator(`img.gauge[data-name="inner"]`).waitFor();
  });

  test("save changes only the edited lines and keeps the old file as .bak", async () => {
    await page.click("#edit-save");
    await eventually("saved", async () => (await api(server, "/api/edit")).body.dirty === false);
    assert.equal(readFileSync(`${panel}.bak`, "utf8"), original.join("\r\n"));
    const saved = readFileSync(panel, "utf8").split("\r\n");
    const added = saved.findIndex((line) => /^gauge02=zel_somi!inner, \d+, \d+$/.test(line));
    assert.equal(added, 8, "after the window's last gauge line");
    saved.splice(added, 1);
    assert.equal(saved.length, original.length);
    const changed = saved.flatMap((line, i) => (line === original[i] ? [] : [i]));
    assert.deepEqual(changed, [7], "only the lever's line");
    assert.match(saved[7], /^gauge01=WheelLever!WheelLever by Stavemark, \d+, \d+, \d+, \d+$/);
  });

  test("a save whose backup can't be written is refused and leaves the file as it was", async () => {
    await page.keyboard.press("ArrowDown"); // an edit to save
    await eventually("edited", async () => (await api(server, "/api/edit")).body.dirty);
    const onDisk = readFileSync(panel, "utf8");
    rmSync(`${panel}.bak`);
    mkdirSync(`${panel}.bak`); // a folder where the backup goes
    try {
      await page.click("#edit-save");
      await page.locator("#toast").filter({ hasText: `cannot replace ${panel}.bak` }).waitFor();
      assert.equal(readFileSync(panel, "utf8"), onDisk);
      assert.equal(await page.locator("#edit-status").textContent(), "Changed: not saved yet.");
      assert.equal((await api(server, "/api/edit")).body.dirty, true);
    } finally {
      rmSync(`${panel}.bak`, { recursive: true });
    }
  });

  // A window's picture is drawn at its size: a gauge may not reach past the
  // most a window spans (the panel files of the tests give size_mm, but a
  // window without one grows with its gauges).
  test("a place past the most a window spans is refused, saying so", async () => {
    for (const query of ["x=20000&y=20000&width=10000&height=10000", "x=8000&y=10&width=400&height=400",
      "x=10&y=10&width=9000", "x=-9000&y=10"]) {
      const answer = await api(server, `/api/edit/place?line=7&${query}`, { method: "POST" });
      assert.equal(answer.status, 400, query);
      assert.match(answer.body.error, /8192/, query);
    }
  });

  test("a file changed on disk since it was loaded is not overwritten", async () => {
    await page.keyboard.press("ArrowDown"); // an edit to save
    await eventually("edited", async () => (await api(server, "/api/edit")).body.dirty);
    // Changed by hand while the page holds an edit: the panel keeps the edit.
    appendFileSync(panel, "; edited by hand\r\n");
    const onDisk = readFileSync(panel, "utf8");
    await page.locator("#notice").filter({ hasText: "the layout edited here is kept" }).waitFor();
    // The page offers to reload the file; declined here.
    let offer = "";
    page.once("dialog", (dialog) => { offer = dialog.message(); dialog.dismiss(); });
    await page.click("#edit-save");
    await eventually("the offer to reload", () => offer);
    assert.match(offer, /changed on disk since it was loaded/);
    assert.equal(readFileSync(panel, "utf8"), onDisk);
    assert.equal((await api(server, "/api/edit/save", { method: "POST" })).status, 409);
  });

  test("without --edit the edits are refused", async () => {
    const plain = await serveWith({ panel, args: ["--registry-memory"] });
    try {
      const answer = await api(plain, "/api/edit/remove?line=7", { method: "POST" });
      assert.equal(answer.status, 403);
      assert.match(answer.body.error, /--edit/);
    } finally {
      await plain.stop();
    }
  });
});
