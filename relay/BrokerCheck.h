// A look at a broker line before a program starts on it (the console before it takes the
// screen, glzpd before it opens its line): one short session as the program will have it. What the
// broker or the TLS check refuses (Reason::permanent) ends the program with the cause, and so does
// an account the broker lets read nothing. Mosquitto grants such an account every subscription and
// then delivers nothing, so the check learns it from silence: when the layout's retained status
// does not come, it publishes one message to a topic the account may write and reads it too,
// glzp/.read-check/command/USER/ID (no glzpd can serve a layout of that name), and an
// account that gets the broker's acknowledgement but not the message reads nothing. A
// broker out of reach, no status and the message back (no glzpd yet), or a check the
// broker lets write nothing: no verdict, and the console starts and waits for its line.
//   kCheckBudget     the time the check may take before the screen
//   LineCheck        the check as the events of one client: Start, then Done and Verdict
//   CheckBrokerLine  the check on a client from the maker, stepped until done or out of time
#pragma once

#include <string>

#include "platform/base/Clock.h"
#include "platform/base/Outcome.h"
#include "platform/broker/BrokerClient.h"
#include "protocol/LayoutTopics.h"
#include "relay/BrokerPort.h"

namespace glzp::relay {

// A broker that answers does so in milliseconds; one out of reach should not keep the
// screen away long (the port's own open waits longer, with the screen shown).
inline constexpr Millis kCheckBudget = 3'000;

class LineCheck final : public BrokerEvents {
 public:
  explicit LineCheck(BrokerLine line);

  // Subscribes the layout's status and connects; done at once (no verdict) when the
  // client refuses either.
  void Start(BrokerClient& client);
  bool Done() const { return stage == Stage::kDone; }
  // Once done: the refusal that should end the console, naming the line; else none.
  const Outcome& Verdict() const { return verdict; }

  void Connected(const Reason& connack) override;
  void Disconnected(const Reason& why) override;
  void MessageReceived(const Message& message) override;
  void PublishAcknowledged(int messageId) override;
  void PublishRefused(int messageId, const Reason& why) override;
  void Subscribed(const std::vector<int>& codes) override;

 private:
  enum class Stage { kConnecting, kStatus, kFence, kProbeTopic, kEcho, kDone };

  void Finish(Outcome outcome = {});
  void ReadsNothing(const std::string& how);
  std::string Topic(const std::string& leaf) const { return topics.Of(leaf); }

  const BrokerLine line;
  const protocol::LayoutTopics topics;
  const std::string probeTopic;
  BrokerClient* client = nullptr;
  Stage stage = Stage::kConnecting;
  bool statusSeen = false;
  bool echoSeen = false;
  int probeId = -1;
  Outcome verdict;
};

// The check's session ends cleanly before this returns; its client id is the line's
// with "-check" after it (none, for the broker to choose, when the line has none).
Outcome CheckBrokerLine(const Clock& clock, const BrokerLine& line, const ClientMaker& maker,
                        Millis budget = kCheckBudget);

}  // namespace glzp::relay
