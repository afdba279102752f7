// Replaying a recorded central unit: the groups of a trace per recorded poll, and the
// answers to the console's polls at their recorded delays, silence where the record
// had none, the end of the trace, and the loop.
#include "sim/Replay.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/trace/TraceReader.h"

namespace glzp::sim {
namespace {

ReplayScript Script(const std::string& lines) {
  auto read = platform::trace::ReadTrace("# glzp trace 1\n" + lines);
  EXPECT_TRUE(std::holds_alternative<std::vector<platform::trace::TraceRecord>>(read));
  return BuildReplay(std::get<std::vector<platform::trace::TraceRecord>>(read));
}

// Recorded: an opening, an answered poll, a command, a poll whose answer was stamped
// before it (begun before the poll, ended after), an unanswered poll, and text sent
// unasked ten seconds after the last poll.
const char* const kRecorded =
    "x 0.001 OPEN /dev/ttyUSB0 9600 8N1\n"
    "x 0.002 TX K0\\r\n"
    "x 1.002 RX ; bereit\\r\n"
    "x 1.004 TX S\\r\n"
    "x 1.275 RX R1,A3,\\r\n"
    "x 1.300 SILENT 4 ticks\n"
    "x 2.000 TX R1, A12\\r\n"
    "x 2.002 TX S\\r\n"
    "x 1.990 RX late\\r\n"
    "x 3.002 TX S\\r\n"
    "x 4.002 TX S\\r\n"
    "x 14.002 RX R1,A12,\\r\n";

TEST(Replay, GroupsAreTheRxLinesFromOnePollToTheNextWithTheirDelays) {
  const ReplayScript script = Script(kRecorded);
  EXPECT_EQ(script.opening, (std::vector<ReplayLine>{{1000, "; bereit\r"}}));
  ASSERT_EQ(script.groups.size(), 4U);
  // Other kinds and a command in between do not split a group.
  EXPECT_EQ(script.groups[0], (std::vector<ReplayLine>{{271, "R1,A3,\r"}}));
  EXPECT_EQ(script.groups[1], (std::vector<ReplayLine>{{0, "late\r"}}));
  EXPECT_TRUE(script.groups[2].empty());
  EXPECT_EQ(script.groups[3], (std::vector<ReplayLine>{{10'000, "R1,A12,\r"}}));
}

TEST(Replay, AHandWrittenTraceOfRxLinesOnlyIsAllOpening) {
  const ReplayScript script = Script("x 0.5 RX W1\\r\nx 0.75 RX W2\\r\n");
  EXPECT_EQ(script.opening, (std::vector<ReplayLine>{{500, "W1\r", 0}, {750, "W2\r", 500}}));
  EXPECT_TRUE(script.groups.empty());
}

TEST(Replay, LinesAreSentWholeJustBeforeTheirDelayAndThoseDueTogetherBackToBack) {
  const std::string hundred(100, 'x');  // 105 ms at 9600 baud
  struct Case {
    const char* name;
    std::vector<ReplayLine> lines;
    std::vector<platform::Millis> starts;
  };
  const Case cases[] = {
      {"one line", {{535, hundred}}, {400}},
      {"two due together", {{535, hundred}, {535, hundred}}, {295, 400}},
      {"apart", {{200, "S\r"}, {900, "W1\r"}}, {167, 866}},
      {"no time to spare", {{0, "W1\r"}, {5, hundred}}, {0, 0}},
      // Not before the console's earlier look that did not find it, even if late then.
      {"not before an earlier look", {{300, hundred, 250}}, {280}},
      {"nor before the line in front", {{300, hundred, 250}, {310, "W1\r"}}, {280, 280}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendTimes(c.lines), c.starts) << c.name;
  }
}

struct Heard {
  platform::Millis at;
  std::string bytes;
};

// What the replayer says, with when, for the console's lines heard at their times.
std::vector<std::pair<platform::Millis, std::string>> Play(const ReplayScript& script, bool loop,
                                                           const std::vector<Heard>& heard,
                                                           platform::Millis until) {
  Replayer replayer(script, loop);
  std::vector<std::pair<platform::Millis, std::string>> said;
  std::size_t next = 0;
  for (platform::Millis now = 0; now <= until; ++now) {
    while (next < heard.size() && heard[next].at == now) replayer.Hear(heard[next++].bytes, now);
    for (std::string& line : replayer.TakeDue(now)) said.emplace_back(now, std::move(line));
  }
  return said;
}

TEST(Replay, EachPollIsAnsweredWithTheNextGroupAtItsRecordedDelays) {
  const ReplayScript script = Script(kRecorded);
  const auto said = Play(script, false,
                         {{100, "K0\r"},
                          {1100, "S\r"},
                          {1500, "R1, A12\r"},  // other lines advance nothing
                          {2100, "S"},          // a poll split across reads
                          {2101, "\r"},
                          {3100, "S\r"},
                          {4100, "S\r"},
                          {5100, "S\r"}},  // past the end: silence
                         20'000);
  EXPECT_EQ(said, (std::vector<std::pair<platform::Millis, std::string>>{
                      {1060, "; bereit\r"},  // whole 30 ms before its delay after K0
                      {1333, "R1,A3,\r"},
                      {2101, "late\r"},  // due at once
                      {14'061, "R1,A12,\r"}}));
}

TEST(Replay, WithLoopTheTraceStartsAgainAfterItsLastPoll) {
  const ReplayScript script =
      Script("x 0.0 TX S\\r\nx 0.1 RX one\\r\nx 1.0 TX S\\r\nx 1.2 RX two\\r\n");
  const auto looped =
      Play(script, true, {{0, "S\r"}, {1000, "S\r"}, {2000, "S\r"}, {3000, "S\r"}}, 5000);
  EXPECT_EQ(looped, (std::vector<std::pair<platform::Millis, std::string>>{
                        {65, "one\r"}, {1165, "two\r"}, {2065, "one\r"}, {3165, "two\r"}}));
  const auto once = Play(script, false, {{0, "S\r"}, {1000, "S\r"}, {2000, "S\r"}}, 5000);
  EXPECT_EQ(once.size(), 2U);
}

TEST(Replay, NotAPollUnlessTheWholeLineIsS) {
  const ReplayScript script = Script("x 0.0 TX S\\r\nx 0.1 RX one\\r\n");
  EXPECT_TRUE(Play(script, false, {{0, "SS\r"}, {10, "XS\r"}, {20, "\rS \r"}}, 1000).empty());
}

}  // namespace
}  // namespace glzp::sim
