// gaugehost serve answering at a steady rate while its session recording
// grows: for 30 seconds workers send the pilot's commands (each a line of the
// session) and download the session now and then. The criterion, loose on
// purpose (the machine is shared): the requests answered in the last 5
// seconds are at least half as many as in the first 5. And the recording
// keeps every line: the session holds one `set` line per command answered.
// Native tier only (not under a sanitizer: it measures a rate).
import { test } from "node:test";
import assert from "node:assert/strict";
import { startServeOn } from "./serve.mjs";

const demoPanel = new URL("../../panels/demo/panel.cfg", import.meta.url).pathname;
const seconds = 30;
const workers = 6;

test("the request rate stays steady while the session grows, and no line is lost", async () => {
  const server = await startServeOn(demoPanel);
  try {
    const start = Date.now();
    const perSecond = new Array(seconds).fill(0);
    let commands = 0;
    await Promise.all(Array.from({ length: workers }, async (_, w) => {
      for (let i = 0; Date.now() - start < seconds * 1000; ++i) {
        const download = i % 8 === 7;
        const path = download ? "/api/session.scn" : `/api/tokens/61?value=${(w * 1000 + i) % 300}`;
        const response = await fetch(server.at(path), { method: download ? "GET" : "POST" });
        await response.arrayBuffer();
        assert.equal(response.status, 200, path);
        if (!download) ++commands;
        const second = Math.floor((Date.now() - start) / 1000);
        if (second < seconds) ++perSecond[second];
      }
    }));
    const sum = (list) => list.reduce((a, b) => a + b, 0);
    const first = sum(perSecond.slice(0, 5)), last = sum(perSecond.slice(-5));
    assert.ok(last >= first / 2, `answers per second: ${perSecond.join(" ")}`);
    const session = await (await fetch(server.at("/api/session.scn"))).text();
    assert.equal(session.match(/^set 61 /gm)?.length, commands);
  } finally {
    assert.equal((await server.stop()).code, 0);
  }
});
