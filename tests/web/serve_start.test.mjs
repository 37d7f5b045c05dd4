// gaugehost serve's start and stop: one server a port and one a registry
// file, a restart on the port just let go, and the registry's keeping shown
// on stderr, in the page's Memory card and in the exit status.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { api, eventually, launchBrowser, openPanel, panelFile, serveWith, startServe } from "./serve.mjs";

const ADF = "TOVRIN_CORVANE_ADF";
const hint = "use --registry FILE for another hive, or --registry-memory";

// The port a server listens on.
const portOf = (server) => Number(new URL(server.url).port);

// Resolves with how a server that should not start ended.
async function refused(options) {
  const error = await serveWith(options).then(
    async (server) => { await server.stop(); return null; },
    (e) => e);
  assert.ok(error, "the second server started");
  return error;
}

describe("one server a port", () => {
  test("a second server on the same port exits 1, saying the port is in use", async () => {
    const first = await startServe();
    try {
      const port = portOf(first);
      const second = await refused({ port, args: ["--registry-memory"] });
      assert.equal(second.code, 1);
      assert.match(second.stderr, new RegExp(`cannot listen on 127\\.0\\.0\\.1:${port}: the port is in use`));
    } finally {
      assert.equal((await first.stop()).code, 0);
    }
  });

  // As an ordinary user (nobody, when the tests run as root); skipped where
  // such a user may take port 80.
  test("a port this user may not take is said to be a permission, not a port in use", async (t) => {
    const unprivileged = Number(readFileSync("/proc/sys/net/ipv4/ip_unprivileged_port_start", "utf8"));
    if (unprivileged <= 80) return t.skip(`any user may listen on port 80 here (from ${unprivileged})`);
    const command = process.getuid() === 0
      ? ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", process.env.GAUGEHOST]
      : [process.env.GAUGEHOST];
    const ended = await new Promise((resolve) => execFile(command[0],
      [...command.slice(1), "serve", panelFile, "--port", "80", "--registry-memory"],
      { timeout: 20000 }, (error, stdout, stderr) => resolve({ code: error?.code ?? 0, stderr })));
    assert.equal(ended.code, 1, ended.stderr);
    assert.match(ended.stderr, /cannot listen on 127\.0\.0\.1:80: permission denied/);
    assert.doesNotMatch(ended.stderr, /in use/);
  });

  test("a restart right after a stop that had live connections gets the port", async () => {
    const first = await startServe();
    const port = portOf(first);
    // An event stream and a kept-alive connection are open when it stops.
    const stream = await fetch(first.at("/api/events"));
    const reader = stream.body.getReader();
    await reader.read();
    assert.equal((await api(first, "/api/state")).status, 200);
    assert.equal((await first.stop()).code, 0);
    await reader.read().catch(() => {});

    const second = await serveWith({ port, args: ["--registry-memory"] });
    assert.equal((await api(second, "/api/state")).status, 200);
    assert.equal((await second.stop()).code, 0);
  });
});

describe("one server a registry file", () => {
  test("a second server on the same hive exits 1, naming the file and the holder", async () => {
    const state = mkdtempSync(join(tmpdir(), "gaugehost-state-"));
    const explicit = join(mkdtempSync(join(tmpdir(), "gaugehost-hive-")), "hive.reg");
    const cases = [
      { what: "--registry FILE", args: ["--registry", explicit], env: {}, hive: explicit },
      { what: "the state directory's", args: [], env: { XDG_STATE_HOME: state }, hive: join(state, "gaugehost", "registry.reg") },
    ];
    for (const { what, args, env, hive } of cases) {
      const first = await serveWith({ args, env });
      try {
        const second = await refused({ args, env });
        assert.equal(second.code, 1, what);
        assert.equal(second.stderr,
          `gaugehost: ${hive}: in use by process ${first.pid} (lock file ${hive}.lock); ${hint}\n`, what);
      } finally {
        assert.equal((await first.stop()).code, 0, what);
      }
    }
  });

  test("--registry in a missing folder is refused at start", async () => {
    const hive = join(tmpdir(), "gaugehost-no-such-folder", "hive.reg");
    const error = await refused({ args: ["--registry", hive] });
    assert.equal(error.code, 1);
    assert.match(error.stderr, /gaugehost-no-such-folder\/hive\.reg: there is no folder .* to keep it in/);
  });
});

