// The evening page's pure parts without a browser: glzpd's answers read defensively,
// the chart's steps, marks and words, the list, the slider's minutes and the table.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

// Local times in a zone an hour east of UTC in winter, so no test passes by luck in UTC.
process.env.TZ = "Europe/Berlin";

const page = { URL, URLSearchParams };
page.globalThis = page;
// The page takes the board's labels, as history.html loads board.js first.
for (const script of ["../board.js", "../history.js"]) {
  vm.runInNewContext(readFileSync(new URL(script, import.meta.url), "utf8"), page);
}
const {
  RowsRequest, TableRequest, ReadAnswer, Series, ValueTicks, TimeTicks, Chart, ListEntries,
  SliderSteps, SliderTime, TableCells, TimeText, InputTime, InputText, ErrorText,
} = page.GlzpHistory;

const Plain = (x) => JSON.parse(JSON.stringify(x));
const kEvening = Date.parse("2026-12-31T19:00:00Z");  // 20:00 in Berlin
const At = (minutes, seconds = 0) => kEvening + minutes * 60000 + seconds * 1000;
const Utc = (ms) => new Date(ms).toISOString();

function Change(minutes, controller, parameter, from, to) {
  return { time: Utc(At(minutes)), kind: "change", controller, parameter, from, to };
}

test("requests: the filter in milliseconds, open to now, the cursor handed back, a table alone", () => {
  assert.deepEqual(JSON.parse(RowsRequest({ since: 1, until: 2, controller: 3 }, "5.2.7")),
    { since: 1, until: 2, controller: 3, cursor: "5.2.7" });
  assert.deepEqual(JSON.parse(RowsRequest({ since: 1, until: 2 }, null)), { since: 1, until: 2 });
  assert.deepEqual(JSON.parse(RowsRequest({ since: 1 }, null)), { since: 1 });
  assert.deepEqual(JSON.parse(TableRequest(At(5))), { at: At(5) });
});

test("answers: rows taken field by field, a broken row left out, anything else refused", () => {
  const rows = [
    Change(1, 3, "A", "7", "12"),
    { time: Utc(At(2)), kind: "command", number: 4, controller: 3, user: "operator1",
      client: "glzp-1", command: "R3, A12", outcome: "sent", poll: 88 },
    { time: Utc(At(3)), kind: "line", event: "down", reason: "<b>" + "x".repeat(500) },
    { time: "20:15", kind: "change", parameter: "A", to: "1" },        // no UTC time
    { time: Utc(At(4)), kind: "telegram" },                          // no kind of ours
    { time: Utc(At(4)), kind: "change", controller: 3, parameter: "Q", to: "1" },
    { time: Utc(At(4)), kind: "change", controller: 9, parameter: "A", to: { x: 1 } },
    null, 7, [],
  ];
  const answer = ReadAnswer(JSON.stringify({ rows, cursor: "1798745400000.2.4711" }));
  assert.equal(answer.cursor, "1798745400000.2.4711");
  assert.equal(answer.rows.length, 3);
  const [change, command, event] = Plain(answer.rows);
  assert.deepEqual([change.time, change.controller, change.parameter, change.from, change.to],
    [At(1), 3, "A", "7", "12"]);
  assert.deepEqual([command.user, command.client, command.outcome, command.poll],
    ["operator1", "glzp-1", "sent", 88]);
  assert.equal(event.reason.length, 128);
  assert.ok(event.reason.startsWith("<b>"), "kept as text, cut");

  assert.deepEqual(Plain(ReadAnswer('{"error":"busy: ask again"}')), { error: "busy: ask again" });
  assert.equal(ErrorText(ReadAnswer('{"error":"history is off"}').error),
    "glzpd f\u00FChrt keinen Verlauf (ohne --history gestartet).");
  assert.equal(ErrorText("since: not an ISO 8601 UTC time"), "since: not an ISO 8601 UTC time");
  assert.equal(ReadAnswer(JSON.stringify({ rows: [], cursor: "1;alert(1)" })).cursor, null);
  for (const payload of ["", "{", "null", "[]", "42", '{"rows":5}', '{"table":[]}',
    JSON.stringify({ rows: [], pad: "x".repeat(20000) }), undefined]) {
    assert.equal(ReadAnswer(payload), null, String(payload).slice(0, 30));
  }
});

