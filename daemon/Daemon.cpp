#include "daemon/Daemon.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "daemon/Assembly.h"
#include "daemon/CommandParser.h"
#include "platform/runtime/Waiter.h"

namespace glzp::daemon {

namespace {

using platform::broker::Message;

constexpr std::size_t kShownCommand = 48;  // bytes of a command repeated in events and logs
// The exit status of a daemon whose settings the broker refused before any session.
constexpr int kRefusedSettings = 2;
constexpr std::size_t kShownLevel = 64;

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

// Where an operator or home asks for a page of the history, plain and with the sender's
// user name and client id as the command topics; and how many pages a round reads at
// most, so that a flood of requests cannot hold the line's round up.
constexpr std::array<std::string_view, 2> kHistoryPatterns{"history/get", "history/get/+/+"};
constexpr std::size_t kHistoryPerRound = 4;

std::vector<std::string_view> Levels(std::string_view name) {
  std::vector<std::string_view> levels;
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    levels.push_back(name.substr(start, slash - start));
    if (slash == std::string_view::npos) return levels;
    start = slash + 1;
  }
}

}  // namespace

Daemon::Daemon(DaemonParts daemonParts)
    : parts(std::move(daemonParts)),
      topics(parts.layout),
      publisher(topics, parts.log),
      session({parts.serial, parts.waiter, parts.clock, parts.utc, parts.log}),
      historyRequests(parts.history, parts.log) {
  AddListeners(*this);
}

platform::broker::LastWill Daemon::Will() const {
  return {topics.Of("status"), std::string(kOffline), 1, true};
}

bool Daemon::Start(platform::broker::BrokerClient& client) {
  broker = &client;
  publisher.Attach(client);
  // The broker's settings first: a daemon that cannot start leaves the line untouched.
  using platform::broker::SubscribeOptions;
  std::vector<std::pair<std::string_view, SubscribeOptions>> patterns;
  patterns.reserve(kCommandPatterns.size() + kHistoryPatterns.size() + kOwnTopics.size() + 1);
  for (const std::string_view pattern : kCommandPatterns) {
    patterns.emplace_back(pattern, SubscribeOptions{});
  }
  for (const std::string_view pattern : kHistoryPatterns) {
    patterns.emplace_back(pattern, SubscribeOptions{});
  }
  // Only what others publish there, from now on.
  const SubscribeOptions others{true, true};
  for (const std::string_view name : kOwnTopics) patterns.emplace_back(name, others);
  patterns.emplace_back(kOwnerProbe, others);
  std::vector<std::pair<std::string, SubscribeOptions>> full;
  full.reserve(patterns.size() + outside.Entries().size());
  for (const auto& [pattern, options] : patterns) full.emplace_back(topics.Of(pattern), options);
  for (const OutsideTopics::Entry& entry : outside.Entries()) {
    full.emplace_back(entry.pattern, entry.options);
  }
  for (const auto& [pattern, options] : full) {
    if (const auto outcome = broker->Subscribe(pattern, 1, options); !outcome.Ok()) {
      parts.log.Line("broker: cannot subscribe " + pattern + ": " + outcome.refusal);
      return false;
    }
  }
  if (const auto outcome = broker->Connect(); !outcome.Ok()) {
    parts.log.Line("broker: " + outcome.refusal);
    return false;
  }
  session.Start();
  return true;
}

platform::WaitEnd Daemon::Step() {
  historyAnswered = 0;
  if (session.Wait() == platform::WaitEnd::kEnding) return platform::WaitEnd::kEnding;
  session.RefuseExpired();
  answered.Forget(parts.clock.Now());
  PublishRound();
  // The history's write waits until the publishes have left, so the broker's
  // acknowledgements come back meanwhile and are read without a wake-up of their own.
  session.AfterRound();
  publisher.FlushOutbox();
  // What the round's publishes caused (a QoS 0 message counts as acknowledged once
  // written) is taken now, so it does not cost a round of its own.
  if (broker != nullptr) broker->Service(0, parts.clock.Now());
  return platform::WaitEnd::kWoken;
}

