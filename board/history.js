// The evening's page for operators: one controller's values over the chosen hours as a
// chart, the list of changes and commands with who made them, and the whole table as it
// stood at a minute of those hours. Everything comes from glzpd's history over the
// broker (request on glzp/LAYOUT/history/get/USER/CLIENT, the answer on the response
// topic with the request's correlation data). Everything received is outside input:
// bounded, parsed defensively and written as text only.
//
//   RowsRequest(filter, cursor) / TableRequest(at) -> a request's payload
//   ReadAnswer(payload) -> {rows, cursor} | {table} | {error}, or null if unusable
//   Series(rows, controller, tag, start, since, until) -> the steps of one value
//   ValueTicks(low, high) / TimeTicks(since, until, offset, most) -> the axes' marks
//   Chart(series, since, until, label, offset, width) -> the chart's geometry and texts
//   ListEntries(rows, limit) -> the list's lines, newest first, and how many were left
//   ErrorText(error) -> glzpd's refusal of a request in German where it is known
//   SliderTime(since, until, step) / SliderSteps(since, until) -> the slider's minutes
//   TableCells(table) -> the table's rows of texts
//   TimeText(ms, seconds) / InputTime(text) / InputText(ms) -> local times shown and typed
// A classic script like the board's; the operations above are globalThis.GlzpHistory for
// the tests.
(function history(root) {
"use strict";

const kControllers = 8;
// The values a controller has and the clock and turnout, with the console's labels, as
// the board has them (board.js, loaded before this); the departure is a time of day, the
// others numbers a chart can show.
const kFields = root.GlzpBoard.kFields;
const kOtherKeys = ["Z", "W"];
const kParameters = kFields.filter((f) => !kOtherKeys.includes(f.key))
  .map((f) => ({ tag: f.key, label: f.label, chart: f.range !== "hh:mm" }));
const kOthers = Object.fromEntries(
  kFields.filter((f) => kOtherKeys.includes(f.key)).map((f) => [f.key, f.label]));
const kKinds = {
  change: "\u00C4nderung", command: "Befehl", line: "Leitung", broker: "Broker", glzpd: "glzpd",
};
const kOutcomes = { queued: "eingereiht", sent: "gesendet", refused: "abgewiesen" };
// glzpd's words for a request it cannot answer; others are shown as they came.
const kErrors = {
  "history is off": "glzpd f\u00FChrt keinen Verlauf (ohne --history gestartet).",
  "history cannot be read now": "glzpd kann den Verlauf gerade nicht lesen.",
  "busy: ask again": "glzpd ist besch\u00E4ftigt, bitte gleich noch einmal.",
};
const kMaxAnswer = 16384;  // glzpd's answers stay under 12 KB
const kMaxText = 128;      // a user, a client, a command or a reason as shown
const kMaxValue = 16;      // a value: a number or a time of day
const kMaxCursor = 64;
const kMinute = 60000;
const kNumber = /^-?\d{1,6}$/;
const kTags = new Set([...kParameters.map((p) => p.tag), ...Object.keys(kOthers)]);

// ---- requests and answers ----------------------------------------------------------

// filter: {since, until, controller} in milliseconds and 1..8; without until, to now.
function RowsRequest(filter, cursor) {
  const request = { since: filter.since };
  if (filter.until !== undefined) request.until = filter.until;
  if (filter.controller) request.controller = filter.controller;
  if (cursor) request.cursor = cursor;
  return JSON.stringify(request);
}

function TableRequest(at) {
  return JSON.stringify({ at });
}

function IsRecord(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function Text(value, limit) {
  return typeof value === "string" ? [...value].slice(0, limit).join("") : null;
}

function Whole(value, low, high) {
  return Number.isInteger(value) && value >= low && value <= high ? value : null;
}

// "2026-12-31T19:15:03.120Z" as glzpd writes it; anything else is no time.
function UtcTime(value) {
  if (typeof value !== "string" || !/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,3})?Z$/.test(value)) {
    return null;
  }
  const time = Date.parse(value);
  return Number.isNaN(time) ? null : time;
}

// One row of the answer, its fields checked one by one; null when it has no time or
// kind, so the list shows nothing half-read.
function ReadRow(doc) {
  if (!IsRecord(doc)) return null;
  const time = UtcTime(doc.time);
  const kind = Text(doc.kind, 16);
  if (time === null || kind === null || !Object.hasOwn(kKinds, kind)) return null;
  const row = {
    time, kind,
    controller: Whole(doc.controller, 1, kControllers),
    parameter: kTags.has(doc.parameter) ? doc.parameter : null,
    from: Text(doc.from, kMaxValue),
    to: Text(doc.to, kMaxValue),
    user: Text(doc.user, kMaxText),
    client: Text(doc.client, kMaxText),
    command: Text(doc.command, kMaxText),
    outcome: Text(doc.outcome, 16),
    reason: Text(doc.reason, kMaxText),
    poll: Whole(doc.poll, 0, Number.MAX_SAFE_INTEGER),
    event: Text(doc.event, 16),
  };
  if (kind === "change" && (row.parameter === null || row.to === null)) return null;
  return row;
}

// The table at a time: for each controller its values by tag (missing: never reported
// before then), the clock and the turnout.
function ReadTable(doc) {
  if (!IsRecord(doc)) return null;
  const time = UtcTime(doc.time);
  if (time === null || !Array.isArray(doc.controllers)) return null;
  const values = Array.from({ length: kControllers }, () => ({}));
  for (const entry of doc.controllers.slice(0, kControllers * 2)) {
    if (!IsRecord(entry)) continue;
    const c = Whole(entry.controller, 1, kControllers);
    if (c === null) continue;
    for (const { tag } of kParameters) {
      const value = Text(entry[tag], kMaxValue);
      if (value !== null) values[c - 1][tag] = value;
    }
  }
  return { time, values, clock: Text(doc.clock, kMaxValue), turnout: Text(doc.turnout, kMaxValue) };
}

function ReadAnswer(payload) {
  if (typeof payload !== "string" || payload.length > kMaxAnswer) return null;
  let doc = null;
  try {
    doc = JSON.parse(payload);
  } catch {
    // no JSON: unusable like any other
  }
  if (!IsRecord(doc)) return null;
  if (typeof doc.error === "string") return { error: Text(doc.error, 200) };
  if (Object.hasOwn(doc, "table")) {
    const table = ReadTable(doc.table);
    return table ? { table } : null;
  }
  if (!Array.isArray(doc.rows)) return null;
  const cursor = typeof doc.cursor === "string" && doc.cursor.length <= kMaxCursor &&
    /^[0-9.]+$/.test(doc.cursor) ? doc.cursor : null;
  return { rows: doc.rows.slice(0, 1000).map(ReadRow).filter((r) => r !== null), cursor };
}

// ---- the chart ---------------------------------------------------------------------

function NumberOf(text) {
  return typeof text === "string" && kNumber.test(text) ? Number(text) : null;
}

// The value's steps from since to until: the value the table had at since (start, or
// null when it was not reported yet), then each change the rows hold, in time order.
function Series(rows, controller, tag, start, since, until) {
  const steps = [];
  const first = NumberOf(start);
  if (first !== null) steps.push({ time: since, value: first, start: true });
  const changes = rows.filter((r) => r.kind === "change" && r.controller === controller &&
    r.parameter === tag && r.time >= since && r.time <= until).sort((a, b) => a.time - b.time);
  for (const row of changes) {
    const value = NumberOf(row.to);
    if (value === null) continue;
    steps.push({ time: row.time, value, from: NumberOf(row.from) });
  }
  return steps;
}

// Whole-numbered marks 1, 2 or 5 times a power of ten apart, at most about six.
function ValueTicks(low, high) {
  let lo = low;
  let hi = high;
  if (lo === hi) { lo -= 1; hi += 1; }
  let step;
  for (let power = 1; step === undefined; power *= 10) {
    step = [1, 2, 5].map((m) => m * power).find((s) => (hi - lo) / s <= 6);
  }
  const first = Math.floor(lo / step) * step;
  const last = Math.ceil(hi / step) * step;
  const ticks = [];
  for (let v = first; v <= last; v += step) ticks.push(v);
  return ticks;
}

// Marks on whole seconds or minutes of local time (offset: the zone's minutes east of
// UTC at since), from a second to a day apart, at most most of them for a week or less.
function TimeTicks(since, until, offset, most = 8) {
  const seconds = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600,
    43200, 86400];
  const span = (until - since) / 1000;
  const step = (seconds.find((m) => span / m < most) ?? 86400) * 1000;
  const shift = offset * kMinute;
  const ticks = [];
  for (let t = Math.ceil((since + shift) / step) * step - shift; t <= until; t += step) {
    ticks.push(t);
  }
  return ticks;
}

