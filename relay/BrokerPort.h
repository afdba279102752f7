// The console's line on the broker (mqtt://[USER@]HOST[:PORT]/LAYOUT): glzpd owns the
// serial line and relays every report it reads to glzp/LAYOUT/report; this port puts
// those bytes into the receive queue as they came, so the link, its parser and its
// supervision run as on a serial line: no report, no answer. The polls and K0/K1 are
// the daemon's, so they are swallowed here and count as sent. Its other side is the
// edit relay the link is handed beside the port (protocol/EditRelay.h). A daemon whose status
// reads "offline" is a silent line: its reports, should any still come, are not taken,
// and the link is told at once, as it is when the broker is lost, rather than after its
// ticks without an answer.
// Each edit line is the port's from Enter on (EditLedger): it goes to
// glzp/LAYOUT/command/USER/CLIENTID (QoS 1, not retained) with a random id as its
// correlation data and glzp/LAYOUT/response/USER/CLIENTID to answer on, and again with
// the same id until glzpd answers for it, or its time is up and the link is told that it
// was given up. The broker's acknowledgement alone counts for nothing: the broker takes
// a message that nobody has subscribed to. glzpd's refusals, the broker's (an account
// that may only read) and an edit given up reach the link as a CommandRefusal. An
// anonymous line publishes to the plain glzp/LAYOUT/command, once, without an id.
// An Open connects within 10 s the first time (the screen is shown first) and 2 s at a
// reopen while the line is down; a refusal (a wrong password, nobody listening) ends it
// at once. Once open, a lost broker reads as a vanished device and the client's own
// back-off brings the session back. A line that opened and never heard the daemon's
// status says so when it is released at the end. The password goes to the client only:
// no event, trace or error text holds it, nor all of the client id, which would let
// anyone who read it end the console's session by connecting with it.
//   BrokerLine          where the line goes and as whom
//   ClientSettings      the client's settings for a line
//   ConsoleClientId     "glzp-" and 32 random hexadecimal digits
//   MosquittoClients    makes the real clients; the library is loaded for the first and
//                       kept while they live, so only a broker line maps it
//   BrokerPort          the port, as LinePort says, and the edit relay; its client made on
//                       the first Open
//   MakeBrokerPort      the port for a device that is a broker address, else none
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/base/Clock.h"
#include "platform/base/Outcome.h"
#include "platform/broker/BrokerClient.h"
#include "platform/broker/BrokerUrl.h"
#include "platform/broker/posix/ClientPump.h"
#include "platform/broker/posix/MosquittoLibrary.h"
#include "platform/serial/posix/LinePort.h"
#include "protocol/EditRelay.h"
#include "protocol/LayoutTopics.h"
#include "relay/EditLedger.h"

