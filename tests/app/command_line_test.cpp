// The console's command line: each option alone and together, where COM1's device
// comes from, and every usage error with its status and its one line on stderr.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace glzp::app {
namespace {

using Variables = std::map<std::string, std::string, std::less<>>;

// Runs the parser with a variable lookup answered from a map, so each row states its own
// environment. The result holds either the Settings or an EarlyExit, and each test must check
// which one before it reads it.
std::variant<Settings, platform::EarlyExit> Parse(const std::vector<std::string>& args,
                                                  const Variables& variables = {}) {
  return ParseCommandLine(args, [&](std::string_view name) -> std::optional<std::string> {
    // The lookup takes a string_view while the keys are std::string. This compiles because
    // Variables orders by std::less<>, which compares the two without building a temporary string.
    const auto found = variables.find(name);
    // A variable that is not set gives nullopt, while one set to "" gives an empty string. The
    // rows with an empty GLZP_COM1 or GLZP_TRACE depend on this difference reaching the parser.
    if (found == variables.end()) return std::nullopt;
    return found->second;
  });
}

// The device comes from --device first, then from GLZP_COM1, then from the default /dev/ttyS0.
TEST(CommandLine, SettingsFromOptionsAndEnvironment) {
  struct Case {
    std::vector<std::string> args;
    Variables variables;
    std::string device;
    bool listDevices;
  };
  // In the row {"--device", "--list-devices"} the second word is consumed as the path, so the
  // expected device is "--list-devices" and the listing flag stays false.
  const Case cases[] = {
      {{}, {}, "/dev/ttyS0", false},
      {{}, {{"GLZP_COM1", "/dev/ttyUSB0"}}, "/dev/ttyUSB0", false},
      {{}, {{"GLZP_COM1", ""}}, "/dev/ttyS0", false},  // set but empty: the default
      {{"--device", "/dev/ttyACM0"}, {}, "/dev/ttyACM0", false},
      {{"--device=/dev/ttyACM0"}, {}, "/dev/ttyACM0", false},
      {{"--device", "/dev/ttyACM0"}, {{"GLZP_COM1", "/dev/ttyUSB0"}}, "/dev/ttyACM0", false},
      {{"--dev", "/dev/ttyACM1"}, {}, "/dev/ttyACM1", false},         // an unambiguous prefix
      {{"--device", "a", "--device", "b"}, {}, "b", false},           // the last one counts
      {{"--device", "--list-devices"}, {}, "--list-devices", false},  // an argument is taken whole
      {{"--list-devices"}, {{"GLZP_COM1", "/dev/ttyUSB0"}}, "/dev/ttyUSB0", true},
      {{"--list-devices", "--device", "/dev/ttyUSB1"}, {}, "/dev/ttyUSB1", true},
      {{"--device", "tcp://host:2000"}, {}, "tcp://host:2000", false},
  };
  for (const Case& c : cases) {
    const auto parsed = Parse(c.args, c.variables);
    // This must be an ASSERT: std::get on the next line throws if the variant holds an EarlyExit.
    // The arguments are printed because the rows have no names.
    ASSERT_TRUE(std::holds_alternative<Settings>(parsed)) << ::testing::PrintToString(c.args);
    const Settings& settings = std::get<Settings>(parsed);
    EXPECT_EQ(settings.platform.com1Device, c.device) << ::testing::PrintToString(c.args);
    EXPECT_EQ(settings.listDevices, c.listDevices) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, HelpAndVersionGoToStdoutWithStatus0) {
  struct Case {
    std::vector<std::string> args;
    // Only the beginning of the output is compared, so the help text can grow without touching
    // these rows.
    std::string outStart;
  };
  // Help and version also win when valid options come before them. With both given, as in "-V -h"
  // or the joined "-Vh", the help is what gets printed.
  const Case cases[] = {
      {{"--help"}, "usage: glzp "},
      {{"--version"}, "glzp 2.5.0\n"},
      {{"-h"}, "usage: glzp "},
      {{"-V"}, "glzp 2.5.0\n"},
      {{"--device", "/dev/ttyUSB0", "--help"}, "usage: glzp "},
      {{"--device", "/dev/ttyUSB0", "-h"}, "usage: glzp "},
      {{"--list-devices", "--version"}, "glzp 2.5.0\n"},
      {{"--list-devices", "-V"}, "glzp 2.5.0\n"},
      {{"--version", "--help"}, "usage: glzp "},
      {{"-V", "-h"}, "usage: glzp "},
      {{"-Vh"}, "usage: glzp "},  // short forms run together
  };
  for (const Case& c : cases) {
    const auto parsed = Parse(c.args);
    ASSERT_TRUE(std::holds_alternative<platform::EarlyExit>(parsed));
    const auto& exit = std::get<platform::EarlyExit>(parsed);
    EXPECT_EQ(exit.status, 0);
    EXPECT_TRUE(exit.out.starts_with(c.outStart)) << exit.out;
    // The text belongs on stdout alone; anything on stderr would make a successful call look like
    // a failure to a script.
    EXPECT_EQ(exit.err, "");
  }
  // The string is taken by value because the variant that Parse returns is gone at the end of this
  // statement; a reference to its member would dangle.
  const std::string help = std::get<platform::EarlyExit>(Parse({"--help"})).out;
  // Each option must appear in the help in exactly this spelling, so renaming one in the parser's
  // help means changing it here too.
  for (const char* option :
       {"--device PATH", "--list-devices", "-h, --help", "-V, --version", "GLZP_COM1"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

// The trace path follows the same order as the device: option, then variable, then the default,
// which here is an empty path. The limit has only an option and a default of 64.
TEST(CommandLine, TheTraceFromOptionsAndEnvironment) {
  struct Case {
    std::vector<std::string> args;
    Variables variables;
    std::string path;
    std::uint64_t limit;
  };
  // The last two rows hold the ends of the accepted range, 1 and 1000000. The final one also shows
  // that a limit without a trace path is accepted and leaves the path empty.
  const Case cases[] = {
      {{}, {}, "", 64},
      {{"--trace", "line.trace"}, {}, "line.trace", 64},
      {{}, {{"GLZP_TRACE", "env.trace"}}, "env.trace", 64},
      {{}, {{"GLZP_TRACE", ""}}, "", 64},
      {{"--trace=line.trace"}, {{"GLZP_TRACE", "env.trace"}}, "line.trace", 64},
      {{"--trace", "t", "--trace-limit", "1"}, {}, "t", 1},
      {{"--trace-limit=1000000"}, {}, "", 1'000'000},
  };
  for (const Case& c : cases) {
    const auto parsed = Parse(c.args, c.variables);
    ASSERT_TRUE(std::holds_alternative<Settings>(parsed)) << ::testing::PrintToString(c.args);
    EXPECT_EQ(std::get<Settings>(parsed).tracePath, c.path);
    EXPECT_EQ(std::get<Settings>(parsed).traceLimitMegabytes, c.limit);
  }
  // 0 and 1000001 lie one step outside the accepted range. The last value is larger than 64 bits
  // can hold (the maximum is 18446744073709551615), so it must be refused and not wrapped into a
  // valid number.
  for (const std::string limit : {"0", "-1", "1.5", "64M", "1000001", "99999999999999999999"}) {
    const auto parsed = Parse({"--trace-limit", limit});
    ASSERT_TRUE(std::holds_alternative<platform::EarlyExit>(parsed)) << limit;
    // Only the option's name is looked for, which leaves the rest of the wording free.
    EXPECT_NE(std::get<platform::EarlyExit>(parsed).err.find("--trace-limit"), std::string::npos);
    EXPECT_EQ(std::get<platform::EarlyExit>(parsed).status, 2);
  }
}

// Every row is compared with the complete stderr text, so a change of wording in the parser has to
// be repeated here.
TEST(CommandLine, UsageErrorsAreOneLineOnStderrWithStatus2) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;  // the line after "glzp: "
  };
  // In "-hx" the h is valid, but the unknown x still turns the call into an error. After "--" the
  // word "--help" is a plain argument. A line break inside an argument is shown as '?', which
  // keeps the message on one line.
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus=1'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-v"}, "unknown option '-v'"},  // the version is -V
      {{"-H"}, "unknown option '-H'"},
      {{"-hx"}, "unknown option '-x'"},
      {{"-h", "extra"}, "unexpected argument 'extra'"},
      {{"-"}, "unexpected argument '-'"},
      {{"/dev/ttyUSB0"}, "unexpected argument '/dev/ttyUSB0'"},
      {{"--device", "a", "b"}, "unexpected argument 'b'"},
      {{"--", "--help"}, "unexpected argument '--help'"},
      {{"--device"}, "option '--device' needs an argument (PATH)"},
      {{"--device="}, "option '--device' needs an argument (PATH)"},
      {{"--device", ""}, "option '--device' needs an argument (PATH)"},
      {{"--list-devices=yes"}, "option '--list-devices' takes no argument"},
      {{"--help=me"}, "option '--help' takes no argument"},
      {{"--version=2"}, "option '--version' takes no argument"},
      {{"--help", "--bogus"}, "unknown option '--bogus'"},  // an error wins over help
      {{"line\nbreak"}, "unexpected argument 'line?break'"},
  };
  for (const Case& c : cases) {
    const auto parsed = Parse(c.args);
    ASSERT_TRUE(std::holds_alternative<platform::EarlyExit>(parsed))
        << ::testing::PrintToString(c.args);
    const auto& exit = std::get<platform::EarlyExit>(parsed);
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.out, "");
    // For "-x" the whole text is "glzp: unknown option '-x'; try 'glzp --help'" and a line end.
    EXPECT_EQ(exit.err, "glzp: " + c.problem + "; try 'glzp --help'\n");
  }
}

}  // namespace
}  // namespace glzp::app
