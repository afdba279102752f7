/*
 * Carries command lines and reports over an MQTT session, behind the open, send, receive and
 * release calls of a port. OpenChecked makes the client, connects it and steps it until the
 * session is up or the attempt has failed; from then on Maintain steps it at each wake-up. The
 * client answers through callbacks such as Connected and MessageReceived, which set the flags and
 * the held text that the other methods read. open and sessionUp are separate states: a session can
 * be lost and come back while the port stays open.
 */
#include "platform/broker/posix/BrokerPort.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "platform/base/posix/TerminateWatch.h"
#include "platform/broker/posix/MosquittoClient.h"

namespace glzp::platform::broker::posix {

namespace {

constexpr Millis kOpenBudget = 10'000;   // the first Open: a lookup, a connection, a CONNACK
constexpr Millis kReopenBudget = 2'000;  // a later one, while the line is down
// The longest single wait in OpenChecked; after it the client is stepped even if its socket stayed
// quiet.
constexpr Millis kWaitStep = 100;
// With a session up the keep-alive housekeeping may wait this long for a wake-up that
// comes anyway (the tick); the keep-alive itself is ten times longer.
constexpr Millis kHousekeepingSlack = 1'000;
constexpr std::size_t kMaxCommand = 64;  // an edit line is some ten characters
constexpr std::size_t kMaxHostInId = 40;
constexpr const char* kAskedToEnd = "asked to end while waiting for the broker";

bool IsPoll(std::string_view text) {
  if (text.ends_with('\r')) text.remove_suffix(1);
  return text == "S" || text == "K0" || text == "K1";
}

// Send strips one trailing carriage return before asking, so any other control character, a line
// feed included, makes the line fail.
bool PrintableLine(std::string_view text) {
  return !text.empty() && text.size() <= kMaxCommand &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool IdCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// What a wake-up that did not poll for input finds waiting on the socket.
short Waiting(int fd) {
  if (fd < 0) return 0;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return 0;
  // poll reports POLLHUP and POLLERR without being asked for them.
  return static_cast<short>(p.revents & (POLLIN | POLLHUP | POLLERR));
}

}  // namespace

// The process id keeps two consoles on one host apart; a broker drops the older of two clients
// with the same id. Host "my.desk" and process 4321 give "glzp-my-desk-4321", and a host name that
// cannot be read gives "glzp-4321".
std::string ConsoleClientId() {
  std::array<char, 256> host{};
  std::string id = "glzp-";
  // The last byte stays zero from the initialisation, so a host name cut to fit still ends.
  if (gethostname(host.data(), host.size() - 1) == 0) {
    std::string name;
    for (const char c : std::string_view(host.data())) {
      if (name.size() == kMaxHostInId) break;
      // The id also serves as a topic level in Send, where a '/', '+' or '#' would change the
      // topic.
      name.push_back(IdCharacter(c) ? c : '-');
    }
    if (!name.empty()) id += name + '-';
  }
  return id + std::to_string(getpid());
}

ClientMaker MosquittoClients(const std::string& soname) {
  // Loaded for the first client and shared by the maker's copies.
  auto library = std::make_shared<std::unique_ptr<MosquittoLibrary>>();
  return [library, soname](const ConnectSettings& settings,
                           BrokerEvents& events) -> Result<std::unique_ptr<BrokerClient>> {
    // A failed load leaves the inner pointer empty, so the next request for a client tries again.
    if (!*library) {
      Result<std::unique_ptr<MosquittoLibrary>> loaded = MosquittoLibrary::Load(soname);
      if (!loaded) return loaded.Failure();
      *library = std::move(*loaded);
    }
    return std::unique_ptr<BrokerClient>(
        std::make_unique<MosquittoClient>(**library, settings, events));
  };
}

BrokerPort::BrokerPort(const Clock& clock, BrokerLine line, ClientMaker maker)
    : clock(clock), line(std::move(line)), maker(std::move(maker)) {}

BrokerPort::~BrokerPort() {
  Release();
}

// With the layout "desk", the leaf "report" gives "glzp/desk/report".
std::string BrokerPort::Topic(const std::string& leaf) const {
  return "glzp/" + line.url.layout + '/' + leaf;
}

ConnectSettings ClientSettings(const BrokerLine& line) {
  ConnectSettings settings;
  settings.host = line.url.host;
  settings.port = line.url.port;
  settings.tls = line.url.tls;
  settings.caFile = line.caFile;
  settings.user = line.url.user;
  // MQTT 3.1.1 does not allow a password without a user name, so an anonymous line leaves out one
  // it was given.
  if (!line.url.user.empty()) settings.password = line.password;
  settings.clientId = line.clientId;
  return settings;
}

std::string BrokerPort::Url() const {
  return ShownUrl(line.url);
}

bool BrokerPort::Carries(std::string_view text) const {
  return !IsPoll(text);
}

// The client is made once and kept across Release and the next Open. Subscriptions are handed over
// here, before Connect, and Connected does not repeat them.
bool BrokerPort::MakeClient() {
  if (client) return true;
  Result<std::unique_ptr<BrokerClient>> made = maker(ClientSettings(line), *this);
  if (!made) {
    ReportFailure(made.Failure().Text());
    return false;
  }
  client = std::move(*made);
  if (!client) {
    ReportFailure("no broker client");
    return false;
  }
  for (const auto& [leaf, qos] : {std::pair{"report", 0}, std::pair{"status", 1}}) {
    if (const Outcome subscribed = client->Subscribe(Topic(leaf), qos); !subscribed.Ok()) {
      ReportFailure(subscribed.refusal);
      // A client with only one of its subscriptions must not stay, or the next call would return
      // true at its first line.
      client.reset();
      return false;
    }
  }
  return true;
}

// The client must exist. WakeBy measures from the time noted here, so steps go through this method
// and not straight to the client.
void BrokerPort::Service(short revents) {
  lastService = clock.Now();
  client->Service(revents, lastService);
}

bool BrokerPort::OpenChecked(const DeviceSettings& /*settings*/) {
  if (!MakeClient()) return false;
  const Millis budget = firstOpenDone ? kReopenBudget : kOpenBudget;
  // Set before the outcome is known, so after a failed first Open the later ones get the short
  // budget too.
  firstOpenDone = true;
  reports.BeforeBlocking();
  // An earlier attempt may have left its text here, which would end this wait after its first
  // step.
  attemptFailure.clear();
  if (const Outcome started = client->Connect(); !started.Ok()) {
    ReportFailure(started.refusal);
    return false;
  }
  const Millis deadline = clock.Now() + budget;
  short revents = 0;
  std::string failure;
  for (;;) {
    Service(revents);
    if (sessionUp) break;
    // The first refusal ends the wait: a wrong password or nobody listening will not
    // change within it.
    if (!attemptFailure.empty()) {
      failure = attemptFailure;
      break;
    }
    const Millis now = clock.Now();
    const PollRequest wanted = client->Poll();
    const Millis due = client->Due();
    // With neither a descriptor nor a due time, nothing could move the attempt on, so the wait
    // ends before its deadline.
    if (now >= deadline || (wanted.fd < 0 && due == BrokerClient::kNotDue)) {
      failure = "no session with the broker within " + std::to_string(budget / 1000) + " s";
      break;
    }
    // With 50 ms left to the deadline the step is 50 and not 100; a client due in 20 ms cuts it to
    // 20, and one already overdue makes it 0, a poll that does not wait.
    Millis step = std::min(kWaitStep, deadline - now);
    if (due != BrokerClient::kNotDue) step = std::min(step, std::max<Millis>(due - now, 0));
    const platform::posix::WaitOutcome waited =
        platform::posix::PollUnlessTerminated(wanted.fd, wanted.events, step, terminateFd);
    if (waited.terminated) {
      failure = kAskedToEnd;
      break;
    }
    revents = waited.revents;
  }
  if (!sessionUp) {
    ReportFailure(failure);
    // The client outlives the failed attempt, so the attempt is ended here and the next Open
    // starts from a clear state.
    Release();
    return false;
  }
  // Set only now because the callbacks ask for it: while it is false, Connected does not count a
  // reattachment and Disconnected leaves its text to the loop above.
  open = true;
  Report(LineEvent::kOpened, Url() + " client " + line.clientId);
  return true;
}

void BrokerPort::Release() {
  // statusSeen is not cleared below, so one status message keeps this report away from later
  // closings as well.
  if (open && everUp && !statusSeen) {
    Report(LineEvent::kNotServed,
           Url() + " no glzpd has published layout '" + line.url.layout + "' on this broker");
  }
  if (client) {
    client->Disconnect();
    Service(0);  // its report of the end comes now, not into the next Open
  }
  // Cleared after the last step, since the callbacks within it can still set these flags.
  open = false;
  sessionUp = false;
  reattached = false;
  daemonOffline = false;  // the retained status comes again with the next session
  farEndGone = false;
  commandRefused = false;
  held.clear();
  awaited.clear();
}

// Returns bytes.size() when the line is done with and 0 when it was not taken. A poll is done with
// unsent.
std::size_t BrokerPort::Send(std::string_view bytes) {
  std::string_view text = bytes;
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (IsPoll(text)) return bytes.size();  // the daemon's
  if (!open) return 0;
  if (!sessionUp) {
    Report(LineEvent::kDropped, "no session with the broker: " + std::string(bytes));
    return 0;
  }
  if (!PrintableLine(text)) {
    Report(LineEvent::kDropped, "not a command line: " + std::string(bytes));
    // Counted as taken, because the same bytes would be refused at every further try.
    return bytes.size();
  }
  // The carriage return is not published, yet the value returned at the end counts it, so the
  // caller sees its whole line taken.
  const std::string command(text);
  // Anonymous: the plain topic, which the shipped ACL lets nobody but the daemon write.
  const std::string topic = line.url.user.empty()
                                ? Topic("command")
                                : Topic("command/" + line.url.user + '/' + line.clientId);
  const PublishOutcome sent = client->Publish(topic, command, 1, false);
  if (!sent.Ok()) {
    Report(LineEvent::kDropped, sent.refusal + ": " + std::string(bytes));
    return 0;
  }
  // Makes room before the new entry goes in, so commands whose answers never come cannot pile up.
  // A refusal for the entry removed is reported without its text.
  if (awaited.size() >= kAwaitedLimit) awaited.erase(awaited.begin());
  awaited[sent.messageId] = command;
  return bytes.size();
}

// The queue may take only part; the rest stays at the front of held for the next call, so the
// order is kept.
std::size_t BrokerPort::Receive(ReceiveQueue& queue) {
  const std::size_t taken = queue.Push(held);
  held.erase(0, taken);
  return taken;
}

// Answers true once for each return of the session. Disconnected clears the flag, so a session
// lost again before this call is not announced.
bool BrokerPort::TakeReattached() {
  if (!reattached || !sessionUp) return false;
  reattached = false;
  Report(LineEvent::kReattached, Url() + " client " + line.clientId);
  return true;
}

// poll skips a negative descriptor, so a loop can pass this on without a client.
int BrokerPort::PollFd() const {
  return client ? client->Poll().fd : -1;
}

short BrokerPort::PollEvents() const {
  return client ? client->Poll().events : 0;
}

void BrokerPort::Maintain(short pollEvents) {
  if (!client) return;
  // With a session up the socket is looked at whatever caused the wake-up, so input is read even
  // if the caller's poll was not for it.
  short ready = static_cast<short>(pollEvents | (sessionUp ? Waiting(client->Poll().fd) : 0));
  Service(ready);
  // A read takes one packet: a few more while more wait, the rest at the next wake-up.
  for (int reads = 1; reads < kReadsPerWake && sessionUp && (ready & POLLIN) != 0; ++reads) {
    ready = Waiting(client->Poll().fd);
    if (ready == 0) return;
    Service(ready);
  }
}

Millis BrokerPort::WakeBy() const {
  if (!client) return kNoWake;
  const Millis due = client->Due();
  if (due == BrokerClient::kNotDue) return kNoWake;
  // Last stepped at 5,000 and due at 5,400, the client is given until 6,400. A time at or before
  // the last step is passed on as it is, and without a session nothing is put off.
  if (sessionUp && due > lastService) return due + kHousekeepingSlack;
  return due;
}

void BrokerPort::Connected(const Reason& /*connack*/) {
  sessionUp = true;
  everUp = true;
  // The retained status says again whether the daemon is there.
  daemonOffline = false;
  farEndGone = false;
  reports.ForgetFailure();
  if (open) reattached = true;
}

void BrokerPort::Disconnected(const Reason& why) {
  const bool wasUp = sessionUp;
  sessionUp = false;
  reattached = false;
  // The client's text says what failed and what to fix.
  const std::string text = why.text.empty() ? "no session with the broker" : why.text;
  if (!open) {
    // OpenChecked takes an empty text for "no refusal yet", so the fallback above matters: a
    // reason without words still ends its wait.
    attemptFailure = text;
    return;
  }
  // Only the loss of a session that was up marks the far end as gone; a failed try to get it back
  // is reported as a failure.
  if (wasUp) {
    farEndGone = true;
    Report(LineEvent::kVanished, Url() + ' ' + text);
  } else {
    ReportFailure(text);
  }
}

void BrokerPort::MessageReceived(const Message& message) {
  if (message.topic == Topic("status")) {
    statusSeen = true;
    const bool offline = message.payload == "offline";
    // Only a change moves farEndGone; a repeated status leaves it as it stands. Any payload other
    // than "offline" counts as the daemon being there.
    if (offline != daemonOffline) farEndGone = offline;
    daemonOffline = offline;
    return;
  }
  if (message.topic != Topic("report") || daemonOffline) return;
  // A report that does not fit is dropped whole, never cut, so held takes in complete payloads
  // only.
  if (message.payload.size() > ReceiveQueue::kCapacity ||
      held.size() + message.payload.size() > kHeldLimit) {
    Report(LineEvent::kTooLong, Url() + " report of " + std::to_string(message.payload.size()) +
                                    " bytes, " + std::to_string(held.size()) + " waiting");
    return;
  }
  held += message.payload;
}

void BrokerPort::PublishAcknowledged(int messageId) {
  awaited.erase(messageId);
}

void BrokerPort::PublishRefused(int messageId, const Reason& why) {
  const auto edit = awaited.find(messageId);
  // Copied before the erase, which ends the iterator's use. An id no longer in the table gives an
  // empty text.
  const std::string text = edit != awaited.end() ? edit->second : std::string();
  if (edit != awaited.end()) awaited.erase(edit);
  commandRefused = true;
  Report(LineEvent::kDropped, "refused by the broker (" + why.text + "): " + text);
}

}  // namespace glzp::platform::broker::posix
