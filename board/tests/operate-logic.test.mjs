// The operators' page's pure parts without a browser: the catalogue read, a value
// checked as the console checks it, the command made of it, glzpd's answer in words,
// and when an edit goes again.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const page = { URL };
page.globalThis = page;
vm.runInNewContext(readFileSync(new URL("../operate.js", import.meta.url), "utf8"), page);
const {
  ReadCatalogue, FieldName, CheckValue, CommandFor, ReadAnswer, AnswerText, EditDue, ExpirySeconds,
} = page.GlzpOperate;
const Plain = (x) => JSON.parse(JSON.stringify(x));

// As glzpd publishes it, shortened to a parameter of each format.
const kCatalogue = JSON.stringify({
  version: 1,
  controller: { tag: "R", format: "number", width: 1, min: 1, max: 8 },
  parameters: [
    { tag: "A", label: "Adresse Lok   0..80  ", format: "number", width: 2, min: 0, max: 80, editable: true },
    { tag: "E", label: "Einstell-Reg. 0..15  ", format: "number", width: 2, min: 0, max: 15, editable: false },
    { tag: "Y", label: "Abfahrzeit    hh:mm  ", format: "HH:MM", width: 5, min: 0, max: 2359, editable: true },
  ],
  clock: { tag: "Z", label: "Zeit          hh:mm  ", format: "HH:MM", width: 5, min: 0, max: 2359, editable: true },
  turnout: { tag: "W", label: "Weiche       1..640  ", format: "number", width: 3, min: 1, max: 640, editable: true },
});

test("catalogue: fields with their names, and nothing from a document of another shape", () => {
  const catalogue = Plain(ReadCatalogue(kCatalogue));
  assert.deepEqual(catalogue.parameters.map((p) => [p.tag, p.name, p.editable]),
    [["A", "Adresse Lok", true], ["E", "Einstell-Reg.", false], ["Y", "Abfahrzeit", true]]);
  assert.deepEqual([catalogue.clock.name, catalogue.turnout.name, catalogue.turnout.max], ["Zeit", "Weiche", 640]);
  const doc = JSON.parse(kCatalogue);
  for (const spoil of [
    (d) => { d.version = 2; }, (d) => { d.parameters = {}; }, (d) => { d.clock.format = "hh"; },
    (d) => { d.parameters[0].tag = "<b>"; }, (d) => { d.turnout.min = 700; },
    (d) => { d.parameters[1].label = 5; }, (d) => { delete d.controller; },
  ]) {
    const bad = structuredClone(doc);
    spoil(bad);
    assert.equal(ReadCatalogue(JSON.stringify(bad)), null, spoil.toString());
  }
  for (const payload of ["", "[]", "null", "{", " ".repeat(9000), 42]) assert.equal(ReadCatalogue(payload), null);
  assert.equal(FieldName("Geschw.-\u00C4nd.  1..99  "), "Geschw.-\u00C4nd.");
});

test("values: the console's range check and words, numbers as the line takes them", () => {
  const { parameters: [address, , departure], turnout } = ReadCatalogue(kCatalogue);
  const cases = [
    [address, "45", { value: "45" }], [address, "0", { value: "0" }], [address, "007", { value: "7" }],
    [address, "80", { value: "80" }], [address, "81", { error: "Eingabe-Wert ist zu gro\u00DF" }],
    [address, "99", { error: "Eingabe-Wert ist zu gro\u00DF" }],
    [turnout, "0", { error: "Eingabe-Wert ist zu klein" }], [turnout, "640", { value: "640" }],
    [turnout, "1000", { error: "Eingabe-Wert ist zu gro\u00DF" }],
    [departure, "12:30", { value: "12:30" }], [departure, "23:59", { value: "23:59" }],
    [departure, "24:00", { error: "Eingabe-Wert ist zu gro\u00DF" }],
  ];
  for (const [field, text, expected] of cases) assert.deepEqual(Plain(CheckValue(text, field)), expected, text);
  for (const text of ["", "-1", "4.5", "1e2", "R3", " "]) assert.match(CheckValue(text, address).error, /Zahl/);
  for (const text of ["", "1230", "12:3", "ab:cd"]) assert.match(CheckValue(text, departure).error, /Uhrzeit/);
});

test("commands: as the console sends them, every tag from the catalogue", () => {
  const catalogue = ReadCatalogue(kCatalogue);
  assert.equal(CommandFor(catalogue, { controller: 3, tag: "A" }, "45"), "R3, A45");
  assert.equal(CommandFor(catalogue, { controller: 8, tag: "Y" }, "06:45"), "R8, Y06:45");
  assert.equal(CommandFor(catalogue, { tag: "Z" }, "12:30"), "Z12:30");
  assert.equal(CommandFor(catalogue, { tag: "W" }, "7"), "W7");
});

test("answers: each outcome in words, a refusal with glzpd's reason, and nothing from others", () => {
  const Said = (doc) => AnswerText(ReadAnswer(JSON.stringify({ type: "command", command: "R3, A45", ...doc })));
  assert.equal(Said({ outcome: "queued" }), "wartet auf die n\u00E4chste Abfrage");
  assert.equal(Said({ outcome: "sent" }), "gesendet");
  const refusals = [
    ["line down", "Eingabe abgewiesen: keine Verbindung zum System ! (glzpd: line down)"],
    ["share used up", "Eingabe abgewiesen: Warteschlange voll ! (glzpd: share used up)"],
    ["out of range", "Eingabe abgewiesen: Wert ung\u00FCltig ! (glzpd: out of range)"],
    ["a later reason\u0007<b>", "Eingabe abgewiesen ! (glzpd: a later reason?<b>)"],
    [null, "Eingabe abgewiesen !"],
  ];
  for (const [reason, words] of refusals) assert.equal(Said({ outcome: "refused", reason }), words);
  for (const payload of ["{}", JSON.stringify({ type: "history", outcome: "sent" }),
    JSON.stringify({ type: "command", outcome: "done" }), "x".repeat(2000)]) {
    assert.equal(ReadAnswer(payload), null, payload.slice(0, 40));
  }
});

test("an edit goes at once, again every 2 s while 3 s of its 10 remain, and is given up at 10 s", () => {
  const edit = { entered: 1000, lastTried: null };
  const steps = [];
  for (let now = 1000; now <= 11000; now += 500) {
    const due = EditDue(edit, now);
    if (due === "publish") {
      steps.push([now - 1000, ExpirySeconds(edit, now)]);
      edit.lastTried = now;
    } else if (due === "give up") {
      steps.push([now - 1000, "given up"]);
      break;
    }
  }
  assert.deepEqual(steps, [[0, 8], [2000, 6], [4000, 4], [6000, 2], [10000, "given up"]]);
});
