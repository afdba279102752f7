// glzp-history's command line: the settings it gives, and each usage error as one line
// that names what was wrong.
#include "history/HistorySettings.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tests/history/HistoryFile.h"

namespace glzp::history {
namespace {

// Gives ParseHistorySettings argument lists without a program name and checks which alternative
// comes back: settings, or an early exit with its message. The current time is passed in as kNow
// and the zone is held by CentralZone, so relative times and bare clock times have one fixed
// answer. No database is opened; its path is just text here.
TEST(HistorySettings, TheOptionsBecomeTheFilterAndTheForm) {
  const CentralZone zone;
  const auto parsed =
      ParseHistorySettings({"--db", "/tmp/h.sqlite", "--since", "-1h", "--until", "20:15",
                            "--controller", "3", "--user", "anna", "--csv"},
                           kNow);
  ASSERT_TRUE(std::holds_alternative<HistorySettings>(parsed));
  const HistorySettings& settings = std::get<HistorySettings>(parsed);
  EXPECT_EQ(settings.database, "/tmp/h.sqlite");
  EXPECT_EQ(settings.filter.since, kNow - 3'600'000);
  // kNow is 20:30 in this zone, so 20:15 lies a quarter of an hour back. Read as UTC it would fall
  // 45 minutes after kNow.
  EXPECT_EQ(settings.filter.until, kNow - 900'000);  // 15 minutes
  EXPECT_EQ(settings.filter.controller, 3);
  EXPECT_EQ(settings.filter.user, "anna");
  EXPECT_EQ(settings.form, OutputForm::kCsv);
  EXPECT_FALSE(settings.at);

  // Without --db the default path applies, and --at takes the same relative times as --since.
  const auto defaults = ParseHistorySettings({"--at", "-30m", "--json"}, kNow);
  ASSERT_TRUE(std::holds_alternative<HistorySettings>(defaults));
  EXPECT_EQ(std::get<HistorySettings>(defaults).database, "/var/lib/glzpd/history.sqlite");
  EXPECT_EQ(std::get<HistorySettings>(defaults).at, kNow - 1'800'000);  // 30 minutes
}

TEST(HistorySettings, AUsageErrorIsOneLineNamingIt) {
  const CentralZone zone;
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Two of the dates fail for different reasons: 30 February is in no calendar, while 02:15 on 29
  // March 2026 is skipped when the clocks go from 02:00 to 03:00. The later cases are combinations
  // whose options are each valid alone.
  const Case cases[] = {
      {{"--since", "tomorrow"}, "--since: 'tomorrow' is no time"},
      {{"--until", "2026-02-30T20:00"}, "--until: '2026-02-30T20:00' is no time"},
      {{"--at", "2026-03-29T02:15"}, "--at: '2026-03-29T02:15' does not exist"},
      {{"--controller", "0"}, "--controller: '0' is no controller (1..8)"},
      {{"--controller", "3x"}, "'3x' is no controller"},
      {{"--json", "--csv"}, "--json and --csv: one or the other"},
      {{"--at", "20:00", "--since", "19:00"}, "--at shows the whole table"},
      {{"--at", "20:00", "--controller", "3"}, "--at shows the whole table"},
      {{"--at", "20:00", "--csv"}, "--at gives text or --json"},
      {{"--since", "20:00", "--until", "19:00"}, "--since is after --until"},
      {{"--db"}, "'--db' needs an argument"},
      {{"--colour"}, "unknown option '--colour'"},
      {{"today"}, "unexpected argument 'today'"},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseHistorySettings(c.args, kNow);
    // Stops at the first case that parses, since std::get below would throw on the other
    // alternative.
    ASSERT_TRUE(std::holds_alternative<platform::EarlyExit>(parsed)) << c.says;
    const platform::EarlyExit& exit = std::get<platform::EarlyExit>(parsed);
    EXPECT_EQ(exit.status, platform::kUsageError);
    EXPECT_TRUE(exit.out.empty());
    EXPECT_TRUE(exit.err.starts_with("glzp-history: ")) << exit.err;
    EXPECT_NE(exit.err.find(c.says), std::string::npos) << exit.err;
    // The message carries its own newline, and it is the last character.
    EXPECT_EQ(exit.err.find('\n'), exit.err.size() - 1) << exit.err;
  }
}

}  // namespace
}  // namespace glzp::history
