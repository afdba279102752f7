// A line that goes away and comes back by itself (a replugged adapter, a connection
// made again): the tick after the reattach polls as the tick after a reopen does, while
// the silence of a line that never went away still waits for the central unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/CentralUnitLink.h"
#include "tests/link/LinkRig.h"

namespace glzp::link {
namespace {

// Answered once, then gone for longer than three ticks: the link is silent.
void FallSilentWhileAway(LinkRig& rig) {
  rig.Arrive("W1\r");
  rig.fake.serial.Vanish();
  rig.Ticks(6);
  rig.TakeSent();
  ASSERT_TRUE(rig.StatusShows(kNoConnection));
  ASSERT_EQ(rig.link.noAnswerCount, 3);
}

TEST(ReattachTest, TheTickAfterAReattachPollsAndErasesTheMessage) {
  LinkRig rig;
  FallSilentWhileAway(rig);
  rig.link.pendingCommand = "W12";
  const int refreshes = rig.refreshes;
  rig.fake.serial.Reattach();
  rig.Tick();
  EXPECT_EQ(rig.TakeSent(), "W12\rS\r");
  EXPECT_EQ(rig.link.noAnswerCount, 1);
  EXPECT_TRUE(rig.StatusBlank());
  EXPECT_EQ(rig.refreshes, refreshes + 1);
  // Still no answer: the usual count runs on from there.
  rig.Ticks(2);
  EXPECT_EQ(rig.TakeSent(), "S\rS\r");
  rig.Tick();
  EXPECT_TRUE(rig.TakeSent().empty());
  EXPECT_TRUE(rig.StatusShows(kNoConnection));
}

TEST(ReattachTest, OnlyTheFirstTickAfterAReattachIsSpecial) {
  LinkRig rig;
  FallSilentWhileAway(rig);
  rig.fake.serial.Reattach();
  rig.Ticks(4);
  EXPECT_EQ(rig.TakeSent(), "S\rS\rS\r");
  rig.Ticks(3);
  EXPECT_TRUE(rig.TakeSent().empty());
  EXPECT_EQ(rig.link.noAnswerCount, 3);
}

TEST(ReattachTest, SilenceOfALineThatNeverWentAwayStillWaitsForTheCentralUnit) {
  LinkRig rig;
  rig.Arrive("W1\r");
  rig.Ticks(3);
  rig.TakeSent();
  rig.Ticks(10);
  EXPECT_TRUE(rig.TakeSent().empty());
  EXPECT_TRUE(rig.StatusShows(kNoConnection));
}

// An edit accepted just as the line went (before the silence is noticed) is not lost:
// it goes out at the first polling tick that finds the line there again.
TEST(ReattachTest, ACommandThatFindsTheLineAwayGoesOutOnceItIsBack) {
  LinkRig rig;
  rig.Arrive("W1\r");
  rig.fake.serial.Vanish();
  rig.link.pendingCommand = "R3, A12";
  rig.Ticks(2);
  EXPECT_TRUE(rig.TakeSent().empty());
  EXPECT_EQ(rig.link.pendingCommand, "R3, A12");
  rig.fake.serial.Reattach();
  rig.Tick();
  EXPECT_EQ(rig.TakeSent(), "R3, A12\rS\r");
  EXPECT_TRUE(rig.link.pendingCommand.empty());
  // The command is the port's to see through to the far end; the poll is not.
  EXPECT_EQ(rig.fake.serial.assured, std::vector<std::string>{"R3, A12\r"});
}

TEST(ReattachTest, AReattachErasesAForeignMessageAsAReopenDoes) {
  LinkRig rig;
  FallSilentWhileAway(rig);
  rig.statusLine.ShowStatus("Wert zu gross");  // a foreign message: the flag stays 1
  rig.fake.serial.Reattach();
  rig.Tick();
  EXPECT_EQ(rig.TakeSent(), "S\r");
  EXPECT_TRUE(rig.StatusBlank());
  EXPECT_FALSE(rig.statusLine.messageShowing);
}

TEST(ReattachTest, AReattachWhileAnsweringChangesNothing) {
  LinkRig rig;
  rig.Tick();
  rig.Arrive("W1\r");
  rig.fake.serial.Reattach();
  rig.Tick();
  EXPECT_EQ(rig.TakeSent(), "S\rS\r");
  EXPECT_EQ(rig.link.noAnswerCount, 1);
}

}  // namespace
}  // namespace glzp::link
