// The flightgear tier's and the bench's helpers: free ports, FlightGear
// started by scripts/flightgear.sh, and its property socket.
import { spawn } from "node:child_process";
import { createSocket } from "node:dgram";
import { connect, createServer } from "node:net";
import { join } from "node:path";

const root = new URL("../..", import.meta.url).pathname;

// A free port of a kind ("tcp" or "udp").
export async function freePort(kind) {
  if (kind === "udp") {
    const s = createSocket("udp4");
    await new Promise((resolve) => s.bind(0, "127.0.0.1", resolve));
    const { port } = s.address();
    s.close();
    return port;
  }
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// FlightGear's property socket in data mode: `get` answers a line.
export async function propertySocket(port) {
  const socket = connect(port, "127.0.0.1");
  await new Promise((resolve, reject) => { socket.once("connect", resolve); socket.once("error", reject); });
  let buffer = "";
  const waiting = [];
  socket.on("data", (chunk) => {
    buffer += chunk;
    for (let cut; (cut = buffer.indexOf("\n")) >= 0;) {
      const line = buffer.slice(0, cut).replace(/\r$/, "");
      buffer = buffer.slice(cut + 1);
      waiting.shift()?.(line);
    }
  });
  socket.write("data\r\n");
  return {
    get(property) {
      return new Promise((resolve) => { waiting.push(resolve); socket.write(`get ${property}\r\n`); });
    },
    async number(property) {
      const text = await this.get(property);
      return text === "true" ? 1 : text === "false" ? 0 : Number(text);
    },
    set(property, value) { socket.write(`set ${property} ${value}\r\n`); },
    close() { socket.destroy(); },
  };
}

// scripts/flightgear.sh with `options` (fgfs's), its log to `log` and its
// home in `home` when given; `ready` resolves once it says so, or rejects
// with what it said when it ends first.
export function startFlightGear(ports, { options = [], log, home } = {}) {
  const child = spawn(join(root, "scripts/flightgear.sh"), options, {
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
    env: {
      ...process.env, FLIGHTGEAR_STREAM_PORT: String(ports.stream), FLIGHTGEAR_PROPS_PORT: String(ports.props),
      ...(log ? { FLIGHTGEAR_LOG: log } : {}), ...(home ? { FG_HOME: home } : {}),
    },
  });
  let out = "";
  const ended = new Promise((resolve) => child.on("exit", resolve));
  const ready = new Promise((resolve, reject) => {
    const take = (chunk) => { out += chunk; if (out.includes("flightgear.sh: ready")) resolve(); };
    child.stdout.on("data", take);
    child.stderr.on("data", take);
    ended.then((code) => reject(new Error(`scripts/flightgear.sh ended (${code}) before FlightGear was ready:\n${out}`)));
  });
  return { ready, stop: () => { try { process.kill(-child.pid, "SIGTERM"); } catch {} return ended; } };
}

