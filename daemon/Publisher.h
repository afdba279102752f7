// What glzpd's listeners share to reach the broker: the session with it (up or not), the
// retained topics with one message in flight each (a newer one replaces one waiting),
// and the bounded outbox of events and answers, the oldest dropped first and counted.
//   Publish      one message now, when a session is up
//   Event        an event or an answer into the outbox, to go at QoS 0
//   FlushOutbox  as much of the outbox as the connection takes in one round
//   Retain       a retained topic's payload, unless the broker has it already
//   Acknowledged the topic's next message may go
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "daemon/DaemonLog.h"
#include "daemon/StateDocument.h"
#include "platform/broker/BrokerClient.h"
#include "protocol/LayoutTopics.h"

namespace glzp::daemon {

inline constexpr std::size_t kHeldEvents = 64;   // events kept while the broker is away
inline constexpr std::size_t kOutbox = 256;      // events and answers waiting to go
inline constexpr std::size_t kOutPerRound = 64;  // of them, written in one round at most

struct HeldEvent {
  std::string topic;
  std::string payload;
  platform::broker::MessageProperties properties;
};

class Publisher {
 public:
  Publisher(const protocol::LayoutTopics& topics, Log& log) : topics(topics), log(log) {}

  void Attach(platform::broker::BrokerClient& client) { broker = &client; }
  // A session came up: nothing of an earlier one is in flight any more.
  void SessionBegan();
  void SessionEnded() { sessionUp = false; }
  bool SessionUp() const { return sessionUp; }

  platform::broker::PublishOutcome Publish(const std::string& topic, const std::string& payload,
                                           int qos, bool retain,
                                           const platform::broker::MessageProperties& props = {});
  void Event(HeldEvent event);
  void FlushOutbox();
  // True when the broker has the payload now, had it already, or gets it once the one
  // before it is acknowledged. force: even when the payload went before.
  bool Retain(const std::string& name, const std::string& payload, bool force, int qos = 1);
  // The payload last published on a retained topic, or null.
  const std::string* Published(const std::string& name) const;
  void Acknowledged(int messageId);

 private:
  // A retained topic's message not yet acknowledged, and the newest one waiting behind it.
  struct RetainedFlight {
    int messageId = 0;
    std::optional<std::pair<std::string, int>> waiting;  // payload and QoS
  };

  void Retained(const std::string& name, const std::string& payload, int qos);

  const protocol::LayoutTopics& topics;
  Log& log;
  platform::broker::BrokerClient* broker = nullptr;
  bool sessionUp = false;
  std::map<std::string, std::string> published;           // retained topic name -> payload
  std::map<std::string, RetainedFlight> retainedFlights;  // by topic name
  std::map<int, std::string> retainedIds;                 // message id -> topic name
  std::deque<HeldEvent> outbox;  // to go; while no session is up, kHeldEvents of them
  std::size_t droppedEvents = 0;
};

}  // namespace glzp::daemon
