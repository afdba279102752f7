// A show's crowd on a bridge, everything on this machine's loopback: the shipped
// examples (scripts/example-bridge) as two real mosquittos, glzp-sim as the central unit
// and glzpd on the layout's broker, and on the far broker READERS MQTT clients over
// WebSockets, subscribed as the board subscribes (bridge-readers.mjs, in worker
// processes). Prints, as the kernel counts them (/proc/PID/task/*/schedstat, status, net/tcp):
//   the layout broker's and glzpd's CPU without the bridge, with the bridge alone, and
//   with the bridge and the readers, side by side, each over the same window;
//   the far broker's CPU (and for each document) and memory with the readers, its CPU
//   while they connect, and the readers' own CPU;
//   the connections the layout broker holds with the readers on (one to the far broker,
//   whatever the crowd);
//   for each state document glzpd publishes in the window, the time from its arrival at
//   a subscriber of the layout broker (glzpd's publish and one hop) to the first and to
//   the last reader on the far broker having it: median and 99th percentile, and how
//   many documents every reader got.
// Every figure is printed, none is checked. Bounded: the window ends after CHANGES state
// documents or 60 s, whichever is first; the readers have 90 s to connect.
// Run: node bridge.bench.mjs BUILD_DIR SOURCE_DIR [--readers N] [--changes N] [--workers N]
import { spawn, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync, readdirSync, readlinkSync, writeFileSync, existsSync } from "node:fs";
import { cpus } from "node:os";
import { createInterface } from "node:readline";
import path from "node:path";
import mqtt from "mqtt";
import { FindProgram, StartSim, TempDir, WaitFor } from "./rig.mjs";

const usage = "usage: node bridge.bench.mjs BUILD_DIR SOURCE_DIR [--readers N] [--changes N] [--workers N]";
const args = process.argv.slice(2);
if (args.includes("--help")) {
  console.log(usage);
  process.exit(0);
}
const options = { readers: 10000, changes: 40, workers: 0 };
const positional = [];
for (let i = 0; i < args.length; ++i) {
  const name = args[i].startsWith("--") ? args[i].slice(2) : null;
  if (name === null) {
    positional.push(args[i]);
  } else if (name in options && /^\d+$/.test(args[i + 1] ?? "")) {
    options[name] = Number(args[++i]);
  } else {
    console.error(usage);
    process.exit(2);
  }
}
if (positional.length !== 2 || options.readers < 1 || options.changes < 1) {
  console.error(usage);
  process.exit(2);
}
const [buildDir, sourceDir] = positional.map((p) => path.resolve(p));
// About a thousand readers a worker, each within a default limit on open files.
const workers = options.workers || Math.max(1, Math.ceil(options.readers / 1000));
const layout = "bench";
const kWindowLimit = 60000;
const kWindow = 20000;  // the windows without readers
const kSettle = 5000;  // glzpd's start-up publishes done

const mosquitto = FindProgram("mosquitto") ?? (existsSync("/usr/sbin/mosquitto") ? "/usr/sbin/mosquitto" : null);
if (!mosquitto || !FindProgram("openssl") || !existsSync(path.join(buildDir, "glzpd"))) {
  console.log("bridge bench skipped: mosquitto, openssl or glzpd missing");
  process.exit(0);
}

// Time on a CPU of every thread of a process, in seconds (schedstat counts nanoseconds).
function CpuSeconds(pid) {
  let ns = 0;
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      ns += Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, "utf8").split(" ")[0]);
    } catch {
      // ended meanwhile
    }
  }
  return ns / 1e9;
}
function StatusKb(pid, field) {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith(`${field}:`));
  return Number(line.split(/\s+/)[1]);
}
const Pause = (ms) => new Promise((r) => setTimeout(r, ms));