const kWidth = 720;
const kHeight = 260;
const kLeft = 52;
const kRight = 16;
const kTop = 14;
const kBottom = 34;

// The chart's geometry in its own units, width (by default 720) x 260, and its title and
// description. The page gives the width it has on the screen, so that the labels keep
// their size on a phone.
function Chart(series, since, until, label, offset, width = kWidth) {
  const span = Math.max(1, until - since);
  const x = (t) => kLeft + ((t - since) / span) * (width - kLeft - kRight);
  const values = series.map((s) => s.value);
  const yTicks = values.length > 0 ? ValueTicks(Math.min(...values), Math.max(...values)) : [0, 1];
  const low = yTicks[0];
  const high = yTicks[yTicks.length - 1];
  const y = (v) => kTop + ((high - v) / (high - low)) * (kHeight - kTop - kBottom);
  let path = "";
  series.forEach((s, i) => {
    path += i === 0 ? `M${x(s.time).toFixed(1)} ${y(s.value).toFixed(1)}`
      : `H${x(s.time).toFixed(1)}V${y(s.value).toFixed(1)}`;
  });
  if (series.length > 0) path += `H${x(until).toFixed(1)}`;
  const changes = series.filter((s) => !s.start);
  // A time's label is about 60 units wide.
  const timeTicks = TimeTicks(since, until, offset, Math.max(2, Math.floor((width - kLeft) / 80)));
  const withSeconds = timeTicks.some((t) => t % kMinute !== 0);
  const range = `${TimeText(since, withSeconds)} bis ${TimeText(until, withSeconds)}`;
  let description;
  if (series.length === 0) {
    description = `Von ${range} kein Wert gemeldet.`;
  } else {
    const startText = series[0].start ? `Um ${TimeText(since, withSeconds)} ${series[0].value}` :
      `Erster Wert um ${TimeText(series[0].time, true)}: ${series[0].value}`;
    description = `${startText}; ${changes.length} ` +
      `${changes.length === 1 ? "\u00C4nderung" : "\u00C4nderungen"} bis ` +
      `${TimeText(until, withSeconds)}, ` +
      `zuletzt ${series[series.length - 1].value}; kleinster Wert ${Math.min(...values)}, ` +
      `gr\u00F6\u00DFter ${Math.max(...values)}.`;
  }
  return {
    width, height: kHeight,
    plot: { left: kLeft, right: width - kRight, top: kTop, bottom: kHeight - kBottom },
    path,
    dots: changes.map((s) => ({
      x: x(s.time), y: y(s.value),
      text: `${TimeText(s.time, true)}: ${s.from ?? "?"} \u2192 ${s.value}`,
    })),
    xTicks: timeTicks.map((t) => ({ x: x(t), text: TimeText(t, withSeconds) })),
    yTicks: yTicks.map((v) => ({ y: y(v), text: String(v) })),
    title: `${label}, ${range}`,
    description,
  };
}

