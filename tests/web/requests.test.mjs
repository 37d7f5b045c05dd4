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
  // socket, a promise of its close and the count of header lines sent after
  // the first.
  function slowClient(everyMs) {
    return new Promise((resolve, reject) => {
      const socket = net.connect(port, "127.0.0.1", () => {
        socket.write(`GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`);
        let sent = 0;
        const timer = setInterval(() => { socket.write("X-Slow: 1\r\n"); ++sent; }, everyMs);
        const closed = new Promise((done) => socket.on("close", () => { clearInterval(timer); done(true); }));
        resolve({ socket, closed, lines: () => sent });
      });
      socket.on("error", () => {});
      socket.once("error", reject);
    });
  }

  // Connected before the page's request, they are taken first: a server
  // whose workers they starved would answer the page only once it had closed
  // some of them, at their deadline.
  test("forty of them leave the page's requests answered", async () => {
    const slow = await Promise.all(Array.from({ length: 40 }, () => slowClient(1000)));
    let closed = 0;
    for (const { closed: closing } of slow) closing.then(() => { ++closed; });
    try {
      const answer = await api(server, "/api/state");
      assert.equal(answer.status, 200);
      assert.equal(closed, 0, "the page was answered only after slow connections were closed");
    } finally {
      for (const { socket } of slow) socket.destroy();
    }
  });

  test("one that never finishes its request is closed, after sending more of it", async () => {
    const { socket, closed, lines } = await slowClient(1000);
    await closed;
    socket.destroy();
    // Each header line is a sign of life, but the whole request never came.
    assert.ok(lines() >= 2, `closed after ${lines()} header lines`);
  });

  test("a burst of connections finds room in the listen queue", () => {
    // ss shows a listening socket's backlog as its Send-Q.
    const line = execFileSync("ss", ["-ltnH", `sport = :${port}`], { encoding: "utf8" }).trim();
    assert.equal(line.split(/\s+/)[2], "128", line);
  });
});
