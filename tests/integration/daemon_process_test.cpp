// The real glzpd between the simulator and a real mosquitto with the shipped ACL: the
// broker's refusals and the daemon's never reach the line, a flood is bounded and the
// poll stays one a second, a request answered on its response topic, a restarted broker
// gets everything again and no accepted command is lost or doubled, the last will on
// SIGKILL, the line's comings and goings, and the orderly end on SIGTERM. Every wait is
// for something observable.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/Daemon.h"
#include "platform/base/posix/PosixClock.h"
#include "platform/trace/TraceFormat.h"
#include "tests/integration/BrokerWatch.h"
#include "tests/integration/DaemonProcess.h"
#include "tests/support/MosquittoProcess.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/SimProcess.h"

namespace glzp::integration {
namespace {

using nlohmann::json;

constexpr platform::Millis kPatience = 30'000;
constexpr const char* kOwnCommands = "glzp/it/command/operator1/console-1";

std::string Topic(const std::string& name) {
  return "glzp/it/" + name;
}

// The lines the simulator received, polls left out.
std::vector<std::string> LineCommands(const std::string& received) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < received.size();) {
    const std::size_t end = std::min(received.find('\r', start), received.size());
    const std::string line = received.substr(start, end - start);
    if (line != "S") lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

class DaemonProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker.Start()) << broker.Log();
    ASSERT_TRUE(sim.Started());
    daemon = std::make_unique<DaemonProcess>(sim.Device(), broker.Port(), "it");
    watch = std::make_unique<BrokerWatch>(broker.Port());
    ASSERT_TRUE(daemon->Start());
    operator1 = &watch->Open("operator1", "console-1", {"glzp/it/#"});
    ASSERT_TRUE(Until([&] { return operator1->Last(Topic("line")) == "answering"; }))
        << daemon->Log();
  }

  bool Until(const std::function<bool()>& done, platform::Millis patience = kPatience) {
    return watch->Until(done, patience);
  }

  // The command events operator1 has seen, oldest first, with who sent them.
  std::vector<json> CommandEvents() const {
    std::vector<json> events;
    for (const std::string& payload : operator1->Payloads(Topic("audit"))) {
      json event = json::parse(payload, nullptr, false);
      if (event.is_object() && event["type"] == "command") events.push_back(std::move(event));
    }
    return events;
  }
  std::size_t Outcomes(const std::string& outcome) const {
    std::size_t count = 0;
    for (const json& event : CommandEvents()) count += event["outcome"] == outcome ? 1 : 0;
    return count;
  }

  void Publish(WatchedSession& session, const std::string& topic, const std::string& payload) {
    const auto outcome = session.client->Publish(topic, payload, 1, false);
    ASSERT_TRUE(outcome.Ok()) << outcome.refusal;
  }

  MosquittoProcess broker{MosquittoOptions{GLZP_MOSQUITTO_ACL, false, {}}};
  SimProcess sim{{"--keep"}};
  std::unique_ptr<DaemonProcess> daemon;
  std::unique_ptr<BrokerWatch> watch;
  WatchedSession* operator1 = nullptr;
};

