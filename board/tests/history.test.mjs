// End-to-end: the evening's page in headless Debian chromium, served by a real mosquitto
// on the operators' WebSockets listener (glzp.acl), asking the real glzpd with its
// history on, on the simulator's line. An operator logs in, an edit is made, and the
// chart and the list show it with the operator's name; the slider set before the edit
// shows the table before it. A visitor's login reads nothing.
// Run: node history.test.mjs BUILD_DIR SOURCE_DIR.
// Exits 77 (skipped) when chromium, mosquitto, glzpd or the built board are missing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import {
  PageTestFolders, StartBroker, StartSim, StartDaemon, StartBrowser, WaitFor,
} from "./rig.mjs";

const { buildDir, sourceDir } = PageTestFolders();

const layout = "layout";
const hostile = "R3, <img src=x onerror=alert(1)>";
let broker;
let sim;
let daemon;
let operator;  // operator1 on the plain listener, for the edit and to watch the state
let state = null;
let browser;
let page;
const screenshots = path.join(buildDir, "board-screenshots");

function Command(text) {
  const topic = `glzp/${layout}/command/operator1/${operator.options.clientId}`;
  return new Promise((r) => operator.publish(topic, text, { qos: 1 }, r));
}

const Address3 = () => state?.controllers?.[2]?.A;

before(async () => {
  broker = await StartBroker({ buildDir, sourceDir, operators: true });
  sim = await StartSim({ buildDir, dir: broker.dir });
  daemon = StartDaemon({ buildDir, broker, sim,
    args: ["--history", path.join(broker.dir, "history.sqlite")] });
  operator = await broker.Client("operator1");
  operator.on("message", (topic, payload) => {
    if (topic === `glzp/${layout}/state`) state = JSON.parse(payload.toString());
  });
  await new Promise((r) => operator.subscribe(`glzp/${layout}/state`, { qos: 1 }, r));
  await WaitFor(() => state?.line === "answering", 20000, "glzpd's first state");
  await Command("R3, A7");
  await WaitFor(() => Address3() === 7, 20000, "controller 3 at address 7");
  browser = await StartBrowser({ width: 1280, height: 900 });
});

after(async () => {
  await browser?.close();
  operator?.end(true);
  await daemon?.Stop();
  await sim?.Stop();
  await broker?.Remove();
});

const pageUrl = () => `http://127.0.0.1:${broker.operatorsPort}/history.html`;

async function LogIn(user) {
  const tab = await browser.newPage();
  await tab.goto(pageUrl());
  await tab.fill("#login-user", user);
  await tab.fill("#login-password", broker.passwords[user]);
  await tab.click("form.login button[type=submit]");
  return tab;
}

// The table at the slider's minute: controller 3's address as the page shows it.
const ShownAddress3 = () => page.evaluate(() =>
  document.querySelectorAll("#table-at tr")[1]?.children[3]?.textContent);

// The hours asked for again ("Anzeigen") until check holds: glzpd writes its rows within
// a second of the report.
async function Reload(check, what) {
  await WaitFor(async () => {
    const asked = await page.evaluate(() => window.glzpHistory.view.loading);
    await page.click("#choice button[type=submit]");
    await WaitFor(() => page.evaluate((n) => window.glzpHistory.view.loaded > n, asked), 10000,
      "the hours loaded");
    return check();
  }, 20000, what);
}

async function SetSlider(step) {
  await page.locator("#slider").evaluate((slider, value) => {
    slider.value = String(value);
    slider.dispatchEvent(new Event("input", { bubbles: true }));
  }, step);
}