// The process's TCP connections, established, by their sockets' inodes in /proc/net/tcp.
function Connections(pid) {
  const inodes = new Set();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const match = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (match) inodes.add(match[1]);
    } catch {
      // closed meanwhile
    }
  }
  const connections = [];
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    for (const line of readFileSync(table, "utf8").split("\n").slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length < 10 || f[3] !== "01" || !inodes.has(f[9])) continue;
      connections.push({ local: parseInt(f[1].split(":")[1], 16), remote: parseInt(f[2].split(":")[1], 16) });
    }
  }
  return connections;
}

const children = [];
function Start(command, argv, log) {
  const child = spawn(command, argv, { stdio: ["ignore", "ignore", "pipe"] });
  child.log = "";
  child.stderr.on("data", (d) => { child.log = (child.log + d).slice(-4000); });
  children.push(child);
  return child;
}
async function Stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((r) => child.once("exit", r));
  child.kill("SIGTERM");
  const bound = setTimeout(() => child.kill("SIGKILL"), 5000);
  await ended;
  clearTimeout(bound);
}
process.once("exit", () => { for (const child of children) child.kill("SIGKILL"); });

function Listening(port) {
  const hex = `:${port.toString(16).toUpperCase().padStart(4, "0")}`;
  return ["/proc/net/tcp", "/proc/net/tcp6"].some((table) => readFileSync(table, "utf8").split("\n")
    .some((l) => { const f = l.trim().split(/\s+/); return f[1]?.endsWith(hex) && f[3] === "0A"; }));
}

// mosquitto with as many open files as the hard limit allows: each reader is one.
async function StartBroker(config, ports) {
  const child = Start("sh", ["-c", 'ulimit -n "$(ulimit -Hn)" && exec "$0" -c "$1"', mosquitto, config]);
  await WaitFor(() => ports.every(Listening), 10000, `the broker on ${config}`);
  return child;
}

const dir = TempDir("glzp-bridge-bench-");
const made = spawnSync(path.join(sourceDir, "scripts/example-bridge"), [dir, layout],
  { encoding: "utf8" });
if (made.status !== 0) throw new Error(`scripts/example-bridge failed: ${made.stderr}`);
const ports = Object.fromEntries(readFileSync(path.join(dir, "ports"), "utf8").trim().split("\n")
  .map((line) => line.split("=")).map(([name, port]) => [name, Number(port)]));
const bridged = path.join(dir, "layout/mosquitto.conf");
const alone = path.join(dir, "layout/alone.conf");
const text = readFileSync(bridged, "utf8");
writeFileSync(alone, text.slice(0, text.search(/^connection /m)));
const password = (user) => readFileSync(path.join(dir, `layout/${user}.password`), "utf8").trim();

const sim = await StartSim({ buildDir, dir });
function StartDaemon() {
  return Start(path.join(buildDir, "glzpd"), ["--device", sim.link, "--broker",
    `mqtt://glzpd@127.0.0.1:${ports.layout}`, "--layout", layout,
    "--password-file", path.join(dir, "layout/glzpd.password")]);
}

// A subscriber of the layout broker: when each state document passed it.
async function Watcher() {
  const client = mqtt.connect(`mqtt://127.0.0.1:${ports.layout}`, {
    username: "operator1", password: password("operator1"), reconnectPeriod: 500,
  });
  const watcher = { client, states: [], Stop: () => client.end(true) };
  client.on("connect", () => client.subscribe(`glzp/${layout}/state`, { qos: 0 }));
  client.on("message", (topic, message, packet) => {
    if (!packet.retain) {
      watcher.states.push({ at: process.hrtime.bigint(), digest: createHash("sha1").update(message).digest("base64") });
    }
  });
  await WaitFor(() => watcher.states.length > 0, 30000, "glzpd's state");
  return watcher;
}

