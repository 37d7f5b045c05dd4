// Edit mode's layout tools on a panel written as aircraft panels are (the
// real-style one, with a gauge placed twice and a line without a place added):
// placeholders edited as gauges, the coordinates box, the palette dragged onto
// a window, gauges moved between windows and a window's size_mm, and Save
// changing just the lines and fields edited.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { api, eventually, launchBrowser, serveWith, waitForPictures } from "./serve.mjs";

const realStyle = new URL("../../panels/real-style/", import.meta.url).pathname;
const LEVER = "WheelLever by Stavemark";
const FLAPS = "Pelk_Kite.flaps";
// The ADF placed a second time (an empty height and a parameter after it),
// and the flaps on a line without a place.
const ADF_AGAIN = "gauge02=corvane_adf!TOVRIN_CORVANE_ADF, 0, 215, 154,, 2 // again";
const original = readFileSync(join(realStyle, "panel.cfg"), "utf8").replace(
  "gauge01=Velloc_Aero!VT31 Transponder, 0, 170, 154, 40\n",
  `gauge01=Velloc_Aero!VT31 Transponder, 0, 170, 154, 40\n${ADF_AGAIN}\ngauge03=${FLAPS}!${FLAPS}\n`);

let browser, server, page, panel;
before(async () => {
  const dir = mkdtempSync(join(tmpdir(), "gaugehost-layout-"));
  panel = join(dir, "panel.cfg");
  writeFileSync(panel, original);
  copyFileSync(join(realStyle, "panel.bmp"), join(dir, "panel.bmp"));
  browser = await launchBrowser();
  server = await serveWith({ panel, args: ["--registry-memory", "--edit"] });
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(server.url);
  await waitForPictures(page, 2);
  await page.click("#edit-toggle");
  await page.locator("#edit-card").waitFor();
});
after(async () => {
  await browser?.close();
  if (server) assert.equal((await server.stop()).code, 0);
});

const edited = async () => (await (await fetch(server.at("/api/edit/panel.cfg"))).text()).split("\n");
const gaugeNamed = async (name) => (await api(server, "/api/panel")).body.gauges.find((g) => g.name === name);
const item = (name) => page.locator(`[data-name="${name}"]`);
// Waits until the page shows the layout gaugehost has published now.
const layoutShown = async () => {
  const { layout } = (await api(server, "/api/state")).body;
  await page.waitForFunction((shown) => view.layout >= shown, layout);
};
// The page point of window `index`'s point (x, y), in its units.
const windowPoint = (index, x, y) => page.evaluate(([index, x, y]) => {
  const element = view.windows[index].element, box = element.getBoundingClientRect();
  return { x: box.left + element.clientLeft + (x + 0.5) * view.scale, y: box.top + element.clientTop + (y + 0.5) * view.scale };
}, [index, x, y]);
// Drags from `from` to `to` (page points), calling `during` before the release.
const drag = async (from, to, during) => {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 6 });
  await during?.();
  await page.mouse.up();
};
const typeCoords = async (values) => {
  for (const [label, value] of Object.entries(values)) await page.fill(`#edit-coords input[aria-label="${label}"]`, value);
  await page.keyboard.press("Enter");
};

