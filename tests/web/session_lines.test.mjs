// gaugehost serve keeping every line of its session recording while it grows
// under concurrent requests: six workers send the pilot's commands (each a
// line of the session) and download the session now and then, a fixed
// number of requests each. The session holds one `set` line per command
// answered. (The rate at which such requests are answered as the session
// grows is a benchmark's: bench/session_rate.mjs.)
import { test } from "node:test";
import assert from "node:assert/strict";
import { startServeOn } from "./serve.mjs";

const demoPanel = new URL("../../panels/demo/panel.cfg", import.meta.url).pathname;
const requests = 1000;
const workers = 6;

test("no line of the session is lost to concurrent commands and downloads", async () => {
  const server = await startServeOn(demoPanel);
  try {
    let commands = 0;
    await Promise.all(Array.from({ length: workers }, async (_, w) => {
      for (let i = 0; i < requests; ++i) {
        const download = i % 8 === 7;
        const path = download ? "/api/session.scn" : `/api/tokens/61?value=${(w * 1000 + i) % 300}`;
        const response = await fetch(server.at(path), { method: download ? "GET" : "POST" });
        await response.arrayBuffer();
        assert.equal(response.status, 200, path);
        if (!download) ++commands;
      }
    }));
    const session = await (await fetch(server.at("/api/session.scn"))).text();
    assert.equal(session.match(/^set 61 /gm)?.length, commands);
  } finally {
    assert.equal((await server.stop()).code, 0);
  }
});
