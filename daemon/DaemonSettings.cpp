/*
 * Turns the command line, an optional TOML file and the GLZP_COM1 variable into checked daemon
 * settings, or into an early exit that says what is wrong. The command line and the file each fill
 * a GivenSettings, whose unset members mean "not given". The two are merged member by member, the
 * command line first, and the environment can then supply a device still missing. Ranges, the
 * broker URL, the layout and the discovery prefix are checked after the merge, so those rules hold
 * whichever source a value came from.
 */
#include "daemon/DaemonSettings.h"

#include <toml++/toml.h>
#include <algorithm>
#include <array>

#include "platform/base/Version.h"

namespace glzp::daemon {

namespace {

using platform::Option;

constexpr platform::ProgramInfo kProgram{
    "glzpd", platform::kVersion, "[OPTION]...",
    "Owns the central unit's line and shares it through an MQTT broker.",
    "The line is the --device DEV, else the --config FILE's device, else the device\n"
    "GLZP_COM1 names, else /dev/ttyS0.\n"
    "The broker password is the first line of the --password-file FILE, else\n"
    "GLZP_MQTT_PASSWORD. Options win over the --config FILE's keys (device, broker,\n"
    "layout, password_file, ca_file, trace, history, history_days, home_assistant,\n"
    "home_assistant_prefix); an empty history keeps none.\n"};

// The member is a template argument, so each instantiation is a plain function with the signature
// the option table takes. The text is stored unchecked; ParseDaemonSettings judges it after the
// merge.
template <std::optional<std::string> GivenSettings::*member>
platform::Outcome Set(GivenSettings& given, std::string_view value) {
  given.*member = std::string(value);
  return {};
}

// Stores the same word the file reader writes for a TOML true. The option can only switch
// discovery on: it beats a false in the file, but no option undoes a true there.
platform::Outcome SetFlag(GivenSettings& given, std::string_view /*value*/) {
  given.homeAssistant = "true";
  return {};
}

constexpr std::array<Option<GivenSettings>, 11> kOptions{{
    {"device", "DEV", "the line: a serial device, tcp://HOST:PORT or rfc2217://HOST:PORT",
     Set<&GivenSettings::device>},
    {"broker", "URL", "mqtt://[USER@]HOST[:PORT] or mqtts://... (default mqtt://localhost:1883)",
     Set<&GivenSettings::broker>},
    {"layout", "NAME", "the topics are under glzp/NAME/ (default layout)",
     Set<&GivenSettings::layout>},
    {"password-file", "FILE", "the broker password: the first line of FILE (mode 0600)",
     Set<&GivenSettings::passwordFile>},
    {"ca-file", "FILE", "the CA certificate that signed the broker's (mqtts://)",
     Set<&GivenSettings::caFile>},
    {"config", "FILE", "read the settings from the TOML file FILE", Set<&GivenSettings::config>},
    {"trace", "FILE", "append a trace of every byte and event on the line to FILE",
     Set<&GivenSettings::trace>},
    {"history", "FILE", "keep every change, command and line event in the SQLite FILE",
     Set<&GivenSettings::history>},
    {"history-days", "N", "prune history rows older than N days (default 365)",
     Set<&GivenSettings::historyDays>},
    {"home-assistant", "", "publish Home Assistant's MQTT discovery of the layout", SetFlag},
    {"home-assistant-prefix", "PREFIX", "Home Assistant's discovery prefix (default homeassistant)",
     Set<&GivenSettings::homeAssistantPrefix>},
}};

struct FileKey {
  std::string_view name;
  std::optional<std::string> GivenSettings::*member;
};
// Drives both the reading of the file and the merge, so a new key needs its row here for either to
// see it. There is no "config" row: a file that names another is refused for an unknown key.
constexpr std::array<FileKey, 10> kFileKeys{{
    {"device", &GivenSettings::device},
    {"broker", &GivenSettings::broker},
    {"layout", &GivenSettings::layout},
    {"password_file", &GivenSettings::passwordFile},
    {"ca_file", &GivenSettings::caFile},
    {"trace", &GivenSettings::trace},
    {"history", &GivenSettings::history},
    {"history_days", &GivenSettings::historyDays},
    {"home_assistant", &GivenSettings::homeAssistant},
    {"home_assistant_prefix", &GivenSettings::homeAssistantPrefix},
}};

constexpr int kMostHistoryDays = 100 * 366;

std::string AtLine(const toml::source_region& where, std::string_view problem) {
  return "line " + std::to_string(where.begin.line) + ": " + std::string(problem);
}

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there, so
// below 0x20, and accented paths would be refused.
bool Control(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// One line whatever the file or the command line held: the TOML reader's own
// descriptions quote the characters it met, line breaks too.
platform::EarlyExit UsageError(std::string problem) {
  std::replace_if(problem.begin(), problem.end(), Control, '?');
  return platform::UsageError(kProgram, problem);
}

// The first of two: the command line's, else the other.
void Under(std::optional<std::string>& over, const std::optional<std::string>& under) {
  // An empty string counts as given: --history "" keeps the file's path out, and the history path
  // ends up empty.
  if (!over) over = under;
}

}  // namespace

// Stops at the first problem, when given may already hold some of the keys; the caller drops it
// then. The table is sorted by key, so the error reported need not be the first in the file.
platform::Outcome ParseSettingsFile(std::string_view text, GivenSettings& given) {
  toml::table table;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error& error) {
    return AtLine(error.source(), error.description());
  }
  for (const auto& [key, node] : table) {
    const FileKey* known = nullptr;
    for (const FileKey& candidate : kFileKeys) {
      if (candidate.name == key.str()) known = &candidate;
    }
    // Refused rather than skipped, so a misspelt key cannot leave a default silently in force.
    if (known == nullptr)
      return AtLine(key.source(), "unknown key '" + std::string(key.str()) + "'");
    // The retention is a number of days; an empty history turns it off.
    if (key.str() == "history_days") {
      // Both 365.0 and "365" are refused here, but -5 passes as an integer and fails the range
      // check after the merge.
      if (!node.is_integer()) return AtLine(node.source(), "'history_days' must be a number");
      given.historyDays = std::to_string(node.value<std::int64_t>().value_or(0));
      continue;
    }
    if (key.str() == "home_assistant") {
      if (!node.is_boolean())
        return AtLine(node.source(), "'home_assistant' must be true or false");
      given.homeAssistant = node.value<bool>().value_or(false) ? "true" : "false";
      continue;
    }
    const std::optional<std::string> value = node.value<std::string>();
    // Has to come before the general check below, which refuses an empty string for the other
    // string keys.
    if (key.str() == "history" && value && value->empty()) {
      given.history = "";
      continue;
    }
    if (!node.is_string() || !value) {
      return AtLine(node.source(), "'" + std::string(key.str()) + "' must be a string");
    }
    if (value->empty()) return AtLine(node.source(), "'" + std::string(key.str()) + "' is empty");
    // A NUL would cut a path short where it is opened; a line break would split the
    // messages that name it.
    if (std::any_of(value->begin(), value->end(), Control)) {
      return AtLine(node.source(), "'" + std::string(key.str()) + "' holds a control character");
    }
    given.*(known->member) = *value;
  }
  return {};
}

std::variant<DaemonSettings, platform::EarlyExit> ParseDaemonSettings(
    const std::vector<std::string>& args, const Environment& environment,
    const FileReader& readFile) {
  auto parsed = platform::ParseOptions<GivenSettings>(kProgram, kOptions, args, {});
  if (auto* exit = std::get_if<platform::EarlyExit>(&parsed)) return std::move(*exit);
  GivenSettings given = std::get<GivenSettings>(parsed);

  if (given.config) {
    const platform::Result<std::string> text = readFile(*given.config);
    if (!text) {
      return UsageError("cannot read " + *given.config + ": " + text.Failure().Text());
    }
    // A separate object, so that the file's values cannot overwrite the command line's before the
    // merge decides between them.
    GivenSettings file;
    if (const platform::Outcome read = ParseSettingsFile(*text, file); !read.Ok()) {
      return UsageError(*given.config + ": " + read.Text());
    }
    for (const FileKey& key : kFileKeys) Under(given.*(key.member), file.*(key.member));
  }
  // The environment only where neither the command line nor the file names a device.
  if (const std::optional<std::string> device = environment("GLZP_COM1");
      device && !device->empty()) {
    Under(given.device, device);
  }

  DaemonSettings settings;
  // With no device from any source, the default in DaemonSettings stays.
  if (given.device) settings.device = *given.device;
  const platform::Result<platform::broker::BrokerUrl> url =
      platform::broker::ParseBrokerUrl(given.broker.value_or(kDefaultBroker));
  if (!url) return UsageError("--broker: " + url.Failure().Text());
  settings.broker = *url;
  if (!url->tls && given.caFile) {
    return platform::UsageError(
        kProgram,
        "--ca-file is for an mqtts:// broker: mqtt:// has no TLS, and the password "
        "and every command would cross the network in the clear");
  }
  if (given.layout) settings.layout = *given.layout;
  if (const platform::Outcome layout =
          platform::broker::CheckTopicLevel(settings.layout, "the layout");
      !layout.Ok()) {
    return UsageError("--layout: " + layout.Text());
  }
  settings.passwordFile = given.passwordFile.value_or("");
  settings.caFile = given.caFile.value_or("");
  settings.tracePath = given.trace.value_or("");
  settings.historyPath = given.history.value_or("");
  if (given.historyDays) {
    const std::string& days = *given.historyDays;
    // At most six digits keeps std::stoi within int, so it cannot throw. Text that fails becomes 0
    // and falls to the range check: "-5" and "12x" are refused that way, and so is "0000365" for
    // its seven characters.
    const bool digits =
        !days.empty() && days.size() <= 6 &&
        std::all_of(days.begin(), days.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int value = digits ? std::stoi(days) : 0;
    if (value < 1 || value > kMostHistoryDays) {
      return UsageError("--history-days: " + days + " is not a number of days from 1 to " +
                        std::to_string(kMostHistoryDays));
    }
    settings.historyDays = value;
  }
  // Unset and "false" both mean off.
  settings.homeAssistant.on = given.homeAssistant == "true";
  if (given.homeAssistantPrefix) settings.homeAssistant.prefix = *given.homeAssistantPrefix;
  // Checked even when discovery is off, so a bad prefix shows at once and not on the day it is
  // switched on.
  if (const platform::Outcome prefix = CheckDiscoveryPrefix(settings.homeAssistant.prefix);
      !prefix.Ok()) {
    return UsageError("--home-assistant-prefix: " + prefix.Text());
  }
  return settings;
}

}  // namespace glzp::daemon