test("an edit shows in the chart and the list with the operator's name; the slider before it, the table before it", async () => {
  page = await LogIn("operator1");
  await WaitFor(() => page.isVisible("#history"), 10000, "the page after the login");
  await WaitFor(async () => (await page.textContent("#status")).includes("Eintr\u00E4ge"), 10000,
    "the first hours loaded");
  await page.selectOption("#controller", "3");
  // The table at the end of the hours holds address 7 once glzpd has written its report.
  await Reload(async () => (await ShownAddress3()) === "7", "address 7 in the record");
  const loadedUntil = await page.evaluate(() => window.glzpHistory.view.until);
  const start = Math.ceil((loadedUntil + 1) / 1000) * 1000;  // a whole second after the 7
  await WaitFor(() => Date.now() > start, 3000, "the second after");

  await Command("R3, A12");
  await Command(hostile);
  await WaitFor(() => Address3() === 12, 20000, "controller 3 at address 12");

  // The hours from that second to now.
  const since = await page.evaluate((ms) => window.GlzpHistory.InputText(ms), start);
  await page.fill("#since", since);
  await page.fill("#until", "");
  const list = () => page.evaluate(() => [...document.querySelectorAll("#changes-body tr")]
    .map((row) => [...row.children].map((cell) => cell.textContent)));
  const Edit = (lines) => lines.find((l) => l[1] === "\u00C4nderung" && l[3] === "Adresse Lok" &&
    l[4] === "7 \u2192 12");
  const Ordered = (lines) => lines.find((l) => l[1] === "Befehl" && l[7] === "R3, A12");
  await Reload(async () => {
    const lines = await list();
    return Edit(lines) && Ordered(lines) && lines.some((l) => l[7] === hostile);
  }, "the edit, its command and the refused one in the list");
  assert.equal(await page.evaluate(() => window.glzpHistory.view.since), start);
  const lines = await list();
  const ordered = Ordered(lines);
  assert.equal(ordered[2], "3");
  assert.equal(ordered[5], "operator1");
  assert.equal(ordered[6], operator.options.clientId);
  assert.match(ordered[8], /^gesendet \(Abfrage \d+\)$/);
  const refused = lines.find((l) => l[7] === hostile);
  assert.match(refused[8], /^abgewiesen: /);
  assert.equal(refused[5], "operator1");
  assert.equal(await page.locator("#changes img, #history img").count(), 0);

  // The chart of controller 3's address: 7 at the start, one step to 12.
  await page.selectOption("#parameter", "A");
  const chart = await page.evaluate(() => ({
    title: document.querySelector("#chart title")?.textContent,
    description: document.querySelector("#chart desc")?.textContent,
    path: document.querySelector("#chart path.value")?.getAttribute("d"),
    dots: [...document.querySelectorAll("#chart .dots title")].map((t) => t.textContent),
    labels: [...document.querySelectorAll("#chart text")].map((t) => t.textContent),
  }));
  // Seconds of hours: the times to the second.
  assert.match(chart.title, /^Regler 3, Adresse Lok, [\d:]{8} bis [\d:]{8}$/);
  assert.match(chart.description, /^Um [\d:]{8} 7; 1 \u00C4nderung bis [\d:]{8}, zuletzt 12;/);
  assert.match(chart.path, /^M[\d.]+ [\d.]+H[\d.]+V[\d.]+H[\d.]+$/);
  assert.deepEqual(chart.dots.map((d) => d.replace(/^[\d:]+: /, "")), ["7 \u2192 12"]);
  assert.ok(chart.labels.includes("12") && chart.labels.some((l) => /^\d\d:\d\d:\d\d$/.test(l)),
    chart.labels.join(" "));
  const spoken = await page.locator("figure").ariaSnapshot();
  assert.match(spoken, /img "Regler 3, Adresse Lok/);

  // The slider at its first minute, the start: before the edit. At its end: after it.
  await SetSlider(0);
  await WaitFor(async () => (await ShownAddress3()) === "7", 10000, "the table before the edit");
  assert.equal(await page.textContent("#slider-time"),
    await page.evaluate((ms) => window.GlzpHistory.TimeText(ms, true), start));
  await SetSlider(await page.locator("#slider").evaluate((s) => Number(s.max)));
  await WaitFor(async () => (await ShownAddress3()) === "12", 10000, "the table after the edit");
  mkdirSync(screenshots, { recursive: true });
  for (const [width, height] of [[1280, 900], [390, 844]]) {
    await page.setViewportSize({ width, height });
    // Nothing wider than the window but the list, which scrolls in its own box.
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
      `${width} wide`);
    await page.screenshot({ path: path.join(screenshots, `history-${width}x${height}.png`),
      fullPage: true });
  }
});

test("a visitor logged in on the operators' listener is given no history", async () => {
  const tab = await LogIn("visitor");
  try {
    await WaitFor(() => tab.isVisible("#history"), 10000, "the page after the login");
    await WaitFor(() => tab.isVisible("#notice"), 15000, "the refusal");
    assert.match(await tab.textContent("#notice"), /nicht gelesen werden: Der Broker nahm/);
    assert.equal(await tab.locator("#changes-body tr").count(), 0);
  } finally {
    await tab.close();
  }
});
