// A module rebuilt while the panel runs reloads in place: its gauges restart
// (the radio's standby kept through the registry), the other gauges and the
// aircraft go on; a build that does not load leaves the last good one
// running, and a module never loaded is a placeholder until it loads. The
// modules are copies in a folder of the test's own.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, closeSync, copyFileSync, mkdtempSync, openSync, readFileSync, renameSync, rmSync, utimesSync, writeFileSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { api, eventually, gaugePoint, launchBrowser, openPanel, startServeOn, traceSince, waitForPictures } from "./serve.mjs";

const COM = "TOVRIN_CORVANE_COM";
const LEVER = "WheelLever by Stavemark";
const built = join(dirname(process.env.GAUGEHOST), "..", "modules");

// A panel of the COM radio and the gear lever, on copies of their modules.
function workbench() {
  const dir = mkdtempSync(join(tmpdir(), "gaugehost-reload-"));
  for (const name of ["corvane_com.so", "WheelLever.so"]) copyFileSync(join(built, name), join(dir, name));
  const panel = join(dir, "panel.cfg");
  writeFileSync(panel, `[Window00]\ngauge00=corvane_com!${COM}, 10, 10\ngauge01=WheelLever!${LEVER}, 300, 40\n`);
  return { dir, panel, module: join(dir, "corvane_com.so") };
}

// A new build of the COM module, put in place as a linker does (a new file
// renamed over the old): the same code, one byte longer, so other bytes.
function rebuild(module, bytes = Buffer.concat([readFileSync(join(built, "corvane_com.so")), Buffer.from([0])])) {
  writeFileSync(`${module}.new`, bytes);
  renameSync(`${module}.new`, module);
}

// The lever's module with its background's colours turned to their
// negatives (its palette inverted): a new build with other art at the same
// places, as an art change gives.
// Its colours are at `palette` in it.
function leverWithNewArt() {
  const art = readFileSync(join(built, "..", "..", "..", "gauges", "WheelLever", "art", "background.bmp"));
  const module = Buffer.from(readFileSync(join(built, "WheelLever.so")));
  const at = module.indexOf(art);
  assert.ok(at > 0, "the background's bytes in the module");
  const palette = at + 14 + 40; // after the file and info headers: 256 entries of 4 bytes
  for (let i = palette; i < palette + 1024; ++i) module[i] ^= 0xff;
  return Object.assign(module, { palette });
}

async function record(server, since, what, match) {
  return eventually(what, async () => (await traceSince(server, since)).records.find(match));
}

const notice = (page) => page.locator("#notice");

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

