// The event loop's handler slots on the fake platform: the tick's beat, the order of
// the two handlers, no re-entry, one remembered notification, a blocking tick, a flood
// taken a bounded round at a time, and a line read at the tick only.
#include "platform/runtime/EventLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/FakePlatform.h"

namespace glzp::platform {
namespace {

struct EventLoopTest : ::testing::Test {
  EventLoopTest() { fake.serial.open = true; }

  // Arms both handlers; each records its name and the clock time, then does its extra step.
  void ArmRecording(std::function<void()> onReceive = {}, std::function<void()> onTick = {}) {
    loop.ArmReceive([this, onReceive = std::move(onReceive)] {
      runs.push_back("receive@" + std::to_string(fake.clock.now));
      while (!loop.Queue().Empty()) received.push_back(loop.Queue().Take());
      if (onReceive) onReceive();
    });
    loop.ArmTick(1000, [this, onTick = std::move(onTick)] {
      runs.push_back("tick@" + std::to_string(fake.clock.now));
      if (onTick) onTick();
    });
  }
  void Rounds(int count) {
    for (int i = 0; i < count; ++i) loop.WaitRound();
  }
  // A wait that ends at the time, with the bytes arrived.
  void ArriveAt(Millis time, std::string bytes) {
    fake.Then([this, time, bytes = std::move(bytes)] {
      fake.clock.now = time;
      fake.serial.incoming += bytes;
    });
  }