TEST_F(DaemonProcessTest, NothingRefusedReachesTheLine) {
  // The broker's refusals: read-only accounts, anonymous clients, another's name.
  WatchedSession& visitor = watch->Open("visitor", "board-1", {});
  WatchedSession& anonymous = watch->Open("", "anon-1", {});
  ASSERT_TRUE(Until([&] { return visitor.up && anonymous.up; }));
  Publish(visitor, Topic("command/visitor/board-1"), "W5");
  Publish(visitor, Topic("turnout/set"), "5");
  Publish(anonymous, Topic("command"), "W5");
  Publish(*operator1, Topic("command/operator2/console-2"), "W5");
  ASSERT_TRUE(Until([&] { return visitor.refused.size() == 2 && !anonymous.refused.empty(); }));
  for (const auto& [id, code] : visitor.refused) EXPECT_EQ(code, 0x87) << id;

  // The daemon's: every one with its reason.
  struct Refused {
    std::string topic;
    std::string payload;
    const char* reason;
  };
  const Refused refused[] = {
      {kOwnCommands, "R3, G100", "out of range"},
      {kOwnCommands, "R9, G5", "out of range"},
      {kOwnCommands, "R3, E5", "not editable"},
      {kOwnCommands, "K1", "malformed"},
      {kOwnCommands, "R3, G7, A5", "malformed"},
      {kOwnCommands, std::string(300, '7'), "over-long"},
      {kOwnCommands, "W5\rS", "binary"},
      {kOwnCommands,
       std::string("W\0"
                   "5",
                   3),
       "binary"},
      {Topic("controller/3/G/set/operator1/console-1"), "0", "out of range"},
      {Topic("clock/set/operator1/console-1"), "12.30", "malformed"},
  };
  for (const Refused& r : refused) Publish(*operator1, r.topic, r.payload);
  Publish(*operator1, kOwnCommands, "W7");  // the one that may go
  ASSERT_TRUE(Until([&] { return Outcomes("sent") == 1; })) << daemon->Log();

  const std::vector<json> events = CommandEvents();
  ASSERT_EQ(events.size(), std::size(refused) + 2);  // W7 queued, then sent
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    EXPECT_EQ(events[i]["outcome"], "refused") << i;
    EXPECT_EQ(events[i]["reason"], refused[i].reason) << i;
    EXPECT_EQ(events[i]["user"], "operator1") << i;
    EXPECT_EQ(events[i]["client"], "console-1") << i;
  }
  EXPECT_EQ(LineCommands(sim.ReceivedText()), (std::vector<std::string>{"K0", "W7"}));
}

TEST_F(DaemonProcessTest, AFloodIsBoundedAndTheLineStillPolledOnceASecond) {
  constexpr int kFlood = 60;
  for (int i = 1; i <= kFlood; ++i) Publish(*operator1, kOwnCommands, "W" + std::to_string(i));
  ASSERT_TRUE(Until([&] { return CommandEvents().size() >= kFlood; })) << daemon->Log();
  const std::size_t queued = Outcomes("queued");
  EXPECT_LT(queued, static_cast<std::size_t>(kFlood));
  EXPECT_GE(queued, daemon::CommandQueue::kShare);
  EXPECT_EQ(Outcomes("refused"), kFlood - queued);
  for (const json& event : CommandEvents()) {
    if (event["outcome"] == "refused") {
      EXPECT_EQ(event["reason"], "share used up");  // one sender: its share, not the queue
    }
  }

  ASSERT_TRUE(Until([&] { return Outcomes("sent") == queued; }, 3 * kPatience)) << daemon->Log();
  // Each accepted one once, in order, each in front of a poll of its own.
  // Polls may go before the first command: the daemon reads the broker at its tick.
  std::string expected;
  for (const json& event : CommandEvents()) {
    if (event["outcome"] == "queued") expected += event["command"].get<std::string>() + "\rS\r";
  }
  const std::vector<ReceivedByte> record = sim.Record();
  std::string received;
  for (const ReceivedByte& b : record) received.push_back(b.byte);
  ASSERT_TRUE(received.starts_with("K0\r")) << platform::trace::Escape(received);
  std::size_t commandsFrom = 3;
  while (received.compare(commandsFrom, 2, "S\r") == 0) commandsFrom += 2;
  ASSERT_TRUE(received.substr(commandsFrom).starts_with(expected))
      << platform::trace::Escape(received);
  for (std::size_t at = commandsFrom + expected.size(); at < received.size(); at += 2) {
    EXPECT_EQ(received.substr(at, 2), "S\r") << platform::trace::Escape(received);
  }
  // The poll kept its pace while the queue drained: one a second, with room for a loaded
  // machine (a late tick is caught up once), and far below one per command.
  platform::Millis first = -1;
  platform::Millis last = -1;
  int polls = 0;
  for (std::size_t i = 0; i + 1 < record.size(); ++i) {
    if (record[i].byte != 'S' || record[i + 1].byte != '\r') continue;
    if (i > 0 && record[i - 1].byte != '\r') continue;
    if (first < 0) first = record[i].time;
    last = record[i].time;
    ++polls;
  }
  EXPECT_LE(polls, (last - first) / 500 + 2) << first << " " << last;
}

