// Edit mode as a panel author works it: the selection is the gauge chosen,
// whatever lines an edit adds or removes above it, and a hidden window's pane
// stays as the author opened it.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, lstatSync, mkdtempSync, readFileSync, renameSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { api, eventually, gaugeNamed, gauges, img, launchBrowser, layoutShown, openEditing, serveWith, waitForPictures } from "./serve.mjs";

const ADF = "TOVRIN_CORVANE_ADF";
const LEVER = "WheelLever by Stavemark";
const FLAPS = "Pelk_Kite.flaps";
// The lever's line just above the flaps', so that one line more above both
// puts the lever on the flaps' old line.
const original = [
  "[Window Titles]",
  "Window00=Main",
  "",
  "[Window00]",
  "size_mm=640,480",
  `gauge00=WheelLever!${LEVER}, 10, 10`,
  `gauge01=Pelk_Kite.flaps!${FLAPS}, 200, 10`,
  "",
  "[Window01]",
  "size_mm=640,480",
  `gauge00=corvane_adf!${ADF}, 10, 10`,
  "",
].join("\n");

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });


describe("edit mode as a panel author works it", () => {
  let server, page, panel;
  before(async () => {
    ({ server, page, panel } = await openEditing(browser, original, 3));
  });
  after(async () => {
    await page?.context().close();
    const { code, stderr } = await server.stop();
    assert.equal(code, 0, stderr);
  });

  test("the selection is the gauge chosen across lines added above it", async () => {
    await img(page, FLAPS).click();
    // A title for the second window: a line added in [Window Titles].
    await page.fill('input[aria-label="Title of window 1"]', "Radios");
    await page.keyboard.press("Enter");
    await page.locator('.pane[data-window="1"] > summary').filter({ hasText: "Radios" }).waitFor();
    await page.keyboard.press("Delete");
    await eventually("the flaps removed", async () => !(await gaugeNamed(server, FLAPS)));
    assert.ok(await gaugeNamed(server, LEVER), "the lever stays");

    // Hiding the first window adds visible=0 above the radio's line.
    await img(page, ADF).click();
    await page.locator('.edit-window[data-window="0"] input[type="checkbox"]').uncheck();
    // Shown (the box it was ticked in is then made anew, the keys the page's).
    await page.locator('.pane[data-window="0"] > summary').filter({ hasText: "(hidden)" }).waitFor();
    await page.keyboard.press("ArrowRight");
    await eventually("the radio one unit right", async () => (await gaugeNamed(server, ADF)).x === 11);
    assert.equal((await gaugeNamed(server, LEVER)).x, 10);
  });

  test("a hidden window's pane stays open through edits of its gauge", async () => {
    const pane = page.locator('.pane[data-window="0"]');
    if (!(await pane.evaluate((p) => p.open))) await pane.locator("summary").click();
    await img(page, LEVER).click();
    for (let i = 0; i < 2; ++i) await page.keyboard.press("ArrowDown");
    await eventually("the lever two units down", async () => (await gaugeNamed(server, LEVER)).y === 12);
    await layoutShown(server, page);
    assert.ok(await pane.evaluate((p) => p.open), "its pane open");
    assert.ok(await img(page, LEVER).evaluate((i) => i.classList.contains("selected")), "the lever selected");
  });

  test("a gauge of the palette goes where the window has room; one on the panel is marked and not added again", async () => {
    const card = (name) => page.locator(`.palette-gauge[data-gauge="${name}"]`);
    await page.selectOption("#palette-window", "0");
    await card(FLAPS).click();
    const flaps = await eventually("the flaps added", async () => await gaugeNamed(server, FLAPS));
    const lever = await gaugeNamed(server, LEVER);
    const apart = (a, b) => a.x >= b.x + b.width || b.x >= a.x + a.width || a.y >= b.y + b.height || b.y >= a.y + a.height;
    assert.ok(apart(flaps, lever), JSON.stringify([flaps, lever]));
    // Marked with its place, and refused with it.
    await card(FLAPS).locator(".palette-placed").filter({ hasText: `line ${flaps.line}` }).waitFor();
    const text = await (await fetch(server.at("/api/edit/panel.cfg"))).text();
    await card(FLAPS).click();
    await page.locator("#toast").filter({
      hasText: `Pelk_Kite.flaps!${FLAPS} is on the panel already (window "Main", line ${flaps.line}, at ${flaps.x}, ${flaps.y})`,
    }).waitFor();
    assert.equal(await (await fetch(server.at("/api/edit/panel.cfg"))).text(), text);
    assert.equal((await gauges(server)).length, 3);
  });

  test("a dragged gauge stays inside its window; a refused drag goes back; a click with a jitter moves nothing", async () => {
    const lever = img(page, LEVER);
    const drag = async (dx, dy) => {
      await layoutShown(server, page);
      const box = await lever.boundingBox();
      await page.mouse.move(box.x + 5, box.y + 5);
      await page.mouse.down();
      await page.mouse.move(box.x + 5 + dx, box.y + 5 + dy, { steps: 4 });
      await page.mouse.up();
    };
    const left = () => lever.evaluate((i) => i.style.left);
    await drag(3000, -3000); // past the right and top edges, over the other window
    const moved = await eventually("the lever moved", async () => {
      const g = await gaugeNamed(server, LEVER);
      return g.y === 0 && g;
    });
    assert.equal(moved.x + moved.width, 640, JSON.stringify(moved));
    assert.equal(moved.window, 0);

    await layoutShown(server, page);
    const before = await left();
    await drag(1, 0);
    await page.waitForTimeout(300);
    assert.equal(await left(), before, "the page leaves it");
    assert.equal((await gaugeNamed(server, LEVER)).x, moved.x);

    // Refused while a flight plays: the lever goes back to its place.
    const play = await fetch(server.at("/api/flight/play?name=long.scn"), { method: "POST", body: "frame 100000\n" });
    assert.equal(play.status, 200);
    try {
      // Its host placed (its first line played), with the layout that makes.
      await eventually("the flight begun", async () => (await api(server, "/api/state")).body.flight.line > 0);
      await drag(-200, 100);
      await page.locator("#toast").filter({ hasText: /flight/ }).waitFor();
      await eventually("the lever back in the page", async () => (await left()) === before);
      assert.deepEqual(await gaugeNamed(server, LEVER), moved);
    } finally {
      await api(server, "/api/flight/stop", { method: "POST" });
    }
  });

  test("every tab shows the editor's state; after a hand edit is followed there is nothing to undo", async () => {
    // A second tab of the same browser: one event stream serves both.
    const other = await page.context().newPage();
    try {
      await other.goto(server.url);
      await waitForPictures(other, 3);
      const status = (tab) => tab.evaluate(() => document.querySelector("#edit-status").textContent);
      await img(page, LEVER).click();
      await page.keyboard.press("ArrowLeft");
      await eventually("the other tab told of the edit", async () => (await status(other)) === "Changed: not saved yet.");
      // Leaving the editing tab now asks first; once saved, it does not.
      const asks = () => page.evaluate(() => {
        const leaving = new Event("beforeunload", { cancelable: true });
        window.dispatchEvent(leaving);
        return leaving.defaultPrevented;
      });
      assert.equal(await asks(), true);
      await page.click("#edit-save");
      // Each tab learns of the save on its own: the editing one by Save's answer.
      for (const tab of [other, page]) {
        await eventually("the tab told of the save", async () => (await status(tab)) === "Saved: the file is as shown.");
      }
      assert.equal(await page.locator("#edit-undo").isDisabled(), false);
      assert.equal(await asks(), false);

      writeFileSync(panel, readFileSync(panel, "utf8").replace(`${ADF}, 11, 10`, `${ADF}, 30, 40`));
      await eventually("the hand edit followed", async () => (await gaugeNamed(server, ADF)).x === 30);
      await eventually("nothing to undo", async () => await page.locator("#edit-undo").isDisabled());
      assert.equal(await other.locator("#edit-undo").isDisabled(), true);
    } finally {
      await other.close();
    }
  });
});

