// glzpd when the broker goes away: the line carries on, commands already accepted go out
// once each and in order, a new session gets everything retained again, unchanged values
// too, since the broker may have lost them, and the events of the time away after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "daemon/CatalogueDocument.h"
#include "tests/daemon/DaemonRig.h"

namespace glzp::daemon {
namespace {

using platform::broker::Outcome;

// A client that refuses its settings, as the real one does a CA file it cannot read.
class RefusingClient final : public platform::broker::BrokerClient {
 public:
  Outcome Connect() override { return {"CA file /etc/glzp/ca.crt: No such file or directory"}; }
  void Disconnect() override {}
  platform::broker::PublishOutcome Publish(const std::string& /*topic*/,
                                           const std::string& /*payload*/, int /*qos*/,
                                           bool /*retain*/,
                                           const platform::broker::MessageProperties& /*properties*/
                                           = {}) override {
    return {{"no session with the broker"}, 0};
  }
  Outcome Subscribe(const std::string& /*pattern*/, int /*qos*/,
                    platform::broker::SubscribeOptions /*options*/ = {}) override {
    return {};
  }
  platform::broker::PollRequest Poll() const override { return {}; }
  platform::Millis Due() const override { return kNotDue; }
  void Service(short /*revents*/, platform::Millis /*now*/) override {}
};

TEST(DaemonSession, ABrokerClientThatRefusesItsSettingsLeavesTheLineUntouched) {
  platform::fake::FakePlatform fake;
  const FixedUtcClock utc;
  RecordingLog log;
  Daemon daemon({fake.serial, fake.waiter, fake.clock, utc, log, kLayout, "", {}});
  RefusingClient client;
  EXPECT_EQ(daemon.Run(client), 1);
  EXPECT_EQ(fake.serial.openCalls, 0);
  EXPECT_TRUE(fake.serial.sent.empty());
  ASSERT_FALSE(log.lines.empty());
  EXPECT_NE(log.lines.back().find("CA file"), std::string::npos);
}

// A broker that refuses the account or the certificate before any session is a setting
// to fix: one line says why and the daemon ends with status 2. Once it has served, the
// same refusal is tried again, as a broker that went away is.
TEST(DaemonSession, SettingsTheBrokerRefusesAtTheStartEndTheDaemon) {
  const platform::broker::Reason refused{0x87, "the broker refused user 'glzpd'", true};
  platform::fake::FakePlatform fake;
  const FixedUtcClock utc;
  RecordingLog log;
  Daemon daemon({fake.serial, fake.waiter, fake.clock, utc, log, kLayout, "", {}});
  platform::broker::FakeBrokerClient client(daemon);
  client.DropSession({0, "Connection refused"});  // the broker not up yet: no verdict
  fake.Then([&] { client.Service(0, 0); });
  client.DropSession(refused);
  fake.Then([&] { client.Service(0, 0); });
  EXPECT_EQ(daemon.Run(client), 2);
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(),
                       "broker: refused, ending: " + refused.text + " (135)"),
            1);

  DaemonRig rig;
  rig.TakeSent();
  rig.broker.DropSession(refused);
  rig.Round([] {});
  rig.TickAnswered();
  EXPECT_EQ(rig.log.lines.end(),
            std::find_if(rig.log.lines.begin(), rig.log.lines.end(), [](const std::string& line) {
              return line.starts_with("broker: refused");
            }));
  EXPECT_EQ(rig.TakeSent(), "S\r");  // it serves on
}

TEST(DaemonSession, ANewSessionRepublishesEveryRetainedTopic) {
  DaemonRig rig;
  rig.TickAnswered("R3,G77,W123,Z12:00:00\r");
  rig.TakeSent();
  rig.broker.DropSession({0, "the connection was lost"});
  rig.Round([] {});
  rig.TakePublished();
  rig.TickAnswered("R3,G78\r");  // a change while no one hears it
  EXPECT_TRUE(rig.broker.published.empty());
  EXPECT_EQ(rig.TakeSent(), "S\r");  // the line does not wait for the broker

  rig.broker.AcceptSession();
  rig.Round([] {});
  EXPECT_EQ(rig.PayloadsOn("status"), std::vector<std::string>{"online"});
  EXPECT_EQ(rig.PayloadsOn("line"), std::vector<std::string>{"answering"});
  EXPECT_EQ(rig.PayloadsOn("controller/3/G"), std::vector<std::string>{"78"});
  EXPECT_EQ(rig.PayloadsOn("turnout"), std::vector<std::string>{"123"});
  EXPECT_EQ(rig.PayloadsOn("clock"), std::vector<std::string>{"12:00:00"});
  EXPECT_EQ(rig.PayloadsOn("controller/8/U").size(), 1U);
  ASSERT_EQ(rig.PayloadsOn("state").size(), 1U);
  EXPECT_NE(rig.PayloadsOn("state")[0].find("\"G\":78"), std::string::npos);
  for (const auto& sent : rig.broker.published) EXPECT_TRUE(sent.message.retain);
  EXPECT_EQ(rig.broker.connects, 1);  // the client reconnects by itself
  EXPECT_EQ(rig.broker.disconnects, 0);

  // Afterwards only changes again.
  rig.TakePublished();
  rig.TickAnswered("R3,G78\r");
  EXPECT_TRUE(rig.PayloadsOn("controller/3/G").empty());
}

