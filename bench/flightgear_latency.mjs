// The live panel linked to a real FlightGear, in Chromium: a click on the
// gear lever to FlightGear's handle moving, and a change made in FlightGear
// (the COM's frequency, set through its property socket) to the page's new
// picture of the COM, each timed over CHANGES changes; prints the median and
// the 95th percentile of each. FlightGear is started by scripts/flightgear.sh
// (about 2 GB; the script says when it is ready).
//
//   GAUGEHOST=build/bench/bin/gaugehost node bench/flightgear_latency.mjs [CHANGES]
//
// It uses the browser tests' helpers and their playwright-core (npm ci in
// tests/web first; scripts/setup.sh does it), and the flightgear tier's
// helpers for FlightGear.
import { readFileSync } from "node:fs";

import { gaugePoint, launchBrowser, serveWith, watchPictures } from "../tests/web/serve.mjs";
import { freePort, propertySocket, startFlightGear } from "../tests/flightgear/flightgear.mjs";

const changes = Number(process.argv[2] ?? 100);
const panel = new URL("../panels/demo/panel.cfg", import.meta.url).pathname;
const LEVER = "WheelLever by Stavemark";
const COM = "TOVRIN_CORVANE_COM";
const comProperty = "/instrumentation/comm[0]/frequencies/selected-mhz";
const handle = "/controls/gear/gear-down-command";

const ports = { stream: await freePort("udp"), props: await freePort("tcp") };
const flightgear = startFlightGear(ports, { log: "build/flightgear/bench-fgfs.log" });
let server, browser, props;
const summary = (what, times) => {
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(`${what} over ${times.length} changes: p50 ${at(0.5).toFixed(1)} ms, ` +
    `p95 ${at(0.95).toFixed(1)} ms, max ${times.at(-1).toFixed(1)} ms`);
};
try {
  await flightgear.ready;
  props = await propertySocket(ports.props);
  server = await serveWith({
    panel, args: ["--registry-memory", "--no-watch", `--flightgear=stream=${ports.stream},props=${ports.props}`],
  });
  browser = await launchBrowser();
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(server.url);
  await page.waitForFunction(() => document.getElementById("link-state")?.dataset.state === "connected");
  console.log(`load average with FlightGear running: ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);

  // Click to handle: from the mousedown (the page's clock, in epoch
  // milliseconds) to the first `get` that answers the inverted handle
  // (asked again and again: FlightGear answers once a frame, 33 ms).
  const lever = await gaugePoint(page, LEVER, 17, 56);
  await page.mouse.move(lever.x, lever.y);
  await page.evaluate(() => {
    window.addEventListener("mousedown", () => { window.pressedAt = performance.timeOrigin + performance.now(); }, true);
  });
  const clicks = [];
  for (let i = 0; i < changes; ++i) {
    const before = await props.number(handle);
    await page.waitForTimeout(100 + Math.random() * 100);
    await page.mouse.down();
    await page.mouse.up();
    const at = await page.evaluate(() => window.pressedAt);
    for (;;) {
      const value = await props.number(handle);
      if (value !== before) { clicks.push(Date.now() - at); break; }
      if (Date.now() - at > 5000) throw new Error(`click ${i + 1}: the handle did not move within 5 s`);
    }
  }
  summary("gear lever click to FlightGear's handle", clicks);

  // FlightGear to picture: from the `set` sent to FlightGear to the first
  // animation frame after the COM's new picture is decoded.
  const img = page.locator(`img.gauge[data-name="${COM}"]`);
  await watchPictures(img);
  const shown = [];
  for (let i = 0; i < changes; ++i) {
    await page.waitForTimeout(150 + Math.random() * 100);
    await page.evaluate(() => { window.shown = window.nextPicture(); });
    const sent = Date.now();
    props.set(comProperty, i % 2 === 0 ? 118.35 : 118.3);
    const late = new Promise((_, reject) => setTimeout(() => reject(new Error(`change ${i + 1}: no new picture within 5 s`)), 5000));
    shown.push((await Promise.race([page.evaluate(() => window.shown), late])) - sent);
  }
  summary("FlightGear change to the page's new picture", shown);
} finally {
  props?.close();
  await browser?.close();
  await server?.stop();
  await flightgear.stop();
}
