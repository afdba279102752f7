// glzpd's settings: the command line over the settings file over GLZP_COM1 over the
// defaults, and every wrong setting a usage error of one line with status 2.
#include "daemon/DaemonSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace glzp::daemon {
namespace {

// Feeds ParseDaemonSettings tables of cases and compares what comes back. Parse stands between the
// tests and the parser: it answers the parser's questions about the environment and the settings
// file from a Given, so results don't depend on the machine. Three tests expect settings, the last
// expects an EarlyExit. Rows are parsed one at a time and share no state, so their order doesn't
// matter.
constexpr const char* kFile = "/etc/glzp/glzpd.toml";

// The whole input of one case. Since empty text stands for absence, a file that exists but is
// empty, or a variable set to nothing, can't be expressed here.
struct Given {
  std::vector<std::string> args;
  std::string com1;      // empty: not set
  std::string fileText;  // the text of kFile; empty: no such file
};

std::variant<DaemonSettings, platform::EarlyExit> Parse(const Given& given) {
  return ParseDaemonSettings(
      given.args,
      [&](std::string_view name) -> std::optional<std::string> {
        // Other variable names come back unset, so a setting on the test machine can't leak into a
        // case.
        if (name == "GLZP_COM1" && !given.com1.empty()) return given.com1;
        return std::nullopt;
      },
      [&](const std::string& path) -> platform::Result<std::string> {
        // The text is served under kFile alone. A different path fails, which is how the
        // "/nowhere.toml" row gets its "cannot read" message.
        if (path == kFile && !given.fileText.empty()) return given.fileText;
        return platform::Outcome{"No such file"};
      });
}

// A case's arguments, for a failure message.
std::string Words(const Given& given) {
  std::string words;
  for (const std::string& arg : given.args) words += arg + " ";
  return words;
}

// The settings a case gives; none, and a failure, when it ends the program instead.
std::optional<DaemonSettings> Taken(const Given& given) {
  // Not const, so the settings can be moved out. When get_if gives null the variant holds an
  // EarlyExit, which makes the std::get below valid. ADD_FAILURE is used because gtest's ASSERT
  // macros need a function returning void.
  auto parsed = Parse(given);
  if (auto* settings = std::get_if<DaemonSettings>(&parsed)) return std::move(*settings);
  ADD_FAILURE() << Words(given) << ": " << std::get<platform::EarlyExit>(parsed).err;
  return std::nullopt;
}

TEST(DaemonSettings, TheCommandLineOverTheFileOverTheEnvironmentOverTheDefaults) {
  struct Case {
    Given given;
    std::string device;
    std::string broker;  // user@host:port, "s" in front for TLS
    std::string layout;
    std::string passwordFile;
  };
  // One argument with an equals sign; the last test also passes --config and its path as two.
  const std::string config = "--config=" + std::string(kFile);
  // The first five rows add one source at a time for the device: the default, the variable,
  // --device over the variable, the file over the variable, --device over the file. The last row
  // shows that precedence holds for each setting separately: --layout gives "club" over the file's
  // "home", while broker and password file still come from the file. Its URL names no port, and
  // mqtts gives 8883 where the default broker has 1883.
  const Case cases[] = {
      {{{}, "", ""}, "/dev/ttyS0", "@localhost:1883", "layout", ""},
      {{{}, "/dev/ttyUSB1", ""}, "/dev/ttyUSB1", "@localhost:1883", "layout", ""},
      {{{"--device", "/dev/ttyUSB2"}, "/dev/ttyUSB1", ""},
       "/dev/ttyUSB2",
       "@localhost:1883",
       "layout",
       ""},
      {{{config}, "/dev/ttyUSB1", "device = \"/dev/ttyACM0\"\n"},
       "/dev/ttyACM0",
       "@localhost:1883",
       "layout",
       ""},
      {{{config, "--device", "tcp://cu:2000"}, "", "device = \"/dev/ttyACM0\"\n"},
       "tcp://cu:2000",
       "@localhost:1883",
       "layout",
       ""},
      {{{config, "--layout", "club"},
        "",
        "broker = \"mqtts://glzpd@broker.club\"\nlayout = \"home\"\n"
        "password_file = \"/etc/glzp/mqtt-password\"\n"},
       "/dev/ttyS0",
       "sglzpd@broker.club:8883",
       "club",
       "/etc/glzp/mqtt-password"},
  };
  for (const Case& c : cases) {
    const auto parsed = Parse(c.given);
    // The first two rows have no arguments, so args[0] needs this guard.
    const std::string what = c.given.args.empty() ? "(none)" : c.given.args[0];
    // Must stop the test on failure, since the std::get after it would throw. The std::get in the
    // message is evaluated only when the assertion fails.
    ASSERT_TRUE(std::holds_alternative<DaemonSettings>(parsed))
        << what << ": " << std::get<platform::EarlyExit>(parsed).err;
    const DaemonSettings& settings = std::get<DaemonSettings>(parsed);
    EXPECT_EQ(settings.device, c.device) << what;
    EXPECT_EQ((settings.broker.tls ? "s" : "") + settings.broker.user + "@" + settings.broker.host +
                  ":" + std::to_string(settings.broker.port),
              c.broker)
        << what;
    EXPECT_EQ(settings.layout, c.layout) << what;
    EXPECT_EQ(settings.passwordFile, c.passwordFile) << what;
  }
}

// Off unless named, so tests and the demo write nothing; an empty key keeps none.
TEST(DaemonSettings, TheHistoryIsOffUntilNamedAndAnEmptyKeyKeepsNone) {
  struct Case {
    Given given;
    std::string path;
    int days;
  };
  const std::string config = "--config=" + std::string(kFile);
  const std::string inFile = "history = \"/var/lib/glzpd/history.sqlite\"\nhistory_days = 30\n";
  // Rows that set no days pin the default of 365, even with no history path. 36600 is the largest
  // count taken; the last test refuses 36601. An empty path is accepted from the file only:
  // --history with an empty argument is an error there.
  const Case cases[] = {
      {{{}, "", ""}, "", 365},
      {{{"--history", "/tmp/h.sqlite"}, "", ""}, "/tmp/h.sqlite", 365},
      {{{"--history", "h.sqlite", "--history-days", "7"}, "", ""}, "h.sqlite", 7},
      {{{config}, "", inFile}, "/var/lib/glzpd/history.sqlite", 30},
      {{{config, "--history", "/srv/h.sqlite", "--history-days", "36600"}, "", inFile},
       "/srv/h.sqlite",
       36600},
      {{{config}, "", "history = \"\"\n"}, "", 365},
  };
  for (const Case& c : cases) {
    const std::optional<DaemonSettings> settings = Taken(c.given);
    // Taken has already recorded the failure, so the remaining rows still run.
    if (!settings) continue;
    EXPECT_EQ(settings->historyPath, c.path) << Words(c.given);
    EXPECT_EQ(settings->historyDays, c.days) << Words(c.given);
  }
}

// Off unless asked for: without it glzpd only clears what an earlier run published.
TEST(DaemonSettings, HomeAssistantIsOffUntilAskedForUnderItsPrefix) {
  struct Case {
    Given given;
    bool on;
    std::string prefix;
  };
  const std::string config = "--config=" + std::string(kFile);
  const std::string inFile = "home_assistant = true\nhome_assistant_prefix = \"ha/club-1\"\n";
  // The switch and the prefix are independent: "hass" alone leaves it off, and "x" on the command
  // line replaces the file's prefix while the file's true stays. A prefix may have several levels,
  // as "ha/club-1" does.
  const Case cases[] = {
      {{{}, "", ""}, false, "homeassistant"},
      {{{"--home-assistant"}, "", ""}, true, "homeassistant"},
      {{{"--home-assistant-prefix", "hass"}, "", ""}, false, "hass"},
      {{{config}, "", inFile}, true, "ha/club-1"},
      {{{config, "--home-assistant-prefix", "x"}, "", inFile}, true, "x"},
      {{{config}, "", "home_assistant = false\n"}, false, "homeassistant"},
      {{{config, "--home-assistant"}, "", "home_assistant = false\n"}, true, "homeassistant"},
  };
  for (const Case& c : cases) {
    const std::optional<DaemonSettings> settings = Taken(c.given);
    if (!settings) continue;
    EXPECT_EQ(settings->homeAssistant.on, c.on) << Words(c.given);
    EXPECT_EQ(settings->homeAssistant.prefix, c.prefix) << Words(c.given);
  }
}

TEST(DaemonSettings, EveryWrongSettingIsOneLineAndStatusTwo) {
  struct Case {
    Given given;
    std::string says;  // part of the one line
  };
  const std::string config = "--config=" + std::string(kFile);
  // A file value of the wrong type is reported by its line, but one of the right type and out of
  // range under its option's name: history_days = 0 gives "--history-days: 0 is not". 99999999999
  // doesn't fit 32 bits and must be refused, not wrapped into range. The ca_file row names no
  // broker and fails because the default one has no TLS.
  const Case cases[] = {
      {{{"--colour", "red"}, "", ""}, "colour"},
      {{{"stray"}, "", ""}, "stray"},
      {{{"--device"}, "", ""}, "device"},
      {{{"--broker", "http://host"}, "", ""}, "--broker: "},
      {{{"--layout", "a/b"}, "", ""}, "--layout: "},
      {{{"--layout", "#"}, "", ""}, "--layout: "},
      {{{"--config", "/nowhere.toml"}, "", ""}, "cannot read /nowhere.toml"},
      {{{config}, "", "device = \"/dev/ttyS1\"\ncolour = \"red\"\n"}, "line 2: unknown key"},
      {{{config}, "", "layout = 7\n"}, "line 1: 'layout' must be a string"},
      {{{config}, "", "layout = \"\"\n"}, "line 1: 'layout' is empty"},
      {{{config}, "", "device = \"/dev/ttyS1\n"}, "line 1: "},
      {{{config}, "", "broker = \"mqtt://\"\n"}, "--broker: "},
      // A CA file means TLS: on mqtt:// it would protect nothing.
      {{{"--broker", "mqtt://glzpd@host", "--ca-file", "/etc/glzp/ca.crt"}, "", ""},
       "--ca-file is for an mqtts:// broker"},
      {{{config}, "", "ca_file = \"/etc/glzp/ca.crt\"\n"}, "--ca-file is for an mqtts:// broker"},
      {{{"--history-days", "0"}, "", ""}, "--history-days: 0 is not a number of days"},
      {{{"--history-days", "36601"}, "", ""}, "--history-days: 36601 is not"},
      {{{"--history-days", "-3"}, "", ""}, "--history-days: -3 is not"},
      {{{"--history-days", "7d"}, "", ""}, "--history-days: 7d is not"},
      {{{"--history-days", "99999999999"}, "", ""}, "--history-days: 99999999999 is not"},
      {{{"--history"}, "", ""}, "'--history' needs an argument"},
      {{{"--history", ""}, "", ""}, "'--history' needs an argument"},
      {{{config}, "", "history_days = \"30\"\n"}, "line 1: 'history_days' must be a number"},
      {{{config}, "", "history_days = 1.5\n"}, "line 1: 'history_days' must be a number"},
      {{{config}, "", "history_days = 0\n"}, "--history-days: 0 is not"},
      {{{config}, "", "history = 3\n"}, "line 1: 'history' must be a string"},
      {{{"--home-assistant=yes"}, "", ""}, "home-assistant"},
      {{{"--home-assistant-prefix", "home/#"}, "", ""}, "--home-assistant-prefix: "},
      {{{"--home-assistant-prefix", "ha/+/x"}, "", ""}, "--home-assistant-prefix: "},
      {{{"--home-assistant-prefix", "ha//x"}, "", ""}, "empty topic level"},
      {{{"--home-assistant-prefix", "/ha"}, "", ""}, "empty topic level"},
      {{{"--home-assistant-prefix", "ha/"}, "", ""}, "empty topic level"},
      {{{config}, "", "home_assistant = \"true\"\n"}, "'home_assistant' must be true or false"},
      {{{config}, "", "home_assistant_prefix = \"\"\n"}, "'home_assistant_prefix' is empty"},
  };
  for (const Case& c : cases) {
    const auto parsed = Parse(c.given);
    // Unguarded, so each row here needs at least one argument.
    const std::string what = c.given.args[0] + " " + c.given.fileText;
    ASSERT_TRUE(std::holds_alternative<platform::EarlyExit>(parsed)) << what;
    const platform::EarlyExit& exit = std::get<platform::EarlyExit>(parsed);
    EXPECT_EQ(exit.status, 2) << what;
    EXPECT_NE(exit.err.find(c.says), std::string::npos) << what << ": " << exit.err;
    // Exactly one newline: a message without its line end fails as surely as one of two lines.
    EXPECT_EQ(std::count(exit.err.begin(), exit.err.end(), '\n'), 1) << what << ": " << exit.err;
  }
}

}  // namespace
}  // namespace glzp::daemon