TEST(DaemonSession, FailedAttemptsAreLoggedWhenTheirReasonIsNew) {
  DaemonRig rig;
  rig.broker.DropSession({0, "the connection was lost"});
  rig.broker.DropSession({0, "Connection refused"});
  rig.broker.DropSession({0, "Connection refused"});
  rig.broker.DropSession({0x86, "Bad user name or password"});
  rig.broker.DropSession({0x86, "Bad user name or password"});
  rig.broker.AcceptSession();
  rig.broker.DropSession({0, "Connection refused"});
  rig.log.lines.clear();
  rig.Round([] {});
  std::vector<std::string> broker;
  for (const std::string& line : rig.log.lines) {
    if (line.starts_with("broker: ")) broker.push_back(line);
  }
  EXPECT_EQ(broker, (std::vector<std::string>{
                        "broker: disconnected: the connection was lost",
                        "broker: cannot connect: Connection refused",
                        "broker: cannot connect: Bad user name or password (134)",
                        "broker: connected (0)",
                        "broker: disconnected: Connection refused",
                    }));
}

TEST(DaemonSession, CommandsAcceptedBeforeALostSessionGoOutOnceEach) {
  DaemonRig rig;
  rig.TickAnswered();
  rig.TakeSent();
  for (const char* command : {"W1", "W2", "W3"}) rig.Command("command", command);
  rig.broker.DropSession({0, "the connection was lost"});
  rig.Round([] {});
  rig.TickAnswered();
  rig.broker.AcceptSession();
  rig.Round([] {});
  for (int i = 0; i < 4; ++i) rig.TickAnswered();
  EXPECT_EQ(rig.TakeSent(), "W1\rS\rW2\rS\rW3\rS\rS\rS\r");
  EXPECT_EQ(rig.fake.serial.assured, (std::vector<std::string>{"W1\r", "W2\r", "W3\r"}));
  // The event of the one sent while no one could hear it came with the new session.
  std::vector<std::string> sent;
  for (const std::string& event : rig.PayloadsOn("event")) {
    if (event.find("\"outcome\":\"sent\"") != std::string::npos) sent.push_back(event);
  }
  ASSERT_EQ(sent.size(), 3U);
  EXPECT_NE(sent[0].find("\"W1\""), std::string::npos) << sent[0];
  EXPECT_NE(sent[2].find("\"W3\""), std::string::npos) << sent[2];
}

TEST(DaemonSession, EventsOfATimeAwayWaitForTheNextSessionTheLatestOnly) {
  DaemonRig rig;
  rig.broker.DropSession({0, "the connection was lost"});
  rig.Round([] {});
  const int away = static_cast<int>(kHeldEvents) + 6;
  for (int i = 1; i <= away; ++i) {
    rig.daemon.Report(platform::LineEvent::kDropped, "no room: W" + std::to_string(i));
  }
  rig.TakePublished();
  rig.broker.AcceptSession();
  rig.Round([] {});
  const std::vector<std::string> events = rig.PayloadsOn("event");
  ASSERT_EQ(events.size(), kHeldEvents + 1);
  EXPECT_NE(events.front().find("W7\""), std::string::npos) << events.front();
  EXPECT_NE(events[kHeldEvents - 1].find("W" + std::to_string(away) + "\""), std::string::npos);
  EXPECT_EQ(events.back(), R"({"type":"dropped","count":6})");
  EXPECT_FALSE(rig.broker.published.front().message.topic.ends_with("/event"));  // state first
  EXPECT_NE(rig.log.lines.back().find("6 events"), std::string::npos) << rig.log.lines.back();
  rig.TakePublished();
  rig.broker.DropSession({0, "the connection was lost"});
  rig.Round([] {});
  rig.broker.AcceptSession();
  rig.Round([] {});
  EXPECT_TRUE(rig.PayloadsOn("event").empty());  // each once
}

TEST(DaemonSession, TheOrderlyEndWithoutASessionStillEndsTheLine) {
  DaemonRig rig;
  rig.TakeSent();
  rig.broker.DropSession({0, "the connection was lost"});
  rig.Round([] {});
  rig.TakePublished();
  rig.daemon.ShutDown();
  EXPECT_EQ(rig.TakeSent(), "K1\r");
  EXPECT_TRUE(rig.broker.published.empty());  // the broker's will says offline
  EXPECT_EQ(rig.fake.serial.releaseCalls, 1);
}

// A page reads the ranges it checks against from glzpd: the catalogue is retained for
// every session, once, and made from the table the commands are checked against.
TEST(DaemonSession, TheCatalogueIsRetainedOnceForEverySession) {
  DaemonRig rig;
  const std::string document = CatalogueJson(rig.daemon.session.catalogue);
  const auto catalogueSent = [&rig] {
    std::vector<platform::broker::PublishedMessage> sent;
    for (const auto& published : rig.broker.published) {
      if (published.message.topic == "glzp/" + std::string(kLayout) + "/catalogue") {
        sent.push_back(published);
      }
    }
    return sent;
  };
  ASSERT_EQ(catalogueSent().size(), 1U);
  EXPECT_EQ(catalogueSent()[0].message.payload, document);
  EXPECT_TRUE(catalogueSent()[0].message.retain);
  EXPECT_EQ(catalogueSent()[0].message.qos, 1);
  EXPECT_NE(document.find("\"tag\":\"G\""), std::string::npos);

  rig.TakePublished();
  rig.TickAnswered("R3,G77\r");
  rig.Ticks(3);
  EXPECT_TRUE(catalogueSent().empty());

  rig.broker.DropSession({0, "the connection was lost"});
  rig.Round([] {});
  rig.broker.AcceptSession();
  rig.Round([] {});
  ASSERT_EQ(catalogueSent().size(), 1U);
  EXPECT_EQ(catalogueSent()[0].message.payload, document);
}

}  // namespace
}  // namespace glzp::daemon
