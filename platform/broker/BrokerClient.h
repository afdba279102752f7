// The MQTT client as the daemon and the console's broker line need it: one session with
// one broker (MQTT 5), driven by the program's own poll loop; no thread of its own, no
// call that waits. What the broker answers goes to a BrokerEvents handler, always from
// inside Service (never from inside the call that caused it).
//   Connect      starts the session; reconnects by itself with back-off until Disconnect
//   Disconnect   ends the session cleanly (the broker drops the last will), no reconnect
//   Publish      hands a message to the broker; its message id, or why not
//   Subscribe    asks for the messages a pattern matches, now and after every reconnect
//                (a session starts empty: what a lost one had not delivered is dropped)
//   HoldWrites   until ReleaseWrites, what is published may leave together (one segment)
//   WakeForAcknowledgements  acknowledgements wake a wait again (see quietAcknowledgements)
//   Backlogged   whether published bytes wait for room in the connection
//   Poll         the descriptor to poll and the events wanted (none between attempts)
//   Due          the time by which Service must run even when the descriptor is quiet
//   Service      does what the polled events and the time call for
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Outcome.h"

namespace glzp::platform::broker {

// Published by the broker when the session ends without a clean Disconnect.
struct LastWill {
  std::string topic;
  std::string payload;
  int qos = 1;
  bool retain = true;
};

// Where and as whom to connect. The password is held in memory only: it is handed to the
// library and never written to a log, a trace or an error text.
struct ConnectSettings {
  std::string host = "localhost";
  std::uint16_t port = 1883;
  bool tls = false;
  std::string caFile;         // with tls; empty: the system's certificates
  std::string user;           // empty: anonymous
  std::string password;       // only with a user
  std::string clientId;       // empty: the broker assigns one
  int keepaliveSeconds = 10;  // 5 at least (the library's floor)
  // Bytes written and not acknowledged by the peer's TCP this long end the connection, so
  // nothing written into a stalled path arrives long after it was sent; 0: the kernel's.
  int unacknowledgedLimitMs = 0;
  // The largest packet this client takes (MQTT 5 Maximum Packet Size): the broker drops
  // a bigger message for it instead of sending it; 0: no limit declared.
  std::uint32_t maximumPacketSize = 0;
  std::optional<LastWill> will;
  // On plain TCP, the socket turns readable for what may be a message (the subscriptions'
  // shortest, ShortestMessage.h), not for a few acknowledgements of what was sent: those
  // wait for the program's next wake-up of its own (a poller then asks how many bytes
  // wait, not only whether the socket is readable). A message never waits.
  bool quietAcknowledgements = false;
};

// The MQTT 5 properties of a message the programs use; empty ones are not sent.
struct MessageProperties {
  std::string responseTopic;
  std::string correlationData;      // binary
  std::uint32_t expirySeconds = 0;  // sent: the broker drops it when older; received: what
                                    // is left of it; 0: none
};

struct Message {
  std::string topic;
  std::string payload;
  int qos = 0;
  bool retain = false;
  MessageProperties properties;
  // A message dropped where it entered for its size: its payload's length, the payload
  // and properties empty, so the handler can say why it was not taken.
  std::size_t oversized = 0;
};

struct SubscribeOptions {
  bool noLocal = false;        // not the session's own messages
  bool retainedNever = false;  // no retained messages at the subscription: only new ones
};

// A reason: the MQTT 5 reason code the broker sent (0 when it sent none, as when the
// connection failed or dropped) and a text for people. A permanent one is a refusal of
// these settings (the account, the certificate, TLS on a port without it): another
// attempt with them is refused again, so it is for a person to fix.
struct Reason {
  int code = 0;
  std::string text;
  bool permanent = false;
};

// Biggest pieces of a received message the client passes on; a bigger message is dropped
// where it enters (a report is about 400 bytes, the whole state a few kilobytes).
inline constexpr std::size_t kMaxTopic = 512;
inline constexpr std::size_t kMaxPayload = std::size_t{64} * 1024;
inline constexpr std::size_t kMaxCorrelationData = 256;

class BrokerEvents {
 public:
  virtual ~BrokerEvents() = default;
  // The broker accepted the session (CONNACK below 0x80); subscriptions are renewed.
  virtual void Connected(const Reason& connack) = 0;
  // An attempt failed (no route, refused, a CONNACK of 0x80 or above with its code) or a
  // session ended; another attempt follows after the back-off unless Disconnect was called.
  virtual void Disconnected(const Reason& why) = 0;
  virtual void MessageReceived(const Message& message) = 0;
  // QoS 1: the PUBACK arrived with a success code; QoS 0: the message was written.
  virtual void PublishAcknowledged(int messageId) = 0;
  // The PUBACK carried a reason code of 0x80 or above (0x87: not authorized).
  virtual void PublishRefused(int messageId, const Reason& why) = 0;
  // A SUBACK came, with a code for each pattern of its SUBSCRIBE (the granted QoS, or
  // 0x80 and above for a refusal), in the order the subscriptions were sent.
  virtual void Subscribed(const std::vector<int>& /*codes*/) {}
};

// Empty refusal: done. Else why not, for people.
using Outcome = platform::Outcome;

// As Outcome, with the message id of a message handed over.
struct [[nodiscard]] PublishOutcome : Outcome {
  int messageId = 0;  // matches the later PublishAcknowledged or PublishRefused
};

struct PollRequest {
  int fd = -1;  // -1: nothing to poll now
  short events = 0;
};

class BrokerClient {
 public:
  static constexpr Millis kNotDue = -1;
  virtual ~BrokerClient() = default;
  // Success: the first attempt runs at the next Service. Failure: settings the library
  // refuses (an unreadable CA file, a will topic with wildcards); nothing is started.
  virtual Outcome Connect() = 0;
  // Sends DISCONNECT if a session is up (so no last will), reports Disconnected once, and
  // stops reconnecting. Harmless when not connected.
  virtual void Disconnect() = 0;
  // Success: the message is queued on the session (QoS 0, 1 or 2). Failure while no
  // session is up, or for a topic or size the library refuses; nothing is queued then.
  virtual PublishOutcome Publish(const std::string& topic, const std::string& payload, int qos,
                                 bool retain, const MessageProperties& properties = {}) = 0;
  // Success: remembered and sent now if a session is up, and on every later session.
  // Failure: a malformed pattern or QoS; nothing is remembered.
  virtual Outcome Subscribe(const std::string& pattern, int qos, SubscribeOptions options = {}) = 0;
  // Messages published between the two may leave in one segment instead of one each;
  // nothing is held past ReleaseWrites. Without a session both do nothing.
  virtual void HoldWrites() {}
  virtual void ReleaseWrites() {}
  // From now on an acknowledgement wakes a wait as any message does, though the settings
  // kept them quiet (ConnectSettings::quietAcknowledgements): for a last word waited for.
  virtual void WakeForAcknowledgements() {}
  // Whether what was published waits for room in the connection: a publisher that can
  // wait holds back until it is gone.
  virtual bool Backlogged() const { return false; }
  virtual PollRequest Poll() const = 0;
  // A time of the caller's clock, or kNotDue while nothing is pending.
  virtual Millis Due() const = 0;
  // revents: what poll() reported for Poll()'s descriptor (0 when it was not polled or
  // quiet); now: the caller's monotonic clock, which alone drives attempts and back-off.
  virtual void Service(short revents, Millis now) = 0;
};

}  // namespace glzp::platform::broker
