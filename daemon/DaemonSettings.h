// glzpd's settings: the command line over the TOML settings file (--config), over the
// environment's GLZP_COM1, over the defaults. Read once at start; nothing is opened here
// but the settings file, through the reader handed in. A wrong setting ends the program
// with one line on stderr and status 2.
//   ParseDaemonSettings  the settings, or how the program ends at once
//   ParseSettingsFile    a settings file's text applied to settings, or why not (with its line)
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "daemon/HomeAssistantDiscovery.h"
#include "platform/base/Outcome.h"
#include "platform/broker/BrokerUrl.h"
#include "platform/options/CommandOptions.h"

namespace glzp::daemon {

inline constexpr const char* kDefaultBroker = "mqtt://localhost:1883";
inline constexpr const char* kDefaultLayout = "layout";
inline constexpr const char* kDefaultDevice = "/dev/ttyS0";

// Each one as given, or not given; the file's keys have the same names (with "_").
struct GivenSettings {
  std::optional<std::string> device;
  std::optional<std::string> broker;
  std::optional<std::string> layout;
  std::optional<std::string> passwordFile;
  std::optional<std::string> caFile;
  std::optional<std::string> trace;
  std::optional<std::string> history;
  std::optional<std::string> historyDays;
  std::optional<std::string> homeAssistant;  // "true" or "false"
  std::optional<std::string> homeAssistantPrefix;
  std::optional<std::string> config;  // command line only
};

struct DaemonSettings {
  std::string device = kDefaultDevice;
  platform::broker::BrokerUrl broker;
  std::string layout = kDefaultLayout;
  std::string passwordFile;  // empty: the environment's password, if any
  std::string caFile;        // empty: the system's certificates (with mqtts://)
  std::string tracePath;     // empty: no trace
  std::string historyPath;   // empty: no history
  int historyDays = 365;     // rows older than this are pruned
  HomeAssistantSettings homeAssistant;
};

using Environment = std::function<std::optional<std::string>(std::string_view name)>;
// The whole text of a file, or the reason it cannot be read.
using FileReader = std::function<platform::Result<std::string>(const std::string& path)>;

std::variant<DaemonSettings, platform::EarlyExit> ParseDaemonSettings(
    const std::vector<std::string>& args, const Environment& environment,
    const FileReader& readFile);

// Unknown keys, values that are not strings (or are empty or hold control characters;
// history_days is a number, home_assistant true or false) and malformed TOML are refused with the
// line they stand on: "line 3: unknown key 'colour'".
platform::Outcome ParseSettingsFile(std::string_view text, GivenSettings& given);

}  // namespace glzp::daemon
