/*
 * Records the calls of the code under test at once, but queues the broker's side as closures in
 * pending, which the next Service runs in order. The session flag mostly follows that path:
 * AcceptSession and DropSession change it when their closure runs, so Publish is refused until a
 * Service has handled an AcceptSession. Disconnect is the exception and ends the session
 * immediately, with its event still queued.
 */
#include "tests/support/FakeBrokerClient.h"

#include <utility>

namespace glzp::platform::broker {

Outcome FakeBrokerClient::Connect() {
  ++connects;
  wanted = true;
  return {};
}

// A second call without a Connect between does nothing. DropSession leaves wanted set, so a
// Disconnect after it is still counted and reported.
void FakeBrokerClient::Disconnect() {
  if (!wanted) return;
  ++disconnects;
  wanted = false;
  up = false;
  pending.emplace_back([this] { events.Disconnected({0, "disconnected"}); });
}

PublishOutcome FakeBrokerClient::Publish(const std::string& topic, const std::string& payload,
                                         int qos, bool retain,
                                         const MessageProperties& properties) {
  if (!up) return {{"no session with the broker"}, 0};
  if (!refusePublishing.empty()) return {{refusePublishing}, 0};
  // Ids run from 1, and a refused publish uses none up.
  const int id = nextMessageId++;
  published.push_back({id, {topic, payload, qos, retain, properties}});
  if (acknowledgeAll && qos > 0) Acknowledge(id);
  return {{}, id};
}

Outcome FakeBrokerClient::Subscribe(const std::string& pattern, int qos, SubscribeOptions options) {
  subscriptions.push_back({pattern, qos, options});
  return {};
}

std::vector<std::pair<std::string, int>> FakeBrokerClient::Patterns() const {
  std::vector<std::pair<std::string, int>> patterns;
  for (const Subscription& subscription : subscriptions) {
    patterns.emplace_back(subscription.pattern, subscription.qos);
  }
  return patterns;
}

Millis FakeBrokerClient::Due() const {
  return pending.empty() ? kNotDue : 0;
}

void FakeBrokerClient::Service(short /*revents*/, Millis /*now*/) {
  // Swapping the queue out first lets a handler call back into this client: what it causes lands
  // in the emptied pending for the next Service, and the vector being looped over stays unchanged.
  std::vector<std::function<void()>> due;
  due.swap(pending);
  for (const auto& event : due) event();
}

void FakeBrokerClient::AcceptSession(int reasonCode) {
  pending.emplace_back([this, reasonCode] {
    // Set before the event, so that a handler can already publish from within Connected.
    up = true;
    events.Connected({reasonCode, "Success"});
  });
}

void FakeBrokerClient::DropSession(Reason why) {
  pending.emplace_back([this, why = std::move(why)] {
    up = false;
    events.Disconnected(why);
  });
}

void FakeBrokerClient::Deliver(Message message) {
  pending.emplace_back([this, message = std::move(message)] { events.MessageReceived(message); });
}

void FakeBrokerClient::Acknowledge(int messageId) {
  pending.emplace_back([this, messageId] { events.PublishAcknowledged(messageId); });
}

void FakeBrokerClient::Refuse(int messageId, Reason why) {
  pending.emplace_back(
      [this, messageId, why = std::move(why)] { events.PublishRefused(messageId, why); });
}

void FakeBrokerClient::AnswerSubscribe(std::vector<int> codes) {
  pending.emplace_back([this, codes = std::move(codes)] { events.Subscribed(codes); });
}

}  // namespace glzp::platform::broker
