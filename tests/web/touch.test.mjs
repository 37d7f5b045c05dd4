// The demo panel worked by touch on a tablet-sized page with touch input:
// a tap, a hold and the right click (a two-finger tap) on every kind of
// mouse rectangle of every module, nothing scrolling, zooming or selecting
// while a gauge is pressed, and the panel view filling the screen either way
// up. Playwright's touchscreen only taps; holds and second fingers go in
// through the browser's own touch input.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { api, eventually, gaugePoint, launchBrowser, startServeOn, traceSince, waitForPictures } from "./serve.mjs";

const demo = new URL("../../panels/demo/panel.cfg", import.meta.url).pathname;
const GAUGES = 12; // on the demo panel
const LANDSCAPE = { width: 1024, height: 768 };
const PORTRAIT = { width: 768, height: 1024 };

// A point of each kind of mouse rectangle of each module, what one firing of
// it leaves in the trace (none: nothing there takes a click), and whether it
// repeats while held.
const event = (id) => (r) => r.type === "event" && r.id === id;
const areas = [
  { what: "ADF knob, right part", gauge: "TOVRIN_CORVANE_ADF", x: 140, y: 110, fired: event(0x100b2), repeats: true },
  { what: "ADF knob, centre (pull)", gauge: "TOVRIN_CORVANE_ADF", x: 115, y: 110, fired: event(0x10136), repeats: false },
  { what: "ADF active digit", gauge: "TOVRIN_CORVANE_ADF", x: 30, y: 30, fired: event(0x10070), repeats: false },
  { what: "COM knob, left part", gauge: "TOVRIN_CORVANE_COM", x: 100, y: 110, fired: event(0x100ab), repeats: true },
  { what: "COM knob, centre (spacing)", gauge: "TOVRIN_CORVANE_COM", x: 115, y: 110,
    fired: (r) => r.type === "hidden" && r.gauge === "TOVRIN_CORVANE_COM" && r.path === "2", repeats: true },
  { what: "COM whole MHz up", gauge: "TOVRIN_CORVANE_COM", x: 40, y: 30, fired: event(0x10065), repeats: false },
  { what: "NAV1 knob, right part", gauge: "TOVRIN_CORVANE_NAV1", x: 140, y: 110, fired: event(0x100ac), repeats: true },
  { what: "NAV1 knob, centre (pull)", gauge: "TOVRIN_CORVANE_NAV1", x: 115, y: 110, fired: event(0x10132), repeats: false },
  { what: "NAV2 knob, right part", gauge: "TOVRIN_CORVANE_NAV2", x: 140, y: 110, fired: event(0x100ad), repeats: true },
  { what: "NAV2 MEM (swap)", gauge: "TOVRIN_CORVANE_NAV2", x: 130, y: 40, fired: event(0x100ad), repeats: false },
  { what: "gear lever", gauge: "WheelLever by Stavemark", x: 17, y: 56, fired: event(0x10022), repeats: false },
  { what: "marker test switch", gauge: "omi_test", x: 30, y: 15,
    fired: (r) => r.type === "sound" && r.op === "play" && r.path.endsWith("zel_omi_test.wav"), repeats: false },
  { what: "marker lamp (tooltip only)", gauge: "outer", x: 10, y: 10, fired: null },
  { what: "fuel flow (tooltip only)", gauge: "Lark_fuel_flow", x: 50, y: 50, fired: null },
  { what: "flaps (tooltip only)", gauge: "Pelk_Kite.flaps", x: 60, y: 60, fired: null },
  { what: "brake temperature (no mouse map)", gauge: "BRK", x: 30, y: 30, fired: null },
];

let browser, server;
before(async () => {
  browser = await launchBrowser();
  server = await startServeOn(demo);
});
after(async () => {
  await browser?.close();
  assert.equal((await server?.stop())?.code, 0);
});

// A tablet's page on the panel view (the address a tablet would bookmark),
// with the browser's own touch input.
async function openTablet(viewport = LANDSCAPE) {
  const context = await browser.newContext({ viewport, hasTouch: true, isMobile: true });
  const page = await context.newPage();
  const address = new URL(server.url);
  address.searchParams.set("view", "panel");
  await page.goto(address.href);
  await waitForPictures(page, GAUGES);
  const cdp = await context.newCDPSession(page);
  // Puts the fingers at `points` (those already down included), or lifts them all.
  const fingers = (type, points = []) => cdp.send("Input.dispatchTouchEvent", {
    type, touchPoints: points.map((p, id) => ({ x: p.x, y: p.y, id })),
  });
  return { context, page, cdp, fingers };
}

const frameNow = async () => (await api(server, "/api/state")).body.frame;