// CPU of each named process over the window; ends early when until() says so.
async function Window(pids, ms, until = () => false) {
  const before = Object.fromEntries(Object.entries(pids).map(([name, pid]) => [name, CpuSeconds(pid)]));
  const started = process.hrtime.bigint();
  const deadline = Date.now() + ms;
  while (Date.now() < deadline && !until()) await Pause(50);
  const wall = Number(process.hrtime.bigint() - started) / 1e9;
  const cpu = Object.fromEntries(Object.entries(pids).map(([name, pid]) => [name, CpuSeconds(pid) - before[name]]));
  return { cpu, wall };
}
const Share = ({ cpu, wall }, name) => `${(100 * cpu[name] / wall).toFixed(2).padStart(6)} %`;

function Quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

console.log(`bridge bench: ${options.readers} WebSocket readers in ${workers} processes, ` +
  `${cpus().length} CPUs (${cpus()[0]?.model ?? "unknown"})`);
const windows = {};

// Without the bridge: the layout broker as it serves the clubroom.
let layoutBroker = await StartBroker(alone, [ports.layout]);
let daemon = StartDaemon();
let watcher = await Watcher();
await Pause(kSettle);
let before = watcher.states.length;
windows.alone = await Window({ broker: layoutBroker.pid, glzpd: daemon.pid }, kWindow);
const aloneStates = watcher.states.length - before;
watcher.Stop();
await Stop(daemon);
await Stop(layoutBroker);

// With the bridge, the far broker empty.
const farBroker = await StartBroker(path.join(dir, "public/mosquitto.conf"), [ports.bridge, ports.web]);
layoutBroker = await StartBroker(bridged, [ports.layout]);
daemon = StartDaemon();
watcher = await Watcher();
await Pause(kSettle);
const pids = { broker: layoutBroker.pid, glzpd: daemon.pid, far: farBroker.pid };
before = watcher.states.length;
windows.bridge = await Window(pids, kWindow);
const bridgeStates = watcher.states.length - before;

// The crowd.
const readers = [];
const connecting = Window({ far: farBroker.pid }, 90000, () => readers.length === workers && readers.every((r) => r.ready));
for (let w = 0; w < workers; ++w) {
  const share = Math.floor(options.readers / workers) + (w < options.readers % workers ? 1 : 0);
  const child = spawn("sh", ["-c", 'ulimit -n "$(ulimit -Hn)" && exec "$0" "$@"', process.execPath,
    path.join(sourceDir, "board/tests/bridge-readers.mjs"), String(ports.web), layout, String(share)],
  { stdio: ["pipe", "pipe", "inherit"] });
  children.push(child);
  const reader = { child, ready: false, connected: 0, report: null };
  createInterface({ input: child.stdout }).on("line", (line) => {
    const message = JSON.parse(line);
    if (message.ready) { reader.ready = true; reader.connected = message.connected; }
    if (message.report) reader.report = message.states;
  });
  readers.push(reader);
}
windows.connecting = await connecting;
const connected = readers.reduce((n, r) => n + r.connected, 0);
const farRss = StatusKb(farBroker.pid, "VmRSS");
const layoutConnections = Connections(layoutBroker.pid);
const farConnections = Connections(farBroker.pid).length;

before = watcher.states.length;
const readerPids = readers.map((r) => r.child.pid);
windows.crowd = await Window({ ...pids, ...Object.fromEntries(readerPids.map((p, i) => [`r${i}`, p])) },
  kWindowLimit, () => watcher.states.length - before >= options.changes);
const measured = watcher.states.slice(before);
await Pause(2000);  // the last document reaches everyone
for (const reader of readers) reader.child.stdin.write("report\n");
await WaitFor(() => readers.every((r) => r.report), 30000, "the readers' reports");
const farEnd = StatusKb(farBroker.pid, "VmRSS");

