// End-to-end: the operators' page served by a real mosquitto (the operators' WebSockets
// listeners, plain on loopback and TLS, with the example ACL) in headless Debian
// chromium, sending edits to the real glzpd on the simulator's line; beside it the real
// console on the plain MQTT listener in tmux, which must show the same edit.
// Run: node operate.test.mjs BUILD_DIR SOURCE_DIR.
// Exits 77 (skipped) when chromium, mosquitto, tmux, openssl or the built page are missing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { execFileSync } from "node:child_process";
import path from "node:path";
import {
  PageTestFolders, StartBroker, StartSim, StartDaemon, StartBrowser, Tmux,
  WaitFor,
} from "./rig.mjs";

const { buildDir, sourceDir } = PageTestFolders({ tmux: true, openssl: true });

const layout = "layout";
const kSizes = [[1920, 1080], [390, 844]];
const screenshots = path.join(buildDir, "operate-screenshots");
const kRemoteHost = "club.example";  // resolved to 127.0.0.1, but not a loopback name

let broker;
let sim;
let daemon;
let watcher;  // glzpd's account: sees every command and answer on the broker
const received = [];
let browser;
let console_;

function LatestState() {
  const last = received.findLast((m) => m.topic === `glzp/${layout}/state`);
  return last ? JSON.parse(last.payload) : null;
}

const Polls = () => sim.Sent().filter((l) => l === "S\\r").length;

// Two polls later anything glzpd had taken would be on the line, in front of a poll.
async function LineAfterTwoPolls(sentBefore) {
  const pollsBefore = Polls();
  await WaitFor(() => Polls() >= pollsBefore + 2, 10000, "two more polls");
  return sim.Sent().slice(sentBefore).filter((l) => l !== "S\\r");
}

// Chromium trusts the run's throw-away certificate by its key, and nothing else.
function KeyPin(certificate) {
  const key = execFileSync("openssl", ["x509", "-in", certificate, "-noout", "-pubkey"]);
  const der = execFileSync("openssl", ["pkey", "-pubin", "-outform", "der"], { input: key });
  return execFileSync("openssl", ["dgst", "-sha256", "-binary"], { input: der }).toString("base64");
}

const PageUrl = (host = "127.0.0.1", port = broker.operatorsPort, scheme = "http") =>
  `${scheme}://${host}:${port}/operate.html`;

// A fresh page of its own (no shared storage) at the size given, its console log kept.
async function OpenPage([width, height], url = PageUrl()) {
  const page = await browser.newPage();
  await page.setViewportSize({ width, height });
  page.logged = [];
  page.on("console", (m) => page.logged.push(m.text()));
  page.on("pageerror", (e) => page.logged.push(String(e)));
  page.sockets = [];
  page.on("websocket", (ws) => page.sockets.push(ws.url()));
  await page.goto(url);
  return page;
}

async function LogIn(page, user, password = broker.passwords[user]) {
  await page.getByLabel("Benutzer").fill(user);
  await page.getByLabel("Passwort").fill(password);
  await page.getByRole("button", { name: "Anmelden" }).click();
}

const Status = (page) => page.getByRole("status");

async function Edit(page, name, value, { keyboard = false } = {}) {
  const button = page.getByRole("button", { name });
  if (keyboard) {
    await button.focus();
    await page.keyboard.press("Enter");
    await page.keyboard.press("Control+A");
    await page.keyboard.type(value);
    await page.keyboard.press("Enter");
  } else {
    await button.click();
    await page.locator("#editor-value").fill(value);
    await page.getByRole("button", { name: "Senden" }).click();
  }
}

before(async () => {
  broker = await StartBroker({ buildDir, sourceDir, operators: true, tls: true });
  sim = await StartSim({ buildDir, dir: broker.dir });
  daemon = StartDaemon({ buildDir, broker, sim });
  watcher = await broker.Client("glzpd");
  watcher.on("message", (topic, payload) => received.push({ topic, payload: payload.toString() }));
  await new Promise((r) => watcher.subscribe(`glzp/${layout}/#`, { qos: 1 }, r));
  await WaitFor(() => LatestState()?.line === "answering", 20000, "glzpd's first state");
  sim.Control("hold");
  browser = await StartBrowser({
    args: [`--host-resolver-rules=MAP ${kRemoteHost} 127.0.0.1`,
      `--ignore-certificate-errors-spki-list=${KeyPin(path.join(broker.dir, "broker.crt"))}`],
  });
  console_ = new Tmux();
  const glzp = path.join(buildDir, "glzp");
  console_.Start(`exec '${glzp}' --device 'mqtt://operator2@127.0.0.1:${broker.plainPort}/${layout}' ` +
    `--password-file '${broker.PasswordFile("operator2")}'`);
});

