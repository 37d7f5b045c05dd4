// Connections that hold the server's workers: slow clients that never finish
// their request must neither starve the page's requests nor keep their
// worker, and a burst of connections must find room in the listen queue.
import { execFileSync } from "node:child_process";
import net from "node:net";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { api, startServe } from "./serve.mjs";

describe("slow connections", () => {
  let server, port;
  before(async () => {
    server = await startServe();
    port = Number(new URL(server.url).port);
  });
  after(async () => { assert.equal((await server.stop()).code, 0); });

  // A connection that sends a request's head one header line at a time,
  // every `everyMs`, and never ends it. Resolves once connected with the
  // socket and a promise of its close.
  function slowClient(everyMs) {
    return new Promise((resolve, reject) => {
      const socket = net.connect(port, "127.0.0.1", () => {
        socket.write(`GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`);
        const timer = setInterval(() => socket.write("X-Slow: 1\r\n"), everyMs);
        const closed = new Promise((done) => socket.on("close", () => { clearInterval(timer); done(true); }));
        resolve({ socket, closed });
      });
      socket.on("error", () => {});
      socket.once("error", reject);
    });
  }

  test("forty of them leave the page's requests answered", async () => {
    const slow = await Promise.all(Array.from({ length: 40 }, () => slowClient(1000)));
    try {
      await new Promise((resolve) => setTimeout(resolve, 500));
      const started = Date.now();
      const answer = await api(server, "/api/state", { signal: AbortSignal.timeout(3000) });
      assert.equal(answer.status, 200);
      assert.ok(Date.now() - started < 3000);
    } finally {
      for (const { socket } of slow) socket.destroy();
    }
  });

  test("one that never finishes its request is closed within seconds", async () => {
    const { socket, closed: closing } = await slowClient(1000);
    const started = Date.now();
    const closed = await Promise.race([closing,
      new Promise((resolve) => setTimeout(() => resolve(false), 10000))]);
    socket.destroy();
    assert.ok(closed, "still open after 10 s");
    assert.ok(Date.now() - started >= 3000, `closed after ${Date.now() - started} ms`);
  });

  test("a burst of connections finds room in the listen queue", () => {
    // ss shows a listening socket's backlog as its Send-Q.
    const line = execFileSync("ss", ["-ltnH", `sport = :${port}`], { encoding: "utf8" }).trim();
    assert.equal(line.split(/\s+/)[2], "128", line);
  });
});
