// End-to-end: the board's two layouts in headless Debian chromium, fed by the real glzpd
// on the simulator's line through a real mosquitto. Held upright (390 x 844) a phone gets
// the narrow table; held sideways (844 x 390) and a large screen (1920 x 1080) the 80 x 25
// picture, measured as the browser lays it out and as its pixels come out. Screenshots
// go to BUILD_DIR/board-screenshots/phone-WIDTHxHEIGHT.png.
// Run: node phone.test.mjs BUILD_DIR SOURCE_DIR.
// Exits 77 (skipped) when chromium, mosquitto or the built board are missing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import {
  PageTestFolders, StartBroker, StartSim, StartDaemon, StartBrowser, WaitFor,
} from "./rig.mjs";

const { buildDir, sourceDir } = PageTestFolders();

const kNoConnection = "Keine Verbindung zum System !";
const kParameters = ["A", "G", "M", "E", "L", "F", "H", "U"];
const layout = "layout";
const screenshots = path.join(buildDir, "board-screenshots");

let broker;
let sim;
let daemon;
let operator;
const states = [];
let browser;
let page;

const LatestState = () => states.at(-1) ?? null;

before(async () => {
  broker = await StartBroker({ buildDir, sourceDir });
  sim = await StartSim({ buildDir, dir: broker.dir });
  daemon = StartDaemon({ buildDir, broker, sim });
  operator = await broker.Client("operator1");
  operator.on("message", (topic, payload) => states.push(JSON.parse(payload.toString())));
  await new Promise((r) => operator.subscribe(`glzp/${layout}/state`, { qos: 1 }, r));
  await WaitFor(() => LatestState()?.line === "answering", 20000, "glzpd's first state");
  const topic = `glzp/${layout}/command/operator1/${operator.options.clientId}`;
  for (const command of ["R3, A45", "R2, Y06:45"]) {
    await new Promise((r) => operator.publish(topic, command, { qos: 1 }, r));
  }
  await WaitFor(() => LatestState().controllers[2].A === 45 &&
    LatestState().controllers[1].Y === "06:45", 20000, "the commands in glzpd's state");
  // The table changes only by commands from here on.
  sim.Control("hold");
  browser = await StartBrowser({ width: 390, height: 844 });
  page = await browser.newPage();
  await page.goto(broker.url);
});

after(async () => {
  await browser?.close();
  operator?.end(true);
  await daemon?.Stop();
  await sim?.Stop();
  await broker?.Remove();
});

// The narrow table as the page shows it: the column heads, and per row its head and cells.
const ListTable = () => page.evaluate(() => {
  const table = document.querySelector("#list table");
  return {
    heads: [...table.tHead.rows[0].cells].map((c) => c.textContent),
    rows: [...table.tBodies[0].rows].map((row) => [...row.cells].map((c) => c.textContent)),
  };
});

