// glzpd on the line and what it publishes of it: K0 at the start and K1 at the orderly
// end, the one-second poll, the line's state, every report relayed as it came, the state
// document, and the plain values published only when they change.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/daemon/DaemonRig.h"

namespace glzp::daemon {
namespace {

using platform::LineEvent;

TEST(DaemonLine, KZeroFirstAndKOneLastWhenTheLineIsUp) {
  struct Case {
    bool lineOpens;
    const char* atStart;
    const char* atEnd;
  };
  for (const Case c : {Case{true, "K0\r", "K1\r"}, Case{false, "", ""}}) {
    DaemonRig rig(c.lineOpens);
    ASSERT_TRUE(rig.started);
    EXPECT_EQ(rig.TakeSent(), c.atStart) << c.lineOpens;
    rig.TakePublished();
    rig.daemon.ShutDown();
    EXPECT_EQ(rig.TakeSent(), c.atEnd) << c.lineOpens;
    EXPECT_EQ(rig.PayloadsOn("status"), std::vector<std::string>{"offline"});
    ASSERT_FALSE(rig.broker.published.empty());
    EXPECT_TRUE(rig.broker.published.back().message.retain);
    EXPECT_EQ(rig.broker.disconnects, 1);
    EXPECT_EQ(rig.fake.serial.releaseCalls, c.lineOpens ? 1 : 2);
  }
}

// Asked to end (SIGTERM) while it waits: Run's loop leaves at once, without a round's
// work, and the end is the orderly one: K1, what waits refused, "offline", the session
// closed, the port released, status 0.
TEST(DaemonLine, ARequestToEndDuringTheWaitEndsTheLoopInOrder) {
  platform::fake::FakePlatform fake;
  const FixedUtcClock utc;
  RecordingLog log;
  Daemon daemon({fake.serial, fake.waiter, fake.clock, utc, log, kLayout, kOwner, {}});
  platform::broker::FakeBrokerClient broker(daemon);
  broker.acknowledgeAll = true;
  const auto serviced = [&](const std::function<void()>& step) {
    fake.Then([&, step] {
      step();
      broker.Service(0, fake.clock.now);
    });
  };
  serviced([&] { broker.AcceptSession(); });
  serviced([&] { fake.clock.now = std::max(fake.clock.now, fake.waiter.lastDeadline); });
  serviced([&] {
    broker.Deliver({DaemonRig::Topic("command") + "/operator1/console-1", "W7", 1, false, {}});
  });
  fake.End();
  EXPECT_EQ(daemon.Run(broker), 0);
  EXPECT_TRUE(fake.waiter.steps.empty());
  EXPECT_EQ(fake.waiter.waits, 4);  // the one that said to end was the last
  EXPECT_EQ(fake.serial.SentText(), "K0\rS\rK1\r");
  EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "ending: K1 sent"), log.lines.end());
  std::vector<std::string> outcomes;
  std::string lastStatus;
  for (const auto& sent : broker.published) {
    if (sent.message.topic == DaemonRig::Topic("status")) lastStatus = sent.message.payload;
    if (sent.message.topic != DaemonRig::Topic("event")) continue;
    const auto event = nlohmann::json::parse(sent.message.payload);
    if (event.contains("outcome")) {
      const auto& reason = event["reason"];
      outcomes.push_back(event["outcome"].get<std::string>() + " " +
                         (reason.is_null() ? "" : reason.get<std::string>()));
    }
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{"queued ", "refused ending"}));
  EXPECT_EQ(lastStatus, "offline");
  EXPECT_EQ(broker.disconnects, 1);
  EXPECT_EQ(fake.serial.releaseCalls, 1);
}

TEST(DaemonLine, CommandsStillWaitingAtTheEndAreRefusedNotSent) {
  DaemonRig rig;
  rig.TickAnswered();
  rig.TakeSent();
  for (const char* command : {"W1", "W2", "W3"}) rig.Command("command", command);
  rig.TakePublished();
  rig.daemon.ShutDown();
  EXPECT_EQ(rig.TakeSent(), "K1\r");
  std::vector<std::string> refused;
  for (const std::string& payload : rig.PayloadsOn("event")) {
    const auto event = nlohmann::json::parse(payload);
    EXPECT_EQ(event["outcome"], "refused");
    EXPECT_EQ(event["reason"], "ending");
    refused.push_back(event["command"]);
  }
  EXPECT_EQ(refused, (std::vector<std::string>{"W1", "W2", "W3"}));
  EXPECT_EQ(rig.broker.published.back().message.topic, "glzp/club/status");
}

