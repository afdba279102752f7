// Readers of the bridge benchmark (bridge.bench.mjs): one process's share of the crowd,
// each an MQTT client over WebSockets subscribed as the board subscribes. It notes when
// each reader got each state document (CLOCK_MONOTONIC, shared by every process of the
// machine) and, per document, how many readers got it and when the first and the last one did.
// Standard output, one JSON object a line: {ready, connected} once every reader holds the
// retained status, line and state; {report, states} after "report" on standard input.
// Run: node bridge-readers.mjs PORT LAYOUT COUNT
import { createHash } from "node:crypto";
import { createInterface } from "node:readline";
import mqtt from "mqtt";

const [port, layout, count] = [Number(process.argv[2]), process.argv[3], Number(process.argv[4])];
const prefix = `glzp/${layout}/`;
const kBatch = 50;  // connections opened at once: the broker's backlog is finite
const kBatchGap = 20;

// Per state document (by digest): readers that got it, the first and the latest arrival.
const states = new Map();
let holding = 0;
const clients = [];

function Note(digest, at) {
  const seen = states.get(digest);
  if (seen) {
    ++seen.readers;
    if (at > seen.last) seen.last = at;
    if (at < seen.first) seen.first = at;
  } else {
    states.set(digest, { readers: 1, first: at, last: at });
  }
}

function Open(i) {
  const client = mqtt.connect(`ws://127.0.0.1:${port}`, {
    reconnectPeriod: 0, connectTimeout: 60000, keepalive: 60, clean: true,
    clientId: `bench-${process.pid}-${i}`,
  });
  let retained = 0;
  client.on("connect", () => client.subscribe(
    [prefix + "state", prefix + "status", prefix + "line"], { qos: 0 }));
  client.on("message", (topic, message, packet) => {
    if (topic === prefix + "state") {
      const at = process.hrtime.bigint();
      Note(createHash("sha1").update(message).digest("base64"), at);
    }
    if (packet.retain && ++retained === 3) ++holding;
  });
  client.on("error", (error) => process.stderr.write(`reader ${i}: ${error.message}\n`));
  clients.push(client);
}

for (let i = 0; i < count; i += kBatch) {
  for (let k = i; k < Math.min(i + kBatch, count); ++k) Open(k);
  await new Promise((r) => setTimeout(r, kBatchGap));
}
const waiting = setInterval(() => {
  if (holding < count) return;
  clearInterval(waiting);
  process.stdout.write(`${JSON.stringify({ ready: true, connected: clients.filter((c) => c.connected).length })}\n`);
}, 100);

createInterface({ input: process.stdin }).on("line", (line) => {
  if (line !== "report") return;
  const report = [...states].map(([digest, { readers, first, last }]) =>
    [digest, readers, String(first), String(last)]);
  process.stdout.write(`${JSON.stringify({ report: true, states: report })}\n`);
});
process.stdin.on("end", () => {
  for (const client of clients) client.end(true);
  process.exit(0);
});