test("the table at a time: values as text per controller, a missing one shown as a dash", () => {
  const doc = {
    table: {
      time: Utc(At(10)),
      controllers: [{ controller: 3, A: "12", Y: "06:45", G: 77 }, { controller: 0, A: "1" }, null],
      clock: "20:09:58", turnout: "17",
    },
  };
  const { table } = ReadAnswer(JSON.stringify(doc));
  assert.equal(table.time, At(10));
  const cells = TableCells(table);
  assert.deepEqual(Plain(cells.rows[0]), ["Adresse Lok", "\u2013", "\u2013", "12", "\u2013",
    "\u2013", "\u2013", "\u2013", "\u2013"]);
  assert.equal(cells.rows[1][3], "\u2013", "a number where text belongs is no value");
  assert.equal(cells.rows[8][3], "06:45");
  assert.deepEqual([cells.clock, cells.turnout], ["20:09:58", "17"]);
  assert.equal(ReadAnswer(JSON.stringify({ table: { controllers: [] } })), null, "no time");
});

test("the chart: the value at the start, a step at each change, words for a screen reader", () => {
  const rows = ReadAnswer(JSON.stringify({
    rows: [
      Change(30, 3, "A", "12", "7"), Change(10, 3, "A", "5", "12"),
      Change(20, 4, "A", "1", "2"), Change(20, 3, "G", "1", "2"), Change(25, 3, "Y", "x", "06:45"),
      { time: Utc(At(15)), kind: "command", controller: 3, command: "R3, A12", outcome: "sent" },
    ],
    cursor: null,
  })).rows;
  const since = At(0);
  const until = At(60);
  const series = Plain(Series(rows, 3, "A", "5", since, until));
  assert.deepEqual(series.map((s) => [s.time, s.value]), [[since, 5], [At(10), 12], [At(30), 7]]);
  const chart = Chart(series, since, until, "Regler 3, Adresse Lok", 60);
  // 52 + minutes / 60 * 652 across; the marks 4 to 12 over 226..14, so 5 is at 199.5.
  assert.equal(chart.path, "M52.0 199.5H160.7V14.0H378.0V146.5H704.0");
  assert.deepEqual(Plain(chart.yTicks.map((t) => t.text)), ["4", "6", "8", "10", "12"]);
  assert.deepEqual(Plain(chart.xTicks.map((t) => t.text)),
    ["20:00", "20:10", "20:20", "20:30", "20:40", "20:50", "21:00"]);
  assert.deepEqual(Plain(chart.dots.map((d) => d.text)), ["20:10:00: 5 \u2192 12", "20:30:00: 12 \u2192 7"]);
  assert.equal(chart.title, "Regler 3, Adresse Lok, 20:00 bis 21:00");
  assert.equal(chart.description,
    "Um 20:00 5; 2 \u00C4nderungen bis 21:00, zuletzt 7; kleinster Wert 5, gr\u00F6\u00DFter 12.");

  // On a phone's width: the same steps across fewer units, fewer times under them.
  const narrow = Chart(series, since, until, "x", 60, 360);
  assert.equal(narrow.path, "M52.0 199.5H100.7V14.0H198.0V146.5H344.0");
  assert.deepEqual(Plain(narrow.xTicks.map((t) => t.text)), ["20:00", "20:30", "21:00"]);

  // Not reported before the hours: the line begins at the first report.
  const late = Series(rows, 3, "A", null, since, until);
  assert.equal(late.length, 2);
  assert.match(Chart(late, since, until, "x", 60).path, /^M160\.7 /);
  assert.equal(Chart([], since, until, "x", 60).path, "");
  assert.match(Chart([], since, until, "x", 60).description, /kein Wert/);
});