  fake::FakePlatform fake;
  EventLoop loop{fake.waiter, fake.clock, fake.serial};
  std::vector<std::string> runs;
  std::string received;
};

TEST_F(EventLoopTest, FirstTickOnePeriodAfterArming) {
  fake.clock.now = 5500;
  EXPECT_EQ(loop.NextTick(), Waiter::kNoDeadline);
  ArmRecording();
  EXPECT_EQ(loop.NextTick(), 6500);
  fake.Then([this] { fake.clock.now = 6499; }).Tick().Tick().Then([] {});
  Rounds(4);
  EXPECT_EQ(runs, (std::vector<std::string>{"tick@6500", "tick@7500"}));
  EXPECT_EQ(fake.waiter.lastDeadline, 8500);
}

// A wait that says the program is to end: the round runs nothing, not even what arrived
// and came due in that wait, and every later round says the same at once, without
// waiting again.
TEST_F(EventLoopTest, ARequestToEndRunsNothingAndStands) {
  ArmRecording();
  fake.Tick()
      .Then([this] {
        fake.serial.incoming += "W1\r";
        fake.clock.now = std::max(fake.clock.now, fake.waiter.lastDeadline);
        fake.waiter.ending = true;
      })
      .Tick();
  EXPECT_EQ(loop.WaitRound(), WaitEnd::kWoken);
  EXPECT_EQ(loop.WaitRound(), WaitEnd::kEnding);
  const int waits = fake.waiter.waits;
  EXPECT_EQ(loop.WaitRound(), WaitEnd::kEnding);
  EXPECT_EQ(fake.waiter.waits, waits);
  EXPECT_EQ(fake.waiter.steps.size(), 1U);  // the last tick never came
  EXPECT_EQ(runs, (std::vector<std::string>{"tick@1000"}));
  EXPECT_EQ(received, "");
}

// On a relayed line the report is the beat: the tick comes with it (once a beat), and
// without one a period and the slack later, then once a period.
TEST_F(EventLoopTest, OnARelayedLineTheTickFollowsWhatArrives) {
  loop.FollowArrivals(true);
  ArmRecording();
  ArriveAt(300, "R1\r");
  ArriveAt(700, "R2\r");  // within half a period of the last tick: no tick of its own
  fake.Tick();            // no report a period and the slack after the last: the tick all the same
  ArriveAt(2100, "R3\r");
  Rounds(4);
  EXPECT_EQ(runs, (std::vector<std::string>{"receive@300", "tick@300", "receive@700", "tick@1500",
                                            "receive@2100", "tick@2100"}));
  EXPECT_EQ(loop.NextTick(), 2100 + 1000 + EventLoop::kRelaySlack);
}

// A report that comes just after a tick of the loop's own (it was late) brings the tick
// all the same, so from then on the beat is the far end's again: one wake-up a period,
// not the loop's own tick and the report each. Each wait ends at its deadline or at the
// next report, whichever comes first.
TEST_F(EventLoopTest, OnARelayedLineALateReportTakesTheBeatBack) {
  loop.FollowArrivals(true);
  ArmRecording();
  const std::vector<Millis> reports{300, 1600, 2600, 3600, 4600, 5600};  // the second 300 ms late
  std::size_t next = 0;
  int wakeUps = 0;
  while (next < reports.size()) {
    fake.Then([&] {
      if (reports[next] <= fake.waiter.lastDeadline) {
        fake.clock.now = reports[next++];
        fake.serial.incoming += "R1\r";
      } else {
        fake.clock.now = fake.waiter.lastDeadline;
      }
    });
    loop.WaitRound();
    ++wakeUps;
  }
  EXPECT_EQ(runs, (std::vector<std::string>{"receive@300", "tick@300", "tick@1500", "receive@1600",
                                            "tick@1600", "receive@2600", "tick@2600",
                                            "receive@3600", "tick@3600", "receive@4600",
                                            "tick@4600", "receive@5600", "tick@5600"}));
  EXPECT_EQ(wakeUps, 7);  // the six reports and the one tick of the loop's own
}

// Read at the tick: a wake-up between ticks leaves what arrived to the tick, which takes
// it whole before it runs; while the port wakes the program for its input (a burst),
// every wake-up reads it.
TEST_F(EventLoopTest, ReadAtTheTickOtherWakeUpsLeaveTheLineAlone) {
  loop.ReadAtTick(true);
  ArmRecording();
  ArriveAt(300, "R1,A3");
  ArriveAt(600, "\rR2,A4\r");
  fake.Tick();
  Rounds(3);
  EXPECT_EQ(runs, (std::vector<std::string>{"receive@1000", "tick@1000"}));
  EXPECT_EQ(received, "R1,A3\rR2,A4\r");

  fake.serial.wakesForInput = true;
  ArriveAt(1200, "R3");
  ArriveAt(1300, ",A5\r");
  Rounds(2);
  EXPECT_EQ(runs, (std::vector<std::string>{"receive@1000", "tick@1000", "receive@1200",
                                            "receive@1300"}));
  EXPECT_EQ(received, "R1,A3\rR2,A4\rR3,A5\r");
}

TEST_F(EventLoopTest, ReceivedCharactersRunBeforeTheTickOfTheSameRound) {
  // The tick's own work brings an answer: it is read in the same round, after the tick.
  ArmRecording({}, [this] { fake.serial.incoming += "late"; });
  fake.Arrive("early").Tick();
  fake.Then([this] {
    fake.serial.incoming += "both";
    fake.clock.now = fake.waiter.lastDeadline;
  });
  Rounds(3);
  EXPECT_EQ(runs, (std::vector<std::string>{"receive@0", "tick@1000", "receive@1000",
                                            "receive@2000", "tick@2000", "receive@2000"}));
  EXPECT_EQ(received, "earlylatebothlate");
}

TEST_F(EventLoopTest, NotificationsDuringARunMakeExactlyOneMoreRun) {
  int depth = 0;
  int deepest = 0;
  int receiveRuns = 0;
  loop.ArmReceive([&] {
    ++depth;
    deepest = std::max(deepest, depth);
    while (!loop.Queue().Empty()) loop.Queue().Take();
    if (++receiveRuns == 1) {
      for (int i = 0; i < 3; ++i) {  // three arrivals, each seen at a step boundary
        fake.serial.incoming += "x";
        loop.RunDue();
      }
    }
    --depth;
  });
  fake.Arrive("a");
  Rounds(1);
  EXPECT_EQ(receiveRuns, 2);
  EXPECT_EQ(deepest, 1);
  EXPECT_TRUE(loop.Queue().Empty());

  int tickRuns = 0;
  loop.ArmTick(1000, [&] {
    ++depth;
    deepest = std::max(deepest, depth);
    if (++tickRuns == 1) {
      fake.clock.now += 1000;  // the next deadline passes during the run
      loop.RunDue();
      loop.RunDue();
    }
    --depth;
  });
  fake.Tick();
  Rounds(1);
  EXPECT_EQ(tickRuns, 2);
  EXPECT_EQ(deepest, 1);
}

TEST_F(EventLoopTest, TickMayRunInsideTheReceiveHandler) {
  // A tick that falls due while the parser runs comes at its next step boundary.
  ArmRecording([this] {
    if (runs.size() == 1) {
      fake.clock.now = 1000;
      loop.RunDue();
    }
  });
  fake.Arrive("x");
  Rounds(1);
  EXPECT_EQ(runs, (std::vector<std::string>{"receive@0", "tick@1000"}));
}

TEST_F(EventLoopTest, TickThatBlocksIsFollowedByOneTickThenTheBeat) {
  ArmRecording({}, [this] {
    if (runs.size() == 1) fake.clock.now += 10'000;  // a reopen waiting for DSR
  });
  fake.Tick().Tick().Tick();
  Rounds(3);
  EXPECT_EQ(runs,
            (std::vector<std::string>{"tick@1000", "tick@11000", "tick@12000", "tick@13000"}));
}

TEST_F(EventLoopTest, AFloodIsTakenInBoundedRoundsSoTheTickGetsItsTurn) {
  ArmRecording();
  const std::size_t flood = 5 * EventLoop::kRoundLimit / 2;
  fake.Arrive(std::string(flood, 'x')).Tick().Then([] {}).Then([] {});
  Rounds(1);
  EXPECT_EQ(received.size(), EventLoop::kRoundLimit);
  Rounds(1);  // the tick runs before the rest of the flood is taken
  EXPECT_EQ(runs.back(), "tick@1000");
  EXPECT_EQ(received.size(), 2 * EventLoop::kRoundLimit);
  Rounds(2);
  EXPECT_EQ(received.size(), flood);
}

}  // namespace
}  // namespace glzp::platform