describe("a panel.cfg that is a link", () => {
  test("hand edits of the file it leads to are followed; Save's backup goes beside that file", async () => {
    const [here, there] = [0, 1].map(() => mkdtempSync(join(tmpdir(), "gaugehost-authoring-")));
    const real = join(there, "real.cfg"), link = join(here, "panel.cfg");
    const lever = (x) => `[Window00]\ngauge00=WheelLever!${LEVER}, ${x}, 10\n`;
    writeFileSync(real, lever(10));
    symlinkSync(real, link);
    const server = await serveWith({ panel: link, args: ["--registry-memory", "--edit"] });
    try {
      await eventually("the lever placed", async () => (await gaugeNamed(server, LEVER))?.x === 10);
      // As an editor saves: a new file renamed over the one the link leads to.
      writeFileSync(`${real}.new`, lever(20));
      renameSync(`${real}.new`, real);
      await eventually("the hand edit followed", async () => (await gaugeNamed(server, LEVER)).x === 20);

      assert.equal((await api(server, "/api/edit/place?line=2&x=25&y=10", { method: "POST" })).status, 200);
      assert.equal((await api(server, "/api/edit/save", { method: "POST" })).status, 200);
      assert.ok(lstatSync(link).isSymbolicLink(), "the link stays a link");
      assert.equal(readFileSync(real, "utf8"), lever(25));
      assert.equal(readFileSync(`${real}.bak`, "utf8"), lever(20));
      assert.ok(!existsSync(`${link}.bak`));
      // Three generations kept, the newest first.
      for (const x of [26, 27, 28]) {
        assert.equal((await api(server, `/api/edit/place?line=2&x=${x}&y=10`, { method: "POST" })).status, 200);
        assert.equal((await api(server, "/api/edit/save", { method: "POST" })).status, 200);
      }
      assert.deepEqual([".bak", ".bak.1", ".bak.2"].map((b) => readFileSync(`${real}${b}`, "utf8")),
        [lever(27), lever(26), lever(25)]);
      assert.ok(!existsSync(`${real}.bak.3`));
    } finally {
      assert.equal((await server.stop()).code, 0);
    }
  });
});

