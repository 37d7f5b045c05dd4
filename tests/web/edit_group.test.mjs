// Edit mode with several gauges: selected by Shift-click and by a band,
// moved, aligned and distributed together, each as one undo step; snap
// guides and Alt; the arrow keys; copy, cut, paste and duplicate; the keys'
// list; zoom around the pointer.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { api, eventually, gaugeNamed, gauges, img, launchBrowser, layoutShown, openEditing } from "./serve.mjs";

const LEVER = "WheelLever by Stavemark"; // 35 x 113
const FLAPS = "Pelk_Kite.flaps";         // 250 x 300
const COM = "TOVRIN_CORVANE_COM";        // 70 x 74
const ADF = "TOVRIN_CORVANE_ADF";
const original = [
  "[Window Titles]",
  "Window00=Main",
  "Window01=Radios",
  "",
  "[Window00]",
  "size_mm=640,480",
  `gauge00=WheelLever!${LEVER}, 10, 10`,
  `gauge01=corvane_com!${COM}, 100, 200`,
  `gauge02=Pelk_Kite.flaps!${FLAPS}, 300, 40`,
  "",
  "[Window01]",
  "size_mm=640,480",
  `gauge00=corvane_adf!${ADF}, 400, 300`,
  "",
].join("\n");

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const text = async (server) => (await fetch(server.at("/api/edit/panel.cfg"))).text();
const selected = (page) => page.evaluate(() => [...editor.group].sort());
// The page point of window units (x, y) of window `window`.
const pointOf = (page, window, x, y) => page.evaluate(([window, x, y]) => {
  const box = view.windows[window].element.getBoundingClientRect();
  return { x: box.left + x * view.scale, y: box.top + y * view.scale };
}, [window, x, y]);
// A drag between window points, `steps` moves, held at its end until `held`
// has run.
async function drag(page, window, from, to, { held } = {}) {
  const a = await pointOf(page, window, ...from), b = await pointOf(page, window, ...to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps: 6 });
  await held?.();
  await page.mouse.up();
}

