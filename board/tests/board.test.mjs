// End-to-end: the built board served by a real mosquitto (WebSockets listener, http_dir,
// the example ACL) in headless Debian chromium, fed by the real glzpd on the simulator's
// line; beside it the real console on the same broker in tmux, for the same state.
// Run: node board.test.mjs BUILD_DIR SOURCE_DIR.
// Exits 77 (skipped) when chromium, mosquitto, tmux or the built board are missing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import {
  PageTestFolders, StartBroker, StartSim, StartDaemon, PublishState, StartBrowser, Tmux,
  PageCells, RowsText, WaitFor,
} from "./rig.mjs";

const { buildDir, sourceDir } = PageTestFolders({ tmux: true });

const kNoConnection = "Keine Verbindung zum System !";
const layout = "layout";
// The title, the frame's top, the header, the eleven table rows, the frame's foot and
// the status line.
const kComparedRows = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 21, 25];

let broker;
let sim;
let daemon;
let operator;  // a console's account on the broker, for commands and to watch the topics
const received = [];
let browser;
let page;
let console_;
const screenshots = path.join(buildDir, "board-screenshots");

// The operator's commands as a console sends them, under its own names.
function Command(text) {
  const topic = `glzp/${layout}/command/operator1/${operator.options.clientId}`;
  return new Promise((r) => operator.publish(topic, text, { qos: 1 }, r));
}

function LatestState() {
  const last = received.findLast((m) => m.topic === `glzp/${layout}/state`);
  return last ? JSON.parse(last.payload) : null;
}

before(async () => {
  broker = await StartBroker({ buildDir, sourceDir });
  sim = await StartSim({ buildDir, dir: broker.dir });
  daemon = StartDaemon({ buildDir, broker, sim });
  operator = await broker.Client("operator1");
  operator.on("message", (topic, payload) =>
    received.push({ topic, payload: payload.toString(), at: Date.now() }));
  await new Promise((r) => operator.subscribe(`glzp/${layout}/#`, { qos: 1 }, r));
  await WaitFor(() => LatestState()?.line === "answering", 20000, "glzpd's first state");
  // Values for every colour the table has: cyan and black addresses, red and green speed
  // steps, a black and a green departure.
  for (const command of ["R1, A0", "R2, A12", "R1, Y00:00", "R2, Y06:45", "R3, A7"]) {
    await Command(command);
  }
  await WaitFor(() => {
    const state = LatestState();
    return state?.controllers[1].A === 12 && state.controllers[0].Y === "00:00" &&
      state.controllers[1].Y === "06:45" && state.controllers[2].A === 7;
  }, 20000, "the commands in glzpd's state");
  // The simulator's locomotives moving and standing, then the layout held: from here on
  // the table changes only by commands.
  await WaitFor(() => {
    const steps = LatestState().controllers.map((c) => c.L);
    return steps.some((l) => l > 0) && steps.some((l) => l === 0);
  }, 30000, "a locomotive under way");
  sim.Control("hold");

  browser = await StartBrowser({ width: 1280, height: 800 });
  page = await browser.newPage();
  await page.goto(broker.url);
  await WaitFor(async () => (await page.textContent("#screen")).split("\n")[24].trim() === "",
    10000, "the table on the page");

  console_ = new Tmux();
  const glzp = path.join(buildDir, "glzp");
  console_.Start(`exec '${glzp}' --device 'mqtt://operator1@127.0.0.1:${broker.plainPort}/${layout}' ` +
    `--password-file '${broker.PasswordFile("operator1")}'`);
});

after(async () => {
  console_?.Stop();
  await browser?.close();
  operator?.end(true);
  await daemon?.Stop();
  await sim?.Stop();
  await broker?.Remove();
});

function Cell(c) {
  return `${c.ch}(${c.fg},${c.bg}${c.blink ? ",blink" : ""})`;
}

// The first cell of the rows given where page and console differ, the key marker columns
// of the menu rows and the status line's two corner cells (the page's status line is as
// wide as its panel) aside; null when they agree.
function FirstDifference(pageRows, consoleRows, rows) {
  for (const row of rows) {
    for (let column = 1; column <= 80; ++column) {
      if (row >= 6 && row <= 16 && column >= 6 && column <= 9) continue;
      if (row === 25 && (column === 1 || column === 80)) continue;
      const shown = Cell(pageRows[row - 1][column - 1]);
      const wanted = Cell(consoleRows[row - 1][column - 1]);
      if (shown !== wanted) {
        return `row ${row}, column ${column}: page ${shown}, console ${wanted}\n` +
          `page    ${RowsText(pageRows)[row - 1]}\nconsole ${RowsText(consoleRows)[row - 1]}`;
      }
    }
  }
  return null;
}

// Waits until page and console agree on the rows (both redraw on their own), and fails
// with the first difference at the deadline.
async function AssertSameScreen(rows, ms = 10000) {
  let difference = "nothing compared";
  try {
    await WaitFor(async () => {
      difference = FirstDifference(await PageCells(page), console_.Cells(), rows);
      return difference === null;
    }, ms, "the page and the console to agree");
  } catch {
    assert.fail(difference);
  }
}

