// Helpers of the browser tests: a gaugehost serve process on a free port and
// Debian's Chromium driven by playwright-core.
import { execFile, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const panelFile = new URL("panel.cfg", import.meta.url).pathname;

// How long a wait for something the test expects gives up after: a guard
// against a hang, which must name what it waited for, and no measure of
// speed (a sanitized server on a busy machine is slow). Below the runner's
// three-minute limit (run_test.mjs).
export const patience = 120000;

// Starts `gaugehost serve` on a free port with a fresh registry file; resolves
// once it prints its address.
export function startServe(...extra) {
  return startServeOn(panelFile, ...extra);
}

// The same, on another panel file.
export async function startServeOn(panel, ...extra) {
  const registry = join(mkdtempSync(join(tmpdir(), "gaugehost-web-")), "hive.reg");
  return { ...(await serveWith({ panel, args: ["--registry", registry, ...extra] })), registry };
}

// Starts `gaugehost serve PANEL ARGS` on `port` (0: a free one) with `env`
// added to the environment, through the program `wrap` names when given
// (one that execs it: prlimit ...); resolves once it prints its address
// (with its process id), and rejects with its exit status and stderr if it
// ends first.
export async function serveWith({ panel = panelFile, args = [], env = {}, port = 0, wrap = [] }) {
  const gaugehost = process.env.GAUGEHOST;
  if (!gaugehost) throw new Error("GAUGEHOST must name the gaugehost program");
  const [program, ...before] = [...wrap, gaugehost];
  const child = spawn(program, [...before, "serve", panel, "--port", String(port), ...args], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, ...env },
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal, stderr })));
  // The printed address, with the token the interface wants (none with
  // --no-token).
  const url = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const found = out.match(/http:\/\/127\.0\.0\.1:\d+\/(\?token=[0-9a-f]+)?(?= )/);
      if (found) resolve(found[0]);
    });
    exited.then(({ code }) => reject(Object.assign(new Error(`gaugehost serve exited (${code}): ${stderr}`), { code, stderr })));
  });
  const token = new URL(url).searchParams.get("token");
  return {
    url,
    token,
    pid: child.pid,
    // The address of `path` on the server, carrying the token.
    at(path) {
      const address = new URL(path, url);
      if (token) address.searchParams.set("token", token);
      return address;
    },
    stderr: () => stderr,
    // Asks it to stop (SIGTERM) and resolves with how it ended.
    stop() {
      child.kill("SIGTERM");
      return exited;
    },
  };
}

// Debian's Chromium, headless. Playwright gives every launch a new empty
// profile directory; the flags keep Chromium off the (closed) network. Each
// of its contexts (a newPage's too) waits `patience` for what a test expects,
// as the helpers here do, not Playwright's own half minute.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
    ],
  });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(patience);
    return context;
  };
  return browser;
}

// A page of `browser` on the server, once its gauges (two on the test
// panels) show their pictures.
export async function openPanel(browser, server) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(server.url);
  await waitForPictures(page, 2);
  return page;
}

// Waits until the page shows `count` gauges, each with its picture; on
// timeout fails with what the page showed instead (its gauges, the stream's
// link, its clock and toast, what its console said), since the cause of a
// page left without pictures is in the page.
export async function waitForPictures(page, count, timeout = patience) {
  const said = [];
  const heard = (message) => said.push(`${message.type()}: ${message.text()}`);
  const failed = (error) => said.push(`error: ${error.message}`);
  page.on("console", heard);
  page.on("pageerror", failed);
  try {
    await page.waitForFunction((count) => {
      const imgs = [...document.querySelectorAll("img.gauge")];
      return imgs.length === count && imgs.every((img) => img.complete && img.naturalWidth > 0);
    }, count, { timeout });
  } catch (error) {
    const seen = await page.evaluate(() => ({
      gauges: [...document.querySelectorAll("img.gauge")].map((img) =>
        `${img.dataset.name} rev=${img.dataset.rev} complete=${img.complete} width=${img.naturalWidth} src=${img.src.slice(0, 40)}`),
      link: document.querySelector("#link")?.className,
      clock: document.querySelector("#clock")?.textContent,
      toast: document.querySelector("#toast")?.hidden ? "" : document.querySelector("#toast")?.textContent,
      // The page's own account: the layout shown and the pictures it holds.
      view: typeof view === "object" ? { layout: view.layout, pictures: [...view.pictures.keys()] } : "none",
    })).catch((e) => ({ unreadable: e.message }));
    throw new Error(`${error.message}\nthe page showed ${JSON.stringify(seen, null, 1)}\nits console: ${JSON.stringify(said)}`);
  } finally {
    page.off("console", heard);
    page.off("pageerror", failed);
  }
}

