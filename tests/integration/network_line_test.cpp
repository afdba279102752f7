// The console's link stack over the network against the real ser2net, in front of the
// simulator's pseudo-terminal: the table live over both kinds of line, an edit, 0xFF in
// both directions, ser2net stopped and started again, nobody listening, a second
// console on the same port; and the local line away for as long, for comparison.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/runtime/posix/PortChoice.h"
#include "platform/serial/ReceiveQueue.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/LinkStack.h"
#include "tests/support/Ser2netProcess.h"
#include "tests/support/SimProcess.h"

namespace glzp::integration {
namespace {

constexpr platform::Millis kAnswerLimit = 5'000;
constexpr platform::Millis kAway = 5'000;  // how long a line stays away
// Polls and the table are back within about 2 s of the line's return; the limit
// leaves room for a loaded machine, the figure is printed.
constexpr platform::Millis kBackLimit = 4'000;
// What the link parses from "COM1:9600,N,8,1,BIN,,,,,,RB1024".
constexpr platform::DeviceSettings kCom1{1, 9600, 'N', 8, 1};

bool HasSer2net() {
  return !Ser2netBinary().empty();
}
constexpr const char* kNoSer2net = "ser2net is not installed: run scripts/ensure-deps";

// The events reported, as their kinds in order.
std::vector<platform::LineEvent> Kinds(const platform::fake::FakeLineEvents& events) {
  std::vector<platform::LineEvent> kinds;
  for (const auto& e : events.reported) kinds.push_back(e.event);
  return kinds;
}

// The console's stack on a line; the simulator stays up while the line is closed.
struct LineRig {
  explicit LineRig(const std::string& device) : stack(device) {
    stack.serial.SetLineEvents(&events);
  }
  bool Report() {
    stack.table.reportedClock.clear();
    return stack.RunUntil([this] { return !stack.table.reportedClock.empty(); }, kAnswerLimit);
  }
  // Polls sent and answers taken again, as milliseconds from now, or -1.
  platform::Millis TimeToTableBack() {
    const platform::Millis from = stack.clock.Now();
    const int polls = Count(sim->ReceivedText(), "S\r");
    stack.table.reportedClock.clear();
    const bool back = stack.RunUntil(
        [&] {
          return Count(sim->ReceivedText(), "S\r") > polls && !stack.table.reportedClock.empty();
        },
        kBackLimit + 2'000);
    return back ? stack.clock.Now() - from : -1;
  }
  SimProcess* sim = nullptr;
  LinkStack stack;
  platform::fake::FakeLineEvents events;
};

struct NetworkLineTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(HasSer2net()) << kNoSer2net;
    ASSERT_TRUE(sim.Started());
  }
  SimProcess sim{{"--keep"}};
};

struct LiveLineTest : NetworkLineTest, ::testing::WithParamInterface<bool> {};

TEST_P(LiveLineTest, TheTableIsLiveAndAnEditReachesTheSimulator) {
  Ser2netProcess server(sim.Device(), GetParam());
  ASSERT_TRUE(server.Start()) << server.Log();
  LineRig rig(server.Url());
  rig.sim = &sim;
  rig.stack.Start();
  ASSERT_EQ(rig.stack.link.connectionState, link::ConnectionState::kUp);
  ASSERT_TRUE(rig.Report()) << server.Log();
  EXPECT_EQ(sim.ReceivedText().substr(0, 5), "K0\rS\r");
  EXPECT_EQ(rig.stack.table.reportedValue[1][1], 3);

  rig.stack.link.pendingCommand = "R3, A12";
  EXPECT_TRUE(
      rig.stack.RunUntil([&] { return rig.stack.table.reportedValue[3][1] == 12; }, kAnswerLimit));
  EXPECT_NE(sim.ReceivedText().find("R3, A12\rS\r"), std::string::npos);
  EXPECT_FALSE(rig.stack.ShowsNoConnection());
}

INSTANTIATE_TEST_SUITE_P(BothKinds, LiveLineTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Rfc2217" : "RawTcp";
                         });