after(async () => {
  console_?.Stop();
  await browser?.close();
  watcher?.end(true);
  await daemon?.Stop();
  await sim?.Stop();
  await broker?.Remove();
});

// Controller 3's address on the console's screen (row 6, columns 45 and 46).
const ConsoleAddress3 = () => console_.Text()[5]?.slice(44, 46).trim();

test("an operator changes controller 3's address: once on the line, on a console and on the page", async () => {
  // The desktop by keyboard alone, the phone by touch; each its own value.
  for (const [size, address, keyboard] of [[kSizes[0], "44", true], [kSizes[1], "45", false]]) {
    const page = await OpenPage(size);
    await LogIn(page, "operator1");
    const name = "Regler 3 Adresse Lok";
    await page.getByRole("button", { name }).waitFor();
    // The field's range is the catalogue's.
    await page.getByRole("button", { name }).click();
    const field = page.getByRole("dialog").getByRole("spinbutton");
    assert.deepEqual([await field.getAttribute("min"), await field.getAttribute("max")], ["0", "80"]);
    await page.getByRole("button", { name: "Abbrechen" }).click();

    const sentBefore = sim.Sent().length;
    await Edit(page, name, address, { keyboard });
    let said = "";
    await WaitFor(async () => /: (gesendet|Eingabe)/.test(said = await Status(page).textContent()),
      10000, "the page's outcome").catch(() => {});
    assert.equal(said, `R3, A${address}: gesendet`);
    assert.deepEqual(await LineAfterTwoPolls(sentBefore), [`R3, A${address}\\r`]);
    await WaitFor(() => ConsoleAddress3() === address, 10000, "the console's address");
    await WaitFor(async () => (await page.getByRole("button", { name }).textContent()).trim() === address,
      5000, "the page's address");
    assert.deepEqual(page.logged, []);
    await page.close();
  }
});

test("a departure in the time field, the clock and the turnout go to the line as the console sends them", async () => {
  const page = await OpenPage(kSizes[1]);
  await LogIn(page, "operator1");
  for (const [name, value, line] of [
    [/^Regler 8 Abfahrzeit/, "07:15", "R8, Y07:15\\r"],
    [/^Zeit:/, "07:20", "Z07:20:00\\r"],
    [/^Weiche:/, "17", "W17\\r"],
  ]) {
    const sentBefore = sim.Sent().length;
    await page.getByRole("button", { name }).click();
    assert.equal(await page.locator("#editor-value").getAttribute("type"), value.includes(":") ? "time" : "number");
    await page.keyboard.press("Escape");
    await Edit(page, name, value);
    await WaitFor(async () => (await Status(page).textContent()).endsWith(": gesendet"), 10000, `${line} sent`);
    assert.deepEqual(await LineAfterTwoPolls(sentBefore), [line]);
  }
  await page.close();
});

test("out of range is refused on the page in the console's words, before anything is sent", async () => {
  const page = await OpenPage(kSizes[1]);
  await LogIn(page, "operator1");
  const sentBefore = sim.Sent().length;
  const since = received.length;
  for (const [name, value, words] of [
    ["Regler 3 Adresse Lok", "99", "Eingabe-Wert ist zu gro\u00DF"],
    ["Regler 2 Geschw.-\u00C4nd.", "0", "Eingabe-Wert ist zu klein"],
    ["Weiche", "641", "Eingabe-Wert ist zu gro\u00DF"],
  ]) {
    await Edit(page, name, value);
    await WaitFor(async () => (await Status(page).textContent()) === words, 3000, words);
    assert.equal(await page.getByRole("dialog").getByRole("alert").textContent(), words);
    await page.keyboard.press("Escape");
  }
  assert.deepEqual(await LineAfterTwoPolls(sentBefore), []);
  assert.deepEqual(received.slice(since).filter((m) => m.topic.includes("/command/")), []);
  await page.close();
});