describe("the registry's keeping", () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  // A flight that tunes the ADF's standby and has the ADF store it (kill).
  function storingFlight() {
    const flight = join(mkdtempSync(join(tmpdir(), "gaugehost-flight-")), "store.scn");
    writeFileSync(flight, `set 17 1\nframe\nclick ${ADF} 30 70\nkill ${ADF}\ninit ${ADF}\nframe\n`);
    return flight;
  }

  test("a hive whose mode forbids writing is used in memory, said on stderr and in the page", async () => {
    const folder = mkdtempSync(join(tmpdir(), "gaugehost-hive-"));
    const hive = join(folder, "hive.reg");
    writeFileSync(hive, "Windows Registry Editor Version 5.00\r\n");
    chmodSync(hive, 0o444);
    const server = await serveWith({ args: ["--registry", hive, "--flight", storingFlight()] });
    let page;
    try {
      page = await openPanel(browser, server);
      assert.match(server.stderr(), /hive\.reg may not be written \(its permissions forbid it\)/);
      const card = page.locator("#registry");
      assert.match(await card.textContent(), /may not be written .*what is tuned now will not be kept/);
      assert.equal(await card.evaluate((el) => el.classList.contains("warning")), true);
      // The module's calls succeed; nothing is saved, nothing counts as failed.
      assert.equal((await api(server, "/api/flight/play", { method: "POST" })).status, 200);
      await eventually("the stored standby", async () =>
        (await api(server, "/api/trace?since=0")).body.records.some((r) => r.type === "registry" && r.op === "set" && r.status === 0));
      assert.equal((await api(server, "/api/state")).body.registry.save_failures, 0);
    } finally {
      await page?.close();
      assert.equal((await server.stop()).code, 0);
    }
  });

  test("a save that fails later: stderr, the Memory card, and exit status 1", async () => {
    const folder = mkdtempSync(join(tmpdir(), "gaugehost-hive-"));
    mkdirSync(join(folder, "h"));
    const hive = join(folder, "h", "hive.reg");
    const server = await serveWith({ args: ["--registry", hive, "--edit"] });
    let page;
    let ended;
    try {
      page = await openPanel(browser, server);
      renameSync(join(folder, "h"), join(folder, "moved"));
      // The ADF taken off the panel stores its standby as it goes.
      const adf = (await api(server, "/api/panel")).body.gauges.find((g) => g.name === ADF);
      assert.equal((await api(server, `/api/edit/remove?line=${adf.line}`, { method: "POST" })).status, 200);
      const registry = await eventually("the failed save", async () => {
        const { body } = await api(server, "/api/state");
        return body.registry.save_failures > 0 && body.registry;
      });
      assert.match(registry.save_error, /cannot make a file in .*\/h: No such file or directory/);
      assert.match(server.stderr(), /cannot save the registry \(cannot make a file in .*\): the module's change is refused/);
      await eventually("the Memory card's warning", async () =>
        /Saving to .*hive\.reg failed .*will not be kept/.test(await page.locator("#registry").textContent()));
    } finally {
      await page?.close();
      ended = await server.stop();
    }
    assert.equal(ended.code, 1);
    assert.match(ended.stderr, /change\(s\) of the registry could not be saved to .*hive\.reg/);
  });

  test("refusals asked for with --registry-deny are no save failures", async () => {
    const server = await startServe("--registry-deny", "set", "--edit");
    let ended;
    try {
      await eventually("the panel placed", async () => (await api(server, "/api/panel")).body.gauges.length === 2);
      // The ADF taken off the panel stores its standby as it goes.
      const adf = (await api(server, "/api/panel")).body.gauges.find((g) => g.name === ADF);
      const removed = await api(server, `/api/edit/remove?line=${adf.line}`, { method: "POST" });
      assert.equal(removed.status, 200, removed.body.error);
      await eventually("the refused set", async () =>
        (await api(server, "/api/trace?since=0")).body.records.some((r) => r.type === "registry" && r.op === "set" && r.status === 5));
      assert.equal((await api(server, "/api/state")).body.registry.save_failures, 0);
    } finally {
      ended = await server.stop();
    }
    assert.equal(ended.code, 0, ended.stderr);
  });
});