describe("edit mode with several gauges", () => {
  let server, page;
  before(async () => {
    ({ server, page } = await openEditing(browser, original, 4, { viewport: { width: 1400, height: 900 } }));
  });
  after(async () => {
    await page?.context().close();
    const { code, stderr } = await server.stop();
    assert.equal(code, 0, stderr);
  });

  test("Shift-click and a band select; the selection moves together, undone in one step; Escape and empty space deselect", async () => {
    await img(page, LEVER).click();
    await img(page, COM).click({ modifiers: ["Shift"] });
    assert.deepEqual(await selected(page), [COM, LEVER]);
    await img(page, ADF).click({ modifiers: ["Shift"] }); // another window: alone
    assert.deepEqual(await selected(page), [ADF]);
    await img(page, LEVER).click();
    await img(page, COM).click({ modifiers: ["Shift"] });
    await img(page, LEVER).click({ modifiers: ["Shift"] }); // out again
    assert.deepEqual(await selected(page), [COM]);
    await img(page, LEVER).click({ modifiers: ["Shift"] });

    const before = await text(server);
    await drag(page, 0, [20, 20], [50, 60]);
    await eventually("both moved by 30, 40", async () => {
      const [lever, com] = [await gaugeNamed(server, LEVER), await gaugeNamed(server, COM)];
      return lever.x === 40 && lever.y === 50 && com.x === 130 && com.y === 240;
    });
    assert.equal((await gaugeNamed(server, FLAPS)).x, 300, "what is not selected stays");
    await layoutShown(server, page);
    await page.keyboard.press("Control+z");
    await eventually("one undo puts both back", async () => (await text(server)) === before);

    // A band from empty space touching the lever and the COM radio.
    await layoutShown(server, page);
    await page.keyboard.press("Escape");
    assert.deepEqual(await selected(page), []);
    await drag(page, 0, [5, 400], [120, 100]);
    assert.deepEqual(await selected(page), [COM, LEVER]);
    assert.equal(await page.locator("img.gauge.selected").count(), 2);
    await page.keyboard.down("Shift");
    await drag(page, 0, [620, 460], [500, 300]);
    await page.keyboard.up("Shift");
    assert.deepEqual(await selected(page), [FLAPS, COM, LEVER], "a band with Shift adds");
    await img(page, COM).click();
    assert.deepEqual(await selected(page), [COM], "a click on one of the selection selects it alone");
    const empty = await pointOf(page, 0, 620, 460);
    await page.mouse.click(empty.x, empty.y);
    assert.deepEqual(await selected(page), []);
  });

  test("align and distribute place the selection as one edit each", async () => {
    await layoutShown(server, page);
    await drag(page, 0, [5, 470], [635, 5]);
    assert.equal((await selected(page)).length, 3);
    await page.click('[data-distribute="x"]');
    // From 10 to 550: 540 units, 355 of gauges, two gaps of 92.5.
    await eventually("equal gaps", async () => (await gaugeNamed(server, COM)).x === 138);
    assert.deepEqual([(await gaugeNamed(server, LEVER)).x, (await gaugeNamed(server, FLAPS)).x], [10, 300]);
    await layoutShown(server, page);
    await page.click('[data-align="top"]');
    await eventually("tops aligned", async () => (await gauges(server)).filter((g) => g.window === 0).every((g) => g.y === 10));
    await layoutShown(server, page);
    await page.click('[data-align="right"]');
    await eventually("right edges aligned", async () =>
      (await gauges(server)).filter((g) => g.window === 0).every((g) => g.x + g.width === 550));
    await layoutShown(server, page);
    await page.keyboard.press("Control+z");
    await eventually("one undo takes the right alignment back", async () => (await gaugeNamed(server, COM)).x === 138);
    await page.keyboard.press("Control+z");
    await page.keyboard.press("Control+z");
    await eventually("as it was", async () => (await gaugeNamed(server, COM)).y === 200);
  });

  test("arrow keys move the selection, ten units with Shift; a key held down is one undo step", async () => {
    await layoutShown(server, page);
    await img(page, LEVER).click();
    const before = await gaugeNamed(server, LEVER);
    await page.keyboard.down("ArrowRight");
    for (let i = 0; i < 4; ++i) await page.keyboard.down("ArrowRight"); // repeats
    await page.keyboard.up("ArrowRight");
    await page.keyboard.press("Shift+ArrowDown");
    await eventually("five right, ten down", async () => {
      const g = await gaugeNamed(server, LEVER);
      return g.x === before.x + 5 && g.y === before.y + 10;
    });
    await layoutShown(server, page);
    await page.keyboard.press("Control+z");
    await eventually("the Shift step undone", async () => (await gaugeNamed(server, LEVER)).y === before.y);
    await layoutShown(server, page);
    await page.keyboard.press("Control+z");
    await eventually("the held key undone at once", async () => (await gaugeNamed(server, LEVER)).x === before.x);
  });

  test("a drag snaps to another gauge's edge and shows its guide; with Alt it does not", async () => {
    await layoutShown(server, page);
    await img(page, LEVER).click();
    // The lever's left edge 3 units from the COM radio's (at 100).
    let guides = [];
    await drag(page, 0, [20, 20], [113, 20], {
      held: async () => { guides = await page.$$eval(".snap-guide.snap-x", (ls) => ls.map((l) => l.style.left)); },
    });
    const scale = await page.evaluate(() => view.scale);
    assert.deepEqual(guides, [`${100 * scale}px`]);
    await eventually("snapped to 100", async () => (await gaugeNamed(server, LEVER)).x === 100);
    assert.equal(await page.locator(".snap-guide").count(), 0, "the guides go with the drop");
    await layoutShown(server, page);
    await page.keyboard.down("Alt");
    await drag(page, 0, [110, 20], [177, 20]); // 3 units from the COM radio's right edge
    await page.keyboard.up("Alt");
    await eventually("not snapped", async () => (await gaugeNamed(server, LEVER)).x === 167);
  });

  test("duplicate and paste of a gauge on the panel are refused; cut and paste moves it; lines from elsewhere paste", async () => {
    await layoutShown(server, page);
    await img(page, LEVER).click();
    const before = await text(server);
    await page.keyboard.press("Control+d");
    await page.locator("#toast").filter({ hasText: `WheelLever!${LEVER} is on the panel already` })
      .filter({ hasText: "a module serves one instance of each gauge" }).waitFor();
    await page.keyboard.press("Control+c");
    await page.keyboard.press("Control+v");
    await page.locator("#toast").filter({ hasText: "Not pasted" }).filter({ hasText: "cut it (Ctrl+X) and paste it" }).waitFor();
    assert.equal(await text(server), before);

    const { x, y } = await gaugeNamed(server, LEVER);
    await page.keyboard.press("Control+x");
    await eventually("the lever cut", async () => !(await gaugeNamed(server, LEVER)));
    const empty = await pointOf(page, 1, 20, 400); // chooses the Radios window
    await page.mouse.click(empty.x, empty.y);
    await page.keyboard.press("Control+v");
    const pasted = await eventually("pasted into the Radios window", async () => await gaugeNamed(server, LEVER));
    assert.deepEqual([pasted.window, pasted.x, pasted.y], [1, x, y]);
    await page.waitForFunction((name) => editor.group.has(name), LEVER);

    // Panel lines as another panel's page (or a hand) copies them: a comment
    // and a size kept, a key and junk lines passed over; a gauge's second
    // line is refused, not the whole paste.
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData("text/plain", "; copied\r\nGauge07=zel_somi!inner, 600, 20, 50, 40 // the inner\r\nnot a line\r\n" +
        "gauge08=zel_somi!inner, 1, 1\r\n");
      document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
    });
    const inner = await eventually("the inner pasted", async () => await gaugeNamed(server, "inner"));
    // Moved in as a whole: 600 + 50 would reach past 640.
    assert.deepEqual([inner.window, inner.x, inner.y, inner.width, inner.height], [1, 590, 20, 50, 40]);
    assert.match(await text(server), /\ngauge02=zel_somi!inner, 590, 20, 50, 40\n/);
    await page.locator("#toast").filter({ hasText: "zel_somi!inner a second time" }).waitFor();
  });

  test("a batch edit is all or nothing: one it can't make whole is refused, saying why, and changes nothing", async () => {
    const before = await text(server);
    const { line } = await gaugeNamed(server, COM);
    for (const [body, says] of [
      ["not json", "a batch is a JSON object"],
      ["{}", "a batch names no edit"],
      [JSON.stringify({ place: [{ line, x: 1, y: 1 }, { line: 1, x: 1, y: 1 }] }), "line 1 places no gauge"],
      [JSON.stringify({ place: [{ line, x: 8000, y: 0, width: 400 }] }), "the most a window spans"],
      [JSON.stringify({ remove: [line, 2] }), "line 2 places no gauge"],
      [JSON.stringify({ add: [{ window: 2, module: "zel_somi", gauge: "inner", x: 1, y: 1 }] }), "window must be"],
      [JSON.stringify({ place: [{ line, x: 1, y: 1 }], add: [{ window: 0, module: "corvane_com", gauge: COM, x: 9, y: 9 }] }),
        "is on the panel already"],
      // Read as unsigned, not wrapped to -1.
      [`{"place": [{"line": ${line}, "x": 18446744073709551615, "y": 1}]}`, "x must be a whole number"],
      // A window nested too deep to write out.
      [`{"add": [{"module": "zel_somi", "gauge": "inner", "x": 1, "y": 1, "window": ${"[".repeat(100000)}${"]".repeat(100000)}}]}`,
        'window must be a whole number from 0 to 1 (got "array")'],
    ]) {
      const answer = await api(server, "/api/edit/batch", {
        method: "POST", headers: { "Content-Type": "application/json" }, body });
      assert.equal(answer.status, 400, body);
      assert.match(answer.body.error, new RegExp(says.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")), body);
    }
    assert.equal(await text(server), before);
  });

  test("? lists every key; Escape closes the list", async () => {
    await page.keyboard.press("?");
    const list = page.locator("#edit-keys-list");
    await list.waitFor();
    const keys = await list.locator("dt").allTextContents();
    for (const key of ["Shift+click", "Alt while dragging", "Shift+arrow keys", "Escape", "Ctrl+C", "Ctrl+V", "Ctrl+D", "Ctrl+wheel", "?"]) {
      assert.ok(keys.includes(key), `${key} listed: ${keys}`);
    }
    await page.keyboard.press("Escape");
    assert.equal(await page.locator("#edit-keys").isHidden(), true);
  });

  test("zoom goes past 3x; Ctrl+wheel zooms around the pointer", async () => {
    await page.selectOption("#zoom", "6");
    assert.equal(await page.evaluate(() => view.scale), 6);
    await page.selectOption("#zoom", "1");
    await img(page, COM).scrollIntoViewIfNeeded();
    const box = await img(page, COM).boundingBox();
    const at = { x: box.x + box.width * 0.75, y: box.y + box.height * 0.25 };
    await page.mouse.move(at.x, at.y);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -100);
    await page.keyboard.up("Control");
    await page.waitForFunction(() => view.scale === 2);
    const after = await img(page, COM).boundingBox();
    assert.ok(Math.abs(after.x + after.width * 0.75 - at.x) <= 2 && Math.abs(after.y + after.height * 0.25 - at.y) <= 2,
      `the point under the pointer stays: ${JSON.stringify([at, after])}`);
    assert.equal(await page.locator("#zoom").inputValue(), "2");
  });
});