test("a value glzpd refuses (the line down) shows glzpd's reason, and nothing reaches the line", async () => {
  const page = await OpenPage(kSizes[0]);
  await LogIn(page, "operator1");
  await page.getByRole("button", { name: "Regler 4 Halt" }).waitFor();
  sim.Control("silent");
  try {
    await page.getByRole("alert").filter({ hasText: "Keine Verbindung zum System !" })
      .waitFor({ timeout: 15000 });
    const sentBefore = sim.Sent().length;
    await Edit(page, "Regler 4 Halt", "12");
    await WaitFor(async () => /^R4, H12: Eingabe abgewiesen: keine Verbindung zum System ! \(glzpd: line (down|not answering)\)$/
      .test(await Status(page).textContent()), 10000, "glzpd's refusal");
    assert.ok(!sim.Sent().slice(sentBefore).includes("R4, H12\\r"));
  } finally {
    sim.Control("speak");
  }
  await page.getByRole("alert").filter({ hasText: "Keine Verbindung" }).waitFor({ state: "hidden", timeout: 15000 });
  await page.close();
});

test("a visitor's login shows the table without a control, and nothing it does reaches the line", async () => {
  const page = await OpenPage(kSizes[1]);
  await LogIn(page, "visitor");
  await page.getByText("Regler 3", { exact: true }).waitFor();
  await WaitFor(async () => (await page.locator("#narrow .value").count()) > 0, 5000, "the values");
  // Past the broker's answer to the page's write check.
  await page.waitForFunction(() => window.glzpOperate.view.writeChecked &&
    window.glzpOperate.view.catalogue !== null);
  assert.deepEqual(await page.locator("#panel").getByRole("button").count(), 0);
  assert.equal(await page.getByRole("button", { name: "Senden" }).count(), 0);
  assert.equal(await page.locator("#panel input, #panel button").count(), 0);

  const sentBefore = sim.Sent().length;
  const since = received.length;
  await page.locator("#narrow .value").first().click();
  await page.keyboard.press("Enter");
  // The same account's own client from the page, straight at the command topics.
  const codes = await page.evaluate(async (password) => {
    const client = window.mqtt.connect(`ws://${window.location.host}/`,
      { protocolVersion: 5, reconnectPeriod: 0, username: "visitor", password });
    await new Promise((resolve, reject) => { client.on("connect", resolve); client.on("error", reject); });
    const id = client.options.clientId;
    const results = [];
    for (const topic of [`glzp/layout/command/visitor/${id}`, "glzp/layout/controller/3/A/set/visitor/" + id]) {
      results.push(await new Promise((resolve) =>
        client.publish(topic, "R3, A12", { qos: 1 }, (error) => resolve(error?.code ?? 0))));
    }
    client.end(true);
    return results;
  }, broker.passwords.visitor);
  assert.deepEqual(codes, [135, 135]);
  assert.deepEqual(await LineAfterTwoPolls(sentBefore), []);
  assert.deepEqual(received.slice(since).filter((m) => /\/(command|set)(\/|$)/.test(m.topic)), []);
  await page.close();
});

test("a wrong password says so and offers the login again; the password is kept nowhere", async () => {
  const page = await OpenPage(kSizes[0]);
  await LogIn(page, "operator1", "wrong-password");
  await page.getByRole("alert").filter({ hasText: "Passwort falsch" }).waitFor();
  assert.equal(await page.getByLabel("Passwort").inputValue(), "");
  const password = broker.passwords.operator1;
  await LogIn(page, "operator1", password);
  await page.getByRole("button", { name: "Regler 1 Adresse Lok" }).waitFor();
  await Edit(page, "Regler 1 Halt", "5");
  await WaitFor(async () => (await Status(page).textContent()).startsWith("R1, H5: "), 10000, "an answer");
  const kept = await page.evaluate(async () => JSON.stringify({
    local: { ...localStorage }, session: { ...sessionStorage }, cookie: document.cookie,
    databases: await indexedDB.databases(), caches: await caches.keys(), url: window.location.href,
    history: history.length, html: document.documentElement.outerHTML,
    fields: [...document.querySelectorAll("input")].map((i) => i.value),
  }));
  assert.ok(!kept.includes(password), kept);
  assert.ok(!page.url().includes(password));
  assert.deepEqual(await page.context().cookies(), []);
  for (const line of page.logged) assert.ok(!line.includes(password), line);
  for (const url of page.sockets) assert.ok(!url.includes(password), url);
  await page.close();
});