// The session's click lines.
async function clicks() {
  const lines = (await (await fetch(server.at("/api/session.scn"))).text()).trim().split("\n");
  return lines.filter((l) => l.startsWith("click "));
}

// Does `gesture`, and resolves with the click line the session records for
// it once the host has let go (a held click is written with its frames once
// released).
async function recorded(gesture) {
  const before = (await clicks()).length;
  await gesture();
  return eventually("the click recorded and let go", async () => {
    const now = await clicks();
    return now.length > before && !now.at(-1).endsWith(" hold") && now.at(-1);
  });
}

// The line a click at an area's point is recorded as, but for its frames held.
const quoted = (name) => (name.includes(" ") ? `"${name}"` : name);
const clickLine = (a, right = false) => `click ${quoted(a.gauge)} ${a.x} ${a.y}${right ? " right" : ""}`;
const heldFrames = (line) => Number(line.match(/ hold (\d+)$/)?.[1] ?? 0);
const unheld = (line) => line.replace(/(?: pulled)? hold \d+$/, "");
// The frames held before the first repeat: the first, pulled forward to
// draw the press (`pulled`), is not counted.
const beforeRepeat = (line) => (/ pulled hold /.test(line) ? 9 : 8);

describe("the panel by touch", () => {
  let tablet;
  before(async () => { tablet = await openTablet(); });
  after(async () => { await tablet?.context.close(); });

  for (const a of areas) {
    test(`${a.what}: a tap clicks once, a hold repeats as a held button does, two fingers click right`, async () => {
      const { page, fingers } = tablet;
      const p = await gaugePoint(page, a.gauge, a.x, a.y);
      const firings = async (since) => (a.fired ? (await traceSince(server, since)).records.filter(a.fired) : []);

      // A tap.
      let since = (await traceSince(server, 0)).last;
      const tappedAt = await frameNow();
      const tapped = await recorded(() => page.touchscreen.tap(p.x, p.y));
      assert.equal(unheld(tapped), clickLine(a));
      assert.ok(heldFrames(tapped) < 9, tapped);
      await eventually("frames past the repeat delay", async () => (await frameNow()) > tappedAt + 12);
      assert.equal((await firings(since)).length, a.fired ? 1 : 0);

      // A hold, past the repeat's delay.
      since = (await traceSince(server, 0)).last;
      const start = await frameNow();
      const holding = await recorded(async () => {
        await fingers("touchStart", [p]);
        await eventually("the hold past the repeat delay", async () =>
          (await frameNow()) > start + 12 && (!a.repeats || (await firings(since)).length >= 3));
        await fingers("touchEnd");
      });
      const held = heldFrames(holding);
      assert.ok(held >= 9, `held ${held} frames`);
      // Once at the press, then a repeat for each frame held from the ninth;
      // none after the release.
      const stepped = a.fired ? (a.repeats ? 1 + held - beforeRepeat(holding) : 1) : 0;
      const settled = (await frameNow()) + 3;
      await eventually("frames after the release", async () => (await frameNow()) > settled);
      assert.equal((await firings(since)).length, stepped, `held ${held} frames`);

      // Two fingers: the right button at the first finger's point, which no
      // rectangle of these modules takes.
      since = (await traceSince(server, 0)).last;
      const right = await recorded(async () => {
        await fingers("touchStart", [p]);
        await fingers("touchStart", [p, { x: p.x + 30, y: p.y + 10 }]);
        await fingers("touchEnd");
      });
      assert.equal(unheld(right), clickLine(a, true));
      const after = (await frameNow()) + 3;
      await eventually("frames after the right click", async () => (await frameNow()) > after);
      assert.deepEqual(await firings(since), []);
    });
  }
});

describe("a pen", () => {
  let tablet;
  before(async () => { tablet = await openTablet(); });
  after(async () => { await tablet?.context.close(); });

  // The browser makes mouse events of a pen's too: they must neither press
  // again nor let go (moving from one gauge to the next, a pen "leaves" the
  // first).
  test("presses as it touches, once, and its barrel button is the right one", async () => {
    const { page, cdp } = tablet;
    const [knob, lever] = [areas[0], areas.find((a) => a.gauge.startsWith("WheelLever"))];
    const pen = async (type, a, button) => {
      const p = await gaugePoint(page, a.gauge, a.x, a.y);
      const buttons = type === "mouseReleased" ? 0 : button === "left" ? 1 : 2;
      await cdp.send("Input.dispatchMouseEvent", { type, x: p.x, y: p.y, button, buttons, clickCount: 1, pointerType: "pen" });
    };
    const since = (await traceSince(server, 0)).last;
    const fired = async (a) => (await traceSince(server, since)).records.filter(a.fired).length;
    const tapped = await recorded(async () => {
      await pen("mousePressed", lever, "left");
      await pen("mouseReleased", lever, "left");
    });
    assert.equal(unheld(tapped), clickLine(lever));
    const holding = await recorded(async () => {
      await pen("mouseMoved", knob, "none");
      await pen("mousePressed", knob, "left");
      await eventually("the knob repeating", async () => (await fired(knob)) >= 3);
      await pen("mouseReleased", knob, "left");
    });
    const held = heldFrames(holding);
    const right = await recorded(async () => {
      await pen("mousePressed", knob, "right");
      await pen("mouseReleased", knob, "right");
    });
    assert.equal(unheld(right), clickLine(knob, true));
    const settled = (await frameNow()) + 3;
    await eventually("frames after the release", async () => (await frameNow()) > settled);
    assert.deepEqual([await fired(lever), await fired(knob)], [1, 1 + held - beforeRepeat(holding)]);
  });
});

