// Files the live panel reads while it runs, changed under it: a module file
// cut short while its module runs, and the --flight file swapped for
// something else between two Plays. The panel goes on in every case.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdtempSync, readdirSync, renameSync, rmSync, statSync, symlinkSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { api, eventually, serveWith } from "./serve.mjs";

const COM = "TOVRIN_CORVANE_COM";
const LEVER = "WheelLever by Stavemark";
const built = join(dirname(process.env.GAUGEHOST), "..", "modules");

describe("files changed under the running panel", () => {
  test("a module file cut short at several sizes is refused; its last good build goes on", async () => {
    const dir = mkdtempSync(join(tmpdir(), "gaugehost-cut-"));
    for (const name of ["corvane_com.so", "WheelLever.so"]) copyFileSync(join(built, name), join(dir, name));
    const panel = join(dir, "panel.cfg"), module = join(dir, "corvane_com.so");
    writeFileSync(panel, `[Window00]\ngauge00=corvane_com!${COM}, 10, 10\ngauge01=WheelLever!${LEVER}, 300, 40\n`);
    // A temporary folder of the server's own, to see that no private copy
    // of a module is left in it.
    const temporary = mkdtempSync(join(tmpdir(), "gaugehost-cut-tmp-"));
    const server = await serveWith({
      panel, args: ["--modules", dir, "--registry-memory", "--edit"], env: { TMPDIR: temporary },
    });
    try {
      await eventually("both placed", async () => (await api(server, "/api/panel")).body.gauges.length === 2);
      const size = statSync(module).size;
      // Each cut shorter than the last, as an interrupted copy or a full
      // disk leaves a file: without its section headers, half of it (all
      // that is loaded, but not the rest), within what is loaded, its first
      // kilobyte.
      const cuts = [size - 100, Math.floor(size / 2), 30000, 1000];
      for (const length of cuts) {
        const before = (await api(server, "/api/state")).body.notices.length;
        truncateSync(module, length);
        const notices = await eventually(`the notice for ${length} bytes`, async () => {
          const { notices } = (await api(server, "/api/state")).body;
          return notices.length > before && notices;
        }, 60000);
        const said = notices.at(-1).text;
        assert.match(said, /^corvane_com\.so not reloaded: .*corvane_com\.so: cannot load module \(/, said);
        assert.match(said, new RegExp(`cut short: its .* past the file's ${length} bytes`), said);
        assert.match(said, /its last good build goes on$/, said);
        const { gauges, missing } = (await api(server, "/api/panel")).body;
        assert.deepEqual(gauges.map((g) => g.name), [COM, LEVER], `${length} bytes`);
        assert.deepEqual(missing, [], `${length} bytes`);
      }
      // The whole file again, as a linker puts it: the panel takes it.
      copyFileSync(join(built, "corvane_com.so"), `${module}.new`);
      writeFileSync(`${module}.new`, Buffer.from([0]), { flag: "a" }); // other bytes than loaded
      renameSync(`${module}.new`, module);
      await eventually("reloaded", async () =>
        (await api(server, "/api/state")).body.notices.at(-1).text === "corvane_com.so reloaded (1 gauge)", 60000);
    } finally {
      const { code, signal } = await server.stop();
      assert.deepEqual({ code, signal }, { code: 0, signal: null });
    }
    assert.deepEqual(readdirSync(temporary).filter((name) => name.startsWith("gaugehost-module-")), []);
    rmSync(temporary, { recursive: true });
  });

  test("the --flight file swapped for a FIFO or for more than a flight may be is refused, the panel answering", async () => {
    const dir = mkdtempSync(join(tmpdir(), "gaugehost-flight-"));
    const flight = join(dir, "flight.scn"), big = join(dir, "big.scn");
    writeFileSync(flight, "frame 1\n");
    writeFileSync(big, "frame 1\n".repeat(300000)); // 2.4 MB
    // A file the system gives as empty when asked its size, and whose
    // reading gives more than a flight may be: a process's environment.
    const large = Object.fromEntries([...Array(16).keys()].map((k) => [`FILLER${k}`, "x".repeat(100000)]));
    const holder = spawn("sleep", ["600"], { env: { PATH: process.env.PATH, ...large }, stdio: "ignore" });
    const server = await serveWith({ args: ["--registry-memory", "--flight", flight] });
    try {
      const cases = [
        ["a FIFO", () => execFileSync("mkfifo", [flight]), 404, /is no regular file/],
        ["a link to a larger file", () => symlinkSync(big, flight), 413, /is larger than 1048576 bytes/],
        ["a file larger than its size says", () => symlinkSync(`/proc/${holder.pid}/environ`, flight), 413,
          /is larger than 1048576 bytes/],
      ];
      for (const [name, swap, status, error] of cases) {
        rmSync(flight);
        swap();
        const answer = await api(server, "/api/flight/play", { method: "POST" });
        assert.equal(answer.status, status, `${name}: ${JSON.stringify(answer.body)}`);
        assert.match(answer.body.error, error, name);
        assert.equal((await api(server, "/api/state")).status, 200, name);
      }
    } finally {
      holder.kill();
      assert.equal((await server.stop()).code, 0);
    }
  });
});