TEST(DaemonLine, OnePollEachSecondAndTheWillSaysOffline) {
  DaemonRig rig;
  rig.TakeSent();
  for (int second = 1; second <= 3; ++second) {
    rig.TickAnswered();
    EXPECT_EQ(rig.TakeSent(), "S\r") << second;
    EXPECT_EQ(rig.fake.clock.now, 1000 * second);
  }
  const platform::broker::LastWill will = rig.daemon.Will();
  EXPECT_EQ(will.topic, "glzp/club/status");
  EXPECT_EQ(will.payload, "offline");
  EXPECT_TRUE(will.retain);
  EXPECT_EQ(will.qos, 1);
}

TEST(DaemonLine, SessionStartsWithStatusLineAndStateRetained) {
  DaemonRig rig;
  EXPECT_EQ(rig.PayloadsOn("status"), std::vector<std::string>{"online"});
  EXPECT_EQ(rig.PayloadsOn("line"), std::vector<std::string>{"silent"});
  ASSERT_EQ(rig.PayloadsOn("state").size(), 1U);
  const auto state = nlohmann::json::parse(rig.PayloadsOn("state")[0]);
  EXPECT_EQ(state["controllers"].size(), 8U);
  EXPECT_EQ(state["line"], "silent");
  EXPECT_TRUE(state["lastReport"].is_null());
  for (const auto& sent : rig.broker.published) {
    EXPECT_TRUE(sent.message.retain) << sent.message.topic;
    EXPECT_EQ(sent.message.qos, 1) << sent.message.topic;
    // No value is known before the first report.
    EXPECT_EQ(sent.message.topic.find("controller/"), std::string::npos) << sent.message.topic;
  }
  // The commands: plain and under the sender's names, QoS 1.
  for (const char* pattern : {"glzp/club/command", "glzp/club/command/+/+",
                              "glzp/club/controller/+/+/set/+/+", "glzp/club/turnout/set"}) {
    const auto patterns = rig.broker.Patterns();
    EXPECT_NE(std::find(patterns.begin(), patterns.end(), std::pair<std::string, int>{pattern, 1}),
              patterns.end())
        << pattern;
  }
}

TEST(DaemonLine, ReportsRelayedAsTheyCameNotRetained) {
  DaemonRig rig;
  rig.Tick();
  rig.TakePublished();
  // A report in pieces, a comment line and a line without its end yet.
  rig.Arrive("R3,G77,");
  EXPECT_TRUE(rig.PayloadsOn("report").empty());
  rig.Arrive("W123\r; note\x01\rR4,");
  rig.Arrive("A9\r");
  EXPECT_EQ(rig.PayloadsOn("report"),
            (std::vector<std::string>{"R3,G77,W123\r; note\x01\r", "R4,A9\r"}));
  for (const auto& sent : rig.broker.published) {
    if (sent.message.topic == DaemonRig::Topic("report")) {
      EXPECT_FALSE(sent.message.retain);
    }
  }
  const auto state = nlohmann::json::parse(rig.PayloadsOn("state").back());
  EXPECT_EQ(state["controllers"][2]["G"], 77);
  EXPECT_EQ(state["controllers"][3]["A"], 9);
  EXPECT_EQ(state["turnout"], 123);
  EXPECT_EQ(state["line"], "answering");
  EXPECT_EQ(state["lastReport"], "2026-12-31T12:00:00Z");
}

TEST(DaemonLine, AReportThatNeverEndsIsRelayedInBoundedPieces) {
  DaemonRig rig;
  rig.TakePublished();
  const std::string chunk(1000, 'x');
  for (int i = 0; i < 5; ++i) rig.Arrive(chunk);
  const std::vector<std::string> reports = rig.PayloadsOn("report");
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_LE(reports[0].size(), kMaxHeldReport + chunk.size());
}

TEST(DaemonLine, PlainValuesOnlyWhenTheyChange) {
  DaemonRig rig;
  rig.Tick();
  rig.Arrive("R3,G77,W123,Z12:00:00\r");
  EXPECT_EQ(rig.PayloadsOn("controller/3/G"), std::vector<std::string>{"77"});
  EXPECT_EQ(rig.PayloadsOn("turnout"), std::vector<std::string>{"123"});
  EXPECT_EQ(rig.PayloadsOn("clock"), std::vector<std::string>{"12:00:00"});
  EXPECT_EQ(rig.PayloadsOn("controller/1/A").size(), 1U);  // every value once, at first
  rig.TakePublished();

  rig.TickAnswered("R3,G77,W123,Z12:00:00\r");
  EXPECT_TRUE(rig.PayloadsOn("controller/3/G").empty());
  EXPECT_TRUE(rig.PayloadsOn("state").empty());
  EXPECT_TRUE(rig.PayloadsOn("turnout").empty());

  rig.TickAnswered("R3,G78,W123,Z12:00:01\r");
  EXPECT_EQ(rig.PayloadsOn("controller/3/G"), std::vector<std::string>{"78"});
  EXPECT_EQ(rig.PayloadsOn("clock"), std::vector<std::string>{"12:00:01"});
  EXPECT_TRUE(rig.PayloadsOn("turnout").empty());
  EXPECT_TRUE(rig.PayloadsOn("controller/3/A").empty());
  EXPECT_EQ(rig.PayloadsOn("state").size(), 1U);
  for (const auto& sent : rig.broker.published) {
    if (sent.message.topic != DaemonRig::Topic("report")) {
      EXPECT_TRUE(sent.message.retain);
    }
  }
}