TEST_F(DaemonProcessTest, ARestartedBrokerGetsEverythingAgainAndNoCommandIsLostOrDoubled) {
  // More than go out before the broker is back, so some wait in the queue meanwhile.
  for (const char* command : {"W11", "W12", "W13"}) Publish(*operator1, kOwnCommands, command);
  ASSERT_TRUE(Until([&] { return Outcomes("queued") == 3; })) << daemon->Log();
  ASSERT_TRUE(broker.Restart()) << broker.Log();

  // The broker kept nothing: whatever retained a new session gets, the daemon sent again.
  WatchedSession& fresh = watch->Open("operator2", "console-2", {"glzp/it/#"});
  ASSERT_TRUE(Until([&] {
    return fresh.Last(Topic("status")) == "online" && fresh.Last(Topic("line")) == "answering" &&
           fresh.Last(Topic("state")) && fresh.Last(Topic("controller/8/U")) &&
           fresh.Last(Topic("turnout")) && fresh.Last(Topic("catalogue"));
  })) << daemon->Log();
  Publish(fresh, Topic("command/operator2/console-2"), "W14");
  ASSERT_TRUE(Until([&] { return LineCommands(sim.ReceivedText()).size() == 5; })) << daemon->Log();
  // The second sender's edit takes its turn before the first sender's last one.
  EXPECT_EQ(LineCommands(sim.ReceivedText()),
            (std::vector<std::string>{"K0", "W11", "W12", "W14", "W13"}))
      << daemon->Log();
}

TEST_F(DaemonProcessTest, ARequestIsAnsweredOnItsResponseTopic) {
  const std::string responses = Topic("response/operator1/console-1");
  const std::string correlation("\x00\x07req", 5);
  const auto outcome =
      operator1->client->Publish(kOwnCommands, "W9", 1, false, {responses, correlation});
  ASSERT_TRUE(outcome.Ok()) << outcome.refusal;
  ASSERT_TRUE(Until([&] { return operator1->Payloads(responses).size() == 2; })) << daemon->Log();
  std::vector<std::string> outcomes;
  for (const auto& message : operator1->messages) {
    if (message.topic != responses) continue;
    EXPECT_EQ(message.properties.correlationData, correlation);
    EXPECT_TRUE(message.properties.responseTopic.empty());
    outcomes.push_back(json::parse(message.payload)["outcome"]);
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{"queued", "sent"}));
}

TEST_F(DaemonProcessTest, AVisitorReadsTheCatalogueTheCommandsAreCheckedAgainst) {
  WatchedSession& visitor = watch->Open("visitor", "board-3", {Topic("catalogue")});
  ASSERT_TRUE(Until([&] { return visitor.Last(Topic("catalogue")).has_value(); })) << daemon->Log();
  const json catalogue = json::parse(*visitor.Last(Topic("catalogue")));
  json speed;
  for (const json& parameter : catalogue["parameters"]) {
    if (parameter["tag"] == "G") speed = parameter;
  }
  ASSERT_TRUE(speed.is_object()) << catalogue.dump();
  EXPECT_EQ(speed["min"], 1);
  EXPECT_EQ(speed["max"], 99);
  EXPECT_EQ(speed["editable"], true);
  EXPECT_EQ(catalogue["turnout"]["max"], 640);
  // Its range is the one the commands meet.
  Publish(*operator1, kOwnCommands, "R3, G100");
  ASSERT_TRUE(Until([&] { return Outcomes("refused") == 1; })) << daemon->Log();
  Publish(*operator1, kOwnCommands, "R3, G99");
  ASSERT_TRUE(Until([&] { return Outcomes("queued") == 1; })) << daemon->Log();
}

