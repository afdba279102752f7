// A broker client for tests: records what the code under test publishes and subscribes,
// and lets the test play the broker's part. Events reach the handler only from Service
// (as from the real client), in the order the test caused them.
//   AcceptSession    the next Service reports Connected; Publish works from then on
//   DropSession      the next Service reports Disconnected with the reason
//   Deliver          the next Service passes the message on (whatever the subscriptions)
//   Acknowledge      the next Service reports the message id acknowledged
//   Refuse           the next Service reports the message id refused with the reason
//   acknowledgeAll   as a broker that acknowledges at once: Acknowledge for each message
//   AnswerSubscribe  the next Service reports a SUBACK with these codes
//   published, subscriptions, connects, disconnects, writesHeld: what the code under
//                    test did
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/broker/BrokerClient.h"

namespace glzp::platform::broker {

struct PublishedMessage {
  int messageId = 0;
  Message message;  // the response properties as they were asked for
};

class FakeBrokerClient final : public BrokerClient {
 public:
  explicit FakeBrokerClient(BrokerEvents& events) : events(events) {}

  Outcome Connect() override;
  void Disconnect() override;
  PublishOutcome Publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                         const MessageProperties& properties = {}) override;
  Outcome Subscribe(const std::string& pattern, int qos, SubscribeOptions options = {}) override;
  bool Backlogged() const override { return backlogged; }
  void HoldWrites() override { writesHeld = up; }
  void ReleaseWrites() override { writesHeld = false; }
  PollRequest Poll() const override { return {}; }
  Millis Due() const override;
  void Service(short revents, Millis now) override;

  void AcceptSession(int reasonCode = 0);
  void DropSession(Reason why);
  void Deliver(Message message);
  void Acknowledge(int messageId);
  void Refuse(int messageId, Reason why);
  void AnswerSubscribe(std::vector<int> codes);
  bool Up() const { return up; }

  std::vector<PublishedMessage> published;
  struct Subscription {
    std::string pattern;
    int qos = 0;
    SubscribeOptions options;
  };
  std::vector<Subscription> subscriptions;
  // The patterns subscribed, each with its QoS.
  std::vector<std::pair<std::string, int>> Patterns() const;
  int connects = 0;
  int disconnects = 0;
  bool writesHeld = false;       // between HoldWrites and ReleaseWrites, with a session
  std::string refusePublishing;  // when set, Publish refuses with it
  bool backlogged = false;       // what Backlogged says
  bool acknowledgeAll = false;   // every QoS 1 message acknowledged at the next Service

 private:
  BrokerEvents& events;
  bool wanted = false;
  bool up = false;
  int nextMessageId = 1;
  std::vector<std::function<void()>> pending;
};

}  // namespace glzp::platform::broker