// ---- the list ----------------------------------------------------------------------

function Who(row) {
  return row.kind === "command" ? row.user ?? "(unbekannt)" : "";
}

function OutcomeText(row) {
  if (row.kind === "command") {
    let text = kOutcomes[row.outcome] ?? row.outcome ?? "";
    if (row.poll !== null) text += ` (Abfrage ${row.poll})`;
    if (row.reason) text += `: ${row.reason}`;
    return text;
  }
  if (row.kind === "change") return "";
  return row.reason ? `${row.event ?? ""}: ${row.reason}` : row.event ?? "";
}

function ErrorText(error) {
  return kErrors[error] ?? error;
}

function ParameterText(tag) {
  if (tag === null) return "";
  return kParameters.find((p) => p.tag === tag)?.label ?? kOthers[tag] ?? tag;
}

// The list's lines, newest first, at most limit of them; left: how many older ones
// were not shown.
function ListEntries(rows, limit) {
  const sorted = [...rows].sort((a, b) => b.time - a.time);
  const lines = sorted.slice(0, limit).map((row) => ({
    time: TimeText(row.time, true),
    kind: kKinds[row.kind],
    controller: row.controller === null ? "" : String(row.controller),
    parameter: ParameterText(row.parameter),
    change: row.kind === "change" ? `${row.from ?? "\u2013"} \u2192 ${row.to}` : "",
    user: Who(row),
    client: row.kind === "command" ? row.client ?? "" : "",
    command: row.kind === "command" ? row.command ?? "" : "",
    outcome: OutcomeText(row),
  }));
  return { lines, left: Math.max(0, sorted.length - limit) };
}