describe("a gauge pressed by touch", () => {
  let tablet;
  before(async () => { tablet = await openTablet(); });
  after(async () => { await tablet?.context.close(); });

  test("nothing scrolls, zooms or selects while it is held; sliding off the gauge lets go", async () => {
    const { page, fingers } = tablet;
    // At 3x the panel is larger than the stage, which scrolls.
    await page.locator("#zoom").selectOption("3");
    const adf = page.locator('img.gauge[data-name="TOVRIN_CORVANE_ADF"]');
    await adf.scrollIntoViewIfNeeded();
    const seen = () => page.evaluate(() => {
      const stage = document.querySelector("#stage");
      return { stage: [stage.scrollLeft, stage.scrollTop], page: [scrollX, scrollY], zoom: visualViewport.scale,
        selected: getSelection().toString() };
    });
    const still = await seen();
    const knob = await gaugePoint(page, "TOVRIN_CORVANE_ADF", 140, 110);
    const box = await adf.boundingBox();
    const beside = { x: box.x - 60, y: box.y + 20 }; // the stage, off every gauge
    const since = (await traceSince(server, 0)).last;
    const repeats = async () => (await traceSince(server, since)).records.filter(event(0x100b2)).length;

    // The finger on the knob drags up and down on it; a second finger comes
    // down on the stage later and spreads away from it, as a pinch would.
    // Then the first slides off the gauge, which lets go though it stays down.
    let second = beside;
    const held = heldFrames(await recorded(async () => {
      await fingers("touchStart", [knob]);
      for (const dy of [-40, -80, -40, 0, 40, 80]) await fingers("touchMove", [{ x: knob.x, y: knob.y + dy }]);
      await eventually("the knob repeating", async () => (await repeats()) >= 3);
      await fingers("touchStart", [knob, second]);
      for (let i = 1; i <= 6; ++i) {
        second = { x: beside.x - 20 * i, y: beside.y + 30 * i };
        await fingers("touchMove", [knob, second]);
      }
      const during = await repeats();
      await eventually("the knob still repeating", async () => (await repeats()) > during);
      assert.deepEqual(await seen(), still);
      await fingers("touchMove", [{ x: box.x - 10, y: knob.y }, second]);
    }));
    assert.ok(held >= 9, `held ${held} frames`);
    await fingers("touchEnd");
    assert.deepEqual(await seen(), still);

    // A finger dragged on the stage itself does scroll it.
    await fingers("touchStart", [beside]);
    for (let i = 1; i <= 8; ++i) await fingers("touchMove", [{ x: beside.x + 15 * i, y: beside.y + 15 * i }]);
    await fingers("touchEnd");
    await eventually("the stage scrolled", async () => (await seen()).stage.join() !== still.stage.join());
    await page.locator("#zoom").selectOption("fit");
  });
});

describe("a mouse beside the touch screen", () => {
  let tablet;
  before(async () => { tablet = await openTablet(); });
  after(async () => { await tablet?.context.close(); });

  // The mouse events a browser makes up for a tap are left out; a mouse's own,
  // however soon after a finger, are the mouse's.
  test("clicks at once after a tap, each click once", async () => {
    const { page } = tablet;
    const lever = areas.find((a) => a.gauge.startsWith("WheelLever"));
    const p = await gaugePoint(page, lever.gauge, lever.x, lever.y);
    const since = (await traceSince(server, 0)).last;
    const before = (await clicks()).length;
    await recorded(() => page.touchscreen.tap(p.x, p.y));
    await recorded(() => page.mouse.click(p.x, p.y));
    const settled = (await frameNow()) + 3;
    await eventually("frames after the clicks", async () => (await frameNow()) > settled);
    // The mouse's point is a whole pixel of the page's, the finger's not.
    const lines = (await clicks()).slice(before);
    assert.equal(lines.length, 2, lines.join("; "));
    for (const line of lines) assert.match(unheld(line), /^click "WheelLever by Stavemark" 17 5[5-7]$/);
    assert.equal((await traceSince(server, since)).records.filter(lever.fired).length, 2);
  });
});

