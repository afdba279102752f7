// The board's pure parts without a browser: the URL's settings, received payloads,
// and the picture drawn from a table.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

// The page's script as the browser runs it, without a document.
const page = { URL, URLSearchParams, structuredClone };
page.globalThis = page;
vm.runInNewContext(readFileSync(new URL("../board.js", import.meta.url), "utf8"), page);
const {
  ReadSettings, ReadState, StartingTable, NumberForm, DrawScreen, DrawBoard, DrawList,
  ShowableText, ReportSeen, AgeText, kNoConnection,
} = page.GlzpBoard;

// Objects of the script's own realm, as plain data.
const Plain = (x) => JSON.parse(JSON.stringify(x));
const served = { protocol: "http:", host: "board.example:8080" };

function RowText(screen, row, first = 1, last = 80) {
  return screen[row - 1].slice(first - 1, last).map((c) => c.ch).join("");
}

test("settings: defaults come from the serving host, every bad value is refused", () => {
  assert.deepEqual(Plain(ReadSettings("", served)),
    { broker: "ws://board.example:8080/", layout: "layout", user: null });
  assert.equal(ReadSettings("", { protocol: "https:", host: "h" }).broker, "wss://h/");
  assert.deepEqual(Plain(ReadSettings("?broker=wss://b:9001/mqtt&layout=Club_2-a&user=visitor", served)),
    { broker: "wss://b:9001/mqtt", layout: "Club_2-a", user: "visitor" });
  assert.equal(ReadSettings(`?layout=${"x".repeat(64)}`, served).layout, "x".repeat(64));
  for (const search of [
    "?layout=", "?layout=a%2Bb", "?layout=%23", "?layout=a/b", "?layout=a%20b", "?layout=%C3%A4",
    `?layout=${"x".repeat(65)}`, "?layout=a%00", "?broker=mqtt://h:1883", "?broker=http://h",
    "?broker=not a url", "?broker=ws://u:p@h:9001", "?broker=ws://u@h:9001", "?password=x",
    "?user=a%20b", "?user=", `?user=${"u".repeat(65)}`,
  ]) {
    const settings = ReadSettings(search, served);
    assert.ok(settings.error, `${search} accepted: ${JSON.stringify(settings)}`);
    assert.equal(settings.broker, undefined);
  }
});

test("state: values taken where well-formed, everything else keeps the last value", () => {
  const start = StartingTable();
  const doc = {
    controllers: [
      { controller: 3, A: 12, G: 77, L: 0, Y: "06:45" },
      { controller: 9, A: 1 }, { controller: 0, A: 1 }, { controller: "2", A: 1 }, null, 7,
      { controller: 4, A: 1.5, G: "5", M: 40000, E: -3, F: null, H: true },
    ],
    clock: "12:34:56", turnout: 640, lastReport: "2026-12-31T10:00:00Z", line: "answering",
  };
  const table = ReadState(JSON.stringify(doc), start);
  assert.deepEqual(table.values[2].slice(0, 5), [12, 77, 0, 0, 0]);
  assert.equal(table.departure[2], "06:45");
  assert.deepEqual(table.values[3], [0, 0, 0, -3, 0, 0, 0, 0]);
  assert.equal(table.values[1][0], 0);
  assert.equal(table.clock, "12:34:56");
  assert.equal(table.turnout, 640);
  assert.equal(table.lastReport, Date.parse("2026-12-31T10:00:00Z"));
  assert.deepEqual(start, StartingTable(), "the table given is left alone");
  // Broken documents change nothing.
  for (const payload of ["", "{", "null", "[]", "42", '"x"', "{".repeat(20000),
    JSON.stringify({ controllers: [], pad: "x".repeat(20000) })]) {
    assert.equal(ReadState(payload, table), null, payload.slice(0, 40));
  }
  const odd = ReadState(JSON.stringify({ turnout: 1e9, clock: 5, lastReport: "soon" }), table);
  assert.equal(odd.turnout, 640);
  assert.equal(odd.clock, "12:34:56");
  assert.equal(odd.lastReport, table.lastReport);
});

