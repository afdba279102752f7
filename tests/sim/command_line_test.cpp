// The simulator's command line: its options, --help and --version, and usage errors.
#include "sim/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glzp::sim {
namespace {

// A value may be the next argument, as for --link and --control here, or follow an equals sign, as
// for --record.
TEST(SimCommandLine, TakesItsFileOptions) {
  const auto parsed =
      ParseCommandLine({"--link", "/tmp/l", "--record=/tmp/r", "--control", "/tmp/c"});
  // An assertion rather than an expectation: std::get on the alternative not held would throw
  // std::bad_variant_access.
  ASSERT_TRUE(std::holds_alternative<SimulatorOptions>(parsed));
  const SimulatorOptions& options = std::get<SimulatorOptions>(parsed);
  EXPECT_EQ(options.linkPath, "/tmp/l");
  EXPECT_EQ(options.recordPath, "/tmp/r");
  EXPECT_EQ(options.controlPath, "/tmp/c");
  EXPECT_FALSE(options.keep);
  // No option is required, so an empty list yields options and not an early exit.
  EXPECT_TRUE(std::holds_alternative<SimulatorOptions>(ParseCommandLine({})));
}

TEST(SimCommandLine, KeepStaysUpForTheNextConsole) {
  const auto parsed = ParseCommandLine({"--keep"});
  ASSERT_TRUE(std::holds_alternative<SimulatorOptions>(parsed));
  EXPECT_TRUE(std::get<SimulatorOptions>(parsed).keep);
  // --keep is a plain flag: given a value, it ends the program early instead of counting as set.
  EXPECT_TRUE(std::holds_alternative<platform::EarlyExit>(ParseCommandLine({"--keep=yes"})));
}

TEST(SimCommandLine, TakesAReplayAndItsLoop) {
  const auto parsed = ParseCommandLine({"--replay", "/tmp/t", "--loop"});
  ASSERT_TRUE(std::holds_alternative<SimulatorOptions>(parsed));
  EXPECT_EQ(std::get<SimulatorOptions>(parsed).replayPath, "/tmp/t");
  EXPECT_TRUE(std::get<SimulatorOptions>(parsed).loop);
  // Without --loop the flag stays false, so a replay has to ask for looping.
  const auto once = ParseCommandLine({"--replay=/tmp/t"});
  ASSERT_TRUE(std::holds_alternative<SimulatorOptions>(once));
  EXPECT_FALSE(std::get<SimulatorOptions>(once).loop);
}

TEST(SimCommandLine, EndsAtOnceForHelpVersionAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // its start
    std::string err;
  };
  // The short forms are case-sensitive: -V prints the version, -v is unknown. An empty argument
  // after --record counts as a missing one, with the same message as when nothing follows.
  const Case cases[] = {
      {{"--help"}, 0, "usage: glzp-sim ", ""},
      {{"--version"}, 0, "glzp-sim 2.5.0\n", ""},
      {{"-h"}, 0, "usage: glzp-sim ", ""},
      {{"-V"}, 0, "glzp-sim 2.5.0\n", ""},
      {{"-v"}, 2, "", "glzp-sim: unknown option '-v'; try 'glzp-sim --help'\n"},
      {{"--link"},
       2,
       "",
       "glzp-sim: option '--link' needs an argument (PATH); try 'glzp-sim --help'\n"},
      {{"--record", ""},
       2,
       "",
       "glzp-sim: option '--record' needs an argument (FILE); try 'glzp-sim --help'\n"},
      {{"--loud"}, 2, "", "glzp-sim: unknown option '--loud'; try 'glzp-sim --help'\n"},
      {{"extra"}, 2, "", "glzp-sim: unexpected argument 'extra'; try 'glzp-sim --help'\n"},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseCommandLine(c.args);
    // The rows have no names, so a failure prints the arguments of its row.
    ASSERT_TRUE(std::holds_alternative<platform::EarlyExit>(parsed))
        << ::testing::PrintToString(c.args);
    const auto& exit = std::get<platform::EarlyExit>(parsed);
    EXPECT_EQ(exit.status, c.status);
    EXPECT_TRUE(exit.out.starts_with(c.out)) << exit.out;
    // The message is compared whole, while out is matched by its start, so the rest of the help
    // text can change without touching this table.
    EXPECT_EQ(exit.err, c.err);
  }
}

}  // namespace
}  // namespace glzp::sim