test("axis marks: whole numbers 1, 2 or 5 apart; whole local seconds or minutes", () => {
  for (const [low, high, ticks] of [
    [5, 5, [4, 5, 6]], [0, 15, [0, 5, 10, 15]], [0, 80, [0, 20, 40, 60, 80]],
    [-3, 4, [-4, -2, 0, 2, 4]], [1, 640, [0, 200, 400, 600, 800]], [0, 3, [0, 1, 2, 3]],
  ]) {
    assert.deepEqual(Plain(ValueTicks(low, high)), ticks, `${low}..${high}`);
  }
  // From 20:03:20 Berlin for 50 minutes: every ten minutes from 20:10.
  const since = At(3, 20);
  assert.deepEqual(Plain(TimeTicks(since, At(53, 20), 60).map((t) => TimeText(t))),
    ["20:10", "20:20", "20:30", "20:40", "20:50"]);
  // Twenty seconds: every five, with their seconds on the chart.
  assert.deepEqual(Plain(TimeTicks(At(0, 3), At(0, 23), 60)).map((t) => (t - At(0)) / 1000),
    [5, 10, 15, 20]);
  assert.deepEqual(Plain(Chart([], At(0, 3), At(0, 23), "x", 60).xTicks.map((t) => t.text)),
    ["20:00:05", "20:00:10", "20:00:15", "20:00:20"]);
  // Four hours: every hour, on the local hour of a zone half an hour off UTC too.
  assert.deepEqual(Plain(TimeTicks(At(0), At(240), 330)).map((t) => (t - At(0)) / 60000),
    [30, 90, 150, 210]);
});

test("the list: newest first, who made a command and how it went, bounded", () => {
  const { rows } = ReadAnswer(JSON.stringify({
    rows: [
      Change(1, 3, "A", null, "7"),
      { time: Utc(At(2)), kind: "command", controller: 3, user: "operator1", client: "glzp-ab",
        command: "R3, A12", outcome: "sent", poll: 41 },
      { time: Utc(At(3)), kind: "command", controller: 3, user: null, client: null,
        command: "R3, A99", outcome: "refused", reason: "value out of range" },
      Change(4, 3, "A", "7", "12"),
      { time: Utc(At(5)), kind: "line", event: "down", reason: "no answer" },
    ],
    cursor: null,
  }));
  const { lines, left } = Plain(ListEntries(rows, 4));
  assert.equal(left, 1);
  assert.deepEqual(lines.map((l) => l.time), ["20:05:00", "20:04:00", "20:03:00", "20:02:00"]);
  assert.deepEqual([lines[0].kind, lines[0].outcome], ["Leitung", "down: no answer"]);
  assert.deepEqual([lines[1].kind, lines[1].parameter, lines[1].change],
    ["\u00C4nderung", "Adresse Lok", "7 \u2192 12"]);
  assert.deepEqual([lines[2].user, lines[2].outcome], ["(unbekannt)", "abgewiesen: value out of range"]);
  assert.deepEqual([lines[3].user, lines[3].client, lines[3].command, lines[3].outcome],
    ["operator1", "glzp-ab", "R3, A12", "gesendet (Abfrage 41)"]);
  assert.equal(ListEntries(rows, 10).lines[4].change, "\u2013 \u2192 7", "the first report");
});

test("the slider: one step a minute from the start, the last one the end itself", () => {
  const since = At(0, 30);
  const until = At(3);
  assert.equal(SliderSteps(since, until), 3);
  assert.deepEqual([0, 1, 2, 3].map((s) => SliderTime(since, until, s)),
    [since, At(1, 30), At(2, 30), until]);
  assert.equal(SliderSteps(since, since), 0);
});

test("typed times are local, to the second", () => {
  assert.equal(InputTime("2026-12-31T20:15"), Date.parse("2026-12-31T19:15:00Z"));
  assert.equal(InputTime("2026-12-31T20:15:07"), Date.parse("2026-12-31T19:15:07Z"));
  assert.equal(InputText(Date.parse("2026-12-31T19:15:07.900Z")), "2026-12-31T20:15:07");
  for (const text of ["", "20:15", "2026-12-31 20:15", "2026-12-31T20:15Z", null]) {
    assert.equal(InputTime(text), null, String(text));
  }
});

test("the page writes received text as text only and asks for nothing but history", () => {
  const source = readFileSync(new URL("../history.js", import.meta.url), "utf8");
  assert.doesNotMatch(source, /innerHTML|outerHTML|insertAdjacentHTML|document\.write|eval\(/);
  assert.deepEqual(source.match(/\.publish\(/g), [".publish("]);
  assert.match(source, /const requests = `\$\{prefix\}history\/get\//);
});
