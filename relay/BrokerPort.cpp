/*
 * Runs one broker client as the console's line. OpenChecked makes the client with its
 * subscriptions and steps it until a session is up or the attempt fails; after that PollFd,
 * PollEvents, WakeBy and Maintain fit it into the caller's loop. The client's callbacks record
 * what happened in flags, in held and in the edit ledger, and publish nothing themselves. Edits go
 * out from SeeToEdits, which runs after a pump step and straight from Send. Receive and the Take
 * calls then hand the results over. Client and pump are made together and outlast Release, so a
 * reopen uses them again.
 */
#include "relay/BrokerPort.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/posix/TerminateWatch.h"
#include "platform/broker/posix/MosquittoClient.h"
#include "platform/broker/posix/RandomHex.h"
#include "platform/broker/posix/ServiceUntil.h"
#include "protocol/CentralUnitWords.h"
#include "relay/EditAnswer.h"

namespace glzp::relay {

namespace {

using platform::broker::MessageProperties;
using platform::broker::PublishOutcome;
using platform::broker::posix::ClientPump;
using platform::broker::posix::RandomHex;
using protocol::IsPoll;

constexpr Millis kOpenBudget = 10'000;   // the first Open: a lookup, a connection, a CONNACK
constexpr Millis kReopenBudget = 2'000;  // a later one, while the line is down
constexpr std::size_t kMaxCommand = 64;  // an edit line is some ten characters
constexpr std::size_t kClientIdDigits = 32;
constexpr std::size_t kEditIdDigits = 16;
constexpr std::size_t kShownIdDigits = 8;
constexpr int kNotAuthorized = 0x87;
constexpr const char* kAskedToEnd = "asked to end while waiting for the broker";

// Takes 1 to 64 bytes from space to '~'. A tab, a DEL or an inner CR fails, and so does a UTF-8
// byte above 0x7F, whether char is signed (below 0x20) or not (above 0x7E).
bool PrintableLine(std::string_view text) {
  return !text.empty() && text.size() <= kMaxCommand &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

}  // namespace

std::string ConsoleClientId() {
  Result<std::string> digits = RandomHex(kClientIdDigits);
  return digits ? "glzp-" + *digits : std::string();
}

ClientMaker MosquittoClients(const std::string& soname) {
  // Loaded for the first client and shared by the maker's copies.
  auto library = std::make_shared<std::unique_ptr<MosquittoLibrary>>();
  return [library, soname](const ConnectSettings& settings,
                           BrokerEvents& events) -> Result<std::unique_ptr<BrokerClient>> {
    // A failed load leaves the shared holder empty, so the next client tries again. Clients get no
    // share in the library's ownership: a copy of the maker has to live as long as they do.
    if (!*library) {
      Result<std::unique_ptr<MosquittoLibrary>> loaded = MosquittoLibrary::Load(soname);
      if (!loaded) return loaded.Failure();
      *library = std::move(*loaded);
    }
    return std::unique_ptr<BrokerClient>(
        std::make_unique<platform::broker::posix::MosquittoClient>(**library, settings, events));
  };
}

// The parameter is moved from when the member line is made, so the later initializers read
// this->line. That needs line declared before topics and clientId.
BrokerPort::BrokerPort(const Clock& clock, BrokerLine line, ClientMaker maker)
    : clock(clock),
      line(std::move(line)),
      topics(this->line.url.layout),
      maker(std::move(maker)),
      clientId(this->line.clientId) {}

// Done while the members still live, because the client's last step calls back into this port.
BrokerPort::~BrokerPort() {
  Release();
}

// "glzp-" and 8 digits make 13 characters: a 37-character random id is cut to those and "...",
// while an id of 13 or fewer is shown whole.
std::string BrokerPort::ShownId() const {
  constexpr std::size_t kShown = std::string_view("glzp-").size() + kShownIdDigits;
  return clientId.size() <= kShown ? clientId : clientId.substr(0, kShown) + "...";
}

// Sets what the line itself says. The id may still be empty here; MakeClient puts its own id and
// the acknowledgement limit on top.
ConnectSettings ClientSettings(const BrokerLine& line) {
  ConnectSettings settings;
  settings.host = line.url.host;
  settings.port = line.url.port;
  settings.tls = line.url.tls;
  settings.caFile = line.caFile;
  settings.user = line.url.user;
  if (!line.url.user.empty()) settings.password = line.password;
  settings.clientId = line.clientId;
  return settings;
}

std::string BrokerPort::Url() const {
  return platform::broker::ShownUrl(line.url);
}

bool BrokerPort::Carries(std::string_view text) const {
  return !IsPoll(text);
}

// Does nothing once a client exists, so reopens keep its id and subscriptions. After a failure
// neither client nor pump is left, and the next Open starts over, with the same id if one was
// found.
bool BrokerPort::MakeClient() {
  if (client) return true;
  if (clientId.empty()) clientId = ConsoleClientId();
  if (clientId.empty()) {
    ReportFailure("no random client id from the kernel");
    return false;
  }
  ConnectSettings settings = ClientSettings(line);
  settings.clientId = clientId;
  settings.unacknowledgedLimitMs = kUnacknowledgedLimitMs;
  Result<std::unique_ptr<BrokerClient>> made = maker(settings, *this);
  if (!made) {
    ReportFailure(made.Failure().Text());
    return false;
  }
  client = std::move(*made);
  // A maker may succeed and still hand over a null pointer, which the pump below would
  // dereference.
  if (!client) {
    ReportFailure("no broker client");
    return false;
  }
  pump = std::make_unique<ClientPump>(
      *client, ClientPump::Pace{kReadsPerWake, false}, [this] { return sessionUp; },
      [this] { SeeToEdits(); });
  std::vector<std::pair<std::string, int>> wanted{{"report", 0}, {"status", 1}};
  // Before any edit, so no answer can come before its subscription.
  if (Named()) wanted.emplace_back("response/" + line.url.user + '/' + clientId, 1);
  // Asked for once per client, before it connects; nothing here repeats them when a session comes
  // back.
  for (const auto& [leaf, qos] : wanted) {
    if (const Outcome subscribed = client->Subscribe(Topic(leaf), qos); !subscribed.Ok()) {
      ReportFailure(subscribed.refusal);
      // The pump works on the client, so it goes first.
      pump.reset();
      client.reset();
      return false;
    }
  }
  return true;
}

void BrokerPort::Service(short revents) {
  pump->Step(revents, clock.Now());
}

bool BrokerPort::OpenChecked(const DeviceSettings& /*settings*/) {
  if (!MakeClient()) return false;
  // The long budget is used up only by an Open that got its client; one that failed in MakeClient
  // leaves it for the next.
  const Millis budget = firstOpenDone ? kReopenBudget : kOpenBudget;
  firstOpenDone = true;
  reports.BeforeBlocking();
  // A text left from an earlier attempt would end the wait below at once, as the wait stops on any
  // failure text.
  attemptFailure.clear();
  if (const Outcome started = client->Connect(); !started.Ok()) {
    ReportFailure(started.refusal);
    return false;
  }
  // The first refusal ends the wait: a wrong password or nobody listening will not
  // change within it.
  using platform::WaitEnd;
  const WaitEnd end = platform::broker::posix::ServiceUntil(
      *client, clock, budget, [this] { return sessionUp || !attemptFailure.empty(); }, terminateFd);
  // ServiceUntil steps the client directly, past the pump, so the pump is told how far that went.
  pump->SteppedUntil(clock.Now());
  std::string failure = attemptFailure;
  if (end == WaitEnd::kEnding) {
    failure = kAskedToEnd;
  } else if (end != WaitEnd::kDone) {
    failure = "no session with the broker within " + std::to_string(budget / 1000) + " s";
  }
  // The session alone decides, not how the wait ended: one that is up counts even if the time ran
  // out, and the failure text is then unused.
  if (!sessionUp) {
    ReportFailure(failure);
    Release();
    return false;
  }
  open = true;
  Report(LineEvent::kOpened, Url() + " client " + ShownId());
  return true;
}

void BrokerPort::Release() {
  // everUp and statusSeen are not reset below, so a daemon heard in any earlier session keeps this
  // quiet for the port's whole life.
  if (open && everUp && !statusSeen) {
    Report(LineEvent::kNotServed,
           Url() + " no glzpd has published layout '" + line.url.layout + "' on this broker");
  }
  if (client) {
    client->Disconnect();
    Service(0);  // its report of the end comes now, not into the next Open
  }
  // The flags are reset after the last step, since a Disconnected arriving in it can set
  // farEndGone again. Edits still waiting are dropped without a refusal.
  open = false;
  sessionUp = false;
  reattached = false;
  daemonOffline = false;  // the retained status comes again with the next session
  farEndGone = false;
  refusal = CommandRefusal::kNone;
  held.clear();
  edits.Clear();
}

std::size_t BrokerPort::Send(std::string_view bytes) {
  std::string_view text = bytes;
  if (text.ends_with('\r')) text.remove_suffix(1);
  // Tested before open, so polls count as sent even on a closed port, where any other line returns
  // 0.
  if (IsPoll(text)) return bytes.size();  // the daemon's
  if (!open) return 0;
  if (!PrintableLine(text)) {
    Report(LineEvent::kDropped, "not a command line: " + std::string(bytes));
    return bytes.size();
  }
  const std::string command(text);
  std::string id;
  if (Named()) {
    Result<std::string> made = RandomHex(kEditIdDigits);
    if (!made) {
      Refuse(CommandRefusal::kRefused, made.Failure().Text() + ": " + command);
      return bytes.size();
    }
    id = std::move(*made);
  }
  // The id is empty for an anonymous line, which is how PublishAcknowledged later tells that no
  // answer will come.
  if (!edits.Add(id, command, clock.Now())) {
    Refuse(CommandRefusal::kBusy,
           std::to_string(EditLedger::kLimit) + " edits wait for glzpd: " + command);
    return bytes.size();
  }
  // With a session up the edit need not wait for the next wake-up.
  SeeToEdits();
  return bytes.size();
}

// Edits out of time are taken out first, so they are not published again, and this happens without
// a session too. The rest wait in the ledger until one is up.
void BrokerPort::SeeToEdits() {
  for (const EditLedger::Edit& gone : edits.TakeGivenUp(clock.Now())) {
    Refuse(CommandRefusal::kGivenUp, "given up, not on its way within " +
                                         std::to_string(EditLedger::kLife / 1000) +
                                         " s: " + gone.command);
  }
  if (!sessionUp || !client) return;
  edits.PublishDue(clock.Now(), [this](const EditLedger::Edit& edit, std::uint32_t expiry) {
    return PublishEdit(edit, expiry);
  });
}

int BrokerPort::PublishEdit(const EditLedger::Edit& edit, std::uint32_t expirySeconds) {
  MessageProperties properties;
  properties.expirySeconds = expirySeconds;
  // Anonymous: the plain topic, which the shipped ACL lets nobody but the daemon write.
  std::string topic = Topic("command");
  if (Named()) {
    const std::string sender = line.url.user + '/' + clientId;
    topic += '/' + sender;
    properties.responseTopic = Topic("response/" + sender);
    properties.correlationData = edit.id;
  }
  const PublishOutcome sent = client->Publish(topic, edit.command, 1, false, properties);
  if (!sent.Ok()) {
    Report(LineEvent::kDropped, sent.refusal + ": " + edit.command);
    return 0;
  }
  // The flag still tells of earlier sends here, so a first publication is not reported as a
  // repeat.
  if (edit.published) Report(LineEvent::kResent, edit.command + " id " + edit.id);
  return sent.messageId;
}

// Holds one refusal: a second before the link asks replaces the first, though both are reported as
// events.
void BrokerPort::Refuse(CommandRefusal why, const std::string& detail) {
  refusal = why;
  Report(LineEvent::kDropped, detail);
}

// What finds no room stays in order for the next call: with 400 bytes held and 150 taken, 250
// remain.
std::size_t BrokerPort::Receive(ReceiveQueue& queue) {
  const std::size_t taken = queue.Push(held);
  held.erase(0, taken);
  return taken;
}

// Tells of a return once, and not at all if the session was lost again before the link asked.
bool BrokerPort::TakeReattached() {
  if (!reattached || !sessionUp) return false;
  reattached = false;
  Report(LineEvent::kReattached, Url() + " client " + ShownId());
  return true;
}

// Before the first Open there is no socket; poll(2) skips an entry with fd -1.
int BrokerPort::PollFd() const {
  return pump ? pump->PollFd() : -1;
}

short BrokerPort::PollEvents() const {
  return pump ? pump->PollEvents() : 0;
}

void BrokerPort::Maintain(short pollEvents) {
  if (pump) pump->Serviced(pollEvents, clock.Now());
}

// The earlier of the client's and the edits' times. Each source has its own value for "nothing
// due", so these are sorted out before std::min: with 5000 and 3000 it gives 3000, with no client
// time the edit's.
Millis BrokerPort::WakeBy() const {
  if (!pump) return kNoWake;
  Millis wake = kNoWake;
  if (const Millis due = pump->Due(); due != BrokerClient::kNotDue) wake = due;
  if (const Millis edit = edits.NextDue(clock.Now(), sessionUp); edit != EditLedger::kNever) {
    wake = wake == kNoWake ? edit : std::min(wake, edit);
  }
  return wake;
}

void BrokerPort::Connected(const Reason& /*connack*/) {
  sessionUp = true;
  everUp = true;
  // The retained status says again whether the daemon is there.
  daemonOffline = false;
  farEndGone = false;
  reports.ForgetFailure();
  edits.NewSession();  // published once the client's step is over (SeeToEdits)
  // OpenChecked sets open after its wait, so the session it waited for is no reattachment.
  if (open) reattached = true;
}

void BrokerPort::Disconnected(const Reason& why) {
  const bool wasUp = sessionUp;
  sessionUp = false;
  reattached = false;
  // The client's text says what failed and what to fix.
  const std::string text = why.text.empty() ? "no session with the broker" : why.text;
  if (!open) {
    attemptFailure = text;
    return;
  }
  // Only the loss of a live session is a vanished line; attempts that fail after it go to
  // ReportFailure.
  if (wasUp) {
    farEndGone = true;
    Report(LineEvent::kVanished, Url() + ' ' + text);
  } else {
    ReportFailure(text);
  }
}

void BrokerPort::MessageReceived(const Message& message) {
  if (Named() && message.topic == Topic("response/" + line.url.user + '/' + clientId)) {
    TakeAnswer(message);
    return;
  }
  if (message.topic == Topic("status")) {
    statusSeen = true;
    const bool offline = message.payload == "offline";
    // Acts on a change alone, so a repeated "offline" is not told twice, and a daemon back before
    // the link asked withdraws the news.
    if (offline != daemonOffline) farEndGone = offline;
    daemonOffline = offline;
    return;
  }
  if (message.topic != Topic("report") || daemonOffline) return;
  // A report is kept whole or not at all, since a part of one would reach the parser as a broken
  // line.
  if (message.payload.size() > ReceiveQueue::kCapacity ||
      held.size() + message.payload.size() > kHeldLimit) {
    Report(LineEvent::kTooLong, Url() + " report of " + std::to_string(message.payload.size()) +
                                    " bytes, " + std::to_string(held.size()) + " waiting");
    return;
  }
  held += message.payload;
}

void BrokerPort::TakeAnswer(const Message& message) {
  const std::optional<EditAnswer> answer = ReadEditAnswer(message.payload);
  if (!answer) return;
  EditLedger::Edit* edit = edits.ById(message.properties.correlationData);
  if (edit == nullptr) return;  // an answer again for one already done, or given up
  switch (answer->outcome) {
    case EditOutcome::kQueued:
      // Queued is not yet done: the edit stays in the ledger until it is sent, refused or given
      // up.
      edit->queued = true;
      break;
    case EditOutcome::kSent:
      edits.Remove(edit);
      break;
    case EditOutcome::kRefused:
      // Refuse comes before Remove because it reads the edit's command.
      Refuse(answer->refusal, "refused by glzpd (" + answer->reason + "): " + edit->command);
      edits.Remove(edit);
      break;
  }
}

void BrokerPort::PublishAcknowledged(int messageId) {
  // Only an edit without an id has no other answer to wait for.
  EditLedger::Edit* edit = edits.ByMessageId(messageId);
  if (edit != nullptr && edit->id.empty()) edits.Remove(edit);
}

void BrokerPort::PublishRefused(int messageId, const Reason& why) {
  EditLedger::Edit* edit = edits.ByMessageId(messageId);
  // Copied because the edit is removed before the text is used. An unknown message id leaves it
  // empty, and the refusal is still told.
  const std::string text = edit != nullptr ? edit->command : std::string();
  // Refused once, refused again: the account's rights do not change within an edit's time.
  if (edit != nullptr) edits.Remove(edit);
  Refuse(why.code == kNotAuthorized ? CommandRefusal::kNotPermitted : CommandRefusal::kRefused,
         "refused by the broker (" + why.text + "): " + text);
}

std::unique_ptr<BrokerPort> MakeBrokerPort(const Clock& clock, const std::string& device,
                                           const std::string& password, const std::string& caFile) {
  if (!platform::broker::IsBrokerUrl(device)) return nullptr;
  Result<BrokerUrl> parsed = platform::broker::ParseDeviceUrl(device);
  if (!parsed) return nullptr;
  // If the kernel gave no random bytes here, the id is empty and MakeClient draws again at the
  // first Open.
  return std::make_unique<BrokerPort>(
      clock, BrokerLine{std::move(*parsed), password, caFile, ConsoleClientId()});
}

}  // namespace glzp::relay
