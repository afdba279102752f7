// MQTT sessions of a test's own against a test broker, as the consoles, the visitors or a
// script would hold them, all stepped by one poll loop while the test waits for something
// it can observe. Each keeps what it received and the broker's answers to its publishes.
//   Open   a session as a test user (empty: anonymous), subscribed to the patterns
//   Until  steps every session until the condition holds; false at the deadline
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/posix/PosixClock.h"
#include "platform/broker/posix/MosquittoClient.h"
#include "tests/support/LoadedMosquitto.h"

namespace glzp::integration {

struct WatchedSession final : platform::broker::BrokerEvents {
  void Connected(const platform::broker::Reason& connack) override;
  void Disconnected(const platform::broker::Reason& why) override;
  void MessageReceived(const platform::broker::Message& message) override;
  void PublishAcknowledged(int messageId) override;
  void PublishRefused(int messageId, const platform::broker::Reason& why) override;

  // The payloads received on the topic, oldest first.
  std::vector<std::string> Payloads(const std::string& topic) const;
  std::optional<std::string> Last(const std::string& topic) const;

  std::unique_ptr<platform::broker::posix::MosquittoClient> client;
  int connects = 0;
  bool up = false;
  std::vector<platform::broker::Message> messages;
  std::vector<int> acknowledged;
  std::vector<std::pair<int, int>> refused;  // message id, reason code
};

class BrokerWatch {
 public:
  explicit BrokerWatch(int port) : port(port) {}

  WatchedSession& Open(const std::string& user, const std::string& clientId,
                       const std::vector<std::string>& patterns);
  bool Until(const std::function<bool()>& done, platform::Millis patience);

 private:
  int port;
  platform::posix::PosixClock clock;
  std::unique_ptr<platform::broker::posix::MosquittoLibrary> library = LoadedMosquitto();
  std::vector<std::unique_ptr<WatchedSession>> sessions;
};

}  // namespace glzp::integration