// A hand-written file: cp1252, CRLF, comments, an unknown key and section, a
// line with a trailing comma (an empty width) and one without a position.
const messy = [
  "; Panneau d'essai \xE9crit \xE0 la main",
  "[Window Titles]",
  "Window00=Pupitre sup\xE9rieur",
  "",
  "[Window00]",
  "size_mm=640,480",
  "// the radio first",
  `Gauge00=corvane_adf!${ADF}, 10, 10, 154, 163 // la radio`,
  `gauge01=WheelLever!${LEVER}, 190, 40,`,
  `gauge02=Pelk_Kite.flaps!${FLAPS}`,
  "unknown_key=42",
  "",
  "[Window01]",
  "size_mm=640,480",
  "gauge00=corvane_com!TOVRIN_CORVANE_COM, 5, 5",
  "",
  "[Extra]",
  "foo=bar",
  "",
];

describe("save after many mixed edits", () => {
  test("the file saved is the hand-written one with just the edits", async () => {
    const panel = join(mkdtempSync(join(tmpdir(), "gaugehost-authoring-")), "panel.cfg");
    writeFileSync(panel, Buffer.from(messy.join("\r\n"), "latin1"));
    const server = await serveWith({ panel, args: ["--registry-memory", "--edit"] });
    try {
      await eventually("the gauges placed", async () => (await gauges(server)).length === 3);
      for (const step of [
        "place?line=8&x=20&y=30", // the radio moved: its size and note kept
        "place?line=9&x=190&y=40&width=60&height=80", // the lever resized: its empty width filled
        `title?window=1&title=${encodeURIComponent("Radios \u20AC")}`, // a line more above the gauges
        "visible?window=1&on=0",
        "remove?line=17", // the COM radio
        "undo",
        "redo",
        "add?window=1&x=30&y=30&module=zel_somi&gauge=inner",
        "place?line=10&x=200&y=50", // the lever, on its new line
        "place?line=11&x=300&y=300", // the flaps' line without a place given one
        "move?line=9&window=1&x=40&y=300", // the radio to the other window: its fields kept
        "size?window=0&width=800", // its height as written
        // The lever and the flaps moved together, then aligned by their tops.
        { place: [{ line: 9, x: 220, y: 50 }, { line: 10, x: 320, y: 300 }] },
        { place: [{ line: 9, x: 220, y: 50 }, { line: 10, x: 320, y: 50 }] },
        // An arrow key held on both: its steps are undone as one.
        { group: "hold", place: [{ line: 9, x: 221, y: 50 }, { line: 10, x: 321, y: 50 }] },
        { group: "hold", place: [{ line: 9, x: 222, y: 50 }, { line: 10, x: 322, y: 50 }] },
        "undo",
      ]) {
        const answer = typeof step === "string"
          ? await api(server, `/api/edit/${step}`, { method: "POST" })
          : await api(server, `/api/edit/batch${step.group ? `?group=${step.group}` : ""}`, {
            method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(step),
          });
        assert.equal(answer.status, 200, `${JSON.stringify(step)}: ${JSON.stringify(answer.body)}`);
      }
      assert.equal((await api(server, "/api/edit/save", { method: "POST" })).status, 200);
      assert.deepEqual(readFileSync(panel, "latin1").split("\r\n"), [
        "; Panneau d'essai \xE9crit \xE0 la main",
        "[Window Titles]",
        "Window00=Pupitre sup\xE9rieur",
        "Window01=Radios \x80",
        "",
        "[Window00]",
        "size_mm=800,480",
        "// the radio first",
        `gauge00=WheelLever!${LEVER}, 220, 50, 60, 80`,
        `gauge01=Pelk_Kite.flaps!${FLAPS}, 320, 50`,
        "unknown_key=42",
        "",
        "[Window01]",
        "visible=0",
        "size_mm=640,480",
        "gauge00=zel_somi!inner, 30, 30",
        `gauge01=corvane_adf!${ADF}, 40, 300, 154, 163 // la radio`,
        "",
        "[Extra]",
        "foo=bar",
        "",
      ]);
      assert.equal(readFileSync(`${panel}.bak`, "latin1"), messy.join("\r\n"));
    } finally {
      assert.equal((await server.stop()).code, 0);
    }
  });
});