namespace glzp::relay {

using platform::Clock;
using platform::DeviceSettings;
using platform::LineEvent;
using platform::Millis;
using platform::Outcome;
using platform::ReceiveQueue;
using platform::Result;
using platform::broker::BrokerClient;
using platform::broker::BrokerEvents;
using platform::broker::BrokerUrl;
using platform::broker::ConnectSettings;
using platform::broker::Message;
using platform::broker::Reason;
using platform::broker::posix::MosquittoLibrary;
using protocol::CommandRefusal;

struct BrokerLine {
  BrokerUrl url;         // with its layout
  std::string password;  // empty: none (and none is sent for an anonymous line)
  std::string caFile;    // mqtts://: empty for the system's certificates
  std::string clientId;  // letters, digits, '-' and '_' (the ACL matches it as a level);
                         // empty: ConsoleClientId at the first Open
};

// From getrandom(2): two consoles never share one by chance, and none can be derived
// from where a console runs. Empty only when the kernel gives no random bytes.
std::string ConsoleClientId();
ConnectSettings ClientSettings(const BrokerLine& line);

// The client for the settings, reporting to events (which outlives it), or why there is
// none (the open fails with that).
using ClientMaker = std::function<Result<std::unique_ptr<BrokerClient>>(
    const ConnectSettings& settings, BrokerEvents& events)>;
ClientMaker MosquittoClients(const std::string& soname = MosquittoLibrary::BuiltSoname());

class BrokerPort final : public platform::posix::LinePort,
                         public protocol::EditRelay,
                         private BrokerEvents {
 public:
  // A report is about 400 bytes: a message longer than the receive queue holds is
  // dropped whole, with a line event, and so is one that finds no room among those not
  // yet taken into the queue.
  static constexpr std::size_t kHeldLimit = 2 * ReceiveQueue::kCapacity;
  // Reads of the socket one wake-up makes at most; the rest waits for the next.
  static constexpr int kReadsPerWake = 8;
  // Bytes the broker has not acknowledged this long end the connection, so nothing
  // written into a stalled path reaches the line long after Enter.
  static constexpr int kUnacknowledgedLimitMs = 2'000;

  BrokerPort(const Clock& clock, BrokerLine line, ClientMaker maker = MosquittoClients());
  ~BrokerPort() override;

  // Ends the session cleanly (DISCONNECT) and forgets what was not yet received.
  void Release() override;
  // "S", "K0", "K1" (with their CR): swallowed, all counted as sent. Any other line is an
  // edit, taken whole without its CR while the port is open, with or without a session:
  // the port sees it through or tells the link it did not go (TakeCommandRefusal). A
  // line that is no printable text of at most 64 characters is refused whole (counted as
  // gone), and so is one that finds EditLedger::kLimit edits waiting.
  std::size_t Send(std::string_view bytes) override;
  // All but the polls.
  bool Carries(std::string_view text) const override;
  std::size_t Receive(ReceiveQueue& queue) override;
  bool TakeReattached() override;
  bool TakeFarEndGone() override { return std::exchange(farEndGone, false); }
  CommandRefusal TakeCommandRefusal() override {
    return std::exchange(refusal, CommandRefusal::kNone);
  }

  // The session's socket, polled for what the client wants: the daemon's report comes
  // once a second and brings the console's tick with it (the link follows the relayed
  // reports), so reading it as it comes costs no wake-up of its own.
  int PollFd() const override;
  short PollEvents() const override;
  void Maintain(short pollEvents) override;
  // The client's Due, except that with a session up its keep-alive housekeeping rides
  // on the console's own wake-ups and may come up to a second late; and the next time an
  // edit is due to go again or to be given up.
  Millis WakeBy() const override;

 private:
  // Succeeds with a session up; fails for a refusal, no session within the time, or a
  // request to end. The failure is reported as kOpenFailed, the password never in it.
  bool OpenChecked(const DeviceSettings& settings) override;
  void Connected(const Reason& connack) override;
  void Disconnected(const Reason& why) override;
  void MessageReceived(const Message& message) override;
  void PublishAcknowledged(int messageId) override;
  void PublishRefused(int messageId, const Reason& why) override;

  bool MakeClient();
  // The client's step, then whatever the edits call for now (ClientPump's afterStep).
  void Service(short revents);
  void SeeToEdits();
  int PublishEdit(const EditLedger::Edit& edit, std::uint32_t expirySeconds);
  void TakeAnswer(const Message& message);
  void Refuse(CommandRefusal why, const std::string& detail);
  bool Named() const { return !line.url.user.empty(); }
  std::string Topic(const std::string& leaf) const { return topics.Of(leaf); }
  // The client id as events show it: enough to match it in glzpd's log, not to use it.
  std::string ShownId() const;
  std::string Url() const;
  void Report(LineEvent event, std::string_view detail) const { reports.Report(event, detail); }
  // Unless it failed as the last one did, so a broker that stays away is not reported
  // again at every reopen.
  void ReportFailure(const std::string& why) { reports.Failed(Url(), why); }

  const Clock& clock;
  const BrokerLine line;
  const protocol::LayoutTopics topics;
  ClientMaker maker;                     // before the client: it may hold what the client uses
  std::unique_ptr<BrokerClient> client;  // made at the first Open
  std::unique_ptr<platform::broker::posix::ClientPump> pump;  // with the client
  std::string clientId;  // the line's, or a random one made at the first Open
  bool firstOpenDone = false;
  bool sessionUp = false;   // the broker has accepted the session
  bool reattached = false;  // up again after a loss, not yet told to the link
  bool daemonOffline = false;
  bool everUp = false;         // a session came up at some time
  bool statusSeen = false;     // the daemon's status came at some time
  std::string attemptFailure;  // why the last attempt failed, while an Open waits
  std::string held;            // report bytes not yet in the receive queue
  EditLedger edits;
  bool farEndGone = false;  // the daemon or the broker went, not yet told to the link
  CommandRefusal refusal = CommandRefusal::kNone;  // the last one, not yet told to the link
};

// A device that is no broker address has none; a malformed one, refused before the
// screen, has none either (the port choice then finds no tty by that path).
std::unique_ptr<BrokerPort> MakeBrokerPort(const Clock& clock, const std::string& device,
                                           const std::string& password, const std::string& caFile);

}  // namespace glzp::relay