TEST_F(DaemonProcessTest, KilledTheLastWillSaysOffline) {
  ASSERT_EQ(operator1->Last(Topic("status")), "online");
  daemon->Signal(SIGKILL);
  ASSERT_TRUE(daemon->WaitForExit(kPatience));
  ASSERT_TRUE(Until([&] { return operator1->Last(Topic("status")) == "offline"; }));
  // Retained: a reader who comes later reads it too.
  WatchedSession& later = watch->Open("visitor", "board-2", {Topic("status")});
  EXPECT_TRUE(Until([&] { return later.Last(Topic("status")) == "offline"; }));
}

TEST_F(DaemonProcessTest, TheLineTopicFollowsTheLineAwayAndBack) {
  const std::size_t seen = operator1->Payloads(Topic("line")).size();
  sim.Control("vanish 3");
  ASSERT_TRUE(Until([&] {
    const std::vector<std::string> lines = operator1->Payloads(Topic("line"));
    return lines.size() > seen && lines.back().starts_with("down: ");
  })) << daemon->Log();
  ASSERT_TRUE(Until([&] { return operator1->Last(Topic("line")) == "answering"; }))
      << daemon->Log();
}

TEST_F(DaemonProcessTest, SigtermEndsInOrder) {
  daemon->Signal(SIGTERM);
  const std::optional<int> status = daemon->WaitForExit(kPatience);
  ASSERT_TRUE(status) << daemon->Log();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << daemon->Log();
  const std::vector<std::string> lines = LineCommands(sim.ReceivedText());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "K0");
  EXPECT_EQ(lines.back(), "K1");
  ASSERT_TRUE(Until([&] { return operator1->Last(Topic("status")) == "offline"; }));
}

// Across a network no one trusts: the broker's TLS listener, its CA named.
TEST(DaemonTls, OnlineOverTlsWithTheRightCaAndNeverWithAWrongOne) {
  MosquittoProcess broker{MosquittoOptions{GLZP_MOSQUITTO_ACL, true, {}}};
  ASSERT_TRUE(broker.Start()) << broker.Log();
  SimProcess sim{{"--keep"}};
  ASSERT_TRUE(sim.Started());
  BrokerWatch watch(broker.Port());
  WatchedSession& reader = watch.Open("visitor", "board-1", {Topic("status"), Topic("line")});
  {
    // A certificate it cannot trust is a setting to fix: it ends at once and says why.
    DaemonProcess wrong(sim.Device(), broker.Port(), "it");
    ASSERT_TRUE(wrong.StartTls(broker.TlsPort(), broker.WrongCaFile()));
    const std::optional<int> status = wrong.WaitForExit(kPatience);
    ASSERT_TRUE(status) << wrong.Log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << *status << wrong.Log();
    EXPECT_NE(wrong.Log().find("the broker's certificate is not trusted"), std::string::npos)
        << wrong.Log();
    EXPECT_EQ(wrong.Log().find("broker: connected"), std::string::npos) << wrong.Log();
    EXPECT_FALSE(reader.Last(Topic("status")));
    EXPECT_EQ(sim.ReceivedText(), "");
  }
  DaemonProcess daemon(sim.Device(), broker.Port(), "it");
  ASSERT_TRUE(daemon.StartTls(broker.TlsPort(), broker.CaFile()));
  EXPECT_TRUE(watch.Until([&] { return reader.Last(Topic("line")) == "answering"; }, kPatience))
      << daemon.Log();
  EXPECT_EQ(reader.Last(Topic("status")), "online");
}