// ---- the slider and the table ------------------------------------------------------

// The slider's steps are minutes from since; the last one is until itself.
function SliderSteps(since, until) {
  return Math.max(0, Math.ceil((until - since) / kMinute));
}

function SliderTime(since, until, step) {
  return Math.min(since + step * kMinute, until);
}

// The table as the console's rows: a label, then one text per controller ("\u2013" for a
// value not reported before then); the clock and the turnout after them.
function TableCells(table) {
  const rows = kParameters.map(({ tag, label }) =>
    [label, ...table.values.map((values) => values[tag] ?? "\u2013")]);
  return { rows, clock: table.clock ?? "\u2013", turnout: table.turnout ?? "\u2013" };
}

// ---- times -------------------------------------------------------------------------

function Two(n) {
  return String(n).padStart(2, "0");
}

// A local time of day, "20:15" or with seconds "20:15:03".
function TimeText(ms, seconds = false) {
  const d = new Date(ms);
  const text = `${Two(d.getHours())}:${Two(d.getMinutes())}`;
  return seconds ? `${text}:${Two(d.getSeconds())}` : text;
}

// A datetime-local input's value as milliseconds, or null.
function InputTime(text) {
  if (typeof text !== "string" || !/^\d{4}-\d\d-\d\dT\d\d:\d\d(:\d\d(\.\d{1,3})?)?$/.test(text)) {
    return null;
  }
  const time = new Date(text).getTime();
  return Number.isNaN(time) ? null : time;
}

// Milliseconds as a datetime-local input's value, to the second.
function InputText(ms) {
  const d = new Date(ms);
  return `${d.getFullYear()}-${Two(d.getMonth() + 1)}-${Two(d.getDate())}` +
    `T${Two(d.getHours())}:${Two(d.getMinutes())}:${Two(d.getSeconds())}`;
}

// ---- the page's address --------------------------------------------------------

// ---- the page ----------------------------------------------------------------------

const kSvg = "http://www.w3.org/2000/svg";
const kAnswerMillis = 10000;  // glzpd answers at once; the broker may be slow
const kBusyRetries = 5;
const kMaxRows = 4000;        // twenty pages of glzpd's
const kListRows = 500;
const kMaxSpan = 7 * 24 * 60 * kMinute;
const kStartHours = 4;

function Svg(tag, attributes = {}, text = null) {
  const element = document.createElementNS(kSvg, tag);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, String(value));
  if (text !== null) element.textContent = text;
  return element;
}