const StatusLine = async () => (await page.textContent("#screen")).split("\n")[24];

test("the page shows the console's screen for the same state, text and PC colours", async () => {
  await WaitFor(() => RowsText(console_.Cells())[14].includes(LatestState().clock), 20000,
    "the console's table");
  await AssertSameScreen(kComparedRows);
  const pageRows = await PageCells(page);
  assert.equal(pageRows.length, 25);
  // Every colour of the table is in the comparison, a speed step's red and green too.
  const grounds = new Set(pageRows.slice(5, 16).flat().map((c) => c.bg));
  assert.deepEqual([0, 1, 2, 3, 4].filter((bg) => !grounds.has(bg)), []);
  const speedGrounds = new Set(pageRows[9].slice(32, 77).filter((c) => c.ch !== " ").map((c) => c.bg));
  assert.deepEqual([...speedGrounds].sort(), [2, 4]);
  // What only the operator needs is not there.
  const text = RowsText(pageRows).join("\n");
  for (const gone of ["<A>", "<ESC>", "Auswahl", "_"]) assert.ok(!text.includes(gone), gone);
  assert.ok(RowsText(console_.Cells()).join("\n").includes("<ESC>"));  // Real text, as a screen reader and a selection see it, and no canvas.
  assert.equal(await page.locator("canvas").count(), 0);
  const spoken = await page.locator("main").ariaSnapshot();
  for (const text of ["Gleisbild-Zugleitpult (GLZP)", "Adresse Lok", LatestState().clock]) {
    assert.ok(spoken.includes(text), `${text} in ${spoken}`);
  }
  await page.locator("#screen").selectText();
  assert.match(await page.evaluate(() => String(window.getSelection())), /Regler \.+ +1 +2/);
  await page.evaluate(() => window.getSelection().removeAllRanges());
  // The report's age in small type under the picture.
  assert.match(await page.textContent("#age"), /^Letzte Meldung der Zentrale vor \d+ s$/);
});

test("a value changed in the simulator shows on the page within a second of the report", async () => {
  for (const address of [42, 7]) {
    const since = received.length;
    await Command(`R3, A${address}`);
    const report = await WaitFor(() => received.slice(since).find((m) =>
      m.topic === `glzp/${layout}/state` && JSON.parse(m.payload).controllers[2].A === address),
    10000, "the report in glzpd's state");
    const shown = await WaitFor(async () => (await page.evaluate(() =>
      document.querySelectorAll("#screen > span.row")[5].textContent.slice(44, 46).trim())) ===
      String(address) && Date.now(), Math.max(0, 1000 - (Date.now() - report.at)),
    "controller 3's address on the page");
    console.log(`address ${address} on the page ${shown - report.at} ms after glzpd's report`);
  }
});

test("glzpd killed: the no-connection message within three seconds, as the console shows it; back, the table", async () => {
  await daemon.Kill();
  const killed = Date.now();
  await WaitFor(async () => (await StatusLine()).includes(kNoConnection), 3000,
    "the page's no-connection message");
  console.log(`glzpd killed: the message after ${Date.now() - killed} ms`);
  await AssertSameScreen([25]);
  daemon = StartDaemon({ buildDir, broker, sim });
  await WaitFor(async () => (await StatusLine()).trim() === "", 20000, "the table back");
  await AssertSameScreen(kComparedRows);
});

test("a line that does not answer, or a lost broker: the message, then the table again", async () => {
  sim.Control("silent");
  await WaitFor(async () => (await StatusLine()).includes(kNoConnection), 15000,
    "the message for a silent line");
  // The operator's own subscription (QoS 1) may hear it a moment after the page (QoS 0).
  await WaitFor(() => LatestState().line === "silent", 3000, "the state's silent line");
  sim.Control("speak");
  await WaitFor(async () => (await StatusLine()).trim() === "", 15000, "the table back");

  // The broker keeps nothing across its restart; the page reconnects by itself and gets
  // glzpd's state again once glzpd is back too.
  await broker.Stop();
  const stopped = Date.now();
  await WaitFor(async () => (await StatusLine()).includes(kNoConnection), 3000,
    "the message with the broker gone");
  console.log(`broker gone: the message after ${Date.now() - stopped} ms`);
  await broker.Start();
  await WaitFor(async () => (await StatusLine()).trim() === "" &&
    (await page.textContent("#screen")).includes(LatestState().clock), 30000, "the page reconnected");
});

