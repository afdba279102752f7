#include "daemon/Daemon.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "daemon/CommandParser.h"
#include "platform/runtime/Waiter.h"
#include "platform/trace/TraceFormat.h"

namespace glzp::daemon {

namespace {

using platform::broker::Message;
using platform::broker::MessageProperties;

constexpr std::size_t kShownCommand = 48;  // bytes of a command repeated in events and logs
// Bytes of a reason (the line's, the broker's): a device path of /dev/serial/by-id and
// the system's words for what went wrong, whole.
constexpr std::size_t kShownReason = 512;
// The exit status of a daemon whose settings the broker refused before any session.
constexpr int kRefusedSettings = 2;
constexpr std::size_t kShownLevel = 64;
constexpr std::int16_t kSilentTicksRefused = 3;  // as the console refuses edits
constexpr char kCarriageReturn = '\r';
constexpr platform::Millis kMillisPerTick = 1'000;

constexpr std::string_view kOnline = "online";
constexpr std::string_view kOffline = "offline";

// The retained topics glzpd alone writes: one overwritten by someone else is put back.
constexpr std::array<std::string_view, 3> kOwnTopics{"status", "line", "state"};
// Where a second glzpd asks whether this one is alive; the answer is "owner" again.
constexpr std::string_view kOwnerProbe = "owner/probe";

// The patterns the daemon subscribes, under the layout: each command topic plain and
// with the sender's user name and client id.
constexpr std::array<std::string_view, 8> kCommandPatterns{
    "command",   "command/+/+",   "controller/+/+/set", "controller/+/+/set/+/+",
    "clock/set", "clock/set/+/+", "turnout/set",        "turnout/set/+/+"};

std::vector<std::string_view> Levels(std::string_view name) {
  std::vector<std::string_view> levels;
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    levels.push_back(name.substr(start, slash - start));
    if (slash == std::string_view::npos) return levels;
    start = slash + 1;
  }
}

// Whether received lines hold more than comments (the greeting after K0 is one).
bool HasStatusLine(std::string_view lines) {
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t end = std::min(lines.find(kCarriageReturn, start), lines.size());
    if (end > start && lines[start] != ';') return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

Daemon::Daemon(DaemonParts daemonParts)
    : parts(std::move(daemonParts)),
      loop(parts.waiter, parts.clock, parts.serial),
      statusLine(parts.log),
      link(parts.serial, loop, statusLine, table),
      topics(parts.layout) {
  link.lineEvents = this;
  link.refreshChanged = [this] { AfterPoll(); };
  link.receivedText = [this](std::string_view run) {
    if (!vanished) answering = true;
    if (heldReport.size() + run.size() > kMaxHeldReport) {
      // A line that never ends a report: what is held goes out as it is.
      heldReport += run;
      (void)Publish(topics.Of("report"), heldReport, 0, false);
      heldReport.clear();
      return;
    }
    heldReport += run;
  };
}

platform::broker::LastWill Daemon::Will() const {
  return {topics.Of("status"), std::string(kOffline), 1, true};
}

bool Daemon::Start(platform::broker::BrokerClient& client) {
  broker = &client;
  model::InitTables(catalogue, table);
  // The broker's settings first: a daemon that cannot start leaves the line untouched.
  using platform::broker::SubscribeOptions;
  std::vector<std::pair<std::string_view, SubscribeOptions>> patterns;
  patterns.reserve(kCommandPatterns.size() + kOwnTopics.size() + 1);
  for (const std::string_view pattern : kCommandPatterns) {
    patterns.emplace_back(pattern, SubscribeOptions{});
  }
  // Only what others publish there, from now on.
  const SubscribeOptions others{true, true};
  for (const std::string_view name : kOwnTopics) patterns.emplace_back(name, others);
  patterns.emplace_back(kOwnerProbe, others);
  for (const auto& [pattern, options] : patterns) {
    if (const auto outcome = broker->Subscribe(topics.Of(pattern), 1, options); !outcome.Ok()) {
      parts.log.Line("broker: cannot subscribe " + topics.Of(pattern) + ": " + outcome.refusal);
      return false;
    }
  }
  if (const auto outcome = broker->Connect(); !outcome.Ok()) {
    parts.log.Line("broker: " + outcome.refusal);
    return false;
  }
  link.pendingCommand.clear();
  link.parser.separators = ",\r";
  link.serialPortText = "1";
  link.OpenLink();
  link.ArmReceiveHandler();
  link.ArmTick(1);
  if (link.connectionState == link::ConnectionState::kUp) link.SendLine("K0");
  parts.log.Line("started on layout " + parts.layout + ", line " +
                 (link.connectionState == link::ConnectionState::kUp ? "open" : "down"));
  return true;
}

platform::WaitEnd Daemon::Step() {
  if (loop.WaitRound() == platform::WaitEnd::kEnding) return platform::WaitEnd::kEnding;
  RefuseExpired();
  PublishRound();
  // What the round's publishes caused (a QoS 0 message counts as acknowledged once
  // written) is taken now, so it does not cost a round of its own.
  if (broker != nullptr) broker->Service(0, parts.clock.Now());
  return platform::WaitEnd::kWoken;
}

void Daemon::ShutDown() {
  const bool up = link.connectionState == link::ConnectionState::kUp;
  if (up) link.SendLine("K1");
  parts.log.Line(up ? "ending: K1 sent" : "ending: K1 not sent, line down");
  // What was accepted and never went out is told so, that no sender waits for it.
  std::vector<Command> waiting;
  if (inFlight) waiting.push_back(std::move(*inFlight));
  inFlight.reset();
  link.pendingCommand.clear();
  for (Command& command : queue.TakeAll()) waiting.push_back(std::move(command));
  for (const Command& command : waiting) {
    Refuse(command, kEnding);
  }
  PublishReports();
  if (broker != nullptr) {
    FlushOutbox();
    if (const auto sent = Publish(topics.Of("status"), std::string(kOffline), 1, true); sent.Ok()) {
      offlineId = sent.messageId;
      // The last word is "offline", delivered before the session ends: a will is only
      // for a glzpd that could not say it.
      if (parts.awaitBroker) parts.awaitBroker([this] { return !offlineId || !sessionUp; });
      if (offlineId) parts.log.Line("broker: \"offline\" not acknowledged before the end");
    }
    broker->Disconnect();
    broker->Service(0, parts.clock.Now());
  }
  parts.serial.Release();
}

int Daemon::Run(platform::broker::BrokerClient& client) {
  if (!Start(client)) return 1;
  // Until asked to end from outside: then the orderly end.
  while (!refusedAtStart && Step() != platform::WaitEnd::kEnding) {
  }
  ShutDown();
  return refusedAtStart ? kRefusedSettings : 0;
}

// After each polling tick: the command that was pending went in front of this poll.
void Daemon::AfterPoll() {
  ++polls;
  if (inFlight && link.pendingCommand.empty()) {
    Tell(*inFlight, {inFlight->sender.user, inFlight->sender.client, inFlight->line, "sent",
                     std::nullopt, polls});
    inFlight.reset();
  }
  SendNext();
}

void Daemon::SendNext() {
  if (inFlight) return;
  std::vector<Command> expired;
  std::optional<Command> next = queue.Next(parts.clock.Now(), expired);
  for (const Command& late : expired) {
    Refuse(late, kExpired);
  }
  if (!next) return;
  inFlight = std::move(next);
  link.pendingCommand = inFlight->line;
}

// A command waiting past its deadline is refused, never sent late; so is the one in the
// link while the line cannot take it (down or silent): it would go whenever the line is
// back. Given a tick's grace there, as a command handed to the link goes with the next.
void Daemon::RefuseExpired() {
  const platform::Millis now = parts.clock.Now();
  if (inFlight && !link.pendingCommand.empty() && inFlight->deadline + kMillisPerTick < now) {
    link.pendingCommand.clear();
    Refuse(*inFlight, kExpired);
    inFlight.reset();
  }
  for (const Command& late : queue.Expired(now)) {
    Refuse(late, kExpired);
  }
  answered.Forget(now);
}

std::string Daemon::LineState() const {
  if (link.connectionState != link::ConnectionState::kUp) return "down: " + downReason;
  if (vanished) return "down: " + downReason;
  return std::string(answering ? kAnswering : kSilent);
}

// ---- the broker's side

void Daemon::Connected(const platform::broker::Reason& connack) {
  sessionUp = true;
  everConnected = true;
  lastFailure.clear();
  parts.log.Line("broker: connected (" + std::to_string(connack.code) + ")");
  retainedFlights.clear();
  retainedIds.clear();
  PublishAll();
  FlushOutbox();
}

// A failed attempt is logged when its reason is new: the back-off repeats it for as long
// as the broker stays away or keeps refusing. Settings refused before any session (the
// account, the certificate) end the daemon instead, since a person has to fix them; once
// it has served, a refusal is tried again, as a broker that went away is.
void Daemon::Disconnected(const platform::broker::Reason& why) {
  if (refusedAtStart) return;  // said once; the end's own disconnect adds nothing
  std::string text = Printable(why.text, kShownReason);
  if (why.code != 0) text += " (" + std::to_string(why.code) + ")";
  if (why.permanent && !everConnected) {
    parts.log.Line("broker: refused, ending: " + text);
    refusedAtStart = true;
  } else if (sessionUp) {
    parts.log.Line("broker: disconnected: " + text);
  } else if (text != lastFailure) {
    parts.log.Line("broker: cannot connect: " + text);
  }
  lastFailure = sessionUp ? std::string() : text;
  sessionUp = false;
}

// The topic's next message may go now, the newest that waited.
void Daemon::PublishAcknowledged(int messageId) {
  if (offlineId == messageId) offlineId.reset();
  const auto id = retainedIds.find(messageId);
  if (id == retainedIds.end()) return;
  const std::string name = id->second;
  retainedIds.erase(id);
  const auto flight = retainedFlights.find(name);
  if (flight == retainedFlights.end() || flight->second.messageId != messageId) return;
  std::optional<std::pair<std::string, int>> waiting = std::move(flight->second.waiting);
  retainedFlights.erase(flight);
  if (waiting) Retained(name, waiting->first, waiting->second);
}

void Daemon::PublishRefused(int messageId, const platform::broker::Reason& why) {
  parts.log.Line("broker: publish " + std::to_string(messageId) + " refused (" +
                 std::to_string(why.code) + "): " + Printable(why.text, kShownReason));
  PublishAcknowledged(messageId);  // as far as waiting goes: nothing more will come of it
}

void Daemon::MessageReceived(const Message& message) {
  const std::optional<std::string_view> name = topics.Under(message.topic);
  if (!name) return;
  const std::string leaf(*name);
  if (TakeOwn(leaf, message)) return;
  Take(leaf, message);
}

// What others publish on glzpd's own topics: a probe is answered with the owner
// document, and an overwritten retained topic is published again. MQTT does not say who
// published a message, so the log can say only that it happened.
bool Daemon::TakeOwn(const std::string& name, const Message& message) {
  if (name == kOwnerProbe) {
    if (!parts.owner.empty()) PublishRetained("owner", parts.owner, true);
    return true;
  }
  if (std::find(kOwnTopics.begin(), kOwnTopics.end(), name) == kOwnTopics.end()) return false;
  const auto ours = published.find(name);
  if (ours == published.end() || !sessionUp) return true;
  if (message.payload != ours->second) {
    parts.log.Line("broker: " + topics.Of(name) +
                   " was overwritten by another client (the broker does not say which); "
                   "published again");
    const std::string payload = ours->second;
    PublishRetained(name, payload, true);
  }
  return true;
}

void Daemon::Take(const std::string& name, const Message& message) {
  const std::vector<std::string_view> levels = Levels(name);
  const std::size_t count = levels.size();
  Command command;
  Sender& sender = command.sender;
  std::size_t plain = 0;  // the levels before the sender's
  if (levels[0] == "command") {
    plain = 1;
  } else if (levels[0] == "controller" && count >= 4 && levels[3] == "set") {
    plain = 4;
  } else if ((levels[0] == "clock" || levels[0] == "turnout") && count >= 2 && levels[1] == "set") {
    plain = 2;
  } else {
    return;
  }
  if (count == plain + 2) {
    sender.user = Printable(levels[plain], kShownLevel);
    sender.client = Printable(levels[plain + 1], kShownLevel);
  } else if (count != plain) {
    return;
  }
  // An answer only where the daemon may write and nothing else reads: under response/.
  const std::string& responseTopic = message.properties.responseTopic;
  if (!responseTopic.empty()) {
    const bool allowed = responseTopic.starts_with(topics.Of("response/")) &&
                         responseTopic.find_first_of("+#") == std::string::npos &&
                         Printable(responseTopic, responseTopic.size()) == responseTopic;
    if (allowed) {
      sender.answer = {responseTopic, message.properties.correlationData, 0};
    } else {
      parts.log.Line("command: response topic refused: " + Printable(responseTopic, kShownLevel));
    }
  }
  command.id = message.properties.correlationData;
  const platform::Millis now = parts.clock.Now();
  // A sender that heard no answer sends the same id again: it hears the answer again.
  if (!command.id.empty()) {
    const AnsweredIds::Key key{sender.user.value_or(""), sender.client.value_or(""), command.id};
    if (const std::string* answer = answered.Find(key)) {
      if (!sender.answer.responseTopic.empty()) {
        PublishEvent(
            {sender.answer.responseTopic, *answer, {{}, sender.answer.correlationData, 0}});
      }
      return;
    }
  }
  // The broker drops a message whose expiry passed; what is left of it bounds the wait.
  const std::uint32_t expiry = message.properties.expirySeconds;
  command.deadline = now + (expiry > 0 ? std::min<platform::Millis>(
                                             expiry * platform::Millis{1'000}, kCommandLifetime)
                                       : kCommandLifetime);

  ParsedCommand parsed;
  if (message.oversized > 0) {
    parsed.refusal = std::string(kOverLong);
  } else if (plain == 1) {
    parsed = ParseCommand(message.payload, catalogue);
  } else {
    SetTarget target;
    target.kind = levels[0] == "clock"     ? SetTarget::Kind::kClock
                  : levels[0] == "turnout" ? SetTarget::Kind::kTurnout
                                           : SetTarget::Kind::kParameter;
    if (plain == 4) {
      target.controller = levels[1];
      target.parameter = levels[2];
    }
    parsed = ParseSetValue(target, message.payload, catalogue);
  }
  const std::string shown = message.oversized > 0
                                ? "(" + std::to_string(message.oversized) + " bytes)"
                                : Printable(message.payload, kShownCommand);
  CommandOutcome outcome{sender.user, sender.client, parsed.Ok() ? parsed.line : shown,
                         "refused",   std::nullopt,  std::nullopt};
  command.line = outcome.command;
  if (message.retain) {
    // A retained command would run again at every reconnect.
    outcome.reason = std::string(kRetained);
  } else if (!parsed.Ok()) {
    outcome.reason = parsed.refusal;
  } else if (link.connectionState != link::ConnectionState::kUp) {
    outcome.reason = std::string(kLineDown);
  } else if (link.noAnswerCount >= kSilentTicksRefused || vanished) {
    outcome.reason = std::string(kNotAnswering);
  } else {
    std::vector<const Command*> going;
    if (inFlight) going.push_back(&*inFlight);
    switch (queue.Add(command, going)) {
      case CommandQueue::Admission::kQueued:
        outcome.outcome = "queued";
        break;
      case CommandQueue::Admission::kFull:
        outcome.reason = std::string(kQueueFull);
        break;
      case CommandQueue::Admission::kShareUsedUp:
        outcome.reason = std::string(kShareUsedUp);
        break;
    }
  }
  Tell(command, std::move(outcome));
  SendNext();
}

// The log and those who may act on it hear who sent it; the public event does not say,
// as a client id is what a reader would need to take the sender's session. The sender
// hears it on its own topic, and again should it send the same id once more.
void Daemon::Refuse(const Command& command, std::string_view reason) {
  Tell(command, {command.sender.user, command.sender.client, command.line, "refused",
                 std::string(reason), std::nullopt});
}

void Daemon::Tell(const Command& command, CommandOutcome outcome) {
  std::string line = "command " + outcome.outcome + ": \"" + outcome.command + "\"";
  if (outcome.user) line += " from " + *outcome.user + "/" + outcome.client.value_or("");
  if (outcome.reason) line += ": " + *outcome.reason;
  if (outcome.poll) line += " with poll " + std::to_string(*outcome.poll);
  parts.log.Line(line);
  PublishEvent({topics.Of("event"), CommandEvent(outcome, false), {}});
  std::string event = CommandEvent(outcome, true);
  PublishEvent({topics.Of("audit"), event, {}});
  const Sender& sender = command.sender;
  if (!sender.answer.responseTopic.empty()) {
    PublishEvent({sender.answer.responseTopic, event, {{}, sender.answer.correlationData, 0}});
  }
  if (!command.id.empty()) {
    answered.Remember({sender.user.value_or(""), sender.client.value_or(""), command.id},
                      std::move(event), parts.clock.Now());
  }
}

// ---- the line's side

void Daemon::Report(platform::LineEvent event, std::string_view detail) {
  using platform::LineEvent;
  const std::string_view word = platform::trace::KindWord(event);
  const std::string shown = Printable(detail, kShownReason);
  parts.log.Line("line: " + std::string(word) + (shown.empty() ? "" : " " + shown));
  switch (event) {
    case LineEvent::kOpened:
      vanished = false;
      break;
    case LineEvent::kOpenFailed:
      downReason = shown;
      answering = false;
      break;
    case LineEvent::kVanished:
      vanished = true;
      answering = false;
      downReason = "vanished " + shown;
      break;
    case LineEvent::kReattached:
      vanished = false;
      break;
    case LineEvent::kSilent:
      answering = false;
      break;
    default:
      break;
  }
  PublishEvent({topics.Of("event"), LineEventJson(word, shown), {}});
}

// ---- what goes to the broker

platform::broker::PublishOutcome Daemon::Publish(const std::string& topic,
                                                 const std::string& payload, int qos, bool retain,
                                                 const MessageProperties& props) {
  if (broker == nullptr || !sessionUp) return {{"no session with the broker"}, 0};
  return broker->Publish(topic, payload, qos, retain, props);
}

// Events and answers wait in the outbox and go at QoS 0 as the connection takes them: a
// sender that misses its answer asks again. At most kOutbox wait (kHeldEvents while no
// session is up), the oldest dropped first; how many were dropped is told once the
// outbox is empty again.
void Daemon::PublishEvent(HeldEvent event) {
  const std::size_t bound = sessionUp ? kOutbox : kHeldEvents;
  while (outbox.size() >= bound) {
    outbox.pop_front();
    ++droppedEvents;
  }
  outbox.push_back(std::move(event));
}

void Daemon::FlushOutbox() {
  if (broker == nullptr || !sessionUp) return;
  for (std::size_t sent = 0; !outbox.empty() && sent < kOutPerRound && !broker->Backlogged();
       ++sent) {
    const HeldEvent& event = outbox.front();
    if (!Publish(event.topic, event.payload, 0, false, event.properties).Ok()) return;
    outbox.pop_front();
  }
  if (outbox.empty() && droppedEvents > 0) {
    parts.log.Line("broker: " + std::to_string(droppedEvents) +
                   " events dropped, the oldest first, while they could not go");
    (void)Publish(topics.Of("event"), DroppedJson(droppedEvents), 0, false);
    droppedEvents = 0;
  }
}

bool Daemon::PublishRetained(const std::string& name, const std::string& payload, bool force,
                             int qos) {
  const auto found = published.find(name);
  if (!force && found != published.end() && found->second == payload) return true;
  if (!sessionUp) return false;
  published[name] = payload;
  Retained(name, payload, qos);
  return true;
}

// One message of a retained topic in flight at a time: a newer one waits behind it and
// replaces any that waited before, so the broker holds the newest as soon as it can.
void Daemon::Retained(const std::string& name, const std::string& payload, int qos) {
  if (const auto flight = retainedFlights.find(name); flight != retainedFlights.end()) {
    const int waitingQos = flight->second.waiting ? flight->second.waiting->second : 0;
    flight->second.waiting = std::pair{payload, std::max(qos, waitingQos)};
    return;
  }
  const auto sent = Publish(topics.Of(name), payload, qos, true);
  if (sent.Ok() && qos > 0) {
    retainedFlights[name] = {sent.messageId, std::nullopt};
    retainedIds[sent.messageId] = name;
  } else if (!sent.Ok()) {
    published.erase(name);  // goes again with the next round that has it
  }
}

void Daemon::PublishReports() {
  const std::size_t end = heldReport.rfind(kCarriageReturn);
  if (end == std::string::npos) return;
  const std::string report = heldReport.substr(0, end + 1);
  if (HasStatusLine(report)) lastReport = parts.utc.Now();
  (void)Publish(topics.Of("report"), report, 0, false);
  heldReport.erase(0, end + 1);
}

void Daemon::PublishRound() {
  // One segment to the broker for the round, however many topics it touches.
  struct HeldWrites {
    platform::broker::BrokerClient* client;
    explicit HeldWrites(platform::broker::BrokerClient* held) : client(held) {
      if (client != nullptr) client->HoldWrites();
    }
    ~HeldWrites() {
      if (client != nullptr) client->ReleaseWrites();
    }
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;
  } held(broker);
  PublishReports();
  // Without a session nothing else can go; the next session gets all of it.
  if (!sessionUp) return;
  FlushOutbox();
  const std::string line = LineState();
  PublishRetained("line", line, false);
  // The document's head is made again only when the table or the line changed. One with
  // nothing new but the time of the last report goes at QoS 0: the next second brings
  // another, and each new session gets everything again.
  StateContent content{Reported(), line};
  const bool moved = headOf != content;
  if (moved) {
    stateHead = StateHead(table, line);
    headOf = std::move(content);
  }
  PublishRetained("state", stateHead + StateTail(lastReport), false, moved ? 1 : 0);
  if (!lastReport) return;  // no value is known before the first report
  const ReportedValues& now = headOf->values;
  if (valuesOut == now) return;
  bool allOut = true;
  for (const auto& [name, value] : PlainValues(table)) {
    allOut = PublishRetained(name, value, false) && allOut;
  }
  if (allOut) {
    valuesOut = now;
  } else {
    valuesOut.reset();
  }
}

Daemon::ReportedValues Daemon::Reported() const {
  return {table.reportedValue, table.reportedDeparture, table.reportedClock, table.reportedTurnout};
}

// A new session: the broker may have lost everything retained, so all of it again.
void Daemon::PublishAll() {
  valuesOut.reset();
  PublishRetained("status", std::string(kOnline), true);
  if (!parts.owner.empty()) PublishRetained("owner", parts.owner, true);
  const std::string line = LineState();
  PublishRetained("line", line, true);
  PublishRetained("state", StateJson(table, line, lastReport), true);
  if (!lastReport) return;
  for (const auto& [name, value] : PlainValues(table)) PublishRetained(name, value, true);
}

}  // namespace glzp::daemon