function Cell(tag, text) {
  const cell = document.createElement(tag);
  cell.textContent = text;
  return cell;
}

// The chart drawn anew into the svg element; its title and description name what it
// shows, so a screen reader says it, and the list below holds the same changes.
function DrawChart(svg, chart, marker) {
  svg.replaceChildren();
  svg.setAttribute("viewBox", `0 0 ${chart.width} ${chart.height}`);
  svg.append(Svg("title", { id: "chart-title" }, chart.title),
    Svg("desc", { id: "chart-desc" }, chart.description));
  const { left, right, top, bottom } = chart.plot;
  const grid = Svg("g", { class: "grid", "aria-hidden": "true" });
  for (const tick of chart.yTicks) {
    grid.append(Svg("line", { x1: left, x2: right, y1: tick.y, y2: tick.y }),
      Svg("text", { x: left - 6, y: tick.y, class: "y-label" }, tick.text));
  }
  for (const tick of chart.xTicks) {
    grid.append(Svg("line", { x1: tick.x, x2: tick.x, y1: bottom, y2: bottom + 5 }),
      Svg("text", { x: tick.x, y: bottom + 20, class: "x-label" }, tick.text));
  }
  grid.append(Svg("line", { class: "axis", x1: left, x2: left, y1: top, y2: bottom }),
    Svg("line", { class: "axis", x1: left, x2: right, y1: bottom, y2: bottom }));
  svg.append(grid);
  if (chart.path !== "") svg.append(Svg("path", { class: "value", d: chart.path, "aria-hidden": "true" }));
  const dots = Svg("g", { class: "dots", "aria-hidden": "true" });
  for (const dot of chart.dots) {
    const circle = Svg("circle", { cx: dot.x.toFixed(1), cy: dot.y.toFixed(1), r: 3.5 });
    circle.append(Svg("title", {}, dot.text));
    dots.append(circle);
  }
  svg.append(dots);
  if (marker !== null) {
    svg.append(Svg("line", { class: "marker", x1: marker, x2: marker, y1: top, y2: bottom,
      "aria-hidden": "true" }));
  }
}

function DrawList(body, more, rows) {
  const { lines, left } = ListEntries(rows, kListRows);
  body.replaceChildren(...lines.map((line) => {
    const row = document.createElement("tr");
    row.className = `kind-${line.kind === kKinds.change ? "change" : "other"}`;
    row.append(...["time", "kind", "controller", "parameter", "change", "user", "client",
      "command", "outcome"].map((key) => Cell("td", line[key])));
    return row;
  }));
  more.textContent = lines.length === 0 ? "Keine Eintr\u00E4ge in diesen Stunden." :
    left > 0 ? `\u2026 und ${left} \u00E4ltere, hier nicht gezeigt.` : "";
}

function DrawTable(element, table) {
  const cells = TableCells(table);
  const head = document.createElement("tr");
  head.append(Cell("th", "Regler"));
  for (let c = 1; c <= kControllers; ++c) head.append(Cell("th", String(c)));
  for (const cell of head.children) cell.scope = "col";
  const rows = cells.rows.map(([label, ...values]) => {
    const row = document.createElement("tr");
    const name = Cell("th", label);
    name.scope = "row";
    row.append(name, ...values.map((v) => Cell("td", v)));
    return row;
  });
  const foot = document.createElement("tr");
  const other = Cell("td", `Zeit ${cells.clock}, Weiche ${cells.turnout}`);
  other.colSpan = kControllers + 1;
  foot.append(other);
  element.replaceChildren(head, ...rows, foot);
}

