// Press-to-picture latency of the live panel in Chromium: gaugehost serve on
// the demo panel, the ADF's standby hundreds button pressed again and again
// at random moments of the frame, each time timed from the mousedown event
// to the first animation frame after the ADF's new picture is decoded (what
// the person sees). Prints the median and the 95th percentile.
//
//   GAUGEHOST=build/native/bin/gaugehost node bench/press_latency.mjs [PRESSES]
//
// It uses the browser tests' helpers and their playwright-core (npm ci in
// tests/web first; scripts/setup.sh does it).
import { eventually, gaugePoint, launchBrowser, startServeOn, watchPictures } from "../tests/web/serve.mjs";

const ADF = "TOVRIN_CORVANE_ADF";
const presses = Number(process.argv[2] ?? 200);
const panel = new URL("../panels/demo/panel.cfg", import.meta.url).pathname;

const server = await startServeOn(panel);
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(server.url);
  const img = page.locator(`img.gauge[data-name="${ADF}"]`);
  await img.waitFor();
  await eventually("the ADF's first picture", () => img.evaluate((el) => el.complete && el.naturalWidth > 0));
  // In the page: the time of each mousedown, and a promise of the next new
  // picture on screen.
  await img.evaluate(() => {
    window.pressedAt = 0;
    window.addEventListener("mousedown", () => { window.pressedAt = performance.timeOrigin + performance.now(); }, true);
  });
  await watchPictures(img);
  // The lower readout's hundreds button (as the demo flight presses it).
  const button = await gaugePoint(page, ADF, 30, 70);
  await page.mouse.move(button.x, button.y);
  const times = [];
  for (let i = 0; i < presses; ++i) {
    await page.waitForTimeout(150 + Math.random() * 100);
    await page.evaluate(() => { window.shown = window.nextPicture(); });
    await page.mouse.down();
    await page.mouse.up();
    const late = new Promise((_, reject) =>
      setTimeout(() => reject(new Error(`press ${i + 1}: no new picture within 5 s`)), 5000));
    times.push(await Promise.race([page.evaluate(async () => (await window.shown) - window.pressedAt), late]));
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(`press to picture over ${presses} presses: p50 ${at(0.5).toFixed(1)} ms, ` +
    `p95 ${at(0.95).toFixed(1)} ms, max ${times.at(-1).toFixed(1)} ms`);
} finally {
  await browser.close();
  await server.stop();
}