// What the page lays out wider than the window or in text under 14 px, and how wide
// the document is.
const Overflow = () => page.evaluate(() => {
  const wide = [];
  const small = [];
  for (const element of document.body.querySelectorAll("*")) {
    const style = getComputedStyle(element);
    if (style.display === "none" || element.closest(".hidden-text")) continue;
    const box = element.getBoundingClientRect();
    if (box.left < -0.5 || box.right > window.innerWidth + 0.5) wide.push(element.outerHTML.slice(0, 80));
    const text = [...element.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
    if (text && parseFloat(style.fontSize) < 14) small.push(`${style.fontSize} ${element.outerHTML.slice(0, 60)}`);
  }
  return { wide, small, width: document.documentElement.scrollWidth };
});

test("held upright: a row per controller with its values labelled, the clock and the turnout, text of 14 px and more, nothing wider than the phone", async () => {
  await page.setViewportSize({ width: 390, height: 844 });
  assert.equal(await page.isVisible("#screen"), false);
  // The page's table and glzpd's state agree (the clock goes on meanwhile).
  let shown;
  await WaitFor(async () => {
    shown = await ListTable();
    const state = LatestState();
    return JSON.stringify(shown.rows) === JSON.stringify(state.controllers.map((c) =>
      [`Regler ${c.controller}`, ...kParameters.map((p) => String(c[p])), c.Y])) &&
      (await page.textContent("#list dl")).includes(state.clock);
  }, 10000, "the page's table to show glzpd's state");
  assert.deepEqual(shown.heads, ["Regler", "Adresse Lok", "Geschw.-\u00C4nd.", "Max Fahrstufe",
    "Einstell-Reg.", "Lok-Fahrstufe", "Feste Fahrst.", "Halt [Sek.]", "Umschaltung", "Abfahrzeit"]);
  assert.match(await page.textContent("#list dl"), new RegExp(`Weiche\\s*${LatestState().turnout}`));
  // A real table: row heads name the controller, column heads the value.
  const row = page.getByRole("row", { name: /^Regler 3\b/ });
  assert.equal(await row.getByRole("rowheader").textContent(), "Regler 3");
  assert.equal(await page.getByRole("columnheader", { name: "Adresse Lok" }).count(), 1);
  assert.equal(await row.getByRole("cell").first().textContent(), "45");
  assert.match(await page.locator("#list").ariaSnapshot(), /table "Die acht Regler/);
  // The console's colours: controller 3's address on black, controller 2's departure on green.
  const grounds = await page.evaluate(() => {
    const rows = document.querySelector("#list tbody").rows;
    return [rows[2].cells[1].className, rows[1].cells[9].className];
  });
  assert.deepEqual(grounds, ["f15 b0", "f15 b2"]);

  const { wide, small, width } = await Overflow();
  assert.deepEqual(wide, []);
  assert.deepEqual(small, []);
  assert.equal(width, 390);
  assert.match(await page.textContent("#age"), /^Letzte Meldung der Zentrale vor \d+ s$/);
  mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: path.join(screenshots, "phone-390x844.png"), fullPage: true });
});

test("held upright, a silent line: the narrow table says so, and the table comes back", async () => {
  await page.setViewportSize({ width: 390, height: 844 });
  const Status = () => page.evaluate(() => {
    const status = document.querySelector("#list .list-status");
    return status.hidden ? "" : status.textContent;
  });
  sim.Control("silent");
  await WaitFor(async () => (await Status()) === kNoConnection, 15000, "the no-connection line");
  assert.equal(await page.textContent("#link-state"), kNoConnection);
  sim.Control("speak");
  await WaitFor(async () => (await Status()) === "", 15000, "the table back");
});

// The picture's geometry: each row's width, the left and right x of the frame's vertical
// line (columns 4 and 78) per row, the status line's ends and grounds against the panel's,
// the font sizes of picture and age line, and the top and bottom of rows 4 and 20.
const Picture = () => page.evaluate(() => {
  const rows = [...document.querySelectorAll("#screen > span.row")];
  const CellBox = (row, column) => {
    let count = 0;
    for (const span of row.children) {
      const text = span.firstChild;
      if (count + text.length >= column) {
        const range = document.createRange();
        range.setStart(text, column - count - 1);
        range.setEnd(text, column - count);
        const { left, right, top, bottom } = range.getBoundingClientRect();
        return { ch: text.data[column - count - 1], left, right, top, bottom };
      }
      count += text.length;
    }
    return null;
  };
  const Ground = (x, y) => getComputedStyle(document.elementFromPoint(x, y)).backgroundColor;
  const first = rows[0].getBoundingClientRect();
  const status = rows[24].getBoundingClientRect();
  const middle = (status.top + status.bottom) / 2;
  return {
    widths: rows.map((r) => r.getBoundingClientRect().width),
    frame: rows.slice(3, 20).map((r) => [CellBox(r, 4), CellBox(r, 78)]),
    frameRows: [rows[3].getBoundingClientRect().top, rows[19].getBoundingClientRect().bottom],
    panel: [first.left, first.right],
    status: [status.left, status.right],
    statusGrounds: [Ground(status.left + 1, middle), Ground((status.left + status.right) / 2, middle),
      Ground(status.right - 1, middle)],
    panelGround: Ground(first.left + 1, (first.top + first.bottom) / 2),
    font: parseFloat(getComputedStyle(document.getElementById("screen")).fontSize),
    age: parseFloat(getComputedStyle(document.getElementById("age")).fontSize),
    height: document.documentElement.scrollHeight,
  };
});

