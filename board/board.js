// The visitors' board: the console's screen without what only an operator needs, drawn
// from the retained state the daemon keeps on the broker. Read-only: the page only
// subscribes. Everything received is outside input: bounded, parsed defensively and
// written as text only.
//
//   ReadSettings(search, location) -> {broker, layout, user} or {error}: the page's URL
//   StartingTable() -> the table before any report, as the console starts it
//   ReadState(payload, table) -> a new table from a state document, or null if unusable
//   ReadPlain(payload, limit) -> the text of a status or line message, or null
//   NumberForm(value, width) -> a number as the console writes it
//   DrawScreen(table, connected) -> 25 rows of 80 cells {ch, fg, bg, blink}, the console's
//   DrawBoard(table, connected) -> the same, the status line as wide as the panel
//   DrawList(table, connected) -> the table laid out for a narrow screen (see there)
//   ReportSeen(before, table, retained, now) -> when the last report came, on this clock
//   AgeText(lastReport, now) -> the line under the table
//   kFields: the menu lines' keys, labels and ranges; kNarrowQuery: when to use DrawList
// A classic script (the broker's file server sends no MIME type, which module scripts
// need); the operations above are globalThis.GlzpBoard for the tests and other pages,
// which may load this script without the board's elements.
(function board(root) {
"use strict";

const kRows = 25;
const kColumns = 80;
const kNoConnection = "Keine Verbindung zum System !";
const kTitle = "Ostervalde    Gleisbild-Zugleitpult (GLZP)   Vers. 2.5";
const kHeader = "    Regler ............     1     2     3     4     5     6     7     8";
// The eleven menu lines: the state's key, the label and the range the console shows.
const kFields = [
  { key: "A", label: "Adresse Lok", range: "0..80" },
  { key: "G", label: "Geschw.-\u00C4nd.", range: "1..99" },
  { key: "M", label: "Max Fahrstufe", range: "2..15" },
  { key: "E", label: "Einstell-Reg.", range: "0..15" },
  { key: "L", label: "Lok-Fahrstufe", range: "0..15" },
  { key: "F", label: "Feste Fahrst.", range: "0..15" },
  { key: "H", label: "Halt [Sek.]", range: "0..99" },
  { key: "U", label: "Umschaltung", range: "0..99" },
  { key: "Y", label: "Abfahrzeit", range: "hh:mm" },
  { key: "Z", label: "Zeit", range: "hh:mm" },
  { key: "W", label: "Weiche", range: "1..640" },
];
// The menu lines as the screen has them, without their key markers: the range ends in
// the label's 19th column.
const kLabels = kFields.map(({ label, range }) => `${label.padEnd(19 - range.length)}${range}  `);
const kParameters = kFields.slice(0, 8).map((f) => f.key);
const kDeparture = 8;  // kFields' index of the departure time
const kClock = 9;
const kTurnout = 10;
const kControllers = 8;
const kAddress = 0;    // A: cyan while 0
const kSpeedStep = 4;  // L: red while 0, else green
const kLastInnerColumn = 77;  // texts from the line stop before the frame's right line
const kMaxState = 16384;      // a state document is about 1.5 KB
const kMaxText = 16;          // departure and clock texts: 5 and 8 characters
const kLayoutPattern = /^[A-Za-z0-9_-]{1,64}$/;
const kUserPattern = /^[\x21-\x7E]{1,64}$/;
// Narrower than this, the picture's text would be smaller than 14 CSS pixels (80 cells
// of 0.6em need 48.5em with the margin): the table is laid out for the narrow screen.
// board.css has the same query.
const kNarrowQuery = "(max-width: 679.98px)";

// Colour pairs (foreground, background, blink) of the console's selectors.
const kWhiteOnBlue = [15, 1, false];
const kYellowOnBlue = [14, 1, false];
const kBlinkWhiteOnRed = [15, 4, true];
const kWhiteOnBlack = [15, 0, false];
const kWhiteOnRed = [15, 4, false];
const kWhiteOnCyan = [15, 3, false];
const kWhiteOnGreen = [15, 2, false];
const kScreenDefault = [7, 0, false];

// Code points the CP437 screen can show; CP437 0x01..0x1F as the text-mode glyphs.
const kLowGlyphs = " \u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640" +
  "\u266A\u266B\u263C\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192" +
  "\u2190\u221F\u2194\u25B2\u25BC";
const kHighGlyphs = "\u00C7\u00FC\u00E9\u00E2\u00E4\u00E0\u00E5\u00E7\u00EA\u00EB\u00E8" +
  "\u00EF\u00EE\u00EC\u00C4\u00C5\u00C9\u00E6\u00C6\u00F4\u00F6\u00F2\u00FB\u00F9\u00FF" +
  "\u00D6\u00DC\u00A2\u00A3\u00A5\u20A7\u0192\u00E1\u00ED\u00F3\u00FA\u00F1\u00D1\u00AA" +
  "\u00BA\u00BF\u2310\u00AC\u00BD\u00BC\u00A1\u00AB\u00BB\u2591\u2592\u2593\u2502\u2524" +
  "\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255D\u255C\u255B\u2510\u2514\u2534\u252C" +
  "\u251C\u2500\u253C\u255E\u255F\u255A\u2554\u2569\u2566\u2560\u2550\u256C\u2567\u2568" +
  "\u2564\u2565\u2559\u2558\u2552\u2553\u256B\u256A\u2518\u250C\u2588\u2584\u258C\u2590" +
  "\u2580\u03B1\u00DF\u0393\u03C0\u03A3\u03C3\u00B5\u03C4\u03A6\u0398\u03A9\u03B4\u221E" +
  "\u03C6\u03B5\u2229\u2261\u00B1\u2265\u2264\u2320\u2321\u00F7\u2248\u00B0\u2219\u00B7" +
  "\u221A\u207F\u00B2\u25A0\u00A0";
const kShowable = new Set([...kHighGlyphs, "\u2302"]);

// ---- the page's URL ----------------------------------------------------------------

// The broker and layout from the query (?broker=ws://host:port&layout=NAME&user=NAME);
// the broker defaults to the host and port that served the page. A password is never
// taken from the URL: it would sit in history, logs and screenshots.
function ReadSettings(search, location) {
  const query = new URLSearchParams(search);
  if (query.has("password") || query.has("pass")) {
    return { error: "Ein Passwort geh\u00F6rt nicht in die Adresse der Seite." };
  }
  const layout = query.get("layout") ?? "layout";
  if (!kLayoutPattern.test(layout)) {
    return { error: "Ung\u00FCltiger Anlagenname: nur Buchstaben, Ziffern, \u201E-\u201C und " +
      "\u201E_\u201C, h\u00F6chstens 64 Zeichen." };
  }
  const user = query.get("user");
  if (user !== null && !kUserPattern.test(user)) {
    return { error: "Ung\u00FCltiger Benutzername." };
  }
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  const text = query.get("broker") ?? `${scheme}//${location.host}`;
  let broker;
  try {
    broker = new URL(text);
  } catch {
    return { error: "Ung\u00FCltige Broker-Adresse." };
  }
  if ((broker.protocol !== "ws:" && broker.protocol !== "wss:") || broker.host === "") {
    return { error: "Die Broker-Adresse muss mit ws:// oder wss:// beginnen." };
  }
  if (broker.username !== "" || broker.password !== "") {
    return { error: "Zugangsdaten geh\u00F6ren nicht in die Broker-Adresse." };
  }
  return { broker: broker.href, layout, user };
}

// ---- received messages -------------------------------------------------------------

function StartingTable() {
  return {
    values: Array.from({ length: kControllers }, () => Array(kParameters.length).fill(0)),
    departure: Array(kControllers).fill("  :  "),
    clock: "  :  :  ",
    turnout: 0,
    lastReport: null,
  };
}

function IsShortInteger(v) {
  return Number.isInteger(v) && v >= -32768 && v <= 32767;
}

// A text as the screen can show it: at most kMaxText characters, control characters as
// their CP437 glyphs, anything outside CP437 as "?" (it would not fit one cell).
function ShowableText(text) {
  let out = "";
  for (const ch of [...text].slice(0, kMaxText)) {
    const code = ch.codePointAt(0);
    if (code < 0x20) out += kLowGlyphs[code];
    else if (code === 0x7F) out += "\u2302";
    else if (code < 0x7F || kShowable.has(ch)) out += ch;
    else out += "?";
  }
  return out;
}

// The table a state document describes; items missing or malformed keep their value
// from the table given. Null when the payload is no usable document at all.
function ReadState(payload, table) {
  if (typeof payload !== "string" || payload.length > kMaxState) return null;
  let doc;
  try {
    doc = JSON.parse(payload);
  } catch {
    return null;
  }
  if (doc === null || typeof doc !== "object" || Array.isArray(doc)) return null;
  const next = structuredClone(table);
  if (Array.isArray(doc.controllers)) {
    for (const entry of doc.controllers.slice(0, kControllers * 2)) {
      if (entry === null || typeof entry !== "object") continue;
      const c = entry.controller;
      if (!Number.isInteger(c) || c < 1 || c > kControllers) continue;
      kParameters.forEach((p, i) => {
        if (IsShortInteger(entry[p])) next.values[c - 1][i] = entry[p];
      });
      if (typeof entry.Y === "string") next.departure[c - 1] = ShowableText(entry.Y);
    }
  }
  if (typeof doc.clock === "string") next.clock = ShowableText(doc.clock);
  if (IsShortInteger(doc.turnout)) next.turnout = doc.turnout;
  if (doc.lastReport === null) next.lastReport = null;
  else if (typeof doc.lastReport === "string" && doc.lastReport.length <= 64) {
    const time = Date.parse(doc.lastReport);
    if (!Number.isNaN(time)) next.lastReport = time;
  }
  if (typeof doc.line === "string" && doc.line.length <= 256) next.line = doc.line;
  return next;
}

// A plain message (status, line) as text, or null when it is too long or not text.
function ReadPlain(payload, limit) {
  if (typeof payload !== "string" || payload.length > limit) return null;
  return payload;
}

// ---- the picture -------------------------------------------------------------------

// A number right-aligned in width columns; one too wide goes whole behind a "%".
function NumberForm(value, width) {
  const digits = String(value);
  return digits.length > width ? "%" + digits : digits.padStart(width, " ");
}

function Put(screen, row, column, text, [fg, bg, blink], lastColumn = kColumns) {
  let c = column;
  for (const ch of text) {
    if (c > lastColumn) break;
    screen[row - 1][c - 1] = { ch, fg, bg, blink };
    ++c;
  }
}

function DrawFrame(screen, top, left, bottom, right) {
  const inner = "\u2550".repeat(right - left - 1);
  Put(screen, top, left, "\u2554" + inner + "\u2557", kWhiteOnBlue);
  for (let r = top + 1; r < bottom; ++r) {
    Put(screen, r, left, "\u2551", kWhiteOnBlue);
    Put(screen, r, right, "\u2551", kWhiteOnBlue);
  }
  Put(screen, bottom, left, "\u255A" + inner + "\u255D", kWhiteOnBlue);
}

// The colours the console gives a table value (parameter index p) and a departure time.
function ValuePair(p, value) {
  if (p === kAddress && value === 0) return kWhiteOnCyan;
  if (p === kSpeedStep) return value === 0 ? kWhiteOnRed : kWhiteOnGreen;
  return kWhiteOnBlack;
}

function DeparturePair(departure) {
  return departure === "00:00" ? kWhiteOnBlack : kWhiteOnGreen;
}

// The console's screen for the table: rows 1..24 on blue as its start-up clears them,
// the frame, title, header, labels and status cells where it writes them, and the
// status line (row 25, columns 2..79) blank or with the no-connection message.
function DrawScreen(table, connected) {
  const screen = Array.from({ length: kRows }, (_, r) => Array.from({ length: kColumns },
    () => {
      const [fg, bg, blink] = r < kRows - 1 ? kWhiteOnBlue : kScreenDefault;
      return { ch: " ", fg, bg, blink };
    }));
  DrawFrame(screen, 3, 4, 21, 78);
  Put(screen, 2, 15, kTitle, kWhiteOnBlue);
  Put(screen, 5, 6, kHeader, kWhiteOnBlue);
  kLabels.forEach((label, i) => Put(screen, 6 + i, 10, label, kWhiteOnBlue));
  for (let c = 1; c <= kControllers; ++c) {
    const column = 27 + 6 * c;
    table.values[c - 1].forEach((value, p) => {
      Put(screen, 6 + p, column, NumberForm(value, 2), ValuePair(p, value), kLastInnerColumn);
    });
    const departure = table.departure[c - 1];
    Put(screen, 14, 24 + 6 * c, departure, DeparturePair(departure), kLastInnerColumn);
  }
  Put(screen, 15, 30, table.clock, kWhiteOnBlack, kLastInnerColumn);
  Put(screen, 16, 32, NumberForm(table.turnout, 3), kWhiteOnBlack, kLastInnerColumn);
  const blanks = " ".repeat(78);
  if (connected) {
    Put(screen, kRows, 2, blanks, kYellowOnBlue);
  } else {
    Put(screen, kRows, 2, blanks, kBlinkWhiteOnRed);
    Put(screen, kRows, 1 + Math.floor((kColumns - kNoConnection.length) / 2), kNoConnection,
      kBlinkWhiteOnRed);
  }
  return screen;
}

// The board's picture: the console's screen, its status line as wide as the panel above
// it (on a terminal the two corner cells stay the terminal's own).
function DrawBoard(table, connected) {
  const screen = DrawScreen(table, connected);
  const status = screen[kRows - 1];
  status[0] = { ...status[1], ch: " " };
  status[kColumns - 1] = { ...status[kColumns - 2], ch: " " };
  return screen;
}

// The table for a narrow screen, one row per controller: the title's parts; the
// columns' keys and labels (the eight values, then the departure time); per controller
// its cells {text, fg, bg} in the console's colours; the clock and the turnout with
// their labels; and the no-connection message, or "" while the system answers.
function DrawList(table, connected) {
  const Cell = (text, [fg, bg]) => ({ text, fg, bg });
  return {
    title: kTitle.split(/ {2,}/),
    columns: kFields.slice(0, kDeparture + 1).map(({ key, label }) => ({ key, label })),
    rows: table.values.map((values, i) => ({
      controller: i + 1,
      cells: [
        ...values.map((value, p) => Cell(NumberForm(value, 2).trimStart(), ValuePair(p, value))),
        Cell(table.departure[i], DeparturePair(table.departure[i])),
      ],
    })),
    clock: { label: kFields[kClock].label, ...Cell(table.clock, kWhiteOnBlack) },
    turnout: {
      label: kFields[kTurnout].label, ...Cell(NumberForm(table.turnout, 3).trimStart(), kWhiteOnBlack),
    },
    status: connected ? "" : kNoConnection,
  };
}

// The time of the table's last report on the browser's clock, which may differ from
// glzpd's by minutes on a box without time service: a new report that arrives live came
// just now; only a retained one (the state as the page found it) needs glzpd's time.
// before: {lastReport, seen} as last shown.
function ReportSeen(before, table, retained, now) {
  if (table.lastReport === before.lastReport) return before.seen;
  if (table.lastReport === null || retained) return table.lastReport;
  return now;
}

function AgeText(lastReport, now) {
  if (lastReport === null || lastReport === undefined) return "Noch keine Meldung der Zentrale";
  const seconds = Math.max(0, Math.round((now - lastReport) / 1000));
  if (seconds < 120) return `Letzte Meldung der Zentrale vor ${seconds} s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 120) return `Letzte Meldung der Zentrale vor ${minutes} min`;
  return `Letzte Meldung der Zentrale vor ${Math.floor(minutes / 60)} h`;
}

// ---- the page ----------------------------------------------------------------------

// One span per run of equal colours; a row is rebuilt only when its cells changed.
function RenderRows(pre, rowElements, shownKeys, screen) {
  screen.forEach((cells, r) => {
    const key = cells.map((x) => `${x.ch}${x.fg},${x.bg},${x.blink ? 1 : 0};`).join("");
    if (shownKeys[r] === key) return;
    shownKeys[r] = key;
    const row = rowElements[r];
    row.replaceChildren();
    let start = 0;
    for (let i = 1; i <= cells.length; ++i) {
      const a = cells[start];
      const b = cells[i];
      if (b && b.fg === a.fg && b.bg === a.bg && b.blink === a.blink) continue;
      const span = document.createElement("span");
      span.className = `f${a.fg} b${a.bg}${a.blink ? " k" : ""}`;
      span.textContent = cells.slice(start, i).map((x) => x.ch).join("");
      row.append(span);
      start = i;
    }
  });
}

// The narrow table's elements, made once for the list's shape: the title, the
// no-connection line, a table with a row per controller, the clock and the turnout.
function BuildList(section, list) {
  const Make = (tag, parent, text, className) => {
    const element = document.createElement(tag);
    if (text !== undefined) element.textContent = text;
    if (className) element.className = className;
    parent.append(element);
    return element;
  };
  const heading = Make("h1", section);
  heading.id = "list-title";
  list.title.forEach((part) => { Make("span", heading, part); heading.append(" "); });
  const status = Make("p", section, undefined, "list-status");
  const scroll = Make("div", section, undefined, "list-scroll");
  const table = Make("table", scroll);
  Make("caption", table, "Die acht Regler, je Zeile einer; nur zum Ansehen.", "hidden-text");
  const head = Make("tr", Make("thead", table));
  Make("th", head, "Regler").scope = "col";
  for (const column of list.columns) Make("th", head, column.label).scope = "col";
  const body = Make("tbody", table);
  const cells = list.rows.map((row) => {
    const line = Make("tr", body);
    const name = Make("th", line);
    name.scope = "row";
    Make("span", name, "Regler ", "hidden-text");
    name.append(String(row.controller));
    return row.cells.map(() => Make("td", line));
  });
  const items = Make("dl", section);
  const Item = (item) => {
    const pair = Make("div", items);
    Make("dt", pair, item.label);
    return Make("dd", pair);
  };
  return { status, cells, clock: Item(list.clock), turnout: Item(list.turnout) };
}

function Show(element, { text, fg, bg }) {
  if (element.textContent !== text) element.textContent = text;
  const className = `f${fg} b${bg}`;
  if (element.className !== className) element.className = className;
}

function RenderList(parts, list) {
  list.rows.forEach((row, r) => row.cells.forEach((cell, c) => Show(parts.cells[r][c], cell)));
  Show(parts.clock, list.clock);
  Show(parts.turnout, list.turnout);
  if (parts.status.textContent !== list.status) parts.status.textContent = list.status;
  parts.status.hidden = list.status === "";
}

function Start() {
  const pre = document.getElementById("screen");
  const listSection = document.getElementById("list");
  const age = document.getElementById("age");
  const notice = document.getElementById("notice");
  const linkState = document.getElementById("link-state");
  const rowElements = [];
  for (let r = 0; r < kRows; ++r) {
    const row = document.createElement("span");
    row.className = "row";
    pre.append(row);
    if (r < kRows - 1) pre.append("\n");
    rowElements.push(row);
  }
  const shownKeys = [];
  const view = {
    table: StartingTable(), status: null, line: null, session: false, reportSeen: null,
  };
  const listParts = BuildList(listSection, DrawList(view.table, false));
  // Only the layout in view is drawn; the other catches up when the window turns.
  const narrow = window.matchMedia(kNarrowQuery);

  const connected = () => view.session && view.status === "online" &&
    (view.line ?? view.table.line) === "answering";
  const Paint = () => {
    const up = connected();
    if (narrow.matches) RenderList(listParts, DrawList(view.table, up));
    else RenderRows(pre, rowElements, shownKeys, DrawBoard(view.table, up));
    age.textContent = AgeText(view.reportSeen, Date.now());
    const announced = up ? "" : kNoConnection;
    if (linkState.textContent !== announced) linkState.textContent = announced;
  };
  Paint();
  setInterval(Paint, 1000);
  narrow.addEventListener("change", Paint);

  const settings = ReadSettings(window.location.search, window.location);
  if (settings.error) {
    notice.textContent = settings.error;
    notice.hidden = false;
    return;
  }
  const prefix = `glzp/${settings.layout}/`;
  const options = { reconnectPeriod: 2000, connectTimeout: 10000, keepalive: 30, clean: true };
  if (settings.user) options.username = settings.user;
  const client = window.mqtt.connect(settings.broker, options);
  window.glzpBoard = { view };  // read by the page's tests
  client.on("connect", () => {
    view.session = true;
    client.subscribe([prefix + "state", prefix + "status", prefix + "line"], { qos: 0 });
    Paint();
  });
  const Lost = () => {
    view.session = false;
    Paint();
  };
  client.on("close", Lost);
  client.on("offline", Lost);
  client.on("message", (topic, message, packet) => {
    if (message.length > kMaxState) return;
    const text = new TextDecoder("utf-8", { fatal: false }).decode(message);
    if (topic === prefix + "state") {
      const next = ReadState(text, view.table);
      if (next) {
        view.reportSeen = ReportSeen({ lastReport: view.table.lastReport, seen: view.reportSeen },
          next, packet.retain, Date.now());
        view.table = next;
      }
    } else if (topic === prefix + "status") {
      view.status = ReadPlain(text, 16);
    } else if (topic === prefix + "line") {
      view.line = ReadPlain(text, 256);
    }
    Paint();
  });
}

root.GlzpBoard = {
  ReadSettings, StartingTable, ReadState, ReadPlain, ShowableText, NumberForm, DrawScreen,
  DrawBoard, DrawList, ReportSeen, AgeText, kNoConnection, kRows, kColumns, kParameters,
  kFields, kNarrowQuery,
};
// Another page may load this script for its operations alone.
if (typeof document !== "undefined" && document.getElementById("screen")) Start();
})(globalThis);
