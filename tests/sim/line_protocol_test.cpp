/*
 * Feeds LineProtocol the bytes a console would send and compares its answers with the state of the
 * central unit behind it. Hear accepts a stream cut anywhere and acts on a line once its CR has
 * come. Commands change the unit, and an S returns its report as it then stands.
 */
#include "sim/LineProtocol.h"

#include <gtest/gtest.h>

#include <string>

namespace glzp::sim {
namespace {

// The unit comes first because members are built in order and the protocol is handed it. Each test
// gets a fresh pair, so poll counts start at zero.
struct LineProtocolTest : ::testing::Test {
  CentralUnit unit;
  LineProtocol protocol{unit};
};

TEST_F(LineProtocolTest, AnswersEachPollWithTheReport) {
  EXPECT_EQ(protocol.Hear("S\r"), unit.Report());
  EXPECT_EQ(protocol.Hear("S\rS\r"), unit.Report() + unit.Report());
  EXPECT_EQ(protocol.polls, 3);
}

TEST_F(LineProtocolTest, CommandsAheadOfThePollShowInItsReport) {
  // As the console sends them: command, CR, "S", CR; here split across two reads.
  EXPECT_EQ(protocol.Hear("R3, A1"), "");
  const std::string reply = protocol.Hear("2\rS\r");
  EXPECT_NE(reply.find("\rR3,A12,G20,"), std::string::npos) << reply;
}

TEST_F(LineProtocolTest, GreetsK0LetsK1PassAndToleratesLineFeeds) {
  const std::string greeting = protocol.Hear("K0\r");
  ASSERT_FALSE(greeting.empty());
  EXPECT_EQ(greeting.front(), ';');  // a comment, which the console skips
  EXPECT_EQ(greeting.back(), '\r');
  EXPECT_EQ(protocol.Hear("S\r\n"), unit.Report());
  EXPECT_EQ(protocol.Hear("K1\r"), "");
}

TEST_F(LineProtocolTest, SilentAppliesCommandsButAnswersNothing) {
  protocol.silent = true;
  EXPECT_EQ(protocol.Hear("W640\rS\rK0\r"), "");
  EXPECT_EQ(unit.Turnout(), 640);
}

TEST_F(LineProtocolTest, ACommentComesNowAndThen) {
  // These are kCommentEvery - 1 polls with plain reports; the next one brings the comment, with
  // the report after its CR.
  for (int i = 1; i < LineProtocol::kCommentEvery; ++i) ASSERT_EQ(protocol.Hear("S\r")[0], 'R');
  const std::string reply = protocol.Hear("S\r");
  ASSERT_EQ(reply[0], ';');
  EXPECT_EQ(reply.substr(reply.find('\r') + 1), unit.Report());
}

TEST_F(LineProtocolTest, AnOverlongLineIsCutAndTheNextOneCounts) {
  EXPECT_EQ(protocol.Hear(std::string(5000, 'x') + "\r"), "");
  EXPECT_EQ(protocol.Hear("S\r"), unit.Report());
}

}  // namespace
}  // namespace glzp::sim