// The pixels of a strip of the screenshot, one string per pixel row.
async function PixelRows(clip) {
  const png = await page.screenshot({ clip });
  return page.evaluate(async (url) => {
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const { data } = context.getImageData(0, 0, image.width, image.height);
    return Array.from({ length: image.height }, (_, y) =>
      Array.from(data.subarray(y * image.width * 4, (y + 1) * image.width * 4)).join(","));
  }, `data:image/png;base64,${png.toString("base64")}`);
}

test("sideways and on a large screen: the 80 x 25 picture, its frame lines unbroken, its status line as wide as the panel, the age large", async () => {
  for (const [width, height] of [[1920, 1080], [844, 390]]) {
    const size = `${width} x ${height}`;
    await page.setViewportSize({ width, height });
    assert.equal(await page.isVisible("#list"), false, size);
    await WaitFor(async () => (await page.textContent("#screen")).includes(LatestState().clock), 5000,
      "the picture drawn");
    const picture = await Picture();
    // Every row as wide as the first, the frame's vertical lines in one place on every row.
    assert.deepEqual(picture.widths.filter((w) => Math.abs(w - picture.widths[0]) > 0.01), [], size);
    const [left, right] = picture.frame[0];
    for (const [r, [l, rr]] of picture.frame.entries()) {
      assert.deepEqual([l.ch, rr.ch], ["\u2551", "\u2551"], `${size}, row ${r + 4}`);
      assert.ok(Math.abs(l.left - left.left) < 0.01 && Math.abs(rr.left - right.left) < 0.01,
        `${size}, row ${r + 4}: frame at ${l.left}, ${rr.left}, row 4 at ${left.left}, ${right.left}`);
    }
    // The right line's pixels the same on every pixel row from row 4 to row 20.
    const [top, bottom] = picture.frameRows;
    const pixels = await PixelRows({ x: Math.floor(right.left), y: Math.ceil(top),
      width: Math.ceil(right.right) - Math.floor(right.left), height: Math.floor(bottom) - Math.ceil(top) });
    const odd = pixels.findIndex((line) => line !== pixels[0]);
    assert.equal(odd, -1, `${size}: the right frame line differs ${odd} pixels below row 4's top`);
    // The status line spans the panel, on the status line's ground to its ends.
    assert.ok(Math.abs(picture.status[0] - picture.panel[0]) < 0.01 &&
      Math.abs(picture.status[1] - picture.panel[1]) < 0.01, JSON.stringify(picture));
    assert.deepEqual(picture.statusGrounds, picture.statusGrounds.map(() => picture.panelGround), size);
    // The age line larger than the picture's text; everything in the window.
    assert.ok(picture.age >= picture.font, `${size}: age ${picture.age} px, picture ${picture.font} px`);
    const { wide, width: documentWidth } = await Overflow();
    assert.deepEqual(wide, [], size);
    assert.ok(documentWidth <= width && picture.height <= height, `${size}: ${documentWidth} x ${picture.height}`);
    await page.screenshot({ path: path.join(screenshots, `phone-${width}x${height}.png`) });
  }
  // Turned upright again, the narrow table.
  await page.setViewportSize({ width: 390, height: 844 });
  await WaitFor(async () => page.isVisible("#list table"), 3000, "the narrow table");
});
