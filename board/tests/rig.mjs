// The real parts the board's tests and benchmark run on:
//   FindProgram(name) -> its path on PATH, or null
//   StartBroker({buildDir, sourceDir, operators, tls}) -> a mosquitto on the shipped
//     configuration and ACL: a plain listener that wants an account, the board's
//     WebSockets listener (http_dir on the built board) for anonymous readers, the
//     example's accounts with throw-away passwords; with operators the operators' plain
//     WebSockets listener (.operatorsPort), and with tls as well their wss:// one
//     (.operatorsTlsPort, a throw-away CA in .caFile); .Stop(), .Start(), .Client(user),
//     .PasswordFile(user)
//   StartSim({buildDir, dir}) -> glzp-sim behind a link; .Control(line), .Sent()
//   StartDaemon({buildDir, broker, sim, args}) -> glzpd between them, args more of its
//     options; .Kill(), .Stop()
//   PublishState(client, layout, doc) -> retained status, line and state as the daemon
//   StartBrowser({width, height, args}) -> headless Debian chromium through playwright-core,
//     with chromium's extra command-line args
//   Tmux: a private tmux server with one 80 x 25 pane; Cells() parses capture-pane -e
//   WaitFor(check, ms) -> the first truthy result of check(), or throws at the deadline
//   PageTestFolders({tmux, openssl}) -> {buildDir, sourceDir} of the command line, or the
//     test skipped (exit 77) where chromium, mosquitto, the built board, glzpd or what
//     is asked for is missing
import { spawn, spawnSync } from "node:child_process";
import {
  mkdtempSync, writeFileSync, readFileSync, rmSync, existsSync, accessSync, constants,
} from "node:fs";
import { tmpdir } from "node:os";
import net from "node:net";
import path from "node:path";
import mqtt from "mqtt";
import { chromium } from "playwright-core";

