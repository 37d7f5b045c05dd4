// The live panel's request rate while its session recording grows:
// gaugehost serve on the demo panel, six workers sending the pilot's commands
// (each a line of the session) and downloading the session now and then, for
// SECONDS seconds. Prints the answers of each second and the last five
// seconds' answers against the first five's (a rate that falls as the
// recording grows is a cost that grows with it).
//
//   GAUGEHOST=build/native/bin/gaugehost node bench/session_rate.mjs [SECONDS]
//
// It uses the browser tests' helpers (npm ci in tests/web first;
// scripts/setup.sh does it).
import { startServeOn } from "../tests/web/serve.mjs";

const seconds = Math.max(10, Number(process.argv[2] ?? 30));
const workers = 6;
const panel = new URL("../panels/demo/panel.cfg", import.meta.url).pathname;

const server = await startServeOn(panel);
try {
  const start = Date.now();
  const perSecond = new Array(seconds).fill(0);
  await Promise.all(Array.from({ length: workers }, async (_, w) => {
    for (let i = 0; Date.now() - start < seconds * 1000; ++i) {
      const download = i % 8 === 7;
      const path = download ? "/api/session.scn" : `/api/tokens/61?value=${(w * 1000 + i) % 300}`;
      const response = await fetch(server.at(path), { method: download ? "GET" : "POST" });
      await response.arrayBuffer();
      if (response.status !== 200) throw new Error(`${path}: status ${response.status}`);
      const second = Math.floor((Date.now() - start) / 1000);
      if (second < seconds) ++perSecond[second];
    }
  }));
  const sum = (list) => list.reduce((a, b) => a + b, 0);
  const first = sum(perSecond.slice(0, 5)), last = sum(perSecond.slice(-5));
  console.log(`answers per second: ${perSecond.join(" ")}`);
  console.log(`last 5 s against the first 5 s: ${last} / ${first} = ${(last / first).toFixed(2)}`);
} finally {
  await server.stop();
}
