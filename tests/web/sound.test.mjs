// The gauges' sounds in the page: the marker lamps' test switch clicked, its
// waves fetched through the sound route and played; the mute switch.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { api, eventually, gaugePoint, launchBrowser, startServeOn, traceSince, waitForPictures } from "./serve.mjs";

const SWITCH = "omi_test";
const panel = new URL("sound_panel.cfg", import.meta.url).pathname;

describe("sounds", () => {
  let browser, server, page;
  const fetched = [];
  before(async () => {
    browser = await launchBrowser();
    server = await startServeOn(panel);
    page = await browser.newPage();
    page.on("response", (r) => {
      if (r.url().includes("/api/sounds")) fetched.push({ url: r.url(), type: r.headers()["content-type"] });
    });
    await page.goto(server.url);
    await waitForPictures(page, 2);
  });
  after(async () => {
    await page?.close();
    await browser?.close();
    assert.equal((await server.stop()).code, 0);
  });

  const played = () => page.evaluate(() => window.soundsPlayed);
  const plays = async (since) =>
    (await traceSince(server, since)).records.filter((r) => r.type === "sound" && r.op === "play");
  const frameShown = async () => Number((await page.locator("#clock").textContent()).match(/frame (\d+)/)[1]);

  test("a click on the test switch plays its sounds, each wave fetched once", async () => {
    const p = await gaugePoint(page, SWITCH, 30, 10);
    await page.mouse.click(p.x, p.y); // the gesture that starts the audio, too
    // The test sound at the click, the switch's click at the next frame.
    await eventually("two sounds played", async () => (await played()) >= 2);
    const paths = fetched.map((f) => decodeURIComponent(new URL(f.url).searchParams.get("path"))).sort();
    assert.deepEqual(paths, ["Sound\\zel_omi_click.wav", "Sound\\zel_omi_test.wav"]);
    assert.ok(fetched.every((f) => f.type === "audio/wav"), JSON.stringify(fetched));
    // The switch clicks back at rest: played from the wave already decoded.
    await eventually("the click at rest", async () => (await played()) >= 3);
    assert.equal(fetched.length, 2);
  });

  test("muted, the page plays nothing; the choice is remembered", async () => {
    await page.getByLabel("Mute the gauges' sounds").check();
    const before = await played();
    const since = (await traceSince(server, 0)).last;
    const p = await gaugePoint(page, SWITCH, 30, 10);
    await page.mouse.click(p.x, p.y);
    const heard = await eventually("the module's plays", async () => {
      const found = await plays(since);
      return found.length >= 2 && found;
    });
    // The page shows the stream's events in order: once its clock is past
    // the plays' frame it has had them, and would have played them.
    await eventually("the page past the plays", async () => (await frameShown()) > heard.at(-1).frame);
    assert.equal(await played(), before);
    await page.reload();
    assert.equal(await page.getByLabel("Mute the gauges' sounds").isChecked(), true);
  });

  test("the sound route serves the sound folder's waves and nothing else", async () => {
    const wav = await fetch(server.at("/api/sounds?path=Sound%5Czel_omi_test.wav"));
    assert.equal(wav.status, 200);
    assert.equal(wav.headers.get("content-type"), "audio/wav");
    assert.match(wav.headers.get("cache-control"), /max-age=\d+/);
    assert.equal(Buffer.from(await wav.arrayBuffer()).subarray(0, 4).toString(), "RIFF");
    const refused = [
      ["Sound%5C..%5CCMakeLists.txt", 404], ["%2Fetc%2Fpasswd", 404], ["C%3A%5Cx.wav", 404],
      ["Gauges%5Czel_omi_test.wav", 404], ["Sound%5Cmissing.wav", 404], ["Sound", 404],
    ];
    for (const [path, status] of refused) {
      assert.equal((await api(server, `/api/sounds?path=${path}`)).status, status, path);
    }
    assert.equal((await api(server, "/api/sounds")).status, 400);
  });
});
