// Pages of other servers on 127.0.0.1: any local user can start one on
// another port, and the pilot's browser may open it beside the panel. It is
// never sent the panel's token (by cookie, header, address or referrer), and
// what it sends the panel (a no-cors POST carrying a request in its body) is
// refused without anything in it read as a request.
import http from "node:http";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { eventually, launchBrowser, openPanel, serveWith, startServe, waitForPictures } from "./serve.mjs";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// A server on a port of its own that keeps every request it is sent and
// serves, at "/", a page that runs `script`.
async function otherServer(script) {
  const seen = [];
  const server = http.createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => { body += chunk; });
    req.on("end", () => {
      seen.push({ method: req.method, url: req.url, headers: req.headers, body });
      if (req.url === "/") {
        res.writeHead(200, { "Content-Type": "text/html" });
        res.end(`<!doctype html><title>another page</title><script>${script}</script>`);
      } else {
        res.writeHead(200, { "Content-Type": "text/plain" });
        res.end("ok");
      }
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    seen,
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

describe("the token", () => {
  let server, other, context;
  before(async () => {
    server = await startServe();
    // It asks its own server for what it can, and says what it could read of
    // the panel's storage.
    other = await otherServer(`
      fetch("/probe", { credentials: "include" });
      new Image().src = "/picture.png";
      fetch("/report?stored=" + encodeURIComponent(String(localStorage.getItem("gaugehost-token"))));`);
    context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  });
  after(async () => {
    await context?.close();
    await other?.close();
    assert.equal((await server.stop()).code, 0);
  });

  test("stays with its port: the panel's tabs have it, another port's page is never sent it", async () => {
    const panel = await openPanel(context, server);
    assert.equal(new URL(panel.url()).search, "", "the token left in the address bar");
    // A reload of the bare address and a second tab have it from the page's storage.
    const bare = server.url.replace(/\?.*/, "");
    await panel.goto(bare);
    await waitForPictures(panel, 2);
    const tab = await context.newPage();
    await tab.goto(bare);
    await waitForPictures(tab, 2);

    // The other server's page in a tab of the same browser, and a picture
    // and a link of the panel's page that lead there.
    const page = await context.newPage();
    await page.goto(other.url);
    await panel.evaluate((url) => {
      const img = document.createElement("img");
      img.src = `${url}/from-panel.png`;
      document.body.append(img);
    }, other.url);
    await panel.evaluate((url) => { location.href = `${url}/followed`; }, other.url);
    await panel.waitForURL(`${other.url}/followed`);
    await eventually("the other server's requests", () =>
      ["/report", "/probe", "/picture.png", "/from-panel.png", "/followed"].every((path) =>
        other.seen.some((r) => r.url.startsWith(path))));
    const report = other.seen.find((r) => r.url.startsWith("/report"));
    assert.equal(new URL(report.url, other.url).searchParams.get("stored"), "null");
    for (const request of other.seen) {
      const said = JSON.stringify(request);
      assert.ok(!said.includes(server.token), `the token went to another port: ${said}`);
      assert.equal(request.headers.cookie, undefined, said);
      // Its own page may be named; the panel's never is.
      assert.ok(request.headers.referer === undefined || request.headers.referer.startsWith(other.url), said);
    }
  });
});

describe("a page of another port", () => {
  let server, other, port;
  before(async () => {
    server = await serveWith({ args: ["--registry-memory", "--no-token"] });
    port = Number(new URL(server.url).port);
    // No-cors POSTs (no preflight, the answer unread), each with requests in
    // its body: the airspeed set to 123. A server that read a connection on
    // from where its last request's reading stopped, in blocks, found one at a
    // block's start only; each is 128 bytes, repeated past a block, after
    // 0 to 127 spaces: one post of them has a request where a block starts.
    other = await otherServer(`
      (async () => {
        const hidden = (pad) => "POST /api/tokens/61?value=123 HTTP/1.1\\r\\nHost: 127.0.0.1:${port}\\r\\n" +
          "X-Pad: " + "p".repeat(pad) + "\\r\\nContent-Length: 0\\r\\n\\r\\n";
        const one = hidden(128 - hidden(0).length);
        for (let i = 0; i < 128; i++) {
          await fetch("http://127.0.0.1:${port}/api/release", { method: "POST", mode: "no-cors", body: " ".repeat(i) + one.repeat(80) })
            .catch(() => {});
        }
        fetch("/done");
      })();`);
  });
  after(async () => {
    await other?.close();
    assert.equal((await server.stop()).code, 0);
  });

  test("cannot slip a request past the panel in a refused one's body", async () => {
    const page = await browser.newPage();
    await page.goto(other.url);
    await eventually("the other page's posts", () => other.seen.some((r) => r.url === "/done"));
    await page.close();
    // A command of our own after them: one they slipped in is recorded by then.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const set = await fetch(`http://127.0.0.1:${port}/api/tokens/61?value=45`, { method: "POST" });
    assert.equal(set.status, 200);
    const session = await (await fetch(`http://127.0.0.1:${port}/api/session.scn`)).text();
    assert.match(session, /^set 61 45$/m);
    assert.doesNotMatch(session, /^set 61 123$/m);
  });
});
