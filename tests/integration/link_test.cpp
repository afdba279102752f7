// The console's link stack against glzp-sim over a pseudo-terminal: the start and the
// poll, the table following the central unit, silence and recovery, a device that
// vanishes and comes back, and a second console on the same line.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/serial/posix/PosixSerialPort.h"
#include "tests/support/LinkStack.h"
#include "tests/support/SimProcess.h"

namespace glzp::integration {
namespace {

constexpr platform::Millis kAnswerLimit = 5'000;  // generous: the first poll comes after 1 s
constexpr platform::Millis kLookEvery = 20;
constexpr int kA = 1, kG = 2, kF = 6, kL = 5;  // parameter indexes of the table

struct LinkTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(sim.Started());
    stack.Start();
    ASSERT_EQ(stack.link.connectionState, link::ConnectionState::kUp);
  }
  // Runs until the central unit's report has reached the table.
  void AwaitReport() {
    ASSERT_TRUE(stack.RunUntil([this] { return stack.table.reportedClock.substr(0, 2) == "06"; },
                               kAnswerLimit));
  }
  // Silences the simulator and runs until the console shows that.
  void Silence() {
    AwaitReport();
    // The console has heard from the central unit since its last poll: from here on it
    // polls three times more. The line is read only when the console wakes, so look
    // often enough to see the answer between two ticks.
    ASSERT_TRUE(
        stack.RunUntil([this] { return stack.link.noAnswerCount == 0; }, kAnswerLimit, kLookEvery));
    pollsBeforeSilence = Count(sim.ReceivedText(), "S\r");
    sim.Control("silent");
    // Three polls go unanswered, the fourth tick shows the message: about 4 s.
    ASSERT_TRUE(stack.RunUntil([this] { return stack.ShowsNoConnection(); }, 5'000));
  }

  SimProcess sim;
  LinkStack stack{sim.Device()};
  int pollsBeforeSilence = 0;
};

TEST_F(LinkTest, SendsK0ThenPollsAboutOnceASecond) {
  stack.RunUntil([this] { return Count(sim.ReceivedText(), "S\r") >= 4; }, 8'000);
  const std::string text = sim.ReceivedText();
  EXPECT_EQ(text.substr(0, 3), "K0\r");
  std::string polls;
  for (int i = 0; i < Count(text, "S\r"); ++i) polls += "S\r";
  EXPECT_EQ(text.substr(3), polls);  // nothing else goes out
  ASSERT_GE(Count(text, "S\r"), 4);

  // The record is read again here and may hold a poll more than the text above: count
  // the polls in the same reading as their times.
  platform::Millis first = -1, last = -1;
  int pollCount = 0;
  for (const ReceivedByte& b : sim.Record()) {
    if (b.byte != 'S') continue;
    if (first < 0) first = b.time;
    last = b.time;
    ++pollCount;
  }
  const platform::Millis spacing = (last - first) / (pollCount - 1);
  EXPECT_GT(spacing, 800);
  EXPECT_LT(spacing, 1'200);
}

TEST_F(LinkTest, TheTableFollowsTheCentralUnit) {
  AwaitReport();
  const auto& value = stack.table.reportedValue;
  EXPECT_EQ(value[1][kA], 3);
  EXPECT_EQ(value[4][kF], 6);
  EXPECT_EQ(stack.table.reportedDeparture[2], "06:45");

  struct Change {
    const char* command;  // as the edit commands leave it
    std::function<bool()> reported;
  };
  const Change changes[] = {
      {"R3, A12", [&] { return value[3][kA] == 12; }},
      {"R1, G7 ", [&] { return value[1][kG] == 7; }},
      {"R3, Y06:45", [&] { return stack.table.reportedDeparture[3] == "06:45"; }},
      {"Z14:30:00", [&] { return stack.table.reportedClock.substr(0, 5) == "14:30"; }},
      {"W640", [&] { return stack.table.reportedTurnout == 640; }},
      {"W  1", [&] { return stack.table.reportedTurnout == 1; }},
  };
  for (const Change& change : changes) {
    stack.link.pendingCommand = change.command;
    EXPECT_TRUE(stack.RunUntil(change.reported, kAnswerLimit)) << change.command;
  }
  // The locomotives move: controller 1 starts within its first few seconds.
  EXPECT_TRUE(stack.RunUntil([&] { return value[1][kL] > 0; }, kAnswerLimit));
}

TEST_F(LinkTest, SilenceShowsTheMessageStopsThePollAndSpeakingEndsIt) {
  Silence();
  EXPECT_EQ(stack.link.noAnswerCount, 3);
  const int unanswered = Count(sim.ReceivedText(), "S\r") - pollsBeforeSilence;
  EXPECT_EQ(unanswered, 3);

  const std::size_t sent = sim.Record().size();
  stack.RunFor(2'500);
  EXPECT_EQ(sim.Record().size(), sent);  // nothing goes out while silent
  EXPECT_TRUE(stack.ShowsNoConnection());

  sim.Control("speak");  // a report unasked
  ASSERT_TRUE(stack.RunUntil([this] { return !stack.ShowsNoConnection(); }, kAnswerLimit));
  EXPECT_EQ(stack.StatusLine(), std::string(78, ' '));
  EXPECT_TRUE(stack.RunUntil([&] { return sim.Record().size() > sent; }, kAnswerLimit));
}

TEST_F(LinkTest, AFewUnaskedCharactersEndTheSilenceAtTheNextTick) {
  Silence();
  const std::size_t sent = sim.Record().size();
  // Fewer characters than the port's receive batch: seen at the tick all the same.
  sim.Control("send ;\\r");
  ASSERT_TRUE(stack.RunUntil([this] { return !stack.ShowsNoConnection(); }, 3'000));
  EXPECT_TRUE(stack.RunUntil([&] { return sim.Record().size() > sent; }, kAnswerLimit));
}

TEST_F(LinkTest, TheLinePulledAndReplacedIsPickedUpAgain) {
  AwaitReport();
  bool detached = false;
  stack.watch = [&] {
    detached = detached || stack.serial.PollFd() < 0;
    EXPECT_TRUE(stack.serial.IsOpen());
    EXPECT_EQ(stack.link.connectionState, link::ConnectionState::kUp);
  };
  const int polls = Count(sim.ReceivedText(), "S\r");
  stack.table.reportedClock.clear();
  sim.Control("vanish");
  ASSERT_TRUE(stack.RunUntil([&] { return detached; }, kAnswerLimit));
  // Polling goes on over the new pseudo-terminal and its answers arrive.
  EXPECT_TRUE(stack.RunUntil(
      [&] {
        return Count(sim.ReceivedText(), "S\r") > polls && !stack.table.reportedClock.empty();
      },
      8'000));
  EXPECT_GE(stack.serial.PollFd(), 0);
  EXPECT_FALSE(stack.ShowsNoConnection());
}

TEST_F(LinkTest, ASecondConsoleOnTheSameLineIsRefused) {
  AwaitReport();
  platform::posix::PosixSerialPort second(stack.clock, sim.Device());
  EXPECT_FALSE(second.Open(*stack.link.deviceSettings));
  EXPECT_FALSE(second.IsOpen());
  const int polls = Count(sim.ReceivedText(), "S\r");
  EXPECT_TRUE(
      stack.RunUntil([&] { return Count(sim.ReceivedText(), "S\r") > polls; }, kAnswerLimit));
}

TEST_F(LinkTest, TheSimulatorEndsWhenTheConsoleClosesTheLine) {
  AwaitReport();
  stack.link.SendLine("K1");
  stack.serial.Release();
  const std::optional<int> status = sim.WaitForExit(kAnswerLimit);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(sim.ReceivedText().substr(sim.ReceivedText().size() - 3), "K1\r");
}

}  // namespace
}  // namespace glzp::integration
