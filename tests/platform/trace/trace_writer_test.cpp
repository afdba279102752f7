// The trace writer: the header, records and their times, RX framing by CR and by gap,
// every event, writing only at flushes and at most once a second, the bounded buffer,
// rotation, and a failed write that stops the trace.
#include "platform/trace/TraceWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/platform/trace/TraceRig.h"

namespace glzp::platform::trace {
namespace {

using Lines = std::vector<std::string>;

TEST(TraceWriter, BeginsWithTheHeaderAndStampsEachRecord) {
  TraceRig rig;
  // Times are held in milliseconds and written as seconds with three decimals, so 2 comes out as
  // 0.002.
  rig.clock.now = 2;
  rig.writer.Line(Direction::kTx, "K0\r");
  rig.writer.Flush();
  // The whole text is compared: the carriage return sent appears as the two characters \r, and
  // only the real newline ends the record.
  EXPECT_EQ(rig.output.current, std::string("# glzp trace 1\n") + kWall + " 0.002 TX K0\\r\n");
}

TEST(TraceWriter, TheStartIsWhenTheWriterWasMade) {
  // Built by hand because the clock has to read 50'000 before the writer is made. The writer
  // follows later changes of this clock, so the clock, wall clock and output are declared first
  // and outlive it.
  fake::FakeClock clock;
  clock.now = 50'000;
  FixedWallClock wall;
  StringOutput output;
  TraceWriter writer(clock, wall, output);
  clock.now = 51'002;
  writer.Line(Direction::kTx, "S\r");
  writer.Finish();
  // 51'002 - 50'000 = 1002 ms, hence 1.002. The space in front matters: without it the pattern
  // would also match 51.002, a time counted from the clock's zero.
  EXPECT_NE(output.current.find(" 1.002 TX S\\r\n"), std::string::npos) << output.current;
}

TEST(TraceWriter, ReceivedBytesAreFramedByCarriageReturnOrByAGap) {
  struct Arrival {
    // Milliseconds on the rig's clock. A record carries the time of its first byte, so one begun
    // at 0 and ended at 40 reads 0.000.
    Millis at;
    std::string bytes;
  };
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    // Without the header, which is put in front below, and without the wall time, which the rig's
    // Lines() leaves out.
    Lines records;
  };
  // The two pause cases pin the limit: bytes 100 ms apart make two records, bytes 99 ms apart stay
  // in one.
  const Case cases[] = {
      {"one line", {{0, "R1,A3,\r"}}, {"0.000 RX R1,A3,\\r"}},
      {"a line split across reads", {{0, "R1,"}, {20, "A3"}, {40, ",\r"}}, {"0.000 RX R1,A3,\\r"}},
      {"two lines in one read", {{5, "W1\rW2\r"}}, {"0.005 RX W1\\r", "0.005 RX W2\\r"}},
      {"a line begun behind a CR",
       {{0, "W1\rW"}, {30, "2\r"}},
       {"0.000 RX W1\\r", "0.000 RX W2\\r"}},
      {"a gap of 100 ms ends a record",
       {{0, "AB"}, {100, "CD\r"}},
       {"0.000 RX AB", "0.100 RX CD\\r"}},
      {"a shorter pause does not", {{0, "AB"}, {99, "CD\r"}}, {"0.000 RX ABCD\\r"}},
      {"no CR at the end", {{0, "\x1B[2J"}}, {"0.000 RX \\x1B[2J"}},
      {"a lone CR", {{7, "\r"}}, {"0.007 RX \\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceRig rig;
    for (const Arrival& a : c.arrivals) {
      // Arrived takes no time of its own, so the clock must be moved before the call.
      rig.clock.now = a.at;
      rig.writer.Arrived(Direction::kRx, a.bytes);
    }
    // Finish also writes a record still waiting for its CR, which the case without one depends on.
    rig.writer.Finish();
    Lines expected{"# glzp trace 1"};
    expected.insert(expected.end(), c.records.begin(), c.records.end());
    EXPECT_EQ(rig.Lines(), expected);
  }
}

// A run without CR, however long, is cut into records of kLongestRecord bytes, so the
// writer holds no more than that of it; so is a line sent, and an event's detail.
TEST(TraceWriter, ALongRunIsCutIntoRecordsOfTheLongestSizeWithNothingLost) {
  // 10240 letters in a repeating alphabet: none needs escaping, so text length equals byte count,
  // and a lost or swapped stretch shows when the pieces are joined.
  std::string run;
  for (std::size_t i = 0; i < std::size_t{10} * 1024; ++i)
    run.push_back(static_cast<char>('a' + i % 26));
  TraceRig rig;
  // Ten pieces of 1000 bytes and a last one of 240, where substr stops at the end. The clock
  // stands still, so no gap ends the run and only its length can.
  for (std::size_t at = 0; at < run.size(); at += 1000) {
    rig.writer.Arrived(Direction::kRx, std::string_view(run).substr(at, 1000));
  }
  rig.writer.Line(Direction::kTx, run);
  rig.writer.Event(LineEvent::kOpenFailed, run);
  rig.writer.Finish();
  const Lines lines = rig.Lines();
  ASSERT_EQ(lines.size(), 1U + 3 + 3 + 1);
  for (const char* kind : {"RX", "TX"}) {
    SCOPED_TRACE(kind);
    const std::size_t first = std::string(kind) == "RX" ? 1 : 4;
    std::string joined;
    for (std::size_t i = first; i < first + 3; ++i) {
      const std::string prefix = std::string("0.000 ") + kind + " ";
      // Must stop the test on a mismatch: the subtraction below is unsigned and would wrap for a
      // line shorter than its prefix.
      ASSERT_TRUE(lines[i].starts_with(prefix)) << lines[i];
      const std::size_t length = lines[i].size() - prefix.size();
      EXPECT_EQ(length, i < first + 2 ? kLongestRecord : run.size() - 2 * kLongestRecord);
      joined += lines[i].substr(prefix.size());
    }
    EXPECT_EQ(joined, run);
  }
  // An event stays on a single line: its detail keeps the first kLongestRecord bytes and is not
  // continued in a further record.
  EXPECT_EQ(lines[7], "0.000 OPEN-FAILED " + run.substr(0, kLongestRecord));
}

TEST(TraceWriter, AFlushAfterTheGapEndsAWaitingRecordBeforeWhatComesNext) {
  TraceRig rig;
  rig.writer.Arrived(Direction::kRx, "AB");
  rig.clock.now = 50;
  rig.writer.Flush();  // too soon: AB still waits for more
  rig.clock.now = 150;
  // 150 ms after AB the gap has passed, so this flush ends the record, which still carries 0.000,
  // the time its bytes came.
  rig.writer.Flush();
  rig.clock.now = 1000;
  rig.writer.Line(Direction::kTx, "S\r");
  rig.writer.Arrived(Direction::kRx, "CD\r");
  rig.writer.Finish();
  EXPECT_EQ(rig.Lines(),
            (Lines{"# glzp trace 1", "0.000 RX AB", "1.000 TX S\\r", "1.000 RX CD\\r"}));
}

TEST(TraceWriter, WhatWasReceivedBeforeALineOrAnEventIsWrittenBeforeIt) {
  TraceRig rig;
  rig.writer.Arrived(Direction::kRx, "R1,A3");  // cut short: no CR follows
  rig.clock.now = 990;
  rig.writer.Line(Direction::kTx, "S\r");
  rig.writer.Event(LineEvent::kSilent, "4 ticks");
  rig.clock.now = 1000;
  rig.writer.Arrived(Direction::kRx, "W1");
  rig.clock.now = 1050;
  rig.writer.Line(Direction::kTx, "S\r");  // within the gap, and still W1 ends here
  // W1 was already ended by the line sent, so this CR cannot join it and becomes a record of its
  // own at 1.050.
  rig.writer.Arrived(Direction::kRx, "\r");
  rig.writer.Finish();
  EXPECT_EQ(rig.Lines(),
            (Lines{"# glzp trace 1", "0.000 RX R1,A3", "0.990 TX S\\r", "0.990 SILENT 4 ticks",
                   "1.000 RX W1", "1.050 TX S\\r", "1.050 RX \\r"}));
}

// Each direction keeps its own unfinished record: bytes of one neither end nor mix with those of
// the other, though they arrive interleaved.
TEST(TraceWriter, TheTwoDirectionsAreFramedApart) {
  TraceRig rig;
  rig.writer.Arrived(Direction::kTx, "S");
  rig.writer.Arrived(Direction::kRx, "R1");
  rig.writer.Arrived(Direction::kTx, "\r");
  rig.writer.Arrived(Direction::kRx, ",\r");
  rig.writer.Finish();
  EXPECT_EQ(rig.Lines(), (Lines{"# glzp trace 1", "0.000 TX S\\r", "0.000 RX R1,\\r"}));
}

TEST(TraceWriter, EveryEventHasItsKindWordAndAnEscapedDetail) {
  struct Case {
    LineEvent event;
    std::string detail;
    std::string line;
  };
  const Case cases[] = {
      {LineEvent::kOpened, "/dev/ttyUSB0 9600 8N1", "0.000 OPEN /dev/ttyUSB0 9600 8N1"},
      {LineEvent::kOpenFailed, "/dev/ttyUSB0 Device or resource busy: held by another program",
       "0.000 OPEN-FAILED /dev/ttyUSB0 Device or resource busy: held by another program"},
      {LineEvent::kDsrWait, "/dev/ttyUSB0", "0.000 DSR-WAIT /dev/ttyUSB0"},
      {LineEvent::kDsrOn, "/dev/ttyUSB0", "0.000 DSR-ON /dev/ttyUSB0"},
      {LineEvent::kDsrGaveUp, "/dev/ttyUSB0", "0.000 DSR-GAVE-UP /dev/ttyUSB0"},
      {LineEvent::kDropped, "CTS off: R1, A3\r", "0.000 DROPPED CTS off: R1, A3\\r"},
      {LineEvent::kVanished, "/dev/ttyUSB0", "0.000 VANISHED /dev/ttyUSB0"},
      {LineEvent::kReattached, "/dev/ttyUSB0 9600 8N1", "0.000 REATTACHED /dev/ttyUSB0 9600 8N1"},
      {LineEvent::kSubDropped, "rfc2217://[::1]:2217 1 longer than 64 bytes",
       "0.000 SUB-DROPPED rfc2217://[::1]:2217 1 longer than 64 bytes"},
      {LineEvent::kResent, "R3, A12\r", "0.000 RESENT R3, A12\\r"},
      {LineEvent::kSilent, "4 ticks", "0.000 SILENT 4 ticks"},
      {LineEvent::kAnswering, "", "0.000 ANSWERING"},
      {LineEvent::kEditRefused, "A line down", "0.000 EDIT-REFUSED A line down"},
      {LineEvent::kQuit, "K1 sent", "0.000 QUIT K1 sent"},
      {LineEvent::kTooLong, "mqtt://broker:1883/layout report of 600 bytes",
       "0.000 TOO-LONG mqtt://broker:1883/layout report of 600 bytes"},
      {LineEvent::kNotServed, "mqtt://broker:1883/layout no glzpd has published layout 'layout'",
       "0.000 NOT-SERVED mqtt://broker:1883/layout no glzpd has published layout 'layout'"},
  };
  // A kind added to kEventKinds without a case here fails at this count.
  ASSERT_EQ(std::size(cases), kEventKinds.size());
  for (const Case& c : cases) {
    TraceRig rig;
    rig.writer.Event(c.event, c.detail);
    rig.writer.Finish();
    // With an empty detail the line ends at the kind word, with no space behind it.
    EXPECT_EQ(rig.Lines(), (Lines{"# glzp trace 1", c.line}));
  }
}

TEST(TraceWriter, WritesOnlyAtFlushesAndAtMostOnceASecond) {
  TraceRig rig;
  for (Millis t = 0; t <= 3000; t += 250) {
    rig.clock.now = t;
    rig.writer.Line(Direction::kTx, "S\r");
    // Checked before this round's flush, so it counts the earlier writes, t / 1000 rounded up: 0
    // at t = 0, 1 from 250 to 1000, 2 from 1250.
    EXPECT_EQ(rig.output.writes.size(), static_cast<std::size_t>((t + 999) / 1000)) << t;
    rig.writer.Flush();  // writes at 0, 1000, 2000 and 3000 only
  }
  EXPECT_EQ(rig.output.writes.size(), 4U);
  rig.clock.now = 3100;
  rig.writer.Flush();  // nothing new: nothing written
  EXPECT_EQ(rig.output.writes.size(), 4U);
}

TEST(TraceWriter, AFullBufferIsWrittenWithoutWaitingForAFlush) {
  TraceRig rig;
  const std::string line(200, 'x');
  std::size_t appended = 0;
  // The clock stays put and Flush is not called, so only the buffer's size can cause a write.
  while (rig.output.writes.empty()) {
    rig.writer.Arrived(Direction::kRx, line + "\r");
    appended += line.size();
    // Ends the loop if the buffer is never written. Only the 200 letters are counted, not the
    // stamp, kind and line end, so the real size is larger.
    ASSERT_LT(appended, 2 * TraceWriter::kBufferLimit);
  }
  EXPECT_GE(rig.output.writes.front().size(), TraceWriter::kBufferLimit);
  // The limit is passed by less than one line: 200 letters, the two characters of \r and a short
  // prefix.
  EXPECT_LT(rig.output.writes.front().size(), TraceWriter::kBufferLimit + 300);
}

TEST(TraceWriter, AFileThatWouldPassTheLimitIsRotatedAndTheNewOneHasAHeader) {
  TraceRig rig(300);
  // Steps of a full second let every flush write, so the file grows by two records a round.
  for (Millis t = 0; t < 20'000; t += 1000) {
    rig.clock.now = t;
    rig.writer.Line(Direction::kTx, "R1, A12\r");
    rig.writer.Arrived(Direction::kRx, "R1,A12,G5,M15,E0,L1,F0,H10,U0,Y06:30,\r");
    rig.writer.Flush();
  }
  rig.writer.Finish();
  ASSERT_GE(rig.output.rotated.size(), 3U);
  // The file still being written joins the rotated ones, so it too is checked for header and size.
  rig.output.rotated.push_back(rig.output.current);
  for (const std::string& file : rig.output.rotated) {
    EXPECT_TRUE(file.starts_with("# glzp trace 1\n")) << file;
    EXPECT_LE(file.size(), 300U);
  }
}

TEST(TraceWriter, AFailedWriteStopsTheTraceAndSaysWhenAndWhy) {
  TraceRig rig;
  rig.output.failWith = "No space left on device";
  rig.clock.now = 1500;
  rig.writer.Line(Direction::kTx, "S\r");
  rig.writer.Flush();
  EXPECT_EQ(rig.writer.StopNote(), std::string("stopped at ") + kWall +
                                       " (1.500 s after the start): No space left on device");
  // The output would accept writes again, so an empty list at the end shows that the writer itself
  // stays stopped.
  rig.output.failWith.reset();
  // Well over a second later, so the limit of one write a second cannot be what holds the writes
  // back.
  rig.clock.now = 5000;
  rig.writer.Line(Direction::kTx, "S\r");
  rig.writer.Event(LineEvent::kQuit, "K1 sent");
  rig.writer.Flush();
  rig.writer.Finish();
  EXPECT_TRUE(rig.output.writes.empty());
}

}  // namespace
}  // namespace glzp::platform::trace
