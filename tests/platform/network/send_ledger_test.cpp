// The send ledger of a network line, with the socket's unacknowledged count made up:
// what a lost connection leaves to send again (only lines not wholly acknowledged,
// never a poll), once and no more, and a new connection's stream counted afresh.
#include "platform/network/SendLedger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glzp::platform {
namespace {

using Lines = std::vector<std::string>;

// One write on the connection: an assured line, or other bytes (a poll, telnet's own).
struct Written {
  std::string bytes;
  bool assured;
};

void Write(SendLedger& ledger, const Written& w, bool again = false) {
  ledger.Wrote(w.bytes.size());
  if (w.assured) ledger.Keep(w.bytes, again);
}

TEST(SendLedger, ALostConnectionLeavesWhatWasNotWhollyAcknowledgedToSendAgain) {
  const std::vector<Written> commandAndPoll = {{"R3, A12\r", true}, {"S\r", false}};
  const std::vector<Written> twoCommands = {
      {"W12\r", true}, {"S\r", false}, {"R3, A12\r", true}, {"S\r", false}};
  struct Case {
    const char* what;
    std::vector<Written> writes;
    std::size_t unacknowledged;  // at the loss
    Lines again;
  };
  const Case cases[] = {
      {"all acknowledged", commandAndPoll, 0, {}},
      {"only the poll after the command unacknowledged", commandAndPoll, 2, {}},
      {"the command's last byte unacknowledged", commandAndPoll, 3, {"R3, A12\r"}},
      {"the command and the poll unacknowledged", commandAndPoll, 10, {"R3, A12\r"}},
      {"the system counts more than was written", commandAndPoll, 99, {"R3, A12\r"}},
      {"the second of two commands unacknowledged", twoCommands, 10, {"R3, A12\r"}},
      {"both commands unacknowledged", twoCommands, 16, {"W12\r", "R3, A12\r"}},
  };
  for (const Case& c : cases) {
    SendLedger ledger;
    ledger.Wrote(9);  // telnet's greeting comes first on the connection
    for (const Written& w : c.writes) Write(ledger, w);
    EXPECT_TRUE(ledger.Lost(c.unacknowledged).empty()) << c.what;
    EXPECT_EQ(ledger.HasAgain(), !c.again.empty()) << c.what;
    EXPECT_EQ(ledger.TakeAgain(), c.again) << c.what;
    EXPECT_FALSE(ledger.HasAgain()) << c.what;
    EXPECT_EQ(ledger.Written(), 0U) << c.what;  // the next connection's stream
  }
}

TEST(SendLedger, ALineIsWaitedForUntilItsLastByteIsAcknowledged) {
  SendLedger ledger;
  Write(ledger, {"R3, A12\r", true});
  Write(ledger, {"S\r", false});
  EXPECT_TRUE(ledger.Waiting());
  ledger.Confirmed(3);
  EXPECT_TRUE(ledger.Waiting());
  ledger.Confirmed(2);
  EXPECT_FALSE(ledger.Waiting());
  // Acknowledged before the loss: nothing goes again, however much is counted then.
  EXPECT_TRUE(ledger.Lost(10).empty());
  EXPECT_FALSE(ledger.HasAgain());
}

TEST(SendLedger, ALineGoesAgainOnceAndIsGivenUpWhenLostASecondTime) {
  SendLedger ledger;
  Write(ledger, {"R3, A12\r", true});
  ASSERT_TRUE(ledger.Lost(8).empty());
  Lines again = ledger.TakeAgain();
  ASSERT_EQ(again, Lines{"R3, A12\r"});
  // On the next connection, after its greeting, in front of the first poll.
  ledger.Wrote(9);
  Write(ledger, {again[0], true}, true);
  Write(ledger, {"S\r", false});
  EXPECT_EQ(ledger.Lost(10), Lines{"R3, A12\r"});
  EXPECT_FALSE(ledger.HasAgain());
}

TEST(SendLedger, LinesThatCouldNotGoAgainStayInFrontOfThoseLostSince) {
  SendLedger ledger;
  Write(ledger, {"W12\r", true});
  ASSERT_TRUE(ledger.Lost(4).empty());
  Lines unsent = ledger.TakeAgain();
  Write(ledger, {"R3, A12\r", true});
  ASSERT_TRUE(ledger.Lost(8).empty());
  ledger.PutBack(unsent);
  EXPECT_EQ(ledger.TakeAgain(), (Lines{"W12\r", "R3, A12\r"}));
}

}  // namespace
}  // namespace glzp::platform