export async function api(server, path, options) {
  const response = await fetch(server.at(path), options);
  return { status: response.status, body: await response.json() };
}

// The gauges the panel places now, one by its name, and a gauge's picture in
// the page.
export const gauges = async (server) => (await api(server, "/api/panel")).body.gauges;
export const gaugeNamed = async (server, name) => (await gauges(server)).find((g) => g.name === name);
export const img = (page, name) => page.locator(`img.gauge[data-name="${name}"]`);

// Serves the panel text `text` with --edit and opens it in a page of a
// browser context of its own (so that a second tab can share its event
// stream), in edit mode once its `count` gauges show. `stop()` closes both.
export async function openEditing(browser, text, count, { viewport = { width: 1280, height: 800 } } = {}) {
  const panel = join(mkdtempSync(join(tmpdir(), "gaugehost-editing-")), "panel.cfg");
  writeFileSync(panel, text);
  const server = await serveWith({ panel, args: ["--registry-memory", "--edit"] });
  const page = await (await browser.newContext({ viewport })).newPage();
  await page.goto(server.url);
  await waitForPictures(page, count);
  await page.click("#edit-toggle");
  await page.locator("#edit-card").waitFor();
  return { server, page, panel };
}

// Waits until the page shows the layout gaugehost has published now, and
// has made the edits asked: an edit publishes its layout before it answers,
// and a new layout makes every gauge's picture anew, so a point taken before
// it may be over nothing.
export async function layoutShown(server, page) {
  const { layout } = (await api(server, "/api/state")).body;
  await page.waitForFunction((shown) => view.layout >= shown, layout);
  await page.evaluate(() => commands);
}

// Waits until `check` returns something truthy, polling; fails with `what`.
export async function eventually(what, check, timeoutMs = patience) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const result = await check();
    if (result) return result;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The trace records after sequence number `since`.
export async function traceSince(server, since) {
  return (await api(server, `/api/trace?since=${since}`)).body;
}

// The page point over root-bitmap pixel (x, y) of a gauge's picture.
// Gives the page `window.nextPicture()`: a promise of the time (ms since the
// epoch, as Date.now()) of the first animation frame after the gauge `img`
// shows a new picture, decoded (what the person sees).
export async function watchPictures(img) {
  await img.evaluate((el) => {
    window.nextPicture = () => new Promise((resolve) => {
      const seen = el.dataset.rev;
      const observer = new MutationObserver(async () => {
        if (el.dataset.rev === seen) return;
        observer.disconnect();
        await el.decode().catch(() => {});
        requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now()));
      });
      observer.observe(el, { attributes: true, attributeFilter: ["data-rev", "src"] });
    });
  });
}

export async function gaugePoint(page, name, x, y) {
  const img = page.locator(`img.gauge[data-name="${name}"]`);
  const box = await img.boundingBox();
  const root = await img.evaluate((el) => ({ w: Number(el.dataset.rootWidth), h: Number(el.dataset.rootHeight) }));
  return { x: box.x + ((x + 0.5) * box.width) / root.w, y: box.y + ((y + 0.5) * box.height) / root.h };
}

// Replays a scenario's text headless (`gaugehost run`) and resolves with its
// trace records.
export async function replay(scenario) {
  const dir = mkdtempSync(join(tmpdir(), "gaugehost-replay-"));
  const script = join(dir, "session.scn"), trace = join(dir, "trace.jsonl");
  writeFileSync(script, scenario);
  await new Promise((resolve, reject) =>
    execFile(process.env.GAUGEHOST, ["run", panelFile, "--script", script, "--trace", trace], (error, stdout, stderr) =>
      error ? reject(new Error(`gaugehost run: ${stderr}`)) : resolve()));
  return readFileSync(trace, "utf8").trim().split("\n").map((line) => JSON.parse(line));
}