// A second glzpd on a served layout refuses at once: it names the layout and where it is
// served from, exits 2, sends nothing to its line and publishes nothing, so no console
// ever reads "offline". Once the owner is killed, a new glzpd serves at once.
TEST_F(DaemonProcessTest, OneGlzpdPerLayoutAndANewOneOnceTheOwnerIsGone) {
  SimProcess otherLine;
  ASSERT_TRUE(otherLine.Started());
  const std::size_t statusSeen = operator1->Payloads(Topic("status")).size();
  DaemonProcess second(otherLine.Device(), broker.Port(), "it");
  ASSERT_TRUE(second.Start());
  const std::optional<int> status = second.WaitForExit(kPatience);
  ASSERT_TRUE(status && WIFEXITED(*status)) << second.Log();
  EXPECT_EQ(WEXITSTATUS(*status), 2) << second.Log();
  EXPECT_NE(second.Log().find("layout it is served by another glzpd"), std::string::npos)
      << second.Log();
  EXPECT_NE(second.Log().find(sim.Device()), std::string::npos) << second.Log();  // from where
  EXPECT_EQ(otherLine.ReceivedText(), "");
  watch->Until([] { return false; }, 500);
  EXPECT_EQ(operator1->Payloads(Topic("status")).size(), statusSeen);  // no "offline"

  // Someone overwrites glzpd's retained status: it is put back at once.
  WatchedSession& intruder = watch->Open("glzpd", "intruder", {});
  ASSERT_TRUE(Until([&] { return intruder.up; }));
  Publish(intruder, Topic("status"), "offline");
  ASSERT_TRUE(Until([&] { return daemon->Log().find("overwritten") != std::string::npos; }))
      << daemon->Log();
  ASSERT_TRUE(Until([&] { return operator1->Last(Topic("status")) == "online"; }));

  daemon->Signal(SIGKILL);
  ASSERT_TRUE(daemon->WaitForExit(kPatience));
  ASSERT_TRUE(Until([&] { return operator1->Last(Topic("status")) == "offline"; }));
  DaemonProcess next(otherLine.Device(), broker.Port(), "it");
  ASSERT_TRUE(next.Start());
  EXPECT_TRUE(Until([&] { return operator1->Last(Topic("status")) == "online"; })) << next.Log();
  EXPECT_TRUE(Until([&] { return otherLine.ReceivedText().starts_with("K0\r"); })) << next.Log();
}

// One operator floods (thousands of commands a second, QoS 0, for a few seconds): another
// operator's edit still reaches the line exactly once, within two polls of being taken;
// the flood's excess is refused as over its share; glzpd's memory stays flat.
TEST_F(DaemonProcessTest, AFloodFromOneOperatorDelaysNoOtherAndGrowsNothing) {
  WatchedSession& other = watch->Open("operator2", "console-2", {});
  ASSERT_TRUE(Until([&] { return other.up; }));
  const long peakBefore = drill::PeakResidentKb(daemon->Pid());
  const platform::posix::PosixClock clock;
  const platform::Millis floodEnds = clock.Now() + 4'000;
  bool edited = false;
  long flooded = 0;
  long heardBefore = 0;
  while (clock.Now() < floodEnds) {
    for (int i = 0; i < 200; ++i, ++flooded) {
      (void)operator1->client->Publish(kOwnCommands, "W" + std::to_string(flooded % 999 + 1), 0,
                                       false);
    }
    if (!edited && clock.Now() + 2'000 > floodEnds) {
      heardBefore = static_cast<long>(LineCommands(sim.ReceivedText()).size());
      Publish(other, Topic("command/operator2/console-2"), "R4, U21");
      edited = true;
    }
    watch->Until([] { return false; }, 100);
  }
  EXPECT_GT(flooded, 4'000);
  ASSERT_TRUE(Until([&] {
    const auto lines = LineCommands(sim.ReceivedText());
    return std::find(lines.begin(), lines.end(), "R4, U21") != lines.end();
  })) << daemon->Log();
  const std::vector<std::string> lines = LineCommands(sim.ReceivedText());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "R4, U21"), 1);
  // The calm edit went with the next poll or the one after it (a line command each):
  // counted from what the line had heard when it was published.
  const auto at = std::find(lines.begin(), lines.end(), "R4, U21") - lines.begin();
  EXPECT_LE(at, heardBefore + 2) << platform::trace::Escape(sim.ReceivedText());
  std::size_t shareRefusals = 0;
  for (const json& event : CommandEvents()) {
    if (event["client"] == "console-1" && event["reason"] == "share used up") ++shareRefusals;
  }
  EXPECT_GT(shareRefusals, 0U);
  const long peakAfter = drill::PeakResidentKb(daemon->Pid());
  EXPECT_LT(peakAfter - peakBefore, 4'096) << peakBefore << " kB before, " << peakAfter << " after";
}