// A state document whose only news is the time of the last report goes at QoS 0 (the next
// second brings another); one that changes the table or the line, or opens a session, at 1.
TEST(DaemonLine, StateOfAStillLayoutAtQosZeroItsChangesAtQosOne) {
  DaemonRig rig;
  const auto stateQos = [&rig] {
    std::vector<int> qos;
    for (const auto& sent : rig.TakePublished()) {
      if (sent.message.topic == DaemonRig::Topic("state")) {
        EXPECT_TRUE(sent.message.retain);
        qos.push_back(sent.message.qos);
      }
    }
    return qos;
  };
  rig.TakePublished();
  rig.TickAnswered("R3,G77\r");
  EXPECT_EQ(stateQos(), std::vector<int>{1});
  rig.utc.now = "2026-12-31T12:00:01Z";
  rig.TickAnswered("R3,G77\r");
  EXPECT_EQ(stateQos(), std::vector<int>{0});
  rig.utc.now = "2026-12-31T12:00:02Z";
  rig.TickAnswered("R3,G78\r");
  EXPECT_EQ(stateQos(), std::vector<int>{1});

  rig.broker.DropSession({0, "gone"});
  rig.Round([] {});
  rig.broker.AcceptSession();
  rig.Round([] {});
  EXPECT_EQ(stateQos(), std::vector<int>{1});
}

// Between ticks glzpd wakes for the broker (commands, acknowledgements), not for the
// line: a report arriving meanwhile is read at the next tick, whole, and told once, so
// the state document goes once a second however often the broker wakes it. The round's
// publishes leave before the work after it (the history's write) begins.
TEST(DaemonLine, TheBrokersWakeUpsLeaveAReportToTheTick) {
  struct Heard final : LineListener {
    explicit Heard(const platform::broker::FakeBrokerClient& broker) : broker(broker) {}
    void RoundEnded() override { heldAtEnd.push_back(broker.writesHeld); }
    void RoundSent() override { heldAfter.push_back(broker.writesHeld); }
    const platform::broker::FakeBrokerClient& broker;
    std::vector<bool> heldAtEnd;
    std::vector<bool> heldAfter;
  };
  DaemonRig rig;
  auto heard = std::make_unique<Heard>(rig.broker);
  const Heard& ears = *heard;
  rig.daemon.session.Listen(std::move(heard));
  rig.TickAnswered("R1,A3\r");
  rig.TakePublished();
  rig.Tick();
  for (const char* piece : {"R1,A4\r", "R2,A5", "\r"}) {
    rig.fake.serial.incoming += piece;
    rig.Command("command", "W5");
  }
  EXPECT_TRUE(rig.PayloadsOn("state").empty());
  EXPECT_TRUE(rig.PayloadsOn("report").empty());
  rig.Tick();
  EXPECT_EQ(rig.PayloadsOn("report"), std::vector<std::string>{"R1,A4\rR2,A5\r"});
  ASSERT_EQ(rig.PayloadsOn("state").size(), 1U);
  const auto state = nlohmann::json::parse(rig.PayloadsOn("state").front());
  EXPECT_EQ(state["controllers"][0]["A"], 4);
  EXPECT_EQ(state["controllers"][1]["A"], 5);
  ASSERT_FALSE(ears.heldAtEnd.empty());
  EXPECT_EQ(ears.heldAtEnd, std::vector<bool>(ears.heldAtEnd.size(), true));
  EXPECT_EQ(ears.heldAfter, std::vector<bool>(ears.heldAtEnd.size(), false));
}