describe("layout tools", () => {
  test("every line is there to edit: gauges, placeholders, a line without a place", async () => {
    assert.equal(await page.locator("img.gauge").count(), 2);
    assert.equal(await page.locator(".placeholder-item").count(), 7);
    assert.deepEqual(await page.locator(".unplaced-item").allTextContents(), [`${FLAPS}!${FLAPS} (line 38)`]);
    await item("Oskarn!Airspeed #1").click();
    assert.equal(await page.textContent("#coords-name"), "Oskarn!Airspeed");
    assert.deepEqual(await page.locator("#edit-coords input").evaluateAll((inputs) => inputs.map((i) => i.value)),
      ["40", "40", "60", "60"]);
    assert.equal(await page.locator("#coords-natural").isDisabled(), true, "a placeholder has no size of its own");
  });

  test("a placeholder is moved, resized and removed with its other fields as written", async () => {
    await layoutShown();
    const box = await item("Oskarn!Attitude #1").boundingBox();
    const scale = await page.evaluate(() => view.scale);
    await drag({ x: box.x + 5, y: box.y + 5 }, { x: box.x + 5, y: box.y + 5 + 30 * scale });
    await eventually("the attitude moved", async () => (await edited())[23] === "gauge01=Oskarn!Attitude, 110, 70, 60, 60");

    await layoutShown();
    await item("corvane_adf!TOVRIN_CORVANE_ADF #1").click();
    await typeCoords({ width: "100", height: "50" });
    await eventually("the second ADF resized", async () =>
      (await edited())[36] === "gauge02=corvane_adf!TOVRIN_CORVANE_ADF, 0, 215, 100, 50, 2 // again");

    await layoutShown();
    await item("Velloc_Aero!VT31 Transponder #1").click();
    await page.keyboard.press("Delete");
    await eventually("the transponder removed", async () => (await edited())[35].startsWith("gauge01=corvane_adf!"));
  });

  test("the coordinates box follows a drag, refuses what is no number, and gives a gauge its own size", async () => {
    await layoutShown();
    const lever = await page.locator(`img.gauge[data-name="${LEVER}"]`).boundingBox();
    const to = await windowPoint(0, 270, 50); // 8 and 10 units from where it was taken
    await drag({ x: lever.x + 1, y: lever.y + 1 }, to, async () => {
      assert.deepEqual(await page.locator("#edit-coords input").evaluateAll((inputs) => inputs.map((i) => i.value)),
        ["270", "50", "35", "113"]);
    });
    await eventually("the lever moved", async () => (await gaugeNamed(LEVER)).x === 270);

    const before = await edited();
    await typeCoords({ x: "12a" });
    await page.locator("#coords-error").filter({ hasText: 'x: "12a" is not a whole number' }).waitFor();
    assert.equal(await page.getAttribute('#edit-coords input[aria-label="x"]', "aria-invalid"), "true");
    await typeCoords({ x: "270", width: "0" });
    await page.locator("#coords-error").filter({ hasText: "width" }).waitFor();
    // The lever's own 35 units wide, kept, would reach past the most a window spans.
    await typeCoords({ x: "8160", width: "", height: "" });
    await page.locator("#coords-error").filter({ hasText: "x: the gauge would reach past 8192" }).waitFor();
    assert.deepEqual(await edited(), before, "nothing sent");

    // Shift keeps the shape: 35 x 113 narrowed to 25 is 81 high.
    await layoutShown();
    const handle = await page.locator("#edit-handle").boundingBox();
    const scale = await page.evaluate(() => view.scale);
    await page.keyboard.down("Shift");
    await drag({ x: handle.x + 5, y: handle.y + 5 }, { x: handle.x + 5 - 10 * scale, y: handle.y + 5 });
    await page.keyboard.up("Shift");
    await eventually("the lever resized in shape", async () => (await edited())[25].endsWith("270, 50, 25, 81"));

    await layoutShown();
    await page.click("#coords-natural");
    await eventually("the lever at its own size", async () =>
      (await edited())[25] === `gauge03=WheelLever!${LEVER}, 270, 50`);
  });

  test("a gauge of the palette dragged onto a window is added where it is dropped", async () => {
    await layoutShown();
    // The palette is made anew with each layout.
    await page.waitForFunction(() => !editor.paletteLoading);
    const inner = page.locator('.palette-gauge[data-module="zel_somi"][data-gauge="inner"]');
    await inner.scrollIntoViewIfNeeded();
    const from = await inner.boundingBox();
    await drag({ x: from.x + 20, y: from.y + 20 }, await windowPoint(0, 150, 130));
    const added = await eventually("the lamp added", async () => await gaugeNamed("inner"));
    assert.deepEqual([added.window, added.x, added.y], [0, 150, 130]);
    assert.equal((await edited())[27], "gauge05=zel_somi!inner, 150, 130");
  });

  test("a gauge dropped on another window moves there, and back with undo; a line without a place is dropped onto one", async () => {
    await layoutShown();
    const lever = await page.locator(`img.gauge[data-name="${LEVER}"]`).boundingBox();
    await drag({ x: lever.x + 1, y: lever.y + 1 }, await windowPoint(1, 100, 20));
    const moved = await eventually("the lever in the radio stack", async () => {
      const g = await gaugeNamed(LEVER);
      return g.window === 1 && g;
    });
    assert.deepEqual([moved.x, moved.y], [100, 20]);
    assert.equal((await edited())[37], `gauge03=WheelLever!${LEVER}, 100, 20`, "after the window's last gauge");
    await page.click("#edit-undo");
    await eventually("the lever back", async () => (await gaugeNamed(LEVER)).window === 0);
    assert.equal((await edited())[25], `gauge03=WheelLever!${LEVER}, 270, 50`);

    await layoutShown();
    const flaps = await page.locator(".unplaced-item").boundingBox();
    await drag({ x: flaps.x + 5, y: flaps.y + 5 }, await windowPoint(0, 200, 100));
    const placed = await eventually("the flaps placed", async () => await gaugeNamed(FLAPS));
    assert.deepEqual([placed.window, placed.x, placed.y], [0, 200, 100]);
    await page.locator(`img.gauge[data-name="${FLAPS}"].selected`).waitFor();
  });

  test("a window's size_mm is typed; Save writes just the edits", async () => {
    await layoutShown();
    await page.fill('input[aria-label="Width of window 1"]', "160");
    await page.keyboard.press("Enter");
    await eventually("the radio stack wider", async () => (await api(server, "/api/panel")).body.windows[1].width === 160);
    await layoutShown();
    await page.fill('input[aria-label="Height of window 0"]', "0");
    await page.keyboard.press("Enter");
    await page.locator("#toast").filter({ hasText: "height is a whole number" }).waitFor();

    await page.click("#edit-save");
    await eventually("saved", async () => (await api(server, "/api/edit")).body.dirty === false);
    const lines = original.split("\n");
    const expected = [
      ...lines.slice(0, 23),
      "gauge01=Oskarn!Attitude, 110, 70, 60, 60",
      lines[24],
      `gauge03=WheelLever!${LEVER}, 270, 50`,
      lines[26],
      "gauge05=zel_somi!inner, 150, 130",
      `gauge06=${FLAPS}!${FLAPS}, 200, 100`,
      ...lines.slice(27, 29),
      "size_mm=160",
      ...lines.slice(30, 35),
      "gauge01=corvane_adf!TOVRIN_CORVANE_ADF, 0, 215, 100, 50, 2 // again",
      ...lines.slice(38),
    ];
    assert.deepEqual(readFileSync(panel, "utf8").split("\n"), expected);
  });

  test("a move or a size the panel can't take is refused, saying why, and changes nothing", async () => {
    const before = await edited();
    for (const [query, says] of [
      ["move?line=1&window=1&x=0&y=0", /line 1 places no gauge/],
      ["move?line=24&window=3&x=0&y=0", /window/],
      ["size?window=0&width=0", /size_mm is a width/],
      ["size?window=1&width=9000", /8192/],
    ]) {
      const answer = await api(server, `/api/edit/${query}`, { method: "POST" });
      assert.equal(answer.status, 400, query);
      assert.match(answer.body.error, says, query);
    }
    assert.deepEqual(await edited(), before);
  });

  test("a hidden window's pane opens, the handle follows the new scale, and a gauge dropped in it shows over its placeholder", async () => {
    await layoutShown();
    const lever = page.locator(`img.gauge[data-name="${LEVER}"]`);
    const top = await lever.boundingBox(); // the flaps cover its lower part
    await page.mouse.click(top.x + 2, top.y + 2);
    await page.locator('.pane[data-window="2"] > summary').click({ timeout: 5000 });
    await page.waitForFunction(() => view.windows[2].pane.open);
    const corner = async () => {
      const [g, h] = [await lever.boundingBox(), await page.locator("#edit-handle").boundingBox()];
      return [Math.round(g.x + g.width - (h.x + h.width / 2)), Math.round(g.y + g.height - (h.y + h.height / 2))];
    };
    // The page fits the panel anew once the pane is open, a frame or more later.
    let off;
    await eventually("the handle on the lever's corner at the new scale (off by the last x, y seen)",
      async () => (off = await corner()).every((d) => d === 0), 10000).catch((error) => {
      throw new Error(`${error.message}: ${off}`);
    });

    const from = await lever.boundingBox();
    await drag({ x: from.x + 1, y: from.y + 1 }, await windowPoint(2, 20, 10));
    await eventually("the lever in the hidden window", async () => (await gaugeNamed(LEVER))?.window === 2);
    await layoutShown();
    const at = await windowPoint(2, 30, 40);
    assert.equal(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).dataset.name, at), LEVER,
      "the running gauge over the placeholder under it");
  });
});

