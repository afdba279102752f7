// Whether a live glzpd serves the layout already, asked before this one touches the line
// or publishes anything: a session of its own, without a last will, subscribes to the
// layout's status and owner document and asks on owner/probe. A live owner answers at
// once with its document; a retained "offline" (its will, or its orderly end) says the
// layout is free, and so does no status at all, known once the probe's own echo is back
// (the broker hands out what is retained before it takes the next packet). An "online"
// nobody answers for within kAnswerWait is left over from a glzpd the broker never saw
// end, and the layout is taken.
//   Start    subscribes and starts the session
//   Decide   what is known so far
#pragma once

#include <optional>
#include <string>

#include "platform/base/Clock.h"
#include "platform/broker/BrokerClient.h"

namespace glzp::daemon {

class OwnerProbe final : public platform::broker::BrokerEvents {
 public:
  static constexpr platform::Millis kAnswerWait = 2'000;

  enum class Verdict {
    kWaiting,  // no answer yet
    kFree,     // nobody serves it: go on
    kServed,   // a live glzpd answered (owner says where)
    kRefused,  // the broker refused the session (reason says why)
  };

  OwnerProbe(std::string layout, const platform::Clock& clock);

  platform::broker::Outcome Start(platform::broker::BrokerClient& client);
  Verdict Decide() const;
  // The live owner's document, as it answered.
  const std::string& Owner() const { return owner; }
  // Why the session was refused, or why it went.
  const std::string& Reason() const { return reason; }
  // Whether the retained status said "online" though nobody answered.
  bool StaleOnline() const { return status == "online"; }

  void Connected(const platform::broker::Reason& connack) override;
  void Disconnected(const platform::broker::Reason& why) override;
  void MessageReceived(const platform::broker::Message& message) override;
  void PublishAcknowledged(int /*messageId*/) override {}
  void PublishRefused(int /*messageId*/, const platform::broker::Reason& /*why*/) override {}

 private:
  std::string base;  // "glzp/LAYOUT/"
  const platform::Clock& clock;
  std::optional<platform::Millis> upSince;  // when the session came up
  platform::broker::BrokerClient* client = nullptr;
  std::string status;  // the retained status, as received
  std::string owner;   // a live answer on owner
  std::string reason;
  bool refused = false;
  bool echoed = false;  // the probe came back: everything retained has been handed out
};

}  // namespace glzp::daemon
