// Odd scenario lines played both ways, as a live flight (uploaded and played
// at eight times the speed flown) and by `gaugehost test`: for each, the same
// trace records and the same error, read as the README's language says
// (integers in decimal or 0x-hex, filling their word).
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { api, eventually, panelFile, startServe, traceSince } from "./serve.mjs";

const ADF = "TOVRIN_CORVANE_ADF", LEVER = '"WheelLever by Stavemark"';
// Each line, the frames it runs or the error it stops at (as line 3 of its
// script).
const cases = [
  { line: "frame 0x24", frames: 36 },
  { line: "frame 36abc", error: /^expected: frame \[N\]/ },
  { line: 'frame "3"', frames: 3 },
  { line: "frame 2 # a comment", frames: 2 },
  { line: "frame\t2", frames: 2 },
  { line: "frame", frames: 1 },
  { line: "frame 0", frames: 0 },
  { line: "frame -1", error: /^expected: frame \[N\]/ },
  { line: "frame 10000001", error: /^expected: frame \[N\] \(N from 0 to 10000000\)/ },
  { line: "frame 2 3", error: /^expected: frame \[N\]/ },
  { line: "frame 0x", error: /^expected: frame \[N\]/ },
  { line: `click ${LEVER} 17 56 hold 0x3`, frames: 3 },
  { line: `click ${LEVER} 17 56 hold 12abc`, error: /^expected: click GAUGE X Y/ },
  { line: `click ${ADF} 140 110 hold 13`, frames: 13 },
  { line: `click ${ADF} 140 110 hold 10 right`, frames: 10 },
  { line: `click ${ADF} 140 110 hold`, frames: 0 }, // until a release that never comes
  { line: `click ${ADF} 140 110 pulled hold 12`, frames: 12 }, // the press and three repeats
  { line: `click ${ADF} 140 110 hold 12 pulled`, frames: 12 },
  { line: `click ${ADF} 140 110 pulled`, error: /^expected: click GAUGE X Y \[right\] pulled hold/ },
  // A hold of no frames is a plain click: no first frame held to be pulled.
  { line: `click ${ADF} 140 110 hold 0 pulled`, error: /^expected: click GAUGE X Y \[right\] pulled hold/ },
  { line: `click ${ADF} 140 110 right pulled hold 0x0`, error: /^expected: click GAUGE X Y \[right\] pulled hold/ },
  { line: `click ${ADF} 140 110 pulled right pulled hold 10`, frames: 10 },
  { line: `click ${ADF} 0x8C 0x6E`, frames: 0 },
  { line: `click ${ADF} 140.0 110`, error: /^expected: click .*whole pixels/ },
  { line: "click Nope 1 1", error: /^no gauge "Nope" on the panel/ },
  { line: `click "${ADF} 140 110`, error: /^unterminated quote$/ },
  { line: "set 0x10 0x350", frames: 0 },
  { line: "set 16 3.5e2", frames: 0 },
  { line: "set 0 1", error: /^expected: set TOKEN VALUE/ },
  { line: "select 0x13", frames: 0 },
  { line: `hover ${LEVER} 0x11 56`, frames: 0 },
  { line: `print ${ADF} 0`, frames: 0 },
  { line: "fail 0x10 on", frames: 0 },
  { line: "sound fail play 0x2", frames: 0 },
  { line: "expect event id=0x10022", error: /^expected a event record/ },
  { line: "expect none event", frames: 0 },
  { line: "   # only a comment", frames: 0 },
  { line: "", frames: 0 },
  { line: "jump 3", error: /^unknown command 'jump' \(panel, set, frame, / },
  { line: "FRAME 1", error: /^unknown command 'FRAME'/ },
  { line: "frame 010", frames: 10 }, // decimal: a leading 0 is no octal
  { line: "frame +3", error: /^expected: frame \[N\]/ },
  { line: "frame 1e2", error: /^expected: frame \[N\]/ },
  { line: `click ${ADF} 140 110 hold 0x0`, frames: 0 },
  { line: `click\t${ADF}\t140\t110\thold\t2`, frames: 2 },
  { line: 'click "Nope # not a comment" 1 1', error: /^no gauge "Nope # not a comment" on the panel/ },
  // A script with Windows line ends.
  { line: `click ${LEVER} 17 56 hold 4`, crlf: true, frames: 4 },
  { line: "frame 36abc", crlf: true, error: /^expected: frame \[N\]/ },
];

// The flight's last line, after the one tried: `gaugehost test` stops at the
// first error, the flight goes on to it. Either way the gauges are killed at
// the end (their records too are compared).
const marker = `hover ${ADF} -77 -77`;
const isMarker = (r) => r.type === "mouse" && r.x === -77 && r.y === -77;
const script = ({ line, crlf }) =>
  [`panel ${panelFile}`, "frame 2", line, marker, ""].join(crlf ? "\r\n" : "\n");

let server;
before(async () => { server = await startServe(); });
after(async () => { assert.equal((await server.stop()).code, 0); });

// A case's records but the marker, its error ("LINE: why") and the frame the
// marker ran in when the script went on to it.
function outcome(records, error) {
  return { records: records.filter((r) => !isMarker(r)), error, marker: error ? null : records.find(isMarker)?.frame };
}

// Runs every case with `gaugehost test`.
async function headless() {
  const dir = mkdtempSync(join(tmpdir(), "gaugehost-odd-"));
  const files = cases.map((c, i) => {
    const file = join(dir, `case${i}.scn`);
    writeFileSync(file, script(c));
    return file;
  });
  const out = await new Promise((resolve) =>
    execFile(process.env.GAUGEHOST, ["test", "--trace-dir", join(dir, "traces"), ...files],
      (error, stdout) => resolve(stdout)));
  return files.map((file, i) => {
    const failed = out.match(new RegExp(`^FAIL ${file}:(\\d+): (.*)$`, "m"));
    const records = readFileSync(join(dir, "traces", `case${i}.jsonl`), "utf8").trim().split("\n")
      .filter(Boolean).map((record) => JSON.parse(record));
    return outcome(records, failed ? `${failed[1]}: ${failed[2]}` : "");
  });
}

// Plays a case as a live flight.
async function live(c) {
  const played = await api(server, "/api/flight/play?name=odd.scn&speed=8", {
    method: "POST", headers: { "Content-Type": "text/plain" }, body: script(c),
  });
  assert.equal(played.status, 200, JSON.stringify(played.body));
  // The flight's records end once its host has gone and the pilot's is back.
  const flight = await eventually("the flight's end", async () => {
    const { flight } = (await api(server, "/api/state")).body;
    return flight.state === "done" && flight.trace_to > 0 && flight;
  });
  const records = (await traceSince(server, flight.trace_from)).records.slice(0, flight.trace_to - flight.trace_from);
  assert.ok(records.some(isMarker), `the flight's last line played: ${c.line}`);
  assert.ok(flight.misses <= 1, flight.last_miss);
  return outcome(records, flight.misses ? flight.last_miss.replace(/^odd\.scn:/, "") : "");
}

test("odd lines play live as gaugehost test runs them", async () => {
  const expected = await headless();
  for (const [i, c] of cases.entries()) {
    // The reading the language documents, headless...
    if (c.error) {
      assert.match(expected[i].error, new RegExp(`^3: ${c.error.source.slice(1)}`), c.line);
    } else {
      assert.deepEqual([expected[i].error, expected[i].marker], ["", 2 + c.frames], c.line);
    }
    // ... and the same live.
    assert.deepEqual(await live(c), expected[i], c.line);
  }
});

// What a flight's lines carry reaches stderr written out, never as a
// terminal's escape codes, and a flight failing on every line says a burst
// of them and then a few a second, with the count of those left out.
test("a flight's failing lines reach stderr escaped and bounded", async () => {
  const own = await startServe();
  const lines = Array.from({ length: 2000 }, (_, i) => `\x1b]0;title\x07\x1b[31mbogus${i}`);
  const played = await api(own, "/api/flight/play?name=escapes.scn", {
    method: "POST", headers: { "Content-Type": "text/plain" }, body: `${lines.join("\n")}\n`,
  });
  assert.equal(played.status, 200, JSON.stringify(played.body));
  await eventually("the flight's end", async () => (await api(own, "/api/state")).body.flight.state === "done");
  const { code, stderr } = await own.stop();
  assert.equal(code, 0);
  assert.ok(!/[\x00-\x09\x0b-\x1f\x7f]/.test(stderr), "a control character on stderr");
  assert.match(stderr, /escapes\.scn:1: unknown command '\\x1B\]0;title\\x07\\x1B\[31mbogus0'/);
  const said = stderr.match(/escapes\.scn:\d+:/g).length;
  const left = [...stderr.matchAll(/\((\d+) messages? left out\)/g)].reduce((sum, m) => sum + Number(m[1]), 0);
  assert.equal(said + left, lines.length);
  assert.ok(said < lines.length / 4, `${said} of the lines said`);
});