test("a publish from the page's own context, anonymous or with the visitors' account, is refused and reaches nothing", async () => {
  const polls = () => sim.Sent().filter((l) => l === "S\\r").length;
  const sentBefore = sim.Sent().length;
  const since = received.length;
  for (const account of [{}, { username: "visitor", password: broker.passwords.visitor }]) {
    const refused = await page.evaluate(async ({ account, topics }) => {
      const client = window.mqtt.connect(window.location.origin.replace(/^http/, "ws"),
        { protocolVersion: 5, reconnectPeriod: 0, ...account });
      await new Promise((resolve, reject) => { client.on("connect", resolve); client.on("error", reject); });
      const codes = [];
      for (const topic of topics) {
        const named = topic.replace("CLIENT", client.options.clientId);
        codes.push(await new Promise((resolve) => client.publish(named, "R3, A12", { qos: 1 },
          (error, packet) => resolve(error?.code ?? packet?.reasonCode ?? 0))));
      }
      client.end(true);
      return codes;
    }, {
      account,
      topics: [`glzp/${layout}/command`, `glzp/${layout}/command/visitor/CLIENT`,
        `glzp/${layout}/controller/3/A/set/visitor/CLIENT`, `glzp/${layout}/turnout/set`,
        `glzp/${layout}/state`, `glzp/${layout}/status`],
    });
    // 135: not authorised, each of them.
    assert.deepEqual(refused, refused.map(() => 135), JSON.stringify(account.username ?? "anonymous"));
  }
  // Two polls later anything glzpd had taken would be on the line, in front of a poll.
  const pollsBefore = polls();
  await WaitFor(() => polls() >= pollsBefore + 2, 10000, "two more polls");
  assert.deepEqual(sim.Sent().slice(sentBefore).filter((l) => l !== "S\\r"), []);
  // Nor did the broker pass any of it on, or glzpd see a command.
  assert.deepEqual(received.slice(since).filter((m) => /\/(command|set)(\/|$)/.test(m.topic) ||
    (m.topic.endsWith("/event") && JSON.parse(m.payload).type === "command")), []);
  assert.equal((await StatusLine()).trim(), "", "the table stands");
});

test("hostile payloads stay text and bounded; a bad layout is refused on the page", async () => {
  const hostile = "hostile";
  const publisher = await broker.Client("glzpd");
  const other = await browser.newPage();
  try {
    const state = structuredClone(LatestState());
    state.clock = "<img src=x onerror=alert(1)>";
    state.controllers[0].Y = "<b>\u0007</b>";
    await PublishState(publisher, hostile, { state });
    // The broker and the layout from the page's address.
    const given = `ws://localhost:${broker.webPort}/`;
    const dialled = [];
    other.on("websocket", (ws) => dialled.push(ws.url()));
    await other.goto(`${broker.url}?broker=${encodeURIComponent(given)}&layout=${hostile}`);
    await WaitFor(async () => (await other.textContent("#screen")).includes("<img src=x onerr"), 5000,
      "the clock's text");
    assert.equal(await other.evaluate(() => document.querySelectorAll("#screen img, #screen b").length), 0);
    const rows = RowsText(await PageCells(other));
    assert.equal(rows[14].slice(29, 78), "<img src=x onerr" + " ".repeat(32) + "\u2551");
    assert.equal(rows[13].slice(29, 35), "<b>\u2022</");
    assert.deepEqual(dialled, [given]);
    // As large as the shipped configuration lets a packet be (16 KB with its topic); the
    // page's own bound on larger ones is board-logic's.
    await publisher.publishAsync(`glzp/${hostile}/state`, "{".repeat(16000), { retain: true });
    await PublishState(publisher, hostile, { state: LatestState() });
    await WaitFor(async () => (await other.textContent("#screen")).includes(LatestState().clock), 5000,
      "the table");

    const sockets = [];
    other.removeAllListeners("websocket");
    other.on("websocket", (ws) => sockets.push(ws.url()));
    await other.goto(`${broker.url}?layout=${encodeURIComponent("a/+/#")}`);
    await WaitFor(async () => other.isVisible("#notice"), 3000, "the notice");
    assert.match(await other.textContent("#notice"), /Anlagenname/);
    assert.ok((await other.textContent("#screen")).includes(kNoConnection));
    assert.deepEqual(sockets, []);
  } finally {
    await other.close();
    publisher.end(true);
  }
});

// Held upright, a phone shows the narrow table instead (phone.test.mjs); held sideways,
// the picture.
test("screenshots at 1920 x 1080 and 844 x 390", async () => {
  mkdirSync(screenshots, { recursive: true });
  for (const [width, height] of [[1920, 1080], [844, 390]]) {
    await page.setViewportSize({ width, height });
    const box = await page.evaluate(() => {
      const r = document.getElementById("screen").getBoundingClientRect();
      const age = document.getElementById("age").getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: Math.max(r.bottom, age.bottom) };
    });
    // The 80 x 25 picture and the age line under it fit the window, and fill it in one
    // direction.
    assert.ok(box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height,
      JSON.stringify(box));
    assert.ok(box.right - box.left > 0.9 * width || box.bottom - box.top > 0.85 * height,
      JSON.stringify(box));
    await page.screenshot({ path: path.join(screenshots, `board-${width}x${height}.png`) });
  }
});
