// Connections that hold or abuse the server's workers: slow clients that never
// finish their request must neither starve the page's requests nor keep
// their worker, a burst of connections must find room in the listen queue, a
// refused request must end its connection (nothing after it is read as a
// request), and connections, paths and headers are bounded.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import net from "node:net";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { api, serveWith, startServe } from "./serve.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Sends `parts` on a new connection to `port`, a tenth of a second apart (a
// string: one part), and resolves with what came back once the server
// closes it.
function exchange(port, parts) {
  return new Promise((resolve) => {
    let received = "";
    const socket = net.connect(port, "127.0.0.1", async () => {
      for (const part of [parts].flat()) {
        if (socket.destroyed) break;
        socket.write(part);
        await sleep(100);
      }
    });
    socket.on("data", (chunk) => { received += chunk; });
    socket.on("error", () => {}); // a reset once the answer is in
    socket.on("close", () => resolve(received));
  });
}

// A connection that sends `head` and then `drip` every `everyMs`, never
// ending its request, from `from` (net.connect's localAddress and localPort)
// when given. Resolves once connected with the socket, a promise of its
// close and the count of drips sent.
function slowClient(port, { head, drip, everyMs = 1000, from = {} }) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ port, host: "127.0.0.1", ...from }, () => {
      socket.write(head);
      let sent = 0;
      const timer = setInterval(() => { socket.write(drip); ++sent; }, everyMs);
      const closed = new Promise((done) => socket.on("close", () => { clearInterval(timer); done(true); }));
      resolve({ socket, closed, drips: () => sent });
    });
    socket.on("error", () => {});
    socket.once("error", reject);
  });
}