describe("reload in place", () => {
  test("a panel file edited by hand: moved gauges move, removed ones stop, new ones start", async () => {
    const bench = workbench();
    const server = await startServeOn(bench.panel, "--modules", bench.dir, "--edit");
    let page;
    try {
      page = await openPanel(browser, server);
      await eventually("both placed", async () => (await api(server, "/api/panel")).body.gauges.length === 2);
      const mark = (await traceSince(server, 0)).last;
      // The COM radio moved, the lever removed, the lever again on a new line.
      writeFileSync(bench.panel, `[Window00]\ngauge00=corvane_com!${COM}, 20, 30\n`);
      await notice(page).filter({ hasText: "panel.cfg changed on disk; the panel follows it" }).waitFor();
      const moved = (await api(server, "/api/panel")).body.gauges;
      assert.deepEqual(moved.map((g) => [g.name, g.x, g.y]), [[COM, 20, 30]]);
      // Moved, not restarted: the radio's records are not traced afresh.
      const since = (await traceSince(server, mark)).records;
      assert.ok(!since.some((r) => r.type === "registry" && r.op === "set"), JSON.stringify(since));
      const notices = () => api(server, "/api/state").then((a) => a.body.notices.length);
      const followed = await notices();
      writeFileSync(bench.panel, `[Window00]\ngauge00=corvane_com!${COM}, 20, 30\ngauge01=WheelLever!${LEVER}, 300, 40\n`);
      // Placed first, then noted.
      await eventually("the lever placed again and the change noted",
        async () => (await api(server, "/api/panel")).body.gauges.some((g) => g.name === LEVER) &&
          (await notices()) > followed);
      // The server's own save is no change to follow. The module's file
      // rewritten after it is the marker: its notice comes from the same
      // watch, after the save's change was handled.
      const seen = (await api(server, "/api/state")).body.notices.at(-1).id;
      assert.equal((await api(server, "/api/edit/place?line=2&x=301&y=40", { method: "POST" })).status, 200);
      assert.equal((await api(server, "/api/edit/save", { method: "POST" })).status, 200);
      rebuild(bench.module, readFileSync(bench.module));
      const fresh = await eventually("the module's notice", async () => {
        const fresh = (await api(server, "/api/state")).body.notices.filter((n) => n.id > seen);
        return fresh.some((n) => n.text.startsWith("corvane_com.so not reloaded")) && fresh;
      });
      assert.deepEqual(fresh.map((n) => n.text), ["corvane_com.so not reloaded: its file holds the bytes already loaded"]);
    } finally {
      await page?.close();
      assert.equal((await server.stop()).code, 0);
    }
  });

  test("a namesake of the panel's module in a later folder is not used, nor reloaded", async () => {
    const bench = workbench();
    const later = mkdtempSync(join(tmpdir(), "gaugehost-later-"));
    const namesake = join(later, "CORVANE_COM.so");
    rebuild(namesake); // another build of it: other bytes
    const server = await startServeOn(bench.panel, "--modules", bench.dir, "--modules", later);
    let page;
    try {
      page = await openPanel(browser, server);
      await eventually("the namesakes named", async () => server.stderr().match(
        /warning: .*panel\.cfg:2: module 'corvane_com' is '[^']*gaugehost-reload-[^']*corvane_com\.so', the first in the module search order; .*CORVANE_COM\.so/));
      const seen = (await api(server, "/api/state")).body.notices.at(-1)?.id ?? 0;
      rebuild(namesake, Buffer.concat([readFileSync(namesake), Buffer.from([0])]));
      // The panel's own module rebuilt after it is the marker: its notice
      // comes from the same watch, after the namesake's change was handled.
      rebuild(bench.module);
      await notice(page).filter({ hasText: "corvane_com.so reloaded (1 gauge)" }).waitFor();
      const fresh = (await api(server, "/api/state")).body.notices.filter((n) => n.id > seen);
      assert.deepEqual(fresh.map((n) => n.text), ["corvane_com.so reloaded (1 gauge)"], "the namesake changed nothing");
    } finally {
      await page?.close();
      assert.equal((await server.stop()).code, 0);
    }
  });

  test("a rebuilt module's gauges restart; the rest of the panel and the aircraft go on", async () => {
    const bench = workbench();
    const server = await startServeOn(bench.panel, "--modules", bench.dir);
    let page;
    try {
      page = await openPanel(browser, server);
      // The standby one MHz up (119.00), the airspeed set, the gear on its way.
      assert.equal((await api(server, "/api/tokens/61?value=123", { method: "POST" })).status, 200);
      const start = (await traceSince(server, 0)).last;
      const up = await gaugePoint(page, COM, 40, 65);
      await page.mouse.click(up.x, up.y);
      const standby = await record(server, start, "the tuned standby",
        (r) => r.type === "text" && r.gauge === COM && r.text.includes("119.00"));
      const lever = await gaugePoint(page, LEVER, 17, 56);
      await page.mouse.click(lever.x, lever.y);
      await record(server, start, "the gear event", (r) => r.type === "event" && r.id === 0x10022);
      // The lever shows up from the frame after, as the gear starts to travel.
      await record(server, start, "the lever up", (r) => r.type === "icon" && r.gauge === LEVER && r.index === 0);
      const before = (await api(server, "/api/state")).body;

      const mark = (await traceSince(server, 0)).last;
      rebuild(bench.module);
      await notice(page).filter({ hasText: "corvane_com.so reloaded (1 gauge)" }).waitFor();
      // Killed (the standby stored), loaded and initialized again (read back).
      await record(server, mark, "the standby stored", (r) => r.type === "registry" && r.op === "set");
      const shown = await record(server, mark, "the standby shown again",
        (r) => r.type === "text" && r.gauge === COM && r.path === standby.path && r.text === standby.text);
      // The reload comes between two frames, which may still be the one
      // before it was read: a frame after it shows the clock and the
      // aircraft going on.
      const after = await eventually("a frame after the reload", async () => {
        const state = (await api(server, "/api/state")).body;
        return state.frame > shown.frame && state;
      });
      assert.ok(after.frame > before.frame, "the clock goes on");
      const gear = (s) => s.tokens.find((t) => t.token === 331).value;
      assert.ok(gear(after) < gear(before), "the gear goes on travelling up");
      // The lever was not installed again: its icon is not traced afresh.
      const since = (await traceSince(server, mark)).records;
      assert.ok(!since.some((r) => r.gauge === LEVER), JSON.stringify(since.filter((r) => r.gauge === LEVER)));
      const layout = (await api(server, "/api/panel")).body;
      assert.deepEqual(layout.gauges.map((g) => [g.name, g.x, g.y]), [[COM, 10, 10], [LEVER, 300, 40]]);

      // A new recording starts from the aircraft as it is.
      const session = await (await fetch(server.at("/api/session.scn"))).text();
      assert.match(session, /^set 61 123$/m);
      assert.doesNotMatch(session, /^click /m);

      // The same bytes again: not reloaded.
      rebuild(bench.module, readFileSync(bench.module));
      await notice(page).filter({ hasText: "corvane_com.so not reloaded" }).waitFor();
    } finally {
      await page?.close();
      assert.equal((await server.stop()).code, 0);
    }
  });

  // A linker writes its output in steps: truncated, written in two parts,
  // its mode set and touched; a failed link writes a broken file and removes
  // it. Each gives one notice. The lever's file changed after each is the
  // marker: its change settles after theirs.
  test("a linker's build and a failed link each give one notice", async () => {
    const bench = workbench();
    const server = await startServeOn(bench.panel, "--modules", bench.dir);
    try {
      await eventually("the gauges placed", async () => (await api(server, "/api/panel")).body.gauges.length === 2);
      const lever = join(bench.dir, "WheelLever.so");
      const build = Buffer.concat([readFileSync(join(built, "corvane_com.so")), Buffer.from([0])]);
      const links = [
        {
          link: () => {
            const fd = openSync(bench.module, "w");
            writeSync(fd, build.subarray(0, 4096));
            writeSync(fd, build.subarray(4096));
            closeSync(fd);
            chmodSync(bench.module, 0o755);
            utimesSync(bench.module, new Date(), new Date());
          },
          told: /^corvane_com\.so reloaded \(1 gauge\)$/,
          marker: () => chmodSync(lever, 0o755),
          marked: "WheelLever.so not reloaded: its file holds the bytes already loaded",
        },
        {
          link: () => {
            writeFileSync(bench.module, build.subarray(0, 4096));
            rmSync(bench.module);
          },
          told: /^corvane_com\.so not reloaded: .*; its last good build goes on$/,
          marker: () => rmSync(lever),
          marked: /^WheelLever\.so not reloaded: .*; its last good build goes on$/,
        },
      ];
      for (const { link, told, marker, marked } of links) {
        const seen = (await api(server, "/api/state")).body.notices.at(-1)?.id ?? 0;
        link();
        await new Promise((resolve) => setTimeout(resolve, 200)); // the marker's change last
        marker();
        const fresh = async () => (await api(server, "/api/state")).body.notices.filter((n) => n.id > seen);
        const at = await eventually("the marker", async () => {
          const state = (await api(server, "/api/state")).body;
          return state.notices.some((n) => n.id > seen && n.text.match(marked)) && state.frame;
        });
        // The reload that told it done: a frame after it.
        await eventually("a frame after the marker", async () => (await api(server, "/api/state")).body.frame > at + 1);
        const texts = (await fresh()).map((n) => n.text);
        assert.equal(texts.length, 2, JSON.stringify(texts));
        assert.match(texts[0], told);
      }
    } finally {
      assert.equal((await server.stop()).code, 0);
    }
  });

  test("a rebuilt module's new art is what its gauge shows", async () => {
    const swapped = leverWithNewArt();
    // The new build's picture, from a server that loaded it first.
    const fresh = workbench();
    writeFileSync(join(fresh.dir, "WheelLever.so"), swapped);
    const reference = await startServeOn(fresh.panel, "--modules", fresh.dir, "--no-watch");
    const bench = workbench();
    const server = await startServeOn(bench.panel, "--modules", bench.dir);
    let page;
    try {
      const picture = async (on) => Buffer.from(await (await fetch(on.at("/api/gauges/1/picture"))).arrayBuffer());
      // Past its first frames: the lever shows its picture from the frame after it starts.
      await eventually("the new build running", async () => (await api(reference, "/api/state")).body.frame > 5);
      const expected = await picture(reference);
      page = await openPanel(browser, server);
      await eventually("the old build running", async () => (await api(server, "/api/state")).body.frame > 5);
      const old = await picture(server);
      assert.notDeepEqual(old, expected);
      rebuild(join(bench.dir, "WheelLever.so"), swapped);
      await notice(page).filter({ hasText: "WheelLever.so reloaded (1 gauge)" }).waitFor();
      await eventually("the new art shown", async () => (await picture(server)).equals(expected));
    } finally {
      await page?.close();
      assert.equal((await server.stop()).code, 0);
      assert.equal((await reference.stop()).code, 0);
    }
  });

  test("a build that does not load leaves the last good one running; one never loaded is a placeholder until it loads", async () => {
    const bench = workbench();
    writeFileSync(bench.module, "not a module"); // broken from the start
    const server = await startServeOn(bench.panel, "--modules", bench.dir);
    let page;
    try {
      page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
      await page.goto(server.url);
      await waitForPictures(page, 1);
      await page.locator("#missing-card").waitFor();
      const broken = (await api(server, "/api/panel")).body;
      assert.deepEqual(broken.gauges.map((g) => g.name), [LEVER]);
      assert.equal(broken.missing.length, 1);
      assert.equal(broken.missing[0].label, `corvane_com!${COM}`);
      assert.match(broken.missing[0].why, /corvane_com\.so: cannot load module/);

      copyFileSync(join(built, "corvane_com.so"), bench.module);
      await notice(page).filter({ hasText: "corvane_com.so reloaded (1 gauge)" }).waitFor();
      await page.locator("#missing-card").waitFor({ state: "hidden" });
      assert.deepEqual((await api(server, "/api/panel")).body.missing, []);
      await page.waitForFunction(() => document.querySelectorAll("img.gauge").length === 2);

      // Builds that do not load, each written in place as a copy over it
      // would be: the radio goes on (not killed, so its standby is not
      // stored, nor read again), the notice says why; then a good build loads.
      const com = readFileSync(join(built, "corvane_com.so"));
      // A symbol renamed wherever a string ends with its name: a linker may
      // keep it as the tail of another.
      const renamed = (from, to) => Buffer.from(com.toString("latin1").replaceAll(`${from}\0`, `${to}\0`), "latin1");
      const builds = [
        { bytes: Buffer.from("not a module"), why: /cannot load module \(.+\)/ },
        { bytes: renamed("RegSetValueExA", "RegSetValueExB"), why: /cannot load module \(.*undefined symbol: RegSetValueExB.*\)/ },
      ];
      for (const { bytes, why } of builds) {
        const { notices, frame } = (await api(server, "/api/state")).body;
        const seen = notices.at(-1)?.id ?? 0;
        const mark = (await traceSince(server, 0)).last;
        writeFileSync(bench.module, bytes);
        const told = await eventually("the notice", async () =>
          (await api(server, "/api/state")).body.notices.find((n) => n.id > seen));
        assert.match(told.text, /^corvane_com\.so not reloaded: .*corvane_com\.so: /);
        assert.match(told.text, why);
        assert.match(told.text, /; its last good build goes on$/);
        const kept = (await api(server, "/api/panel")).body;
        assert.deepEqual(kept.gauges.map((g) => g.name), [COM, LEVER]);
        assert.deepEqual(kept.missing, []);
        await eventually("frames after it", async () => (await api(server, "/api/state")).body.frame > frame + 18);
        const since = (await traceSince(server, mark)).records;
        assert.ok(!since.some((r) => r.type === "registry"), JSON.stringify(since.filter((r) => r.type === "registry")));
      }
      // The last good build ran until now: the new one's reload kills it,
      // which stores its standby.
      const mark = (await traceSince(server, 0)).last;
      rebuild(bench.module);
      await notice(page).filter({ hasText: "corvane_com.so reloaded (1 gauge)" }).waitFor();
      await record(server, mark, "the standby stored", (r) => r.type === "registry" && r.op === "set");
    } finally {
      await page?.close();
      assert.equal((await server.stop()).code, 0);
    }
  });

  // A module of a name of its own, so that the built modules' folder (on the
  // module path too) has none of it.
  test("an open palette follows module files the panel does not use: added, rebuilt, removed", async () => {
    const bench = workbench();
    const copy = join(bench.dir, "lever_copy.so");
    const server = await startServeOn(bench.panel, "--modules", bench.dir, "--edit");
    let page;
    try {
      page = await openPanel(browser, server);
      await page.click("#edit-toggle");
      const card = page.locator('.palette-gauge[data-module="lever_copy"]');
      await page.locator(".palette-gauge").first().waitFor();
      const layout = await page.evaluate(() => view.layout);
      const thumbnail = async () => Buffer.from((await card.locator("img").getAttribute("src")).split(",")[1], "base64");
      rebuild(copy, readFileSync(join(built, "WheelLever.so")));
      await card.waitFor();
      const old = await thumbnail();
      const swapped = leverWithNewArt();
      rebuild(copy, swapped);
      // The new art's colours (inverted) in the thumbnail.
      const colours = swapped.subarray(swapped.palette, swapped.palette + 1024);
      await eventually("the new art's thumbnail", async () => (await thumbnail()).includes(colours));
      assert.ok(!old.includes(colours));
      rmSync(copy);
      await card.waitFor({ state: "detached" });
      assert.equal(await page.evaluate(() => view.layout), layout, "no new layout brought them");
    } finally {
      await page?.close();
      assert.equal((await server.stop()).code, 0);
    }
  });

  test("--no-watch leaves a rebuilt module as it was loaded", async () => {
    const bench = workbench();
    const server = await startServeOn(bench.panel, "--modules", bench.dir, "--no-watch");
    try {
      await eventually("the gauges placed", async () => (await api(server, "/api/panel")).body.gauges.length === 2);
      // A watched change is reloaded before the panel's next frame: a second
      // of frames after the rebuild, none has come.
      const frame = async () => (await api(server, "/api/state")).body.frame;
      const rebuilt = await frame();
      rebuild(bench.module);
      await eventually("a second of frames", async () => (await frame()) > rebuilt + 18);
      assert.deepEqual((await api(server, "/api/state")).body.notices, []);
    } finally {
      assert.equal((await server.stop()).code, 0);
    }
  });
});
