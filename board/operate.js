// The operators' page: the board's table with every value an operator may change as a
// button, sent to glzpd as a console sends an edit. The fields, their ranges, labels and
// tags come from the catalogue glzpd keeps retained (glzp/LAYOUT/catalogue); the values
// from its retained state, read with the board's own code. An edit goes to the account's
// own command topic with a random id as MQTT 5 correlation data and its response topic,
// and again with the same id (glzpd takes each id once) until glzpd answers or its
// 10 s are up, as a console does; the answer shows in the page's status region. An
// account the broker lets write nothing (checked once after the login) gets the table
// without controls. Everything received is outside input: bounded, checked, shown as text.
//
//   ReadCatalogue(payload) -> the fields {controller, parameters, clock, turnout}, each
//     {tag, name, label, format, width, min, max, editable}, or null when unusable
//   FieldName(label) -> the label without its range ("Adresse Lok")
//   CheckValue(text, field) -> {value} ready to send, or {error} in the console's words
//   CommandFor(catalogue, target, value) -> the command line ("R3, A45", "Z12:30", "W7");
//     target {controller, tag} for a parameter, {tag} for the clock and the turnout
//   ReadAnswer(payload) -> glzpd's answer {outcome, reason}, or null
//   AnswerText(answer) -> what the status region says of it
//   EditDue(edit, now) -> "publish", "wait" or "give up" for an edit not yet on its way
//   ExpirySeconds(edit, now) -> the message expiry of a copy published now
// A classic script (see board.js); the operations above are globalThis.GlzpOperate.
(function operate(root) {
"use strict";

const kMaxCatalogue = 8192;  // the document is about 1.2 KB
const kMaxAnswer = 1024;
const kShownReason = 64;
const kLife = 10000;         // from Senden to on its way, or given up
const kResendEvery = 2000;
const kLastChance = 3000;    // published again only while this much of its life remains
const kTransit = 2000;       // allowed for the way to glzpd
const kAnswerWait = 60000;   // an edit on its way waits this long for glzpd's last word
const kTooLarge = "Eingabe-Wert ist zu gro\u00DF";
const kTooSmall = "Eingabe-Wert ist zu klein";
const kNotPermitted = "Keine Berechtigung f\u00FCr Eingaben !";
const kGivenUp = "Eingabe nicht gesendet: keine Antwort von glzpd !";
const kTagPattern = /^[A-Z]$/;
const kProbeLevel = ".read-check";  // no layout has this name: glzpd never takes the probe

// The console's words for each reason glzpd gives; "Eingabe abgewiesen !" for others.
const kRefusals = [
  [["queue full", "share used up"], "Eingabe abgewiesen: Warteschlange voll !"],
  [["expired"], "Eingabe abgewiesen: Zeit abgelaufen !"],
  [["line down", "line not answering"], "Eingabe abgewiesen: keine Verbindung zum System !"],
  [["ending"], "Eingabe abgewiesen: glzpd wird beendet !"],
  [["over-long", "binary", "malformed", "out of range", "not editable", "retained"],
    "Eingabe abgewiesen: Wert ung\u00FCltig !"],
];

// ---- the catalogue -----------------------------------------------------------------

function FieldName(label) {
  return label.trim().replace(/\s+\S+$/, "");
}

function ReadField(entry, withLabel) {
  if (entry === null || typeof entry !== "object") return null;
  const { tag, format, width, min, max } = entry;
  if (typeof tag !== "string" || !kTagPattern.test(tag)) return null;
  if (format !== "number" && format !== "HH:MM") return null;
  if (![width, min, max].every(Number.isInteger) || width < 1 || width > 8 || min > max) return null;
  const field = { tag, format, width, min, max, editable: entry.editable === true, label: "", name: "" };
  if (withLabel) {
    if (typeof entry.label !== "string" || entry.label.length > 64) return null;
    field.label = entry.label.trim();
    field.name = FieldName(entry.label);
  }
  return field;
}

// A JSON object of at most limit characters, or null.
function ReadObject(payload, limit) {
  if (typeof payload !== "string" || payload.length > limit) return null;
  try {
    const doc = JSON.parse(payload);
    return doc !== null && typeof doc === "object" && !Array.isArray(doc) ? doc : null;
  } catch {
    return null;
  }
}

function ReadCatalogue(payload) {
  const doc = ReadObject(payload, kMaxCatalogue);
  if (doc === null || doc.version !== 1) return null;
  if (!Array.isArray(doc.parameters) || doc.parameters.length > 16) return null;
  const controller = ReadField(doc.controller, false);
  const parameters = doc.parameters.map((p) => ReadField(p, true));
  const clock = ReadField(doc.clock, true);
  const turnout = ReadField(doc.turnout, true);
  if (!controller || !clock || !turnout || parameters.some((p) => p === null)) return null;
  return { controller, parameters, clock, turnout };
}

// ---- an edit -----------------------------------------------------------------------

// As the console's field editor checks Enter: a number in min..max; a time's four digits
// read as one number, in min..max as well.
function CheckValue(text, field) {
  const value = String(text).trim();
  if (field.format === "HH:MM") {
    const time = /^(\d\d):(\d\d)$/.exec(value);
    if (!time) return { error: "Bitte eine Uhrzeit hh:mm eingeben." };
    const digits = Number(time[1] + time[2]);
    if (digits > field.max) return { error: kTooLarge };
    if (digits < field.min) return { error: kTooSmall };
    return { value };
  }
  if (!/^\d+$/.test(value)) return { error: "Bitte eine ganze Zahl eingeben." };
  const number = Number(value);
  if (number > field.max || value.replace(/^0+(?=\d)/, "").length > field.width) {
    return { error: kTooLarge };
  }
  if (number < field.min) return { error: kTooSmall };
  return { value: String(number) };
}

function CommandFor(catalogue, target, value) {
  if (target.controller === undefined) return `${target.tag}${value}`;
  return `${catalogue.controller.tag}${target.controller}, ${target.tag}${value}`;
}

function ReadAnswer(payload) {
  const doc = ReadObject(payload, kMaxAnswer);
  if (doc === null || doc.type !== "command") return null;
  if (!["queued", "sent", "refused"].includes(doc.outcome)) return null;
  const reason = typeof doc.reason === "string"
    ? doc.reason.slice(0, kShownReason).replace(/[^\x20-\x7E]/g, "?") : "";
  return { outcome: doc.outcome, reason };
}

function AnswerText(answer) {
  if (answer.outcome === "queued") return "wartet auf die n\u00E4chste Abfrage";
  if (answer.outcome === "sent") return "gesendet";
  const known = kRefusals.find(([reasons]) => reasons.includes(answer.reason));
  const words = known ? known[1] : "Eingabe abgewiesen !";
  return answer.reason ? `${words} (glzpd: ${answer.reason})` : words;
}

// edit: {entered, lastTried (null before the first)}.
function EditDue(edit, now) {
  if (now - edit.entered >= kLife) return "give up";
  if (edit.lastTried !== null &&
      (now - edit.lastTried < kResendEvery || now > edit.entered + kLife - kLastChance)) {
    return "wait";
  }
  return "publish";
}

function ExpirySeconds(edit, now) {
  return Math.max(1, Math.floor((edit.entered + kLife - now - kTransit) / 1000));
}

// ---- the page ----------------------------------------------------------------------

function Element(tag, properties = {}, ...children) {
  const element = Object.assign(document.createElement(tag), properties);
  element.append(...children);
  return element;
}

function RandomHex(bytes) {
  return [...root.crypto.getRandomValues(new Uint8Array(bytes))]
    .map((b) => b.toString(16).padStart(2, "0")).join("");
}

function Page(board, session, settings) {
  const { client, user, clientId } = session;
  const prefix = `glzp/${settings.layout}/`;
  const sender = `${user}/${clientId}`;
  const commandTopic = `${prefix}command/${sender}`;
  const responseTopic = `${prefix}response/${sender}`;
  const [panel, wide, narrow, others, age, link, outcome, who, dialog, editorLabel, editorRange,
    editorField, editorMessage] = ["panel", "wide", "narrow", "others", "age", "link", "outcome",
    "who", "editor", "editor-label", "editor-range", "editor-value", "editor-message"]
    .map((id) => document.getElementById(id));

  const view = {
    table: board.StartingTable(), catalogue: null, catalogueText: "", status: null, line: null,
    session: true, reportSeen: null, mayWrite: false, writeChecked: false,
  };
  const edits = new Map();  // id -> {command, entered, lastTried, queued}
  let editing = null;       // {target, field, button}
  let shownShape = "";

  who.replaceChildren(`Angemeldet als ${user} `,
    Element("button", { type: "button", id: "logout", onclick: () => End() }, "Abmelden"));
  who.hidden = false;
  panel.hidden = false;

  const Say = (text) => { outcome.textContent = text; };
  const Connected = () => view.session && view.status === "online" &&
    (view.line ?? view.table.line) === "answering";
  // What each cell shows, read from the table at every paint.
  const Parameter = (controller, field) => () => {
    if (field.format === "HH:MM") return view.table.departure[controller - 1];
    const index = board.kParameters.indexOf(field.tag);
    return index < 0 ? "" : board.NumberForm(view.table.values[controller - 1][index], 2).trim();
  };
  const Clock = () => view.table.clock;
  const Turnout = () => board.NumberForm(view.table.turnout, 3).trim();
  let cells = [];  // {element, read, where}

  // A value as a button where this account may change it, else as text.
  const Cell = (field, target, read) => {
    const where = target.controller === undefined ? field.name : `Regler ${target.controller} ${field.name}`;
    const writable = view.mayWrite && field.editable;
    const element = Element(writable ? "button" : "span", { className: "value" }, read());
    if (writable) {
      element.type = "button";
      element.setAttribute("aria-label", `${where}: ${element.textContent}`);
      element.addEventListener("click", () => Open(field, target, where, element));
    }
    cells.push({ element, read, where: writable ? where : null });
    return element;
  };

  const Build = () => {
    cells = [];
    const catalogue = view.catalogue;
    if (!catalogue) {
      wide.replaceChildren();
      narrow.replaceChildren();
      others.replaceChildren(Element("p", {}, "Warte auf den Katalog von glzpd \u2026"));
      return;
    }
    const controllers = Array.from({ length: catalogue.controller.max - catalogue.controller.min + 1 },
      (_, i) => catalogue.controller.min + i).filter((c) => c >= 1 && c <= 8);
    const ParameterCell = (field, c) => Cell(field, { controller: c, tag: field.tag }, Parameter(c, field));
    // Parameters as rows and controllers as columns, as the console's screen.
    const head = Element("tr", {}, Element("th", { scope: "col" }, "Regler"),
      ...controllers.map((c) => Element("th", { scope: "col" }, String(c))));
    const rows = catalogue.parameters.map((field) => Element("tr", {},
      Element("th", { scope: "row" }, field.label),
      ...controllers.map((c) => Element("td", {}, ParameterCell(field, c)))));
    wide.replaceChildren(Element("thead", {}, head), Element("tbody", {}, ...rows));
    // One row per controller, for a phone held upright.
    narrow.replaceChildren(...controllers.map((c) => Element("li", { className: "controller" },
      Element("h2", {}, `Regler ${c}`),
      Element("dl", {}, ...catalogue.parameters.map((field) => Element("div", {},
        Element("dt", {}, field.name), Element("dd", {}, ParameterCell(field, c))))))));
    others.replaceChildren(Element("dl", {}, ...[[catalogue.clock, Clock], [catalogue.turnout, Turnout]]
      .map(([field, read]) => Element("div", {}, Element("dt", {}, field.name),
        Element("dd", {}, Cell(field, { tag: field.tag }, read))))));
  };

  // Values change every second; the controls are rebuilt only when their shape does (a
  // new catalogue, or the write check's answer).
  const Paint = () => {
    const shape = `${view.catalogueText}|${view.mayWrite}`;
    if (shape !== shownShape) {
      shownShape = shape;
      Build();
    }
    for (const { element, read, where } of cells) {
      const shown = read();
      if (element.textContent === shown) continue;
      element.textContent = shown;
      if (where) element.setAttribute("aria-label", `${where}: ${shown}`);
    }
    const ageText = board.AgeText(view.reportSeen, Date.now());
    if (age.textContent !== ageText) age.textContent = ageText;
    // Set only when it changes, so that the alert is announced once.
    const announced = Connected() ? "" : board.kNoConnection;
    if (link.textContent !== announced) {
      link.textContent = announced;
      link.hidden = announced === "";
    }
  };

  function Open(field, target, where, button) {
    editing = { field, target, button };
    editorLabel.textContent = where;
    editorRange.textContent = field.format === "HH:MM" ? "hh:mm" : `${field.min}..${field.max}`;
    editorMessage.textContent = "";
    if (field.format === "HH:MM") {
      editorField.type = "time";
      editorField.removeAttribute("min");
      editorField.removeAttribute("max");
      editorField.removeAttribute("inputmode");
      const now = button.textContent.slice(0, 5);
      editorField.value = /^\d\d:\d\d$/.test(now) ? now : "";
    } else {
      editorField.type = "number";
      editorField.min = String(field.min);
      editorField.max = String(field.max);
      editorField.step = "1";
      editorField.inputMode = "numeric";
      editorField.value = button.textContent.trim();
    }
    dialog.showModal();
    editorField.focus();
    editorField.select?.();
  }

  // Synchronous, unlike the dialog's close event, so a field opened at once is not ended.
  function Close() {
    const was = editing;
    editing = null;
    if (dialog.open) dialog.close();
    if (was && was.button.isConnected) was.button.focus();
  }

  dialog.addEventListener("cancel", (event) => {
    event.preventDefault();
    Close();
  });
  document.getElementById("editor-cancel").onclick = Close;
  document.getElementById("editor-form").onsubmit = (event) => {
    event.preventDefault();
    if (!editing) return;
    const checked = CheckValue(editorField.value, editing.field);
    if (checked.error) {
      editorMessage.textContent = checked.error;
      Say(checked.error);
      editorField.focus();
      return;
    }
    const command = CommandFor(view.catalogue, editing.target, checked.value);
    Close();
    Send(command);
  };

  function Send(command) {
    const id = RandomHex(16);
    edits.set(id, { command, entered: performance.now(), lastTried: null, queued: false });
    Say(`${command}: an glzpd geschickt \u2026`);
    SeeToEdits();
  }

  function Publish(id, edit, now) {
    edit.lastTried = now;
    client.publish(commandTopic, edit.command, {
      qos: 1, retain: false,
      properties: {
        correlationData: new TextEncoder().encode(id), responseTopic,
        messageExpiryInterval: ExpirySeconds(edit, now),
      },
    }, (error) => {
      if (error && (error.code === 135 || error.code === 0x87)) {
        edits.delete(id);
        Say(`${edit.command}: ${kNotPermitted}`);
      }
    });
  }

  // On the page's monotonic clock, which a change of the computer's time does not move.
  function SeeToEdits() {
    const now = performance.now();
    for (const [id, edit] of edits) {
      if (edit.queued) {
        if (now - edit.entered > kAnswerWait) edits.delete(id);
        continue;
      }
      const due = EditDue(edit, now);
      if (due === "give up") {
        edits.delete(id);
        Say(`${edit.command}: ${kGivenUp}`);
      } else if (due === "publish" && client.connected) {
        Publish(id, edit, now);
      }
    }
  }

  function TakeAnswer(message, packet) {
    const data = packet.properties?.correlationData;
    if (!data) return;
    const id = new TextDecoder().decode(data);
    const edit = edits.get(id);
    const answer = ReadAnswer(new TextDecoder().decode(message));
    if (!edit || !answer) return;
    if (answer.outcome === "queued") edit.queued = true;
    else edits.delete(id);
    Say(`${edit.command}: ${AnswerText(answer)}`);
  }

  // The account may write when the broker takes a message on its own probe topic.
  function CheckWrite() {
    client.publish(`glzp/${kProbeLevel}/command/${sender}`, "read check", { qos: 1 }, (error) => {
      view.mayWrite = !error;
      view.writeChecked = true;
      Paint();
    });
  }

  const decoder = new TextDecoder("utf-8", { fatal: false });
  const OnMessage = (topic, message, packet) => {
    if (topic === responseTopic) {
      TakeAnswer(message, packet);
      return;
    }
    if (message.length > 16384) return;
    const text = decoder.decode(message);
    if (topic === prefix + "state") {
      const next = board.ReadState(text, view.table);
      if (next) {
        view.reportSeen = board.ReportSeen({ lastReport: view.table.lastReport, seen: view.reportSeen },
          next, packet.retain, Date.now());
        view.table = next;
      }
    } else if (topic === prefix + "status") {
      view.status = board.ReadPlain(text, 16);
    } else if (topic === prefix + "line") {
      view.line = board.ReadPlain(text, 256);
    } else if (topic === prefix + "catalogue") {
      const read = ReadCatalogue(text);
      if (read) {
        view.catalogue = read;
        view.catalogueText = text;
      }
    }
    Paint();
  };
  // The answers at QoS 1: a lost "sent" would leave the edit waiting for nothing.
  const Subscribe = () => {
    client.subscribe([prefix + "state", prefix + "status", prefix + "line", prefix + "catalogue"],
      { qos: 0 });
    client.subscribe(responseTopic, { qos: 1 });
  };
  const Up = () => {
    view.session = true;
    Subscribe();
    for (const edit of edits.values()) edit.lastTried = null;  // due again at once
    SeeToEdits();
    Paint();
  };
  const Lost = () => {
    view.session = false;
    Paint();
  };
  client.on("message", OnMessage);
  client.on("connect", Up);
  client.on("close", Lost);
  client.on("offline", Lost);
  Subscribe();
  CheckWrite();
  Paint();
  const ticker = setInterval(() => {
    SeeToEdits();
    Paint();
  }, 500);
  root.glzpOperate = { view };  // read by the page's tests

  function End() {
    clearInterval(ticker);
    Close();
    client.removeListener("message", OnMessage);
    panel.hidden = true;
    who.hidden = true;
    Say("");
    session.End();
  }
}

// The board's pure parts (board.js, loaded before this script) read the state.
function Start() {
  const board = root.GlzpBoard;
  const notice = document.getElementById("notice");
  const settings = board.ReadSettings(root.location.search, root.location);
  if (settings.error) {
    notice.textContent = settings.error;
    notice.hidden = false;
    return;
  }
  root.GlzpLogin.Mount(document.getElementById("login"), {
    broker: settings.broker, user: settings.user, mqtt: root.mqtt,
    onLogin: (session) => Page(board, session, settings),
  });
}

root.GlzpOperate = {
  ReadCatalogue, FieldName, CheckValue, CommandFor, ReadAnswer, AnswerText, EditDue,
  ExpirySeconds, kTooLarge, kTooSmall,
};
if (typeof document !== "undefined") Start();
})(globalThis);
