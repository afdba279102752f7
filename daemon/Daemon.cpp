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
using platform::broker::ResponseProperties;

constexpr std::size_t kShownCommand = 48;  // bytes of a command repeated in events and logs
// Bytes of a reason (the line's, the broker's): a device path of /dev/serial/by-id and
// the system's words for what went wrong, whole.
constexpr std::size_t kShownReason = 512;
// The exit status of a daemon whose settings the broker refused before any session.
constexpr int kRefusedSettings = 2;
constexpr std::size_t kShownLevel = 64;
constexpr std::int16_t kSilentTicksRefused = 3;  // as the console refuses edits
constexpr char kCarriageReturn = '\r';

constexpr std::string_view kOnline = "online";
constexpr std::string_view kOffline = "offline";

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
      Publish(topics.Of("report"), heldReport, 0, false);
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
  for (const std::string_view pattern : kCommandPatterns) {
    if (const auto outcome = broker->Subscribe(topics.Of(pattern), 1); !outcome.Ok()) {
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

void Daemon::Step() {
  loop.WaitRound();
  PublishRound();
  // What the round's publishes caused (a QoS 0 message counts as acknowledged once
  // written) is taken now, so it does not cost a round of its own.
  if (broker != nullptr) broker->Service(0, parts.clock.Now());
}

void Daemon::ShutDown() {
  const bool up = link.connectionState == link::ConnectionState::kUp;
  if (up) link.SendLine("K1");
  parts.log.Line(up ? "ending: K1 sent" : "ending: K1 not sent, line down");
  // What was accepted and never went out is told so, that no sender waits for it.
  if (inFlight) queue.push_front(std::move(*inFlight));
  inFlight.reset();
  link.pendingCommand.clear();
  for (const Queued& waiting : queue) {
    Tell(waiting.sender, {waiting.sender.user, waiting.sender.client, waiting.line, "refused",
                          std::string(kEnding), std::nullopt});
  }
  queue.clear();
  PublishReports();
  if (broker != nullptr) {
    Publish(topics.Of("status"), std::string(kOffline), 1, true);
    broker->Disconnect();
    broker->Service(0, parts.clock.Now());
  }
  parts.serial.Release();
}

int Daemon::Run(platform::broker::BrokerClient& client) {
  if (!Start(client)) return 1;
  try {
    while (!refusedAtStart) Step();
  } catch (const platform::TerminateRequest&) {
    // Asked to end from outside: the orderly end.
  }
  ShutDown();
  return refusedAtStart ? kRefusedSettings : 0;
}

// After each polling tick: the command that was pending went in front of this poll.
void Daemon::AfterPoll() {
  ++polls;
  if (inFlight && link.pendingCommand.empty()) {
    Tell(inFlight->sender, {inFlight->sender.user, inFlight->sender.client, inFlight->line, "sent",
                            std::nullopt, polls});
    inFlight.reset();
  }
  SendNext();
}

void Daemon::SendNext() {
  if (inFlight || queue.empty()) return;
  inFlight = std::move(queue.front());
  queue.pop_front();
  link.pendingCommand = inFlight->line;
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
  PublishAll();
  if (droppedEvents > 0) {
    parts.log.Line("broker: " + std::to_string(droppedEvents) +
                   " events of the time away dropped, the oldest first");
  }
  droppedEvents = 0;
  while (!heldEvents.empty() && sessionUp) {
    const HeldEvent& event = heldEvents.front();
    Publish(event.topic, event.payload, 1, false, event.response);
    heldEvents.pop_front();
  }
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

void Daemon::PublishAcknowledged(int /*messageId*/) {}

void Daemon::PublishRefused(int messageId, const platform::broker::Reason& why) {
  parts.log.Line("broker: publish " + std::to_string(messageId) + " refused (" +
                 std::to_string(why.code) + "): " + Printable(why.text, kShownReason));
}

void Daemon::MessageReceived(const Message& message) {
  const std::optional<std::string_view> name = topics.Under(message.topic);
  if (!name) return;
  Take(std::string(*name), message);
}

void Daemon::Take(const std::string& name, const Message& message) {
  const std::vector<std::string_view> levels = Levels(name);
  const std::size_t count = levels.size();
  Sender sender;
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
  const std::string& responseTopic = message.response.responseTopic;
  if (!responseTopic.empty()) {
    const bool allowed = responseTopic.starts_with(topics.Of("response/")) &&
                         responseTopic.find_first_of("+#") == std::string::npos &&
                         Printable(responseTopic, responseTopic.size()) == responseTopic;
    if (allowed) {
      sender.response = message.response;
    } else {
      parts.log.Line("command: response topic refused: " + Printable(responseTopic, kShownLevel));
    }
  }

  ParsedCommand parsed;
  if (plain == 1) {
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
  CommandOutcome outcome{sender.user,
                         sender.client,
                         parsed.Ok() ? parsed.line : Printable(message.payload, kShownCommand),
                         "refused",
                         std::nullopt,
                         std::nullopt};
  if (message.retain) {
    // A retained command would run again at every reconnect.
    outcome.reason = std::string(kRetained);
  } else if (!parsed.Ok()) {
    outcome.reason = parsed.refusal;
  } else if (link.connectionState != link::ConnectionState::kUp) {
    outcome.reason = std::string(kLineDown);
  } else if (link.noAnswerCount >= kSilentTicksRefused || vanished) {
    outcome.reason = std::string(kNotAnswering);
  } else if (queue.size() + (inFlight ? 1 : 0) >= kQueueCapacity) {
    outcome.reason = std::string(kQueueFull);
  } else {
    outcome.outcome = "queued";
    queue.push_back({parsed.line, sender});
  }
  Tell(sender, std::move(outcome));
  SendNext();
}

void Daemon::Tell(const Sender& sender, CommandOutcome outcome) {
  std::string line = "command " + outcome.outcome + ": \"" + outcome.command + "\"";
  if (outcome.user) line += " from " + *outcome.user + "/" + outcome.client.value_or("");
  if (outcome.reason) line += ": " + *outcome.reason;
  if (outcome.poll) line += " with poll " + std::to_string(*outcome.poll);
  parts.log.Line(line);
  const std::string event = CommandEvent(outcome);
  PublishEvent({topics.Of("event"), event, {}});
  // The answer carries the correlation data only: it asks for no answer of its own.
  if (!sender.response.responseTopic.empty()) {
    PublishEvent({sender.response.responseTopic, event, {{}, sender.response.correlationData}});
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

bool Daemon::Publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                     const ResponseProperties& response) {
  if (broker == nullptr || !sessionUp) return false;
  return broker->Publish(topic, payload, qos, retain, response).Ok();
}

// Events are not retained, so those of a time without a session wait for the next one,
// the latest kHeldEvents of them: what went out on the line while no one could hear it.
void Daemon::PublishEvent(HeldEvent event) {
  if (sessionUp) {
    Publish(event.topic, event.payload, 1, false, event.response);
    return;
  }
  if (heldEvents.size() >= kHeldEvents) {
    heldEvents.pop_front();
    ++droppedEvents;
  }
  heldEvents.push_back(std::move(event));
}

bool Daemon::PublishRetained(const std::string& name, const std::string& payload, bool force,
                             int qos) {
  const auto found = published.find(name);
  if (!force && found != published.end() && found->second == payload) return true;
  if (!Publish(topics.Of(name), payload, qos, true)) return false;
  published[name] = payload;
  return true;
}

void Daemon::PublishReports() {
  const std::size_t end = heldReport.rfind(kCarriageReturn);
  if (end == std::string::npos) return;
  const std::string report = heldReport.substr(0, end + 1);
  if (HasStatusLine(report)) lastReport = parts.utc.Now();
  Publish(topics.Of("report"), report, 0, false);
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
  const std::string line = LineState();
  PublishRetained("line", line, true);
  PublishRetained("state", StateJson(table, line, lastReport), true);
  if (!lastReport) return;
  for (const auto& [name, value] : PlainValues(table)) PublishRetained(name, value, true);
}

}  // namespace glzp::daemon