describe("a touch the browser cancels", () => {
  let tablet;
  before(async () => { tablet = await openTablet(); });
  after(async () => { await tablet?.context.close(); });

  // The browser or the system may take a touch over (an edge swipe, a palm):
  // a held knob must let go then, and a touch still waiting to press must not
  // become a click.
  test("lets a held knob go, and clicks nothing before its press", async () => {
    const { page, fingers } = tablet;
    const [knob, digit] = [areas[0], areas.find((a) => a.what === "COM whole MHz up")];
    const p = await gaugePoint(page, knob.gauge, knob.x, knob.y);
    let since = (await traceSince(server, 0)).last;
    const repeats = async () => (await traceSince(server, since)).records.filter(knob.fired).length;
    const holding = await recorded(async () => {
      await fingers("touchStart", [p]);
      await eventually("the knob repeating", async () => (await repeats()) >= 3);
      await fingers("touchCancel");
    });
    let settled = (await frameNow()) + 12;
    await eventually("frames after the cancel", async () => (await frameNow()) > settled);
    assert.equal(await repeats(), 1 + heldFrames(holding) - beforeRepeat(holding), holding);

    // Put down and cancelled at once, well within the wait for a second finger.
    since = (await traceSince(server, 0)).last;
    const before = await clicks();
    const q = await gaugePoint(page, digit.gauge, digit.x, digit.y);
    await Promise.all([fingers("touchStart", [q]), fingers("touchCancel")]);
    settled = (await frameNow()) + 12;
    await eventually("frames after the cancel", async () => (await frameNow()) > settled);
    assert.deepEqual(await clicks(), before);
    assert.deepEqual((await traceSince(server, since)).records.filter(digit.fired), []);
  });
});

describe("the panel view", () => {
  // How the page shows: the side cards and the trace, whether anything
  // scrolls, where the window lies and how much of the stage it takes.
  const shown = (page) => page.evaluate(() => {
    const stage = document.querySelector("#stage");
    const room = stage.getBoundingClientRect();
    const pane = document.querySelector(".pane").getBoundingClientRect();
    return {
      side: document.querySelector(".side").offsetParent !== null,
      trace: document.querySelector(".log").offsetParent !== null,
      scrolls: document.documentElement.scrollHeight > innerHeight || document.documentElement.scrollWidth > innerWidth ||
        stage.scrollHeight > stage.clientHeight || stage.scrollWidth > stage.clientWidth,
      inside: pane.left >= 0 && pane.top >= 0 && pane.right <= innerWidth && pane.bottom <= innerHeight,
      taken: Math.max(pane.width / room.width, pane.height / room.height),
    };
  });

  test("the panel alone fills a tablet's screen either way up, also turned while open", async () => {
    const { context, page } = await openTablet(LANDSCAPE);
    try {
      for (const viewport of [LANDSCAPE, PORTRAIT, LANDSCAPE]) {
        await page.setViewportSize(viewport);
        const look = await eventually(`the panel fitted at ${viewport.width}x${viewport.height}`, async () => {
          const now = await shown(page);
          return now.inside && !now.scrolls && now;
        });
        assert.equal(look.side, false);
        assert.equal(look.trace, false);
        assert.ok(look.taken > 0.75, `the panel takes ${look.taken} of the stage`);
      }
    } finally {
      await context.close();
    }
  });

  test("its button and its address: a bookmark opens it again", async () => {
    const context = await browser.newContext({ viewport: PORTRAIT, hasTouch: true, isMobile: true });
    try {
      const page = await context.newPage();
      await page.goto(server.url);
      await waitForPictures(page, GAUGES);
      assert.equal((await shown(page)).side, true);
      const toggle = page.locator("#view-toggle");
      await toggle.tap();
      await eventually("the panel view", async () => !(await shown(page)).side);
      // The address holds the view and never the token.
      const address = new URL(page.url());
      assert.equal(address.searchParams.get("view"), "panel");
      assert.equal(address.searchParams.has("token"), false);
      await page.reload();
      await waitForPictures(page, GAUGES);
      assert.equal((await shown(page)).side, false);
      assert.equal(await toggle.getAttribute("aria-pressed"), "true");
      await toggle.click();
      assert.equal((await shown(page)).side, true);
      assert.equal(new URL(page.url()).search, "");
    } finally {
      await context.close();
    }
  });
});