test("texts from the broker become one cell per character, bounded", () => {
  for (const [text, shown] of [
    ["06:45", "06:45"], ["\u0001\u001F\u007F", "\u263A\u25BC\u2302"], ["\u00C4\u2554", "\u00C4\u2554"],
    ["<img src=x>", "<img src=x>"], ["\u6F22\u{1F682}\u0301", "???"], ["x".repeat(40), "x".repeat(16)],
  ]) {
    assert.equal(ShowableText(text), shown);
  }
});

test("numbers take the console's form", () => {
  for (const [value, width, form] of [
    [0, 2, " 0"], [7, 2, " 7"], [99, 2, "99"], [-5, 2, "-5"], [100, 2, "%100"], [-10, 2, "%-10"],
    [7, 3, "  7"], [640, 3, "640"], [1000, 3, "%1000"],
  ]) {
    assert.equal(NumberForm(value, width), form);
  }
});

test("the picture: cells where the console writes them, cut at the frame", () => {
  const table = StartingTable();
  table.values[0][0] = 5;     // A of controller 1: black, not cyan
  table.values[7][0] = 100;   // "%100" at columns 75.., cut before the frame at 78
  table.values[7][4] = 3;     // L of controller 8: green
  table.departure[0] = "00:00";
  table.departure[1] = "7";   // shorter than the cell: only its own column
  table.clock = "x".repeat(16);
  const screen = DrawScreen(table, true);
  assert.equal(RowText(screen, 6, 75, 78), "%10\u2551");
  assert.equal(RowText(screen, 6, 6, 9), "    ", "no key markers");
  assert.equal(RowText(screen, 7, 10, 30), "Geschw.-\u00C4nd.  1..99  ");
  assert.equal(RowText(screen, 15, 30, 78), "x".repeat(16) + " ".repeat(32) + "\u2551");
  assert.equal(RowText(screen, 14, 36, 40), "7    ");
  assert.deepEqual([screen[5][32].bg, screen[5][38].bg, screen[9][74].bg], [0, 3, 2]);
  assert.deepEqual([screen[13][29].bg, screen[13][35].bg, screen[13][36].bg], [0, 2, 1]);
  assert.equal(RowText(screen, 17), "   \u2551" + " ".repeat(73) + "\u2551  ", "no Escape line, no prompt");
  assert.equal(RowText(screen, 25, 2, 79).trim(), "");
  assert.deepEqual([screen[24][1].fg, screen[24][1].bg, screen[24][0].bg], [14, 1, 0]);

  const down = DrawScreen(table, false);
  assert.equal(RowText(down, 25, 26, 54), kNoConnection);
  assert.ok(down[24].slice(1, 79).every((c) => c.fg === 15 && c.bg === 4 && c.blink));
  assert.equal(down[24][79].bg, 0);
});

// A table with every colour a value can have, and values of one, two and three digits.
function MixedTable() {
  const table = StartingTable();
  table.values[0] = [0, 1, 2, 3, 0, 5, 6, 7];
  table.values[2] = [45, 99, 15, 15, 9, 15, 99, 99];
  table.values[7] = [80, 10, 14, -3, 15, 0, 0, 1];
  table.departure[0] = "00:00";
  table.departure[2] = "06:45";
  table.clock = "12:34:56";
  table.turnout = 640;
  return table;
}

test("the picture's status line is as wide as the panel; the rest is the console's screen", () => {
  const table = MixedTable();
  for (const connected of [true, false]) {
    const screen = DrawScreen(table, connected);
    const board = DrawBoard(table, connected);
    assert.deepEqual(Plain(board.slice(0, 24)), Plain(screen.slice(0, 24)));
    assert.deepEqual(Plain(board[24].slice(1, 79)), Plain(screen[24].slice(1, 79)));
    for (const column of [0, 79]) {
      const { ch, ...colours } = board[24][column];
      const { ch: _, ...status } = board[24][1];
      assert.deepEqual([ch, colours], [" ", status], `column ${column + 1}, connected ${connected}`);
    }
    // As wide as the blue panel above it.
    assert.equal(board[23][0].bg, 1);
    assert.notEqual(board[24][0].bg, 0);
  }
});