// Requests and their answers on the session's own response topic, told apart by their
// correlation data.
function Asker(session, layout) {
  const prefix = `glzp/${layout}/`;
  const answers = `${prefix}response/${session.user}/${session.clientId}`;
  const requests = `${prefix}history/get/${session.user}/${session.clientId}`;
  const pending = new Map();
  let next = 0;
  session.client.subscribe(answers, { qos: 1 });
  session.client.on("message", (topic, message, packet) => {
    if (topic !== answers || message.length > kMaxAnswer) return;
    const data = packet.properties?.correlationData;
    const id = data ? new TextDecoder().decode(data) : "";
    const waiting = pending.get(id);
    if (!waiting) return;
    pending.delete(id);
    clearTimeout(waiting.timer);
    waiting.resolve(ReadAnswer(new TextDecoder("utf-8", { fatal: false }).decode(message)));
  });
  const Once = (payload) => new Promise((resolve) => {
    const id = `h${++next}`;
    const timer = setTimeout(() => {
      pending.delete(id);
      resolve({ error: "Keine Antwort von glzpd." });
    }, kAnswerMillis);
    pending.set(id, { resolve, timer });
    session.client.publish(requests, payload, {
      qos: 1, properties: { responseTopic: answers, correlationData: id },
    }, (error) => {
      if (!error) return;
      pending.delete(id);
      clearTimeout(timer);
      resolve({ error: "Der Broker nahm die Anfrage nicht an." });
    });
  });
  // glzpd answers a few requests a round and asks the rest to come again.
  return async (payload) => {
    for (let attempt = 0; ; ++attempt) {
      const answer = (await Once(payload)) ?? { error: "Unlesbare Antwort." };
      if (!answer.error?.startsWith("busy") || attempt >= kBusyRetries) return answer;
      await new Promise((r) => setTimeout(r, 300 * (attempt + 1)));
    }
  };
}