describe("slow connections", () => {
  let server, port;
  before(async () => {
    server = await startServe();
    port = Number(new URL(server.url).port);
  });
  after(async () => { assert.equal((await server.stop()).code, 0); });

  // A request's head, one header line at a time.
  const slowHead = () => ({ head: `GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`, drip: "X-Slow: 1\r\n" });

  // Connected before the page's request, they are taken first: a server
  // whose workers they starved would answer the page only once it had closed
  // some of them, at their deadline.
  test("forty of them leave the page's requests answered", async () => {
    const slow = await Promise.all(Array.from({ length: 40 }, () => slowClient(port, slowHead())));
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

  // A head that never ends, a body that comes a byte a second, and a slow
  // head from the same port as an open event stream on another address (a
  // watch that told connections apart by port alone left it open): each is
  // closed, though every drip is a sign of life.
  test("one that never finishes its request is closed, after sending more of it", async () => {
    const stream = await slowClient(port, {
      head: `GET /api/events?token=${server.token} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`,
      drip: "", everyMs: 60000, from: { localAddress: "127.0.0.2" },
    });
    const cases = [
      ["a head", slowHead()],
      ["a body", {
        head: `POST /api/flight/play?token=${server.token} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n` +
          "Content-Type: text/plain\r\nContent-Length: 100\r\n\r\n",
        drip: "#",
      }],
      ["a head from the event stream's port", { ...slowHead(), from: { localAddress: "127.0.0.3", localPort: stream.socket.localPort } }],
    ];
    try {
      await Promise.all(cases.map(async ([what, how]) => {
        const { socket, closed, drips } = await slowClient(port, how);
        await closed;
        socket.destroy();
        assert.ok(drips() >= 2, `${what}: closed after ${drips()} drips`);
      }));
    } finally {
      stream.socket.destroy();
    }
  });

  test("a burst of connections finds room in the listen queue", () => {
    // ss shows a listening socket's backlog as its Send-Q.
    const line = execFileSync("ss", ["-ltnH", `sport = :${port}`], { encoding: "utf8" }).trim();
    assert.equal(line.split(/\s+/)[2], "128", line);
  });
});

describe("a refused request", () => {
  let server, port;
  before(async () => {
    server = await startServe();
    port = Number(new URL(server.url).port);
  });
  after(async () => { assert.equal((await server.stop()).code, 0); });

  // Each refusal is followed on its connection by a request of its own (in
  // the refused body, or after it): the airspeed set to 123. Answered, it
  // would be a command nobody sent.
  test("ends its connection: nothing after it is read as a request", async () => {
    const host = `Host: 127.0.0.1:${port}\r\n`;
    const t = `token=${server.token}`;
    const setting = (value) => `POST /api/tokens/61?value=${value}&${t} HTTP/1.1\r\n${host}Content-Length: 0\r\n\r\n`;
    const hidden = setting(123);
    const sized = `Content-Type: text/plain\r\nContent-Length: ${hidden.length}\r\n`;
    const cases = [
      ["a body on a route that takes none", `POST /api/release?${t} HTTP/1.1\r\n${host}${sized}\r\n`, 413],
      ["a foreign page's", `POST /api/release?${t} HTTP/1.1\r\n${host}Origin: http://127.0.0.1:1\r\n${sized}\r\n`, 403],
      ["no token", `POST /api/release HTTP/1.1\r\n${host}${sized}\r\n`, 403],
      ["no length", `POST /api/release?${t} HTTP/1.1\r\n${host}\r\n`, 411],
      ["a chunked body", `POST /api/flight/play?${t} HTTP/1.1\r\n${host}Content-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n`, 411],
      ["two lengths", `POST /api/release?${t} HTTP/1.1\r\n${host}Content-Length: 0\r\nContent-Length: ${hidden.length}\r\n\r\n`, 400],
      ["a length and a chunked body", `POST /api/flight/play?${t} HTTP/1.1\r\n${host}Content-Type: text/plain\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n`, 400],
      ["a length that is no number", `POST /api/release?${t} HTTP/1.1\r\n${host}Content-Length: 1x\r\n\r\n`, 400],
      ["a body of the wrong type", `POST /api/flight/play?${t} HTTP/1.1\r\n${host}Content-Type: application/json\r\nContent-Length: ${hidden.length}\r\n\r\n`, 415],
      ["an unknown method", `BREW /api/state?${t} HTTP/1.1\r\n${host}\r\n`, 400],
      ["a path too long", `GET /${"a".repeat(300)}?${t} HTTP/1.1\r\n${host}\r\n`, 414],
      ["headers too large", `GET /api/state?${t} HTTP/1.1\r\n${host}${`X-Big: ${"b".repeat(4000)}\r\n`.repeat(5)}\r\n`, 431],
      ["a header line without a colon", `GET /api/state?${t} HTTP/1.1\r\n${host}X-Nothing\r\n\r\n`, 400],
      ["a folded header line", `GET /api/state?${t} HTTP/1.1\r\n${host}X-Long: a\r\n b\r\n\r\n`, 400],
      ["a header line ended by LF alone", `GET /api/state?${t} HTTP/1.1\r\n${host}X-Short: a\n\r\n`, 400],
      ["an unknown address", `GET /api/nothing?${t} HTTP/1.1\r\n${host}\r\n`, 404],
    ];
    for (const [what, head, status] of cases) {
      // Apart, so that the hidden request is not in what was read with the head.
      const received = await exchange(port, [head, hidden]);
      const answers = received.match(/HTTP\/1\.1 \d{3}/g) ?? [];
      assert.deepEqual(answers, [`HTTP/1.1 ${status}`], `${what}: ${received}`);
      assert.match(received, /\r\nConnection: close\r\n/i, what);
    }
    // Requests one after another on a connection are answered, so the
    // hidden one would have been.
    const received = await exchange(port, setting(45) + `GET /api/state?${t} HTTP/1.1\r\n${host}Connection: close\r\n\r\n`);
    assert.deepEqual(received.match(/HTTP\/1\.1 \d{3}/g), ["HTTP/1.1 200", "HTTP/1.1 200"]);
    const session = await (await fetch(server.at("/api/session.scn"))).text();
    assert.match(session, /^set 61 45$/m);
    assert.doesNotMatch(session, /^set 61 123$/m);
  });
});

describe("bounds", () => {
  // Under the usual descriptor limit, which the server cannot raise: every
  // idle connection the server closes is opened again until the test is
  // done (20000 at most). The server took every connection it was offered,
  // and left no descriptor for the page's requests or the registry's save:
  // its open descriptors stay well below the limit now, seen every half
  // second for three seconds. The radios save their standbys when they are
  // killed, at the stop, which comes while the connections still come.
  test("a thousand idle connections leave descriptors for the page and the registry", async () => {
    const registry = join(mkdtempSync(join(tmpdir(), "gaugehost-idle-")), "hive.reg");
    const server = await serveWith({ args: ["--registry", registry], wrap: ["prlimit", "--nofile=1024:1024", "--"] });
    const port = Number(new URL(server.url).port);
    const idle = new Set();
    let opened = 0;
    const open = () => {
      if (opened >= 20000) return;
      ++opened;
      const socket = net.connect(port, "127.0.0.1");
      socket.on("error", () => {});
      socket.on("close", () => { idle.delete(socket); setTimeout(open, 100); });
      idle.add(socket);
    };
    let ended;
    try {
      for (let i = 0; i < 1100; i++) open();
      for (let i = 0; i < 6; i++) {
        await sleep(500);
        const descriptors = readdirSync(`/proc/${server.pid}/fd`).length;
        assert.ok(descriptors < 1024 - 256, `${descriptors} descriptors open`);
      }
      assert.equal((await api(server, "/api/state")).status, 200);
      ended = await server.stop();
    } finally {
      opened = Infinity;
      for (const socket of idle) socket.destroy();
    }
    assert.equal(ended.code, 0, ended.stderr);
    assert.doesNotMatch(ended.stderr, /Too many open files/);
    assert.match(readFileSync(registry, "utf8"), /TOVRINRAD201/);
  });

  // Matching a pattern against a path recursed once a character, on the
  // worker's stack: long paths grew every worker's stack by megabytes.
  test("long paths leave it up and its memory bounded", async () => {
    const server = await startServe();
    const port = Number(new URL(server.url).port);
    const rss = () => Number(readFileSync(`/proc/${server.pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/)[1]) * 1024;
    try {
      const before = rss();
      const request = `GET /${"a".repeat(8150)}.css HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`;
      for (let round = 0; round < 4; round++) {
        const answers = await Promise.all(Array.from({ length: 200 }, () => exchange(port, request)));
        for (const received of answers) assert.match(received, /^HTTP\/1\.1 414/);
      }
      assert.equal((await api(server, "/api/state")).status, 200);
      const grown = rss() - before;
      assert.ok(grown < 200 * 2 ** 20, `grew by ${Math.round(grown / 2 ** 20)} MB`);
    } finally {
      assert.equal((await server.stop()).code, 0);
    }
  });
});
