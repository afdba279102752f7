// The trace's text: escaping of every byte class and back, the time fields, the kind
// words, whole lines.
#include "platform/trace/TraceFormat.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace glzp::platform::trace {
namespace {

TEST(TraceFormat, EscapesEveryByteClass) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The NUL case passes a length of 1, since a std::string built from the bare literal would stop
  // at the NUL and be empty.
  const Case cases[] = {
      {"R1,A3,", "R1,A3,"},                 // printable ASCII as is
      {" ~", " ~"},                         // its first and last
      {"\\", "\\\\"},                       // backslash doubled
      {"\r", "\\r"},                        // CR
      {"\n", "\\n"},                        // LF
      {std::string("\0", 1), "\\x00"},      // NUL
      {"\x1B[2J", "\\x1B[2J"},              // an escape sequence cannot act
      {"\t\x7F", "\\x09\\x7F"},             // other controls and DEL
      {"\x80\xFF\x8E", "\\x80\\xFF\\x8E"},  // the upper half
      {"S\r", "S\\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Escape(c.bytes), c.text);
    const Result<std::string> back = Unescape(c.text);
    // Stops the test on a refusal, before the result is dereferenced.
    ASSERT_TRUE(back.Ok()) << c.text;
    EXPECT_EQ(*back, c.bytes);
  }
}

TEST(TraceFormat, EveryByteComesBackAndTheTextIsPrintableAscii) {
  std::string all;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string text = Escape(all);
  // A raw upper-half byte fails whether char is signed or not: it is either negative or above
  // 0x7E.
  for (const char c : text) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << static_cast<int>(c);
  const Result<std::string> back = Unescape(text);
  ASSERT_TRUE(back.Ok());
  EXPECT_EQ(*back, all);
  const Result<std::string> mixed = Unescape("\\x1b\\xfF");
  ASSERT_TRUE(mixed.Ok());
  EXPECT_EQ(*mixed, std::string("\x1B\xFF"));  // either case of hex
}

TEST(TraceFormat, UnescapeRefusesWhatNoWriterWrites) {
  // Covers a backslash with nothing after it, an unknown letter, too few or wrong hex digits, and
  // raw bytes that Escape would have written as \x09 and \x80.
  for (const std::string bad : {"\\", "ab\\", "\\q", "\\x", "\\x1", "\\xG0", "a\tb", "\x80"}) {
    const Result<std::string> got = Unescape(bad);
    EXPECT_FALSE(got.Ok()) << bad;
    EXPECT_FALSE(got.Failure().refusal.empty()) << bad;
  }
}

TEST(TraceFormat, TimeFields) {
  EXPECT_EQ(FormatWallTime({2026, 12, 31, 7, 12, 3, 481, 3600}), "2026-12-31T07:12:03.481+01:00");
  EXPECT_EQ(FormatWallTime({2027, 1, 2, 23, 0, 9, 7, 0}), "2027-01-02T23:00:09.007+00:00");
  // The last field is the offset from UTC in seconds. Here -34200 must give -09:30; rounding the
  // hours down would give -10.
  EXPECT_EQ(FormatWallTime({2026, 6, 1, 0, 0, 0, 0, -(9 * 3600 + 30 * 60)}),
            "2026-06-01T00:00:00.000-09:30");
  EXPECT_EQ(FormatWallTime({2026, 6, 1, 0, 0, 0, 0, 5 * 3600 + 45 * 60}),
            "2026-06-01T00:00:00.000+05:45");
  EXPECT_EQ(FormatSeconds(0), "0.000");
  EXPECT_EQ(FormatSeconds(1389), "1.389");
  // Milliseconds go in, and a full day stays in seconds instead of rolling over.
  EXPECT_EQ(FormatSeconds(86'400'002), "86400.002");
  // A negative time is shown as zero.
  EXPECT_EQ(FormatSeconds(-5), "0.000");
}

TEST(TraceFormat, EveryEventHasItsOwnKindWord) {
  std::set<std::string_view> words;
  for (const KindOfEvent& kind : kEventKinds) {
    EXPECT_EQ(KindWord(kind.event), kind.word);
    EXPECT_NE(kind.word, kTx);
    EXPECT_NE(kind.word, kRx);
    words.insert(kind.word);
  }
  // The set drops duplicates, so equal sizes prove that no two events share a word.
  EXPECT_EQ(words.size(), kEventKinds.size());
  // Catches a row left out before the last: events 0 to 4 with one missing leave four rows, but 4
  // + 1 is five.
  EXPECT_EQ(static_cast<int>(kEventKinds.back().event) + 1, static_cast<int>(kEventKinds.size()));
}

TEST(TraceFormat, OneWholeLine) {
  const WallTime wall{2026, 12, 31, 7, 12, 4, 870, 3600};
  EXPECT_EQ(FormatTraceLine(wall, 1389, kRx, "R1,A3,\r"),
            "2026-12-31T07:12:04.870+01:00 1.389 RX R1,A3,\\r\n");
  // With no data the line ends right after the kind word, without a trailing space.
  EXPECT_EQ(FormatTraceLine(wall, 0, "ANSWERING", ""),
            "2026-12-31T07:12:04.870+01:00 0.000 ANSWERING\n");
}

}  // namespace
}  // namespace glzp::platform::trace
