// The network between the console's link stack and a real ser2net goes for a while
// (an nftables black hole on ser2net's port), with an edit sent into the gap. For 20 s
// the console gives the connection up, and ser2net still holds it: the edit went
// unacknowledged, so it goes once more on the new connection, which ser2net takes in
// place of the dead one. For 5 s the connection stays up: the kernel delivers the edit
// late, and the console never sends it twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/integration/BlackHole.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/LinkStack.h"
#include "tests/support/Ser2netProcess.h"
#include "tests/support/SimProcess.h"

namespace glzp::integration {
namespace {

constexpr platform::Millis kAnswerLimit = 5'000;
// The table is back within this of the network's return: a connect try within a
// second, a second for ser2net and the connection to settle, the next tick's poll.
constexpr platform::Millis kBackLimit = 3'000;
constexpr const char* kEdit = "R3, A12";

struct NetworkDropTest : ::testing::Test {
  void SetUp() override {
    if (const std::string why = BlackHole::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(Ser2netBinary().empty()) << "ser2net is not installed: run scripts/ensure-deps";
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(server.Start()) << server.Log();
    stack.serial.SetLineEvents(&events);
    stack.Start();
    ASSERT_EQ(stack.link.connectionState, link::ConnectionState::kUp);
    ASSERT_TRUE(stack.RunUntil([&] { return !stack.table.reportedClock.empty(); }, kAnswerLimit));
  }

  // The edit goes into the gap: the network drops, the next tick sends it, and the
  // network stays away for ms in all.
  void EditIntoAGapOf(platform::Millis ms) {
    ASSERT_TRUE(hole.Open());
    const platform::Millis dropped = stack.clock.Now();
    stack.link.pendingCommand = kEdit;
    ASSERT_TRUE(stack.RunUntil([&] { return stack.link.pendingCommand.empty(); }, 2'000));
    stack.RunFor(ms - (stack.clock.Now() - dropped));
    stack.table.reportedClock.clear();
    hole.Close();
  }

  // Milliseconds until the central unit has the edit and the table shows it, or -1.
  platform::Millis TimeToEditShown() {
    const platform::Millis from = stack.clock.Now();
    const bool shown = stack.RunUntil(
        [&] { return stack.table.reportedValue[3][1] == 12 && !stack.table.reportedClock.empty(); },
        kBackLimit + 10'000);
    return shown ? stack.clock.Now() - from : -1;
  }

  int Reported(platform::LineEvent event) const {
    return static_cast<int>(std::count_if(events.reported.begin(), events.reported.end(),
                                          [event](const auto& e) { return e.event == event; }));
  }

  SimProcess sim{{"--keep"}};
  Ser2netProcess server{sim.Device(), true};
  BlackHole hole{server.Port()};
  LinkStack stack{server.Url()};
  platform::fake::FakeLineEvents events;
};

TEST_F(NetworkDropTest, AfterTwentySecondsTheTableIsBackWithTheEditDeliveredOnce) {
  EditIntoAGapOf(20'000);
  ASSERT_EQ(Reported(platform::LineEvent::kVanished), 1);  // the console gave it up
  const platform::Millis back = TimeToEditShown();
  std::printf("table back with the edit %lld ms after the network\n", static_cast<long long>(back));
  ASSERT_GE(back, 0) << server.Log();
  EXPECT_LE(back, kBackLimit);
  EXPECT_EQ(Count(sim.ReceivedText(), std::string(kEdit) + "\r"), 1);
  EXPECT_NE(sim.ReceivedText().find(std::string(kEdit) + "\rS\r"), std::string::npos);
  EXPECT_EQ(Reported(platform::LineEvent::kResent), 1);
  EXPECT_FALSE(stack.ShowsNoConnection());
}

TEST_F(NetworkDropTest, AnEditOnAConnectionThatStayedUpButSlowGoesOutOnce) {
  EditIntoAGapOf(5'000);
  ASSERT_GE(TimeToEditShown(), 0) << server.Log();
  EXPECT_EQ(Count(sim.ReceivedText(), std::string(kEdit) + "\r"), 1);
  EXPECT_EQ(Reported(platform::LineEvent::kVanished), 0);
  EXPECT_EQ(Reported(platform::LineEvent::kResent), 0);
}

}  // namespace
}  // namespace glzp::integration
