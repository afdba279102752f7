// The times a person types, read in central European time against a fixed now, and the
// times shown back: local with the zone's name, and UTC for programs.
#include "history/When.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/history/HistoryFile.h"

namespace glzp::history {
namespace {

TEST(When, ReadsTheFormsAPersonTypes) {
  const CentralZone zone;
  struct Case {
    const char* typed;
    const char* utc;  // empty: refused
  };
  const Case cases[] = {
      {"2026-12-31T20:15", "2026-12-31T19:15:00.000Z"},
      {"2026-12-31T20:15:30", "2026-12-31T19:15:30.000Z"},
      {"2026-12-31 20:15", "2026-12-31T19:15:00.000Z"},
      {"2026-12-31T19:15Z", "2026-12-31T19:15:00.000Z"},
      {"2026-07-01T20:15", "2026-07-01T18:15:00.000Z"},  // summer time
      {"20:15", "2026-12-31T19:15:00.000Z"},             // today
      {"00:00", "2026-12-30T23:00:00.000Z"},
      {"-2h", "2026-12-31T17:30:00.000Z"},
      {"-30m", "2026-12-31T19:00:00.000Z"},
      {"-1d", "2026-12-30T19:30:00.000Z"},
      // The clocks go back at 03:00 summer time: 02:30 comes twice, the first one wins.
      {"2026-10-25T02:30", "2026-10-25T00:30:00.000Z"},
      {"2028-02-29T12:00", "2028-02-29T11:00:00.000Z"},
      {"2026-03-29T02:30", ""},  // the hour the clocks skip
      {"2026-02-29T12:00", ""},
      {"2026-13-01T20:15", ""},
      {"2026-12-31T24:00", ""},
      {"2026-12-31T20:15:60", ""},
      {"2026-12-31T20:5", ""},
      {"25:00", ""},
      {"20:15Z", ""},
      {"-2x", ""},
      {"-h", ""},
      {"+2h", ""},
      {"-9999999h", ""},
      {"yesterday", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const auto time = ParseWhen(c.typed, kNow);
    if (*c.utc == '\0') {
      EXPECT_FALSE(time.Ok()) << c.typed << " read as " << UtcText(*time);
      if (!time.Ok()) {
        EXPECT_NE(time.Failure().Text().find(std::string("'") + c.typed + "'"), std::string::npos);
      }
    } else {
      ASSERT_TRUE(time.Ok()) << c.typed << ": " << time.Failure().Text();
      EXPECT_EQ(UtcText(*time), c.utc) << c.typed;
    }
  }
}

TEST(When, TheSkippedHourAndAControlCharacterAreToldOnOneLine) {
  const CentralZone zone;
  EXPECT_EQ(ParseWhen("2026-03-29T02:30", kNow).Failure().Text(),
            "'2026-03-29T02:30' does not exist in the local time zone (the clocks went forward)");
  const std::string refusal = ParseWhen("20:15\n-2h", kNow).Failure().Text();
  EXPECT_EQ(refusal.find('\n'), std::string::npos) << refusal;
}

TEST(When, ShowsLocalTimeWithTheZoneAndUtcWithZ) {
  const CentralZone zone;
  EXPECT_EQ(LocalText(kNow + 3'120), "2026-12-31 20:30:03.120 CET");
  EXPECT_EQ(LocalText(*ParseWhen("2026-07-01T20:15Z", kNow) + 5), "2026-07-01 22:15:00.005 CEST");
  EXPECT_EQ(UtcText(kNow + 3'120), "2026-12-31T19:30:03.120Z");
  EXPECT_EQ(UtcText(0), "1970-01-01T00:00:00.000Z");
}

}  // namespace
}  // namespace glzp::history