export function FindProgram(name) {
  for (const dir of (process.env.PATH ?? "").split(":")) {
    const candidate = path.join(dir, name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  return null;
}

export async function WaitFor(check, ms = 10000, what = "condition") {
  const deadline = Date.now() + ms;
  for (;;) {
    const result = await check();
    if (result) return result;
    if (Date.now() > deadline) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

function PortOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.on("connect", () => { socket.destroy(); resolve(true); });
    socket.on("error", () => resolve(false));
  });
}

// The shipped broker configuration as scripts/example-broker enables it: the MQTT
// listener wants an account, the board's WebSockets listener lets anonymous clients read;
// each run has its own accounts' passwords.
export async function StartBroker({ buildDir, sourceDir, operators = false, tls = false }) {
  const dir = TempDir("glzp-board-");
  const pages = path.join(buildDir, "board");
  const made = spawnSync(path.join(sourceDir, "scripts/example-broker"),
    [dir, "--board", pages, ...(operators ? ["--operators", pages] : []), ...(tls ? ["--tls"] : [])],
    { encoding: "utf8" });
  if (made.status !== 0) throw new Error(`scripts/example-broker failed: ${made.stderr}`);
  const ports = Object.fromEntries(readFileSync(path.join(dir, "ports"), "utf8").trim().split("\n")
    .map((line) => line.split("=")).map(([name, port]) => [name, Number(port)]));
  const plainPort = ports.plain;
  const webPort = ports.web;
  const listening = Object.values(ports).filter((port) => port > 0);
  const passwords = {};
  for (const user of ["glzpd", "operator1", "operator2", "home", "visitor"]) {
    passwords[user] = readFileSync(path.join(dir, `${user}.password`), "utf8").trim();
  }
  const config = path.join(dir, "mosquitto.conf");
  const broker = {
    dir, plainPort, webPort, passwords, process: null,
    operatorsPort: ports.operators, operatorsTlsPort: ports.operators_tls,
    caFile: path.join(dir, "ca.crt"),
    url: `http://127.0.0.1:${webPort}/`,
    PasswordFile(user) { return path.join(dir, `${user}.password`); },
    async Start() {
      this.process = Spawn("mosquitto", ["-c", config], { stdio: ["ignore", "ignore", "pipe"] });
      this.log = "";
      this.process.stderr.on("data", (d) => { this.log += d; });
      const started = this.process;
      await WaitFor(async () => {
        if (started.exitCode !== null) throw new Error(`mosquitto ended at its start:\n${this.log}`);
        return (await Promise.all(listening.map(PortOpen))).every(Boolean);
      }, 10000, "the broker's listeners").catch((error) => {
        throw new Error(`${error.message}\n${this.log}`);
      });
    },
    async Stop() { await StopChild(this.process); },
    async Restart() { await this.Stop(); await this.Start(); },
    // An mqtt client on the plain listener, with the account given.
    async Client(user = "glzpd") {
      const client = mqtt.connect(`mqtt://127.0.0.1:${plainPort}`, {
        username: user, password: passwords[user], reconnectPeriod: 500, protocolVersion: 5,
      });
      await new Promise((resolve, reject) => {
        client.once("connect", resolve);
        client.once("error", reject);
      });
      return client;
    },
    async Remove() { await this.Stop(); rmSync(dir, { recursive: true, force: true }); },
  };
  await broker.Start();
  return broker;
}

// Every child started here, so that none outlives the test even when it fails.
const children = new Set();
function Spawn(command, args, options) {
  const child = spawn(command, args, options);
  children.add(child);
  child.once("exit", () => children.delete(child));
  return child;
}
// Private folders, removed at exit whatever happened.
const folders = new Set();
export function TempDir(prefix) {
  const dir = mkdtempSync(path.join(tmpdir(), prefix));
  folders.add(dir);
  return dir;
}

// Private tmux servers still up at exit are ended, with what runs in them.
const tmuxSockets = new Set();

process.once("exit", () => {
  for (const child of children) child.kill("SIGKILL");
  for (const socket of tmuxSockets) spawnSync("tmux", ["-S", socket, "kill-server"]);
  for (const dir of folders) rmSync(dir, { recursive: true, force: true });
});
// A test stopped from outside (a time limit, ^C) ends through the exit handlers too.
for (const [signal, code] of [["SIGINT", 130], ["SIGTERM", 143], ["SIGHUP", 129]]) {
  process.once(signal, () => process.exit(code));
}

async function StopChild(child, signal = "SIGTERM") {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((r) => child.once("exit", r));
  child.kill(signal);
  const bound = setTimeout(() => child.kill("SIGKILL"), 5000);
  await ended;
  clearTimeout(bound);
}

// The simulator behind a stable link, kept up while glzpd goes and comes back, with a
// control pipe and a record of the line (TX is what reached the central unit).
export async function StartSim({ buildDir, dir }) {
  const link = path.join(dir, "line");
  const control = path.join(dir, "control");
  const record = path.join(dir, "line.record");
  const child = Spawn(path.join(buildDir, "glzp-sim"),
    ["--link", link, "--control", control, "--record", record, "--keep"],
    { stdio: ["ignore", "ignore", "inherit"] });
  await WaitFor(() => existsSync(link) && existsSync(control), 10000, "the simulator's line");
  return {
    link, record,
    // One control command; the pipe is open on the simulator's side while it runs.
    Control(line) { writeFileSync(control, `${line}\n`); },
    Sent() {
      return existsSync(record) ? readFileSync(record, "utf8").split("\n")
        .filter((l) => / TX /.test(l)).map((l) => l.replace(/^.* TX /, "")) : [];
    },
    async Stop() { await StopChild(child); },
  };
}

// glzpd on the simulator's line and the broker's plain listener; Kill() without warning.
export function StartDaemon({ buildDir, broker, sim, layout = "layout", args = [] }) {
  const child = Spawn(path.join(buildDir, "glzpd"), [
    "--device", sim.link, "--broker", `mqtt://glzpd@127.0.0.1:${broker.plainPort}`,
    "--layout", layout, "--password-file", broker.PasswordFile("glzpd"), ...args],
  { stdio: ["ignore", "ignore", "pipe"] });
  const daemon = { log: "" };
  child.stderr.on("data", (d) => { daemon.log += d; });
  daemon.Kill = () => StopChild(child, "SIGKILL");
  daemon.Stop = () => StopChild(child);
  return daemon;
}

function PublishAsync(client, topic, payload, options) {
  return new Promise((resolve, reject) => {
    client.publish(topic, payload, options, (error) => (error ? reject(error) : resolve()));
  });
}

// Retained status, line and state as the daemon publishes them.
export async function PublishState(client, layout, { status = "online", line = "answering", state }) {
  const prefix = `glzp/${layout}/`;
  if (state) await PublishAsync(client, prefix + "state", JSON.stringify(state), { qos: 1, retain: true });
  await PublishAsync(client, prefix + "line", line, { qos: 1, retain: true });
  await PublishAsync(client, prefix + "status", status, { qos: 1, retain: true });
}

export function ChromiumPath() {
  return process.env.GLZP_CHROMIUM || FindProgram("chromium") || FindProgram("chromium-browser");
}

// A fresh profile each time; playwright adds --headless and --no-sandbox itself.
export async function StartBrowser({ width = 1280, height = 800, args = [] } = {}) {
  const profile = TempDir("glzp-chromium-");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: ChromiumPath(),
    headless: true,
    viewport: { width, height },
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync", ...args],
  });
  const close = context.close.bind(context);
  context.close = async () => { await close(); rmSync(profile, { recursive: true, force: true }); };
  return context;
}

// ANSI colour (tmux's numbers) -> PC colour: the inverse of the console's colour map.
const kAnsiToPc = [0, 4, 2, 6, 1, 5, 3, 7];