describe("placeholders of one label", () => {
  let server, page;
  before(async () => {
    const panel = join(mkdtempSync(join(tmpdir(), "gaugehost-layout-")), "panel.cfg");
    writeFileSync(panel, "[Window00]\nsize_mm=200,100\ngauge00=Nope!Box, 10, 10, 40, 40\n" +
      "gauge01=Nope!Box, 100, 10, 40, 40\n[Window01]\nsize_mm=200,100\n");
    server = await serveWith({ panel, args: ["--registry-memory", "--edit"] });
    page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.goto(server.url);
    await page.click("#edit-toggle");
    await page.locator(".placeholder-item").nth(1).waitFor();
  });
  after(async () => {
    if (server) assert.equal((await server.stop()).code, 0);
  });

  test("the first moved below the second stays the one selected", async () => {
    const first = await page.locator('[data-name="Nope!Box #1"]').boundingBox();
    const to = await page.evaluate(() => {
      const element = view.windows[1].element, box = element.getBoundingClientRect();
      return { x: box.left + element.clientLeft + 60 * view.scale, y: box.top + element.clientTop + 20 * view.scale };
    });
    await page.mouse.move(first.x + 1, first.y + 1);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 6 });
    await page.mouse.up();
    await page.locator('.placeholder-item.selected[data-line="6"]').waitFor();
    assert.equal(await page.locator(".placeholder-item.selected").count(), 1);
  });
});