function Start() {
  const $ = (id) => document.getElementById(id);
  const notice = $("notice");
  const Say = (text) => { notice.textContent = text; notice.hidden = text === ""; };
  // The page's URL is read as the board reads it (board.js, loaded before this).
  const settings = root.GlzpBoard.ReadSettings(window.location.search, window.location);
  if (settings.error) {
    Say(settings.error);
    return;
  }
  const controllerField = $("controller");
  const parameterField = $("parameter");
  for (let c = 1; c <= kControllers; ++c) {
    controllerField.append(Object.assign(document.createElement("option"),
      { value: String(c), textContent: `Regler ${c}` }));
  }
  for (const p of kParameters.filter((x) => x.chart)) {
    parameterField.append(Object.assign(document.createElement("option"),
      { value: p.tag, textContent: p.label }));
  }
  $("since").value = InputText(Date.now() - kStartHours * 60 * kMinute);
  const status = $("status");
  const slider = $("slider");
  // loading counts the choices asked for, loaded those shown (or refused).
  const view = { rows: [], start: null, since: 0, until: 0, shownAt: null, loading: 0, loaded: 0 };
  window.glzpHistory = { view };  // read by the page's tests
  let Ask = null;

  const ChartNow = () => {
    const controller = Number(controllerField.value);
    const tag = parameterField.value;
    const label = `Regler ${controller}, ${ParameterText(tag)}`;
    const startValue = view.start?.values[controller - 1][tag] ?? null;
    const series = Series(view.rows, controller, tag, startValue, view.since, view.until);
    const width = Math.round(Math.min(1200, Math.max(320, $("chart").clientWidth || 720)));
    const chart = Chart(series, view.since, view.until, label,
      -new Date(view.since).getTimezoneOffset(), width);
    const span = Math.max(1, view.until - view.since);
    const marker = view.shownAt === null ? null : chart.plot.left +
      ((view.shownAt - view.since) / span) * (chart.plot.right - chart.plot.left);
    DrawChart($("chart"), chart, marker);
  };

  // A screen reader says the slider's time, not its step.
  const ShowSliderTime = (at) => {
    $("slider-time").textContent = TimeText(at, true);
    slider.setAttribute("aria-valuetext", TimeText(at, true));
  };

  // The table at the slider's minute; a move while one is asked for asks once more after.
  let tableAsked = false;
  const TableNow = async () => {
    if (tableAsked || Ask === null) return;
    tableAsked = true;
    let at;
    do {
      at = SliderTime(view.since, view.until, Number(slider.value));
      ShowSliderTime(at);
      const answer = await Ask(TableRequest(at));
      if (answer.table) {
        DrawTable($("table-at"), answer.table);
        view.shownAt = at;
        ChartNow();
      } else {
        Say(ErrorText(answer.error ?? "Unlesbare Antwort."));
      }
    } while (at !== SliderTime(view.since, view.until, Number(slider.value)));
    tableAsked = false;
  };

  const Load = async () => {
    const since = InputTime($("since").value);
    // Up to now: no end asked for, so a browser's clock behind glzpd's loses no row.
    const open = $("until").value === "";
    let until = open ? Date.now() : InputTime($("until").value);
    if (since === null || until === null || since >= until) {
      Say("Bitte einen Beginn vor dem Ende w\u00E4hlen.");
      return;
    }
    if (until - since > kMaxSpan) {
      Say("H\u00F6chstens sieben Tage auf einmal.");
      return;
    }
    Say("");
    const loading = ++view.loading;
    const controller = Number(controllerField.value);
    status.textContent = "Wird geladen \u2026";
    const start = await Ask(TableRequest(since));
    const rows = [];
    let cursor = null;
    let error = start.error ?? null;
    while (error === null) {
      const page = await Ask(RowsRequest({ since, until: open ? undefined : until, controller },
        cursor));
      if (!page.rows) {
        error = page.error ?? "Unlesbare Antwort.";
        break;
      }
      rows.push(...page.rows);
      cursor = page.cursor;
      if (cursor === null || rows.length >= kMaxRows) break;
    }
    if (loading !== view.loading) return;  // a newer choice is on its way
    if (error !== null) {
      status.textContent = "";
      Say(`Der Verlauf konnte nicht gelesen werden: ${ErrorText(error)}`);
      view.loaded = loading;
      return;
    }
    if (open) until = rows.reduce((latest, row) => Math.max(latest, row.time), until);
    Object.assign(view, { rows, start: start.table, since, until, shownAt: null });
    status.textContent = `Regler ${controller}, ${TimeText(since, true)} bis ` +
      `${TimeText(until, true)}: ` +
      `${rows.length} Eintr\u00E4ge` + (cursor !== null ?
        ` (nur die ersten ${rows.length}: bitte weniger Stunden w\u00E4hlen)` : "") + ".";
    $("list-heading").textContent = `\u00C4nderungen und Befehle, Regler ${controller}`;
    DrawList($("changes-body"), $("list-more"), rows);
    slider.max = String(SliderSteps(since, until));
    slider.value = slider.max;
    ChartNow();
    await TableNow();
    view.loaded = loading;
  };

  $("choice").addEventListener("submit", (event) => {
    event.preventDefault();
    if (Ask !== null) Load();
  });
  controllerField.addEventListener("change", () => Ask !== null && Load());
  parameterField.addEventListener("change", () => Ask !== null && ChartNow());
  window.addEventListener("resize", () => Ask !== null && ChartNow());
  slider.addEventListener("input", () => {
    ShowSliderTime(SliderTime(view.since, view.until, Number(slider.value)));
    TableNow();
  });

  root.GlzpLogin.Mount($("login"), {
    broker: settings.broker, user: settings.user, mqtt: window.mqtt,
    onLogin(session) {
      Ask = Asker(session, settings.layout);
      $("who").textContent = `Angemeldet als ${session.user}`;
      $("history").hidden = false;
      $("logout").onclick = () => {
        Ask = null;
        $("history").hidden = true;
        session.End();
      };
      Load();
    },
  });
}

root.GlzpHistory = {
  RowsRequest, TableRequest, ReadAnswer, ReadRow, ReadTable, Series, ValueTicks, TimeTicks,
  Chart, ListEntries, ErrorText, SliderSteps, SliderTime, TableCells, TimeText, InputTime,
  InputText, kParameters, kControllers,
};
if (typeof document !== "undefined") Start();
})(globalThis);