// capture-pane -p -e -N: rows of {ch, fg, bg, blink} in PC colours; attributes carry on
// from one row to the next, as tmux writes them.
export function ParseCapture(text, columns = 80) {
  let ansiFg = -1;
  let ansiBg = -1;
  let bold = false;
  let blink = false;
  const rows = [];
  for (const line of text.split("\n")) {
    const cells = [];
    for (let i = 0; i < line.length;) {
      if (line[i] === "\x1b" && line[i + 1] === "[") {
        const end = line.indexOf("m", i);
        const codes = line.slice(i + 2, end).split(";").map((x) => (x === "" ? 0 : Number(x)));
        for (let k = 0; k < codes.length; ++k) {
          const c = codes[k];
          if (c === 0) { ansiFg = -1; ansiBg = -1; bold = false; blink = false; }
          else if (c === 1) bold = true;
          else if (c === 22) bold = false;
          else if (c === 5) blink = true;
          else if (c === 25) blink = false;
          else if (c >= 30 && c <= 37) ansiFg = c - 30;
          else if (c >= 90 && c <= 97) ansiFg = c - 90 + 8;
          else if (c === 39) ansiFg = -1;
          else if (c >= 40 && c <= 47) ansiBg = c - 40;
          else if (c >= 100 && c <= 107) ansiBg = c - 100 + 8;
          else if (c === 49) ansiBg = -1;
          else if ((c === 38 || c === 48) && codes[k + 1] === 5) {
            if (c === 38) ansiFg = codes[k + 2]; else ansiBg = codes[k + 2];
            k += 2;
          }
        }
        i = end + 1;
        continue;
      }
      const ch = String.fromCodePoint(line.codePointAt(i));
      i += ch.length;
      const fgBase = ansiFg < 0 ? 7 : ansiFg;
      let fg = kAnsiToPc[fgBase & 7] + (fgBase >= 8 || bold ? 8 : 0);
      const bg = ansiBg < 0 ? 0 : kAnsiToPc[ansiBg & 7];
      cells.push({ ch, fg, bg, blink });
    }
    while (cells.length < columns) cells.push({ ch: " ", fg: 7, bg: 0, blink: false });
    rows.push(cells.slice(0, columns));
  }
  return rows;
}

export class Tmux {
  constructor() {
    this.dir = TempDir("glzp-tmux-");
    this.socket = path.join(this.dir, "socket");
    tmuxSockets.add(this.socket);
  }
  Run(...args) {
    const result = spawnSync("tmux", ["-S", this.socket, "-f", "/dev/null", ...args], { encoding: "utf8" });
    return result.stdout;
  }
  Start(command) {
    this.Run("new-session", "-d", "-x", "80", "-y", "25", "sh", "-c", "sleep 100000");
    this.Run("set", "-g", "status", "off");
    this.Run("set", "-g", "default-terminal", "tmux-256color");
    this.Run("set", "-g", "remain-on-exit", "on");
    this.Run("respawn-pane", "-k", "-t", "0", "env", "TERM=tmux-256color", "LANG=C.UTF-8", "sh", "-c", command);
  }
  Cells() {
    return ParseCapture(this.Run("capture-pane", "-p", "-e", "-N").replace(/\n$/, ""));
  }
  Text() {
    return this.Cells().map((row) => row.map((c) => c.ch).join(""));
  }
  Stop() {
    this.Run("kill-server");
    tmuxSockets.delete(this.socket);
    rmSync(this.dir, { recursive: true, force: true });
  }
}

// The page's picture as rows of {ch, fg, bg, blink}, read from the spans' classes.
export async function PageCells(page) {
  return page.evaluate(() => [...document.querySelectorAll("#screen > span.row")].map((row) =>
    [...row.children].flatMap((span) => {
      const fg = Number(/\bf(\d+)\b/.exec(span.className)[1]);
      const bg = Number(/\bb(\d+)\b/.exec(span.className)[1]);
      const blink = /\bk\b/.test(span.className);
      return [...span.textContent].map((ch) => ({ ch, fg, bg, blink }));
    })));
}

export function RowsText(rows) {
  return rows.map((row) => row.map((c) => c.ch).join(""));
}

export function Exists(file) {
  return existsSync(file);
}

// The build and source folders a page's test is run with (node FILE BUILD_DIR
// SOURCE_DIR); when this machine lacks what it needs (MissingForPage), the test is
// skipped: one line, exit 77.
export function PageTestFolders(needs = {}) {
  const [buildDir, sourceDir] = process.argv.slice(2).map((p) => path.resolve(p));
  const missing = MissingForPage(buildDir, needs);
  if (missing.length > 0) {
    console.log(`skipped: ${missing.join(", ")} missing`);
    process.exit(77);
  }
  return { buildDir, sourceDir };
}

// What a test of the page against the real programs needs and this machine lacks:
// chromium, mosquitto, the built board and glzpd, and tmux where the console is wanted.
function MissingForPage(buildDir, { tmux = false, openssl = false } = {}) {
  const built = (file) => (buildDir && existsSync(path.join(buildDir, file)) ? "yes" : null);
  return [
    ["chromium", ChromiumPath()], ["mosquitto", FindProgram("mosquitto")],
    ...(tmux ? [["tmux", FindProgram("tmux")]] : []),
    ...(openssl ? [["openssl", FindProgram("openssl")]] : []),
    ["the built board", built("board/mqtt.min.js")], ["glzpd", built("glzpd")],
  ].filter(([, found]) => !found).map(([name]) => name);
}
