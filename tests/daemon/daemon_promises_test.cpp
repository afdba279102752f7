// What glzpd promises every sender on a shared line: an id taken once and answered again
// when asked again, nothing sent past its deadline, retained topics newest first with one
// message in flight each, a bounded outbox, its own topics put back when someone
// overwrites them, "offline" delivered before an orderly end, and an over-long command
// refused with a reason.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/daemon/DaemonRig.h"

namespace glzp::daemon {
namespace {

using nlohmann::json;
using platform::broker::Message;

constexpr const char* kAnswers = "glzp/club/response/operator1/console-1";

struct AnsweringRig : DaemonRig {
  AnsweringRig() {
    TickAnswered();
    TakeSent();
    TakePublished();
  }
  // An edit as a console sends it: with its id, where to answer, and its expiry.
  void Edit(const std::string& line, const std::string& id, std::uint32_t expiry = 8) {
    Deliver({Topic("command/operator1/console-1"), line, 1, false, {kAnswers, id, expiry}});
  }
  std::vector<std::string> Answers(const std::string& id) const {
    std::vector<std::string> outcomes;
    for (const auto& sent : broker.published) {
      if (sent.message.topic == kAnswers && sent.message.properties.correlationData == id) {
        outcomes.push_back(json::parse(sent.message.payload)["outcome"]);
      }
    }
    return outcomes;
  }
};

TEST(DaemonPromises, AnIdIsTakenOnceAndAnsweredAgainWithItsLatestOutcome) {
  AnsweringRig rig;
  rig.Edit("R3, G77", "0123456789abcdef");
  rig.Edit("R3, G77", "0123456789abcdef");  // no answer heard: sent again
  EXPECT_EQ(rig.Answers("0123456789abcdef"), (std::vector<std::string>{"queued", "queued"}));
  rig.TickAnswered();
  rig.TickAnswered();
  rig.Edit("R3, G77", "0123456789abcdef");
  EXPECT_EQ(rig.TakeSent(), "R3, G77\rS\rS\r");
  EXPECT_EQ(rig.Answers("0123456789abcdef"),
            (std::vector<std::string>{"queued", "queued", "sent", "sent"}));
  // Another sender's same id is its own.
  rig.Deliver({DaemonRig::Topic("command/operator2/console-9"),
               "W5",
               1,
               false,
               {"glzp/club/response/operator2/console-9", "0123456789abcdef", 8}});
  rig.TickAnswered();
  EXPECT_EQ(rig.TakeSent(), "W5\rS\r");
}

TEST(DaemonPromises, NothingGoesToTheLinePastItsDeadline) {
  // Handed to the link, then the device went: the edit waits there, and is withdrawn
  // once its deadline has passed, never sent when the device is back.
  {
    AnsweringRig rig;
    rig.fake.serial.away = true;
    rig.Edit("R3, G77", "aaaa", 3);
    rig.Ticks(5);
    EXPECT_EQ(rig.Answers("aaaa"), (std::vector<std::string>{"queued", "refused"}));
    rig.fake.serial.away = false;
    rig.TakeSent();
    rig.Ticks(3);
    rig.TickAnswered();
    rig.TickAnswered();
    const std::string sent = rig.TakeSent();
    EXPECT_NE(sent.find("S\r"), std::string::npos);
    EXPECT_EQ(sent.find("R3"), std::string::npos) << sent;
    EXPECT_NE(rig.PayloadsOn("audit").back().find("\"expired\""), std::string::npos);
  }
  // Behind a queue: what is left of its expiry bounds the wait, and the lifetime bounds
  // an expiry that says more.
  for (const std::uint32_t expiry : {2U, 3600U}) {
    AnsweringRig rig;
    for (int i = 0; i < static_cast<int>(CommandQueue::kShare); ++i) {
      rig.Command("command", "W1", "operator1", "console-2");
    }
    for (int i = 0; i < static_cast<int>(CommandQueue::kShare); ++i) {
      rig.Command("command", "W2", "operator1", "console-3");
    }
    rig.Edit("W3", "bbbb", expiry);
    rig.Ticks(static_cast<int>(kCommandLifetime / 1000) + 1);
    EXPECT_EQ(rig.Answers("bbbb").back(), expiry == 2 ? "refused" : "sent") << expiry;
    EXPECT_EQ(rig.TakeSent().find("W3\r") == std::string::npos, expiry == 2) << expiry;
  }
}

TEST(DaemonPromises, ARetainedTopicKeepsOneInFlightAndTheNewestWaiting) {
  AnsweringRig rig;
  rig.broker.acknowledgeAll = false;
  rig.TakePublished();
  for (const char* report : {"R1, G1\rW1\r", "R1, G2\rW1\r", "R1, G3\rW1\r"}) {
    rig.Tick();
    rig.Arrive(report);
  }
  rig.Tick();
  // The first change went; the two after it wait, and only the newest will go.
  const auto values = rig.PayloadsOn("controller/1/G");
  ASSERT_EQ(values, std::vector<std::string>{"1"});
  int firstId = 0;
  for (const auto& sent : rig.broker.published) {
    if (sent.message.topic == DaemonRig::Topic("controller/1/G")) firstId = sent.messageId;
  }
  rig.TakePublished();
  rig.broker.Acknowledge(firstId);
  rig.Round([] {});
  EXPECT_EQ(rig.PayloadsOn("controller/1/G"), std::vector<std::string>{"3"});
}

TEST(DaemonPromises, TheOutboxIsBoundedAndSaysWhatItDropped) {
  AnsweringRig rig;
  rig.broker.backlogged = true;  // the connection takes nothing now
  const int offered = static_cast<int>(kOutbox) + 10;
  for (int i = 0; i < offered; ++i) {
    rig.daemon.Report(platform::LineEvent::kDropped, "W" + std::to_string(i));
  }
  rig.Round([] {});
  EXPECT_TRUE(rig.PayloadsOn("event").empty());
  rig.broker.backlogged = false;
  std::vector<std::string> events;
  for (int round = 0; round < 10; ++round) {
    rig.Round([] {});
    for (const std::string& event : rig.PayloadsOn("event")) events.push_back(event);
    rig.TakePublished();
  }
  ASSERT_EQ(events.size(), kOutbox + 1);
  EXPECT_NE(events.front().find("\"W10\""), std::string::npos) << events.front();
  EXPECT_EQ(events.back(), R"({"type":"dropped","count":10})");
}

TEST(DaemonPromises, ItsOwnTopicsArePutBackAndAProbeIsAnswered) {
  AnsweringRig rig;
  // Only what others publish, and nothing retained from before.
  for (const auto& subscription : rig.broker.subscriptions) {
    if (subscription.pattern == "glzp/club/status") {
      EXPECT_TRUE(subscription.options.noLocal && subscription.options.retainedNever);
    }
  }
  rig.Deliver({DaemonRig::Topic("status"), "offline", 1, false, {}});
  EXPECT_EQ(rig.PayloadsOn("status"), std::vector<std::string>{"online"});
  EXPECT_NE(rig.log.lines.back().find("overwritten"), std::string::npos) << rig.log.lines.back();
  rig.TakePublished();
  rig.Deliver({DaemonRig::Topic("owner/probe"), "", 0, false, {}});
  EXPECT_EQ(rig.PayloadsOn("owner"), std::vector<std::string>{kOwner});
}

TEST(DaemonPromises, TheOrderlyEndWaitsForOfflineThenDisconnects) {
  DaemonRig rig;
  int waits = 0;
  rig.daemon.parts.awaitBroker = [&](const std::function<bool()>& done) {
    ++waits;
    EXPECT_FALSE(done());  // "offline" is on its way, not yet acknowledged
    rig.broker.Service(0, rig.fake.clock.now);
    EXPECT_TRUE(done());
  };
  rig.TakePublished();
  rig.daemon.ShutDown();
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(rig.PayloadsOn("status"), std::vector<std::string>{"offline"});
  EXPECT_EQ(rig.broker.disconnects, 1);
}

TEST(DaemonPromises, AnOverLongCommandIsRefusedWithItsSize) {
  AnsweringRig rig;
  Message big{DaemonRig::Topic("command/operator1/console-1"), "", 1, false, {kAnswers, "cc", 8}};
  big.oversized = std::size_t{50} * 1024 * 1024;
  rig.Deliver(big);
  const json event = json::parse(rig.PayloadsOn("audit").at(0));
  EXPECT_EQ(event["reason"], "over-long");
  EXPECT_EQ(event["command"], "(52428800 bytes)");
  rig.TickAnswered();
  EXPECT_EQ(rig.TakeSent(), "S\r");
}

}  // namespace
}  // namespace glzp::daemon