// Per state document: when the last reader got it, and how many did.
const arrivals = new Map();
for (const reader of readers) {
  for (const [digest, count, first, last] of reader.report) {
    const seen = arrivals.get(digest) ?? { count: 0, first: BigInt(first), last: 0n };
    seen.count += count;
    if (BigInt(first) < seen.first) seen.first = BigInt(first);
    if (BigInt(last) > seen.last) seen.last = BigInt(last);
    arrivals.set(digest, seen);
  }
}
const latencies = [];
const firsts = [];
let complete = 0;
for (const { at, digest } of measured) {
  const seen = arrivals.get(digest);
  if (!seen) continue;
  latencies.push(Number(seen.last - at) / 1e6);
  firsts.push(Number(seen.first - at) / 1e6);
  if (seen.count >= connected) ++complete;
}
latencies.sort((a, b) => a - b);
firsts.sort((a, b) => a - b);

const Row = (name, figure) => console.log(`${name.padEnd(52)} ${figure}`);
Row(`readers connected, holding the retained state`, `${connected} of ${options.readers} in ` +
  `${windows.connecting.wall.toFixed(1)} s (far broker ${windows.connecting.cpu.far.toFixed(2)} s CPU)`);
console.log(`CPU, share of one core        without bridge   bridge alone   bridge + ${connected} readers`);
for (const [name, label] of [["broker", "layout broker"], ["glzpd", "glzpd"]]) {
  console.log(`  ${label.padEnd(28)} ${Share(windows.alone, name).padStart(14)} ${Share(windows.bridge, name).padStart(14)} ` +
    `${Share(windows.crowd, name).padStart(14)}`);
}
console.log(`  ${"far broker".padEnd(28)} ${"".padStart(14)} ${Share(windows.bridge, "far").padStart(14)} ` +
  `${Share(windows.crowd, "far").padStart(14)}`);
const readersCpu = readerPids.reduce((t, _, i) => t + windows.crowd.cpu[`r${i}`], 0);
Row("  the readers' processes, together", `${(100 * readersCpu / windows.crowd.wall).toFixed(1)} %`);
Row("state documents a second (without / alone / crowd)",
  [[aloneStates, windows.alone], [bridgeStates, windows.bridge], [measured.length, windows.crowd]]
    .map(([n, w]) => (n / w.wall).toFixed(2)).join(" / "));
if (measured.length > 0) {
  const perDocument = windows.crowd.cpu.far / measured.length;
  Row("far broker CPU for each state document", `${(1000 * perDocument).toFixed(1)} ms, ` +
    `${(1e6 * perDocument / Math.max(connected, 1)).toFixed(1)} µs a reader`);
}
Row("far broker resident memory, connected / at the end",
  `${(farRss / 1024).toFixed(1)} MB / ${(farEnd / 1024).toFixed(1)} MB`);
Row("far broker connections", `${farConnections}`);
const toListener = layoutConnections.filter((c) => c.local === ports.layout).length;
const toFar = layoutConnections.filter((c) => c.remote === ports.bridge).length;
Row("layout broker connections", `${toListener} clients (glzpd, this bench's watcher) + ${toFar} to the far broker`);
if (latencies.length > 0) {
  Row(`glzpd's state to the last reader (${latencies.length} documents)`,
    `median ${Quantile(latencies, 0.5).toFixed(1)} ms, 99th percentile ${Quantile(latencies, 0.99).toFixed(1)} ms, ` +
    `max ${latencies[latencies.length - 1].toFixed(1)} ms`);
  Row("the same to the first reader", `median ${Quantile(firsts, 0.5).toFixed(1)} ms, ` +
    `99th percentile ${Quantile(firsts, 0.99).toFixed(1)} ms`);
  Row("documents every reader got", `${complete} of ${measured.length}`);
} else {
  Row("glzpd's state to the last reader", "no state document reached the readers");
}

for (const reader of readers) reader.child.stdin.end();
watcher.Stop();
await Promise.all(readers.map((r) => new Promise((res) => {
  if (r.child.exitCode !== null) res(); else r.child.once("exit", res);
})));
await Stop(daemon);
await Stop(layoutBroker);
await Stop(farBroker);
await sim.Stop();
process.exit(0);
