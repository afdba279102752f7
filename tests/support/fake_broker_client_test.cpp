// The fake keeps the real client's rules that the daemon's tests lean on: events come
// only from Service, and nothing is published without a session.
#include "tests/support/FakeBrokerClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glzp::platform::broker {
namespace {

// Writes each event as one line of text, so a single comparison checks kind, content and order
// together.
struct Log : BrokerEvents {
  void Connected(const Reason& /*connack*/) override { lines.emplace_back("connected"); }
  void Disconnected(const Reason& why) override { lines.push_back("disconnected " + why.text); }
  void MessageReceived(const Message& message) override {
    lines.push_back("message " + message.topic + " " + message.payload);
  }
  void PublishAcknowledged(int messageId) override {
    lines.push_back("acknowledged " + std::to_string(messageId));
  }
  void PublishRefused(int messageId, const Reason& why) override {
    lines.push_back("refused " + std::to_string(messageId) + " " + std::to_string(why.code));
  }
  std::vector<std::string> lines;
};

TEST(FakeBrokerClient, PlaysTheBrokerOnlyInServiceAndPublishesOnlyInASession) {
  Log log;
  FakeBrokerClient client(log);
  ASSERT_TRUE(client.Connect().Ok());
  EXPECT_FALSE(client.Publish("glzp/layout/status", "online", 1, true).Ok());

  // Accepting only queues the session: the log stays empty while Due stops saying kNotDue, and the
  // Service call below delivers the event. Only then does Publish succeed.
  client.AcceptSession();
  EXPECT_TRUE(log.lines.empty());
  EXPECT_NE(client.Due(), BrokerClient::kNotDue);
  client.Service(0, 0);
  const PublishOutcome sent = client.Publish("glzp/layout/status", "online", 1, true);
  ASSERT_TRUE(sent.Ok());
  // Three events are queued here and one Service call hands them over in the order they were
  // queued. The refusal carries the id that Publish returned, and its code 0x87 appears in the log
  // as 135.
  client.Refuse(sent.messageId, {0x87, "Not authorized"});
  client.Deliver({"glzp/layout/command/operator1/c1", "R3, G77", 1, false, {}});
  client.DropSession({0, "the connection was lost"});
  client.Service(0, 1);
  // The lost session closes publishing again.
  EXPECT_FALSE(client.Publish("glzp/layout/status", "online", 1, true).Ok());

  EXPECT_EQ(log.lines, (std::vector<std::string>{"connected", "refused 1 135",
                                                 "message glzp/layout/command/operator1/c1 R3, G77",
                                                 "disconnected the connection was lost"}));
  // Of three attempts to publish, only the one made within the session is recorded, with its
  // retain flag kept.
  ASSERT_EQ(client.published.size(), 1u);
  EXPECT_TRUE(client.published.front().message.retain);
}

}  // namespace
}  // namespace glzp::platform::broker
