// The board's costs, as the kernel counts them (/proc/PID/stat, user + system time):
//   each page's CPU in chromium (kPages: the board in both its layouts, the operators' page
//   logged in as an operator at both sizes) over 30 s of live updates from glzpd and the
//   running simulator, with chromium's own count of the page's script and task time
//   beside it;
//   the broker's CPU over 30 s with no reader, and with 200 boards' WebSocket readers
//   subscribed as the page subscribes.
// Run: node board.bench.mjs BUILD_DIR SOURCE_DIR [SECONDS] (make bench runs it).
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import mqtt from "mqtt";
import {
  FindProgram, ChromiumPath, Exists, StartBroker, StartSim, StartDaemon, StartBrowser, WaitFor,
} from "./rig.mjs";

const [buildDir, sourceDir] = process.argv.slice(2, 4).map((p) => path.resolve(p));
const seconds = Number(process.argv[4] ?? 30);
const kReaders = 200;
const kTick = 100;  // getconf CLK_TCK on Linux
const layout = "layout";

if (!ChromiumPath() || !FindProgram("mosquitto") || !Exists(path.join(buildDir, "board/mqtt.min.js")) ||
    !Exists(path.join(buildDir, "glzpd"))) {
  console.log("board bench skipped: chromium, mosquitto, glzpd or the built board missing");
  process.exit(0);
}

// User and system time of a process and its finished threads, in seconds.
function CpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / kTick;  // utime, stime
}

// This process's descendants whose command line matches.
function Descendants(match) {
  const parents = new Map();
  const lines = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
      lines.set(Number(entry), readFileSync(`/proc/${entry}/cmdline`, "utf8"));
    } catch {
      // gone meanwhile
    }
  }
  const mine = (pid) => {
    for (let p = parents.get(pid); p; p = parents.get(p)) if (p === process.pid) return true;
    return false;
  };
  return [...parents.keys()].filter((pid) => mine(pid) && match.test(lines.get(pid)));
}

function Sum(pids) {
  return pids.reduce((total, pid) => {
    try {
      return total + CpuSeconds(pid);
    } catch {
      return total;
    }
  }, 0);
}

async function Measure(pids, work) {
  const before = Sum(pids);
  const started = process.hrtime.bigint();
  const extra = await work();
  const wall = Number(process.hrtime.bigint() - started) / 1e9;
  return { cpu: Sum(pids) - before, wall, ...extra };
}

function Row(name, { cpu, wall }, note = "") {
  const share = (100 * cpu / wall).toFixed(2);
  console.log(`${name.padEnd(46)} ${cpu.toFixed(2).padStart(7)} s CPU in ${wall.toFixed(1)} s  ` +
    `${share.padStart(6)} %  ${note}`);
}

const Pause = (ms) => new Promise((r) => setTimeout(r, ms));

// The pages measured, each in a fresh chromium: its address, the window's size, the
// account it logs in as (none: it needs no login), and Ready(page) when it shows the live
// table (ShowsLiveTable if not given).
const BoardPage = (b) => new URL("index.html", b.url).href;
const OperatorsPage = (b) => `http://127.0.0.1:${b.operatorsPort}/operate.html`;
const kPages = [
  { name: "board: the 80 x 25 picture", Url: BoardPage, width: 1920, height: 1080 },
  { name: "board: the narrow table, a phone upright", Url: BoardPage, width: 390, height: 844 },
  { name: "operators' page: controllers as columns", Url: OperatorsPage, login: "operator1",
    Ready: ShowsControls, width: 1920, height: 1080 },
  { name: "operators' page: one row per controller", Url: OperatorsPage, login: "operator1",
    Ready: ShowsControls, width: 390, height: 844 },
];

// The clock glzpd relays in view, and no no-connection message.
async function ShowsLiveTable(page) {
  const text = await page.innerText("body");
  return /\d\d:\d\d:\d\d/.test(text) && !text.includes("Keine Verbindung zum System");
}

// The live table with the values an operator may change as buttons, not a visitor's view.
async function ShowsControls(page) {
  return await ShowsLiveTable(page) &&
    await page.getByRole("button", { name: /^Regler 3 / }).first().isVisible();
}