test("a password goes over wss:// from anywhere, over ws:// only from the machine itself", async () => {
  // A phone on the club's network: the page from the board's listener, its session over TLS.
  const secure = `wss://localhost:${broker.operatorsTlsPort}/`;
  const remote = await OpenPage(kSizes[1],
    `${PageUrl(kRemoteHost, broker.webPort)}?broker=${encodeURIComponent(secure)}`);
  await LogIn(remote, "operator1");
  await remote.getByRole("button", { name: "Regler 3 Adresse Lok" }).waitFor();
  assert.deepEqual(remote.sockets, [secure]);
  await remote.close();
  // Plain ws:// from another host: the page says why not, offers the TLS listener and
  // opens no connection.
  const plain = await OpenPage(kSizes[1], PageUrl(kRemoteHost));
  const alert = plain.locator("form.login [role=alert]");
  assert.match(await alert.textContent(), /ws:\/\/ ginge das Passwort lesbar/);
  assert.equal(await alert.getByRole("link").getAttribute("href"),
    `${PageUrl(kRemoteHost)}?broker=${encodeURIComponent(`wss://${kRemoteHost}:8443/`)}`);
  assert.ok(await plain.getByRole("button", { name: "Anmelden" }).isDisabled());
  assert.deepEqual(plain.sockets, []);
  await plain.close();
});

test("at both sizes and a phone held sideways: touch-sized controls, text of 14 px or more, nothing overflowing; screenshots", async () => {
  mkdirSync(screenshots, { recursive: true });
  for (const [width, height] of [...kSizes, [844, 390]]) {
    const page = await OpenPage([width, height]);
    await LogIn(page, "operator1");
    await page.getByRole("button", { name: "Regler 8 Abfahrzeit" }).waitFor();
    const measured = await page.evaluate(() => {
      const shown = [...document.querySelectorAll("body *")].filter((e) => e.getClientRects().length > 0);
      const texts = shown.filter((e) => [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()));
      const small = texts.filter((e) => parseFloat(getComputedStyle(e).fontSize) < 14)
        .map((e) => `${e.tagName} ${e.textContent.slice(0, 20)}`);
      const wide = shown.filter((e) => e.getBoundingClientRect().right > window.innerWidth + 0.5)
        .map((e) => `${e.tagName}.${e.className} ${e.getBoundingClientRect().right}`);
      const tiny = [...document.querySelectorAll("button")].filter((b) => b.getClientRects().length > 0)
        .filter((b) => { const r = b.getBoundingClientRect(); return r.width < 44 || r.height < 44; })
        .map((b) => b.getAttribute("aria-label") ?? b.textContent);
      const rows = [...document.querySelectorAll("#narrow .controller")].filter((e) => e.getClientRects().length > 0)
        .length;
      return { small, wide, tiny, rows, scroll: document.documentElement.scrollWidth };
    });
    assert.deepEqual(measured.small, [], `text under 14 px at ${width}`);
    assert.deepEqual(measured.wide, [], `overflowing at ${width}`);
    assert.deepEqual(measured.tiny, [], `controls under 44 px at ${width}`);
    assert.ok(measured.scroll <= width, `scroll width ${measured.scroll} at ${width}`);
    // One row per controller on the phone; the console's table on the large screen.
    assert.equal(measured.rows, width < 800 ? 8 : 0);
    assert.equal(await page.locator("#wide").isVisible(), width >= 800);
    await page.screenshot({ path: path.join(screenshots, `operate-${width}x${height}.png`) });
    await page.screenshot({ path: path.join(screenshots, `operate-${width}x${height}-whole.png`), fullPage: true });
    // The field, inside the window too.
    await page.getByRole("button", { name: "Regler 3 Adresse Lok" }).click();
    const box = await page.getByRole("dialog").boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= width && box.y + box.height <= height, JSON.stringify(box));
    await page.screenshot({ path: path.join(screenshots, `operate-${width}x${height}-field.png`) });
    await page.keyboard.press("Escape");
    await page.close();
  }
});