// The line topic follows the link and the port: answering, silent, down with why.
TEST(DaemonLine, LineFollowsSilenceVanishingAndReturn) {
  DaemonRig rig;
  rig.TickAnswered();
  EXPECT_EQ(rig.daemon.LineState(), "answering");
  rig.Ticks(4);
  EXPECT_EQ(rig.daemon.LineState(), "silent");
  rig.Arrive("W1\r");
  EXPECT_EQ(rig.daemon.LineState(), "answering");

  rig.fake.serial.Vanish();
  rig.daemon.Report(LineEvent::kVanished, "/dev/ttyUSB0");
  rig.Tick();
  EXPECT_EQ(rig.daemon.LineState(), "down: vanished /dev/ttyUSB0");
  EXPECT_EQ(rig.PayloadsOn("line").back(), "down: vanished /dev/ttyUSB0");
  // The state document says it too, though nothing else in it changed.
  EXPECT_EQ(nlohmann::json::parse(rig.PayloadsOn("state").back())["line"],
            "down: vanished /dev/ttyUSB0");
  rig.fake.serial.Reattach();
  rig.daemon.Report(LineEvent::kReattached, "/dev/ttyUSB0");
  rig.Tick();
  EXPECT_EQ(rig.daemon.LineState(), "silent");  // back, not yet heard
  rig.Arrive("W1\r");
  EXPECT_EQ(rig.daemon.LineState(), "answering");
  EXPECT_EQ(rig.PayloadsOn("line"),
            (std::vector<std::string>{"silent", "answering", "silent", "answering",
                                      "down: vanished /dev/ttyUSB0", "silent", "answering"}));
  // Each line event also goes out as an event, not retained.
  std::vector<std::string> events;
  for (const auto& payload : rig.PayloadsOn("event")) {
    events.push_back(nlohmann::json::parse(payload)["event"]);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"SILENT", "ANSWERING", "VANISHED", "REATTACHED"}));
}

TEST(DaemonLine, ALineThatCannotOpenIsDownWithItsReasonUntilItOpens) {
  DaemonRig rig(false);
  rig.daemon.Report(LineEvent::kOpenFailed, "/dev/ttyUSB0 No such file or directory");
  rig.Tick();
  EXPECT_EQ(rig.PayloadsOn("line").back(), "down: /dev/ttyUSB0 No such file or directory");
  EXPECT_EQ(rig.TakeSent(), "");
  // Reopened as the console reopens it, about every ten seconds, then polled.
  rig.fake.serial.openSucceeds = true;
  int ticks = 0;
  while (rig.daemon.LineState().starts_with("down: ") && ticks < 20) {
    rig.Tick();
    ++ticks;
  }
  EXPECT_GE(ticks, 9);
  EXPECT_LE(ticks, 11);
  EXPECT_EQ(rig.daemon.LineState(), "silent");
  EXPECT_EQ(rig.TakeSent(), "S\r");
  rig.Arrive("W1\r");
  rig.Tick();
  EXPECT_EQ(rig.PayloadsOn("line").back(), "answering");
}

// The console's German status messages reach glzpd's log in English.
TEST(DaemonLine, TheLogSaysTheLinksMessagesInEnglish) {
  DaemonRig rig(false);
  EXPECT_NE(std::find(rig.log.lines.begin(), rig.log.lines.end(),
                      "status line: no connection to the central unit"),
            rig.log.lines.end());
  RecordingLog log;
  LogStatusLine line(log);
  line.ShowStatus(link::kNotPermitted);
  line.ShowStatus("");
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"status line: input not permitted", "status line cleared"}));
  for (const std::string& logged : rig.log.lines) {
    EXPECT_TRUE(std::all_of(logged.begin(), logged.end(), [](char c) {
      return c >= 0x20 && c < 0x7F;
    })) << logged;
  }
}

// A reason is told whole wherever it goes: a device of /dev/serial/by-id is long.
TEST(DaemonLine, AReasonGoesWholeToTheLogTheLineAndTheEvent) {
  DaemonRig rig(false);
  const std::string reason =
      "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1ABC-if00-port0 Device or resource busy: "
      "held by another program (glzpd, pid 4242)";
  rig.daemon.Report(LineEvent::kOpenFailed, reason);
  rig.Tick();
  EXPECT_EQ(rig.PayloadsOn("line").back(), "down: " + reason);
  EXPECT_EQ(nlohmann::json::parse(rig.PayloadsOn("event").back())["detail"], reason);
  EXPECT_NE(std::find(rig.log.lines.begin(), rig.log.lines.end(), "line: OPEN-FAILED " + reason),
            rig.log.lines.end());
  // Bounded still: a detail of any length is not repeated without end.
  rig.daemon.Report(LineEvent::kOpenFailed, std::string(100'000, 'x'));
  EXPECT_LT(rig.log.lines.back().size(), 1'000U);
}

}  // namespace
}  // namespace glzp::daemon