const broker = await StartBroker({ buildDir, sourceDir, operators: true });
const sim = await StartSim({ buildDir, dir: broker.dir });
const daemon = StartDaemon({ buildDir, broker, sim });
let browser;
const readers = [];
try {
  const watcher = await broker.Client("operator1");
  let states = 0;
  watcher.on("message", () => { ++states; });
  await new Promise((r) => watcher.subscribe(`glzp/${layout}/state`, { qos: 0 }, r));
  await WaitFor(() => states > 0, 20000, "glzpd's state").catch((error) => {
    throw new Error(`${error.message}\nglzpd:\n${daemon.log}`);
  });

  console.log(`board bench: ${seconds} s each, the simulator running, glzpd publishing its state`);
  for (const entry of kPages) {
    browser = await StartBrowser({ width: entry.width, height: entry.height });
    const page = browser.pages()[0] ?? await browser.newPage();
    await page.goto(entry.Url(broker));
    if (entry.login) {
      await page.getByLabel("Benutzer").fill(entry.login);
      await page.getByLabel("Passwort").fill(broker.passwords[entry.login]);
      await page.getByRole("button", { name: "Anmelden" }).click();
    }
    await WaitFor(() => (entry.Ready ?? ShowsLiveTable)(page), 20000, `${entry.name} showing the table`);
    await Pause(2000);  // start-up work done
    const session = await browser.newCDPSession(page);
    await session.send("Performance.enable");
    const Metrics = async () => Object.fromEntries((await session.send("Performance.getMetrics"))
      .metrics.map((m) => [m.name, m.value]));

    const renderers = Descendants(/--type=renderer/);
    const chromium = Descendants(/chrom/);
    const statesBefore = states;
    const metricsBefore = await Metrics();
    const all = Sum(chromium);
    const measured = await Measure(renderers, async () => { await Pause(seconds * 1000); });
    const metricsAfter = await Metrics();
    const updates = states - statesBefore;
    const script = metricsAfter.ScriptDuration - metricsBefore.ScriptDuration;
    const task = metricsAfter.TaskDuration - metricsBefore.TaskDuration;
    const size = `${entry.width} x ${entry.height}`;
    console.log(`${entry.name}, ${size}:`);
    Row("  chromium's renderer", measured, `${updates} state updates, ` +
      `${(1000 * measured.cpu / measured.wall).toFixed(1)} ms CPU a second`);
    Row("  every chromium process", { cpu: Sum(chromium) - all, wall: measured.wall });
    console.log(`${"  chromium's count, script / all tasks".padEnd(46)} ${script.toFixed(3)} s / ` +
      `${task.toFixed(3)} s (${(1000 * task / Math.max(updates, 1)).toFixed(2)} ms a state update)`);
    await browser.close();
    browser = null;
  }

  const mosquitto = [broker.process.pid];
  Row("broker: no board", await Measure(mosquitto, async () => { await Pause(seconds * 1000); }));

  let delivered = 0;
  const counts = Array(kReaders).fill(0);
  const connecting = await Measure(mosquitto, async () => {
    for (let i = 0; i < kReaders; ++i) {
      const reader = mqtt.connect(`ws://127.0.0.1:${broker.webPort}`, { reconnectPeriod: 0, keepalive: 30 });
      reader.on("message", () => { ++delivered; ++counts[i]; });
      reader.on("connect", () => reader.subscribe(
        [`glzp/${layout}/state`, `glzp/${layout}/status`, `glzp/${layout}/line`], { qos: 0 }));
      readers.push(reader);
    }
    // status, line and state, retained, for each of them
    await WaitFor(() => counts.every((n) => n >= 3), 60000, "the readers' retained messages");
  });
  Row(`broker: ${kReaders} readers connecting, retained state`, connecting);
  await Pause(2000);
  const deliveredBefore = delivered;
  const statesAt = states;
  const many = await Measure(mosquitto, async () => { await Pause(seconds * 1000); });
  Row(`broker: ${kReaders} boards' WebSocket readers`, many,
    `${delivered - deliveredBefore} messages delivered for ${states - statesAt} states`);
} finally {
  for (const reader of readers) reader.end(true);
  await browser?.close();
  await daemon.Stop();
  await sim.Stop();
  await broker.Remove();
}
process.exit(0);