test("the narrow table shows what the picture shows, in its colours, labelled", () => {
  const table = MixedTable();
  for (const connected of [true, false]) {
    const list = DrawList(table, connected);
    const screen = DrawScreen(table, connected);
    // A cell of the picture from its first column, as text without padding and colours.
    const Shown = (row, column, width) => {
      const cells = screen[row - 1].slice(column - 1, column - 1 + width);
      return { text: cells.map((c) => c.ch).join("").trimStart(), fg: cells.at(-1).fg, bg: cells.at(-1).bg };
    };
    assert.deepEqual(Plain(list.columns.map((c) => c.label)), [
      "Adresse Lok", "Geschw.-\u00C4nd.", "Max Fahrstufe", "Einstell-Reg.", "Lok-Fahrstufe",
      "Feste Fahrst.", "Halt [Sek.]", "Umschaltung", "Abfahrzeit"]);
    assert.deepEqual(Plain(list.columns.map((c) => c.key)), ["A", "G", "M", "E", "L", "F", "H", "U", "Y"]);
    assert.deepEqual(Plain(list.rows.map((r) => r.controller)), [1, 2, 3, 4, 5, 6, 7, 8]);
    for (const [c, row] of list.rows.entries()) {
      assert.equal(row.cells.length, 9);
      row.cells.slice(0, 8).forEach((cell, p) =>
        assert.deepEqual(Plain(cell), Shown(6 + p, 33 + 6 * c, 2), `controller ${c + 1}, value ${p}`));
      assert.deepEqual(Plain(row.cells[8]), { ...Shown(14, 30 + 6 * c, 5), text: table.departure[c] });
    }
    assert.deepEqual(Plain(list.clock), { label: "Zeit", ...Shown(15, 30, 8) });
    assert.deepEqual(Plain(list.turnout), { label: "Weiche", ...Shown(16, 32, 3) });
    assert.equal(list.status, connected ? "" : kNoConnection);
    assert.deepEqual(Plain(list.title), ["Ostervalde", "Gleisbild-Zugleitpult (GLZP)", "Vers. 2.5"]);
  }
  // The colours a visitor reads the table by.
  const [first, , third] = DrawList(table, true).rows;
  assert.deepEqual([first.cells[0].bg, first.cells[4].bg, third.cells[4].bg, first.cells[8].bg,
    third.cells[8].bg], [3, 4, 2, 0, 2]);
  assert.equal(third.cells[0].text, "45");
  assert.equal(DrawList({ ...table, turnout: 1000 }, true).turnout.text, "%1000");
});

test("a report's time on the browser's clock: live reports now, the one found retained by glzpd's time", () => {
  const now = Date.parse("2026-12-31T10:05:00Z");  // five minutes ahead of glzpd
  const glzpd = Date.parse("2026-12-31T10:00:00Z");
  const seenEarlier = now - 3000;
  for (const [before, lastReport, retained, seen] of [
    [{ lastReport: null, seen: null }, glzpd, true, glzpd],             // found on the broker
    [{ lastReport: glzpd - 1000, seen: seenEarlier }, glzpd, false, now],  // a new report
    [{ lastReport: glzpd, seen: seenEarlier }, glzpd, false, seenEarlier],  // no new report
    [{ lastReport: glzpd, seen: seenEarlier }, glzpd, true, seenEarlier],   // again on reconnect
    [{ lastReport: glzpd, seen: seenEarlier }, null, false, null],          // glzpd started anew
  ]) {
    assert.equal(ReportSeen(before, { lastReport }, retained, now), seen,
      JSON.stringify({ before, lastReport, retained }));
  }
});

test("the age line", () => {
  const now = Date.parse("2026-12-31T10:00:00Z");
  for (const [last, text] of [
    [null, "Noch keine Meldung der Zentrale"], [now - 2400, "Letzte Meldung der Zentrale vor 2 s"],
    [now + 5000, "Letzte Meldung der Zentrale vor 0 s"],
    [now - 600000, "Letzte Meldung der Zentrale vor 10 min"],
    [now - 5 * 3600000, "Letzte Meldung der Zentrale vor 5 h"],
  ]) {
    assert.equal(AgeText(last, now), text);
  }
});

test("the page can only read: no publish, no markup from payloads", () => {
  const source = readFileSync(new URL("../board.js", import.meta.url), "utf8");
  assert.doesNotMatch(source, /publish|innerHTML|outerHTML|insertAdjacentHTML|document\.write|eval\(/);
});