void Daemon::ShutDown() {
  session.End();
  if (broker != nullptr) {
    broker->WakeForAcknowledgements();
    publisher.FlushOutbox();
    if (const auto sent = publisher.Publish(topics.Of("status"), std::string(kOffline), 1, true);
        sent.Ok()) {
      offlineId = sent.messageId;
      // The last word is "offline", delivered before the session ends: a will is only
      // for a glzpd that could not say it.
      if (parts.awaitBroker)
        parts.awaitBroker([this] { return !offlineId || !publisher.SessionUp(); });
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

// ---- the broker's side

// A new session: the broker may have lost everything retained, so all of it again.
void Daemon::Connected(const platform::broker::Reason& connack) {
  publisher.SessionBegan();
  everConnected = true;
  lastFailure.clear();
  parts.log.Line("broker: connected (" + std::to_string(connack.code) + ")");
  publisher.Retain("status", std::string(kOnline), true);
  if (!parts.owner.empty()) publisher.Retain("owner", parts.owner, true);
  session.BrokerChanged(true, {});
  session.PublishAgain();
  publisher.FlushOutbox();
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
  } else if (publisher.SessionUp()) {
    parts.log.Line("broker: disconnected: " + text);
    session.BrokerChanged(false, text);
  } else if (text != lastFailure) {
    parts.log.Line("broker: cannot connect: " + text);
  }
  lastFailure = publisher.SessionUp() ? std::string() : text;
  publisher.SessionEnded();
}

void Daemon::PublishAcknowledged(int messageId) {
  if (offlineId == messageId) offlineId.reset();
  publisher.Acknowledged(messageId);
}

void Daemon::PublishRefused(int messageId, const platform::broker::Reason& why) {
  parts.log.Line("broker: publish " + std::to_string(messageId) + " refused (" +
                 std::to_string(why.code) + "): " + Printable(why.text, kShownReason));
  PublishAcknowledged(messageId);  // as far as waiting goes: nothing more will come of it
}

void Daemon::MessageReceived(const Message& message) {
  if (outside.Take(message)) return;
  const std::optional<std::string_view> name = topics.Under(message.topic);
  if (!name) return;
  const std::string leaf(*name);
  if (TakeOwn(leaf, message) || TakeHistoryRequest(leaf, message)) return;
  Take(leaf, message);
}

// What others publish on glzpd's own topics: a probe is answered with the owner
// document, and an overwritten retained topic is published again. MQTT does not say who
// published a message, so the log can say only that it happened.
bool Daemon::TakeOwn(const std::string& name, const Message& message) {
  if (name == kOwnerProbe) {
    if (!parts.owner.empty()) publisher.Retain("owner", parts.owner, true);
    return true;
  }
  if (std::find(kOwnTopics.begin(), kOwnTopics.end(), name) == kOwnTopics.end()) return false;
  const std::string* ours = publisher.Published(name);
  if (ours == nullptr || !publisher.SessionUp()) return true;
  if (message.payload != *ours) {
    parts.log.Line("broker: " + topics.Of(name) +
                   " was overwritten by another client (the broker does not say which); "
                   "published again");
    const std::string payload = *ours;
    publisher.Retain(name, payload, true);
  }
  return true;
}

std::string Daemon::OwnAnswers(std::string_view user, std::string_view client) const {
  return topics.Of("response/" + std::string(user) + '/' + std::string(client));
}

// An answer only where the daemon may write and nothing else reads: under response/, and
// for a named sender on its own topic, which the broker lets only that client read: any
// other would hand its answers, a page of the history too, to another client.
std::optional<std::string> Daemon::AnswerTopic(const Message& message, std::string_view what,
                                               const std::string& own) {
  const std::string& responseTopic = message.properties.responseTopic;
  if (responseTopic.empty()) return std::nullopt;
  const bool placed =
      own.empty() ? responseTopic.starts_with(topics.Of("response/")) : responseTopic == own;
  const bool allowed = placed && responseTopic.find_first_of("+#") == std::string::npos &&
                       Printable(responseTopic, responseTopic.size()) == responseTopic;
  if (allowed) return responseTopic;
  parts.log.Line(std::string(what) +
                 ": response topic refused: " + Printable(responseTopic, kShownLevel));
  return std::nullopt;
}

// A page of the history, answered at once: the read is bounded (HistoryRequests). A
// request that cannot be answered is dropped; nobody would hear why.
bool Daemon::TakeHistoryRequest(const std::string& name, const Message& message) {
  const std::vector<std::string_view> levels = Levels(name);
  if (levels.size() < 2 || levels[0] != "history" || levels[1] != "get") return false;
  if (levels.size() != 2 && levels.size() != 4) return true;
  const std::optional<std::string> answerTopic = AnswerTopic(
      message, "history", levels.size() == 4 ? OwnAnswers(levels[2], levels[3]) : std::string());
  if (!answerTopic) {
    if (message.properties.responseTopic.empty()) {
      parts.log.Line("history: a request without a response topic, dropped");
    }
    return true;
  }
  // A retained request would be answered again at every reconnect.
  if (message.retain) {
    parts.log.Line("history: a retained request, dropped");
    return true;
  }
  std::string answer;
  if (message.oversized > 0) {
    answer = ErrorAnswer("the request is too long");
  } else if (historyAnswered >= kHistoryPerRound) {
    answer = ErrorAnswer("busy: ask again");
  } else {
    ++historyAnswered;
    answer = historyRequests.Answer(message.payload);
  }
  publisher.Event({*answerTopic, std::move(answer), {{}, message.properties.correlationData, 0}});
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
  const std::string own =
      count == plain + 2 ? OwnAnswers(levels[plain], levels[plain + 1]) : std::string();
  if (const std::optional<std::string> answerTopic = AnswerTopic(message, "command", own)) {
    sender.answer = {*answerTopic, message.properties.correlationData, 0};
  }
  command.id = message.properties.correlationData;
  const platform::Millis now = parts.clock.Now();
  // A sender that heard no answer sends the same id again: it hears the answer again.
  if (!command.id.empty()) {
    const AnsweredIds::Key key{sender.user.value_or(""), sender.client.value_or(""), command.id};
    if (const std::string* answer = answered.Find(key)) {
      if (!sender.answer.responseTopic.empty()) {
        publisher.Event(
            {sender.answer.responseTopic, *answer, {{}, sender.answer.correlationData, 0}});
      }
      return;
    }
  }
  command.number = ++commandsTaken;
  command.received = now;
  // The broker drops a message whose expiry passed; what is left of it bounds the wait.
  const std::uint32_t expiry = message.properties.expirySeconds;
  command.deadline = now + (expiry > 0 ? std::min<platform::Millis>(
                                             expiry * platform::Millis{1'000}, kCommandLifetime)
                                       : kCommandLifetime);

  ParsedCommand parsed;
  if (message.oversized > 0) {
    parsed.refusal = std::string(kOverLong);
  } else if (plain == 1) {
    parsed = ParseCommand(message.payload, session.catalogue);
  } else {
    SetTarget target;
    target.kind = levels[0] == "clock"     ? SetTarget::Kind::kClock
                  : levels[0] == "turnout" ? SetTarget::Kind::kTurnout
                                           : SetTarget::Kind::kParameter;
    if (plain == 4) {
      target.controller = levels[1];
      target.parameter = levels[2];
    }
    parsed = ParseSetValue(target, message.payload, session.catalogue);
  }
  const std::string shown = message.oversized > 0
                                ? "(" + std::to_string(message.oversized) + " bytes)"
                                : Printable(message.payload, kShownCommand);
  command.line = parsed.Ok() ? parsed.line : shown;
  // A retained command would run again at every reconnect.
  const std::string_view refusal = message.retain ? kRetained : std::string_view(parsed.refusal);
  session.Offer(std::move(command), refusal);
}

// ---- what goes to the broker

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
  session.RelayReports();
  publisher.FlushOutbox();
  session.EndRound();
}

}  // namespace glzp::daemon