TEST_F(NetworkLineTest, AfterSer2netWasStoppedPollsAndTableComeBack) {
  Ser2netProcess server(sim.Device(), true);
  ASSERT_TRUE(server.Start()) << server.Log();
  LineRig rig(server.Url());
  rig.sim = &sim;
  rig.stack.Start();
  ASSERT_TRUE(rig.Report());

  server.Stop();
  const platform::Millis stopped = rig.stack.clock.Now();
  EXPECT_TRUE(rig.stack.RunUntil([&] { return rig.stack.ShowsNoConnection(); }, kAway));
  rig.stack.RunFor(kAway - (rig.stack.clock.Now() - stopped));
  EXPECT_TRUE(rig.stack.ShowsNoConnection());
  EXPECT_EQ(rig.stack.link.connectionState, link::ConnectionState::kUp);

  const std::size_t before = sim.Record().size();
  ASSERT_TRUE(server.Start());
  const platform::Millis back = rig.TimeToTableBack();
  std::printf("table back %lld ms after ser2net started again\n", static_cast<long long>(back));
  ASSERT_GE(back, 0);
  EXPECT_LE(back, kBackLimit);
  // The console asked: the first thing the central unit heard again is a poll.
  EXPECT_EQ(sim.ReceivedText().substr(before, 2), "S\r");
  EXPECT_TRUE(rig.stack.RunUntil([&] { return !rig.stack.ShowsNoConnection(); }, 2'000));
  // Polls into the gap are dropped; besides those, the line's story once, not at every
  // try while the server was away.
  using platform::LineEvent;
  std::vector<LineEvent> kinds = Kinds(rig.events);
  std::erase(kinds, LineEvent::kDropped);
  EXPECT_EQ(kinds, (std::vector<LineEvent>{LineEvent::kOpened, LineEvent::kVanished,
                                           LineEvent::kOpenFailed, LineEvent::kReattached}));
  EXPECT_NE(rig.events.reported.front().detail.find("com-port option agreed"), std::string::npos)
      << rig.events.reported.front().detail;
}

TEST_F(NetworkLineTest, AfterTheLocalLineWasAwayPollsAndTableComeBack) {
  LineRig rig(sim.Device());
  rig.sim = &sim;
  rig.stack.Start();
  ASSERT_TRUE(rig.Report());

  sim.Control("vanish 5");
  const platform::Millis gone = rig.stack.clock.Now();
  EXPECT_TRUE(rig.stack.RunUntil([&] { return rig.stack.ShowsNoConnection(); }, kAway));
  // Until the simulator's line is back.
  const std::size_t before = sim.Record().size();
  rig.stack.RunFor(kAway - (rig.stack.clock.Now() - gone));
  const platform::Millis back = rig.TimeToTableBack();
  std::printf("table back %lld ms after the line came back\n", static_cast<long long>(back));
  ASSERT_GE(back, 0);
  EXPECT_LE(back, kBackLimit);
  EXPECT_EQ(sim.ReceivedText().substr(before, 2), "S\r");
}

TEST_F(NetworkLineTest, AStatusTextWithAByteFFPassesIntactBothWays) {
  Ser2netProcess server(sim.Device(), true);
  ASSERT_TRUE(server.Start());
  const platform::posix::PosixClock clock;
  const auto port = platform::posix::MakeSerialPort(clock, server.Url());
  ASSERT_TRUE(port->Open(kCom1));
  // The simulator's line is opened by ser2net when we connect; give it a poll to hear.
  port->Send("\xFF\r");
  sim.Control("send T1\\xFF\\xFFX\\r");
  platform::ReceiveQueue queue;
  std::string got;
  const platform::Millis deadline = clock.Now() + kAnswerLimit;
  while (got.find('\r') == std::string::npos && clock.Now() < deadline) {
    poll(nullptr, 0, 20);
    port->Maintain(0);
    port->Receive(queue);
    while (!queue.Empty()) got.push_back(queue.Take());
  }
  EXPECT_NE(got.find("T1\xFF\xFFX\r"), std::string::npos) << got;
  EXPECT_EQ(sim.ReceivedText().substr(0, 2), "\xFF\r");
  port->Release();
}

TEST_F(NetworkLineTest, NobodyListeningTheConsoleGoesOnAndFindsTheServerLater) {
  const int port = FreePort();
  Ser2netProcess server(sim.Device(), true, port);
  LineRig rig(server.Url());
  rig.sim = &sim;
  const platform::Millis start = rig.stack.clock.Now();
  rig.stack.Start();
  EXPECT_LT(rig.stack.clock.Now() - start, 1'000);  // refused: no wait
  EXPECT_EQ(rig.stack.link.connectionState, link::ConnectionState::kDown);
  EXPECT_TRUE(rig.stack.ShowsNoConnection());
  ASSERT_FALSE(rig.events.reported.empty());
  EXPECT_EQ(rig.events.reported[0].event, platform::LineEvent::kOpenFailed);
  EXPECT_NE(rig.events.reported[0].detail.find("refused"), std::string::npos)
      << rig.events.reported[0].detail;

  // The loop never blocks on the line: every round ends by the next tick.
  platform::Millis longest = 0;
  platform::Millis last = rig.stack.clock.Now();
  rig.stack.watch = [&] {
    longest = std::max(longest, rig.stack.clock.Now() - last);
    last = rig.stack.clock.Now();
  };
  rig.stack.RunFor(3'000);
  rig.stack.table.reportedClock.clear();
  ASSERT_TRUE(server.Start());
  EXPECT_TRUE(rig.stack.RunUntil([&] { return !rig.stack.table.reportedClock.empty(); }, 15'000));
  EXPECT_LE(longest, 1'200);
  EXPECT_FALSE(rig.stack.ShowsNoConnection());
}

// Without kickolduser, as ser2net comes by default: the first console keeps the line.
TEST_F(NetworkLineTest, ASecondConsoleOnTheSamePortGetsWhatSer2netGivesIt) {
  Ser2netProcess server(sim.Device(), true, 0, false);
  ASSERT_TRUE(server.Start());
  LineRig rig(server.Url());
  rig.sim = &sim;
  rig.stack.Start();
  ASSERT_TRUE(rig.Report());

  // ser2net sends the second client its greeting, "Port already in use" and closes:
  // that console's open fails at once, and it never takes the text for an answer.
  const auto second = platform::posix::MakeSerialPort(rig.stack.clock, server.Url());
  const platform::Millis start = rig.stack.clock.Now();
  EXPECT_FALSE(second->Open(kCom1));
  EXPECT_LT(rig.stack.clock.Now() - start, 3'000);
  platform::ReceiveQueue queue;
  EXPECT_EQ(second->Receive(queue), 0U);
  // The first console keeps its line; once it has left, the line is free again.
  EXPECT_TRUE(rig.Report());
  rig.stack.serial.Release();
  const auto third = platform::posix::MakeSerialPort(rig.stack.clock, server.Url());
  EXPECT_TRUE(third->Open(kCom1));
  third->Release();
}

}  // namespace
}  // namespace glzp::integration
