// Reading a trace back: the header, records with their times and bytes, what is passed
// over, what the writer writes comes back, and the first bad line with its number.
#include "platform/trace/TraceReader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "tests/platform/trace/TraceRig.h"

namespace glzp::platform::trace {
namespace {

std::vector<TraceRecord> Records(std::string_view text) {
  auto read = ReadTrace(text);
  if (const auto* error = std::get_if<TraceError>(&read)) {
    ADD_FAILURE() << "line " << error->line << ": " << error->reason;
    return {};
  }
  return std::get<std::vector<TraceRecord>>(read);
}

TEST(TraceReader, ReadsRecordsWithTheirTimesAndBytes) {
  const auto records = Records(
      "# glzp trace 1\n"
      "2026-12-31T07:12:03.481+01:00 0.000 OPEN /dev/ttyUSB0 9600 8N1\n"
      "2026-12-31T07:12:04.483+01:00 1.002 TX S\\r\n"
      "2026-12-31T07:12:04.870+01:00 1.389 RX R1,A3,\\x1B\\\\\\r\n");
  ASSERT_EQ(records.size(), 3U);
  EXPECT_EQ(records[0].kind, "OPEN");
  EXPECT_EQ(records[0].text, "/dev/ttyUSB0 9600 8N1");
  EXPECT_EQ(records[0].line, 2);
  EXPECT_EQ(records[1].kind, "TX");
  EXPECT_EQ(records[1].sinceStart, 1002);
  EXPECT_EQ(records[1].text, "S\r");
  EXPECT_EQ(records[2].sinceStart, 1389);
  EXPECT_EQ(records[2].text, "R1,A3,\x1B\\\r");
}

TEST(TraceReader, AHandWrittenTracePassesOverCommentsAndEmptyLines) {
  const auto records = Records(
      "# glzp trace 1\r\n"
      "\n"
      "# the central unit answers once, then falls silent\n"
      "x 1 TX S\\r\n"
      "x 1.5 RX W1\\r\r\n"
      "x 2.25 TX S\\r");  // no newline at the end
  ASSERT_EQ(records.size(), 3U);
  EXPECT_EQ(records[1].sinceStart, 1500);
  EXPECT_EQ(records[1].line, 5);
  EXPECT_EQ(records[2].sinceStart, 2250);
}

TEST(TraceReader, WhatTheWriterWritesComesBack) {
  TraceRig rig;
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  rig.writer.Line(Direction::kTx, all);
  rig.clock.now = 61'234;
  rig.writer.Arrived(Direction::kRx, " lead and trail \r");
  for (const KindOfEvent& kind : kEventKinds) rig.writer.Event(kind.event, "detail \x01");
  rig.writer.Finish();
  const auto records = Records(rig.output.current);
  ASSERT_EQ(records.size(), 2 + kEventKinds.size());
  EXPECT_EQ(records[0].text, all);
  EXPECT_EQ(records[1].text, " lead and trail \r");
  EXPECT_EQ(records[1].sinceStart, 61'234);
  for (std::size_t i = 0; i < kEventKinds.size(); ++i) {
    EXPECT_EQ(records[2 + i].kind, kEventKinds[i].word);
    EXPECT_EQ(records[2 + i].text, "detail \\x01");  // other kinds keep their text as written
  }
}

// The longest lines the writer can write: a record of bytes that are all escaped, at
// the longest time the reader takes, and a long event's detail.
TEST(TraceReader, TheLongestLinesTheWriterWritesComeBack) {
  TraceRig rig;
  rig.clock.now = 999'999'999'999;
  const std::string bytes(kLongestRecord, '\xFF');
  rig.writer.Arrived(Direction::kRx, bytes);
  rig.writer.Event(LineEvent::kEditRefused, bytes);
  rig.writer.Finish();
  const auto records = Records(rig.output.current);
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0].text, bytes);
  EXPECT_EQ(records[1].kind, "EDIT-REFUSED");
}

TEST(TraceReader, TheFirstBadLineIsNamedWithItsNumberAndWhy) {
  struct Case {
    std::string text;
    int line;
    std::string reason;  // a part of the reason
  };
  const Case cases[] = {
      {"", 1, "empty"},
      {"S\r\n", 1, "not a glzp trace"},
      {"# glzp trace 2\n", 1, "version"},
      {"# glzp trace 1\nx\n", 2, "no seconds"},
      {"# glzp trace 1\nx 0.000 TX S\\r\nx 1,5 TX S\\r\n", 3, "seconds"},
      {"# glzp trace 1\nx -1.000 TX S\\r\n", 2, "seconds"},
      {"# glzp trace 1\nx 1.0000 TX S\\r\n", 2, "seconds"},
      {"# glzp trace 1\nx 1. TX S\\r\n", 2, "seconds"},
      {"# glzp trace 1\nx 99999999999 TX S\\r\n", 2, "seconds"},
      {"# glzp trace 1\nx 1.000\n", 2, "kind"},
      {"# glzp trace 1\nx 1.000 tx S\\r\n", 2, "kind"},
      {"# glzp trace 1\nx 1.000 TX\n", 2, "without bytes"},
      {"# glzp trace 1\n\n\nx 1.000 RX \\q\n", 4, "escape"},
      {"# glzp trace 1\nx 1.000 RX \\x4\n", 2, "hex"},
      {"# glzp trace 1\nx 1.000 RX a\tb\n", 2, "printable"},
      {"# glzp trace 1\n 1.000 RX a\n", 2, "wall"},
      // Longer than the writer writes, whatever follows, even a line end: a file of
      // NULs (/dev/zero) is refused at its first line, a long line later at its own.
      {std::string(kLongestLine + 1, '#'), 1, "longer than any trace line"},
      {std::string(3 * kLongestLine, '\0'), 1, "longer than any trace line"},
      {"# glzp trace 1\nx 1.000 TX S\\r\n\nx 1.000 RX " + std::string(kLongestLine, 'a') + "\n", 4,
       "longer than any trace line (16512 characters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    // The text whole, and a stream read a piece at a time, give the same refusal.
    std::istringstream stream(c.text);
    for (auto read : {ReadTrace(c.text), ReadTrace(stream)}) {
      const auto* error = std::get_if<TraceError>(&read);
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->line, c.line);
      EXPECT_NE(error->reason.find(c.reason), std::string::npos) << error->reason;
    }
  }
}

TEST(TraceReader, AStreamReadsAsItsWholeText) {
  TraceRig rig;
  for (int i = 0; i < 40; ++i) {
    rig.clock.now = platform::Millis{i} * 1000;
    rig.writer.Line(Direction::kTx, "S\r");
    rig.writer.Arrived(Direction::kRx, std::string(kLongestRecord, static_cast<char>(0x80 + i)));
  }
  rig.writer.Finish();
  std::istringstream stream(rig.output.current);
  const auto whole = ReadTrace(rig.output.current);
  const auto streamed = ReadTrace(stream);
  ASSERT_TRUE(std::holds_alternative<std::vector<TraceRecord>>(streamed));
  const auto& records = std::get<std::vector<TraceRecord>>(streamed);
  ASSERT_EQ(records.size(), 80U);
  const auto& expected = std::get<std::vector<TraceRecord>>(whole);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].line, expected[i].line);
    EXPECT_EQ(records[i].text, expected[i].text);
  }
}

TEST(TraceReader, OtherKindsAreReadWithoutLookingAtTheirText) {
  const auto records = Records("# glzp trace 1\nx 3.000 NEW-KIND anything \\q \t goes\n");
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].kind, "NEW-KIND");
  EXPECT_EQ(records[0].text, "anything \\q \t goes");
}

}  // namespace
}  // namespace glzp::platform::trace