// 100 commands a second for 30 s: the retained state keeps coming (never two seconds
// without a new one), the line topic follows a unit that falls silent in its usual time,
// and an orderly stop still leaves "offline" retained.
TEST_F(DaemonProcessTest, UnderASteadyStreamTheStateStaysFreshAndTheEndSaysOffline) {
  const platform::posix::PosixClock clock;
  const platform::Millis streamEnds = clock.Now() + 30'000;
  platform::Millis lastState = clock.Now();
  platform::Millis longestGap = 0;
  std::size_t statesSeen = operator1->Payloads(Topic("state")).size();
  std::optional<platform::Millis> silentSince;
  std::optional<platform::Millis> silentTold;
  for (long sent = 0; clock.Now() < streamEnds; ++sent) {
    if (!silentSince && clock.Now() + 10'000 > streamEnds) {
      sim.Control("silent");
      silentSince = clock.Now();
    }
    if (silentSince && !silentTold && operator1->Last(Topic("line")) == "silent") {
      silentTold = clock.Now();
    }
    (void)operator1->client->Publish(kOwnCommands, "W" + std::to_string(sent % 999 + 1), 1, false);
    watch->Until([] { return false; }, 10);
    const std::size_t states = operator1->Payloads(Topic("state")).size();
    const platform::Millis now = clock.Now();
    if (states != statesSeen) {
      // While the unit answers: a silent one has no new report to tell.
      if (!silentSince) longestGap = std::max(longestGap, now - lastState);
      lastState = now;
      statesSeen = states;
    }
  }
  EXPECT_LE(longestGap, 2'000) << daemon->Log();
  // Three polls without an answer, as on a quiet evening, not held up by the stream.
  ASSERT_TRUE(silentTold.has_value()) << daemon->Log();
  EXPECT_LE(*silentTold - *silentSince, 6'500);
  daemon->Signal(SIGTERM);
  ASSERT_TRUE(daemon->WaitForExit(kPatience));
  WatchedSession& later = watch->Open("visitor", "board-9", {Topic("status")});
  EXPECT_TRUE(Until([&] { return later.Last(Topic("status")) == "offline"; }));
}

// A 50 MB command: glzpd declared the largest packet it takes, so the broker keeps it
// from glzpd, whose memory stays where it was; nothing reaches the line, and glzpd goes
// on taking commands.
TEST_F(DaemonProcessTest, AHugeCommandNeverReachesGlzpdNorGrowsIt) {
  const long peakBefore = drill::PeakResidentKb(daemon->Pid());
  Publish(*operator1, kOwnCommands, std::string(std::size_t{50} * 1024 * 1024, 'W'));
  Publish(*operator1, kOwnCommands, "W8");
  ASSERT_TRUE(Until([&] { return Outcomes("sent") == 1; }, 3 * kPatience)) << daemon->Log();
  EXPECT_EQ(LineCommands(sim.ReceivedText()), (std::vector<std::string>{"K0", "W8"}));
  const long peakAfter = drill::PeakResidentKb(daemon->Pid());
  EXPECT_LT(peakAfter - peakBefore, 2'048) << peakBefore << " kB before, " << peakAfter << " after";
}

}  // namespace
}  // namespace glzp::integration
