// glzpd's settings with the input as the settings file's text; the first byte picks by
// its letter (a for the first) one of a few command lines (with or without --config,
// options that win over the file, --help, --version, a file that cannot be read), and
// sets GLZP_COM1 when in upper case. Nothing is thrown out; only the --config file is
// read, never for --help or --version; the same input gives the same answer. A usage
// error is status 2 and one line on stderr that repeats no password of the broker
// address; --help and --version print to stdout. Settings taken come from a file whose
// keys (read here on their own) are all known, non-empty strings without control
// characters (home_assistant true or false); each setting is the command line's, else
// the file's, else (the device) GLZP_COM1's, else the default; the layout is one topic
// level of letters, digits, '-' and '_', Home Assistant's prefix one or more such levels;
// the broker a host and a port 1..65535. And nothing right is refused.
#include <toml++/toml.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "daemon/DaemonSettings.h"
#include "fuzz/checks/Checks.h"
#include "platform/broker/BrokerUrl.h"

namespace glzp::fuzz {

namespace {

using daemon::DaemonSettings;
using platform::EarlyExit;

constexpr const char* kFile = "/etc/glzp/glzpd.toml";
constexpr const char* kMissingFile = "/etc/glzp/missing.toml";
constexpr const char* kCom1 = "/dev/ttyUSB7";
constexpr std::string_view kUsageTail = "; try 'glzpd --help'\n";
constexpr std::size_t kMaxTopicLevel = 64;

// The file's keys and the command line's options of the same settings.
constexpr std::array<std::string_view, 10> kKeys{
    "device", "broker",  "layout",       "password_file",  "ca_file",
    "trace",  "history", "history_days", "home_assistant", "home_assistant_prefix"};
constexpr int kDefaultHistoryDays = 365;
constexpr int kMostHistoryDays = 36'600;

struct Invocation {
  std::vector<std::string> args;
  std::map<std::string, std::string> options;  // by file key: what the command line gives
  bool readsFile = false;
  bool help = false;
  bool version = false;
  bool unreadable = false;
};

std::vector<Invocation> Invocations() {
  const std::string file = kFile;
  return {
      {{"--config", file}, {}, true},
      {{"--config=" + file, "--layout", "club_2"}, {{"layout", "club_2"}}, true},
      {{"--device", "/dev/ttyUSB0", "--config", file}, {{"device", "/dev/ttyUSB0"}}, true},
      {{"--config", file, "--broker", "mqtts://op@cu.example:8884", "--trace", "/var/log/t"},
       {{"broker", "mqtts://op@cu.example:8884"}, {"trace", "/var/log/t"}},
       true},
      {{"--config", file, "--password-file", "/etc/glzp/pw", "--ca-file", "/etc/glzp/ca.pem"},
       {{"password_file", "/etc/glzp/pw"}, {"ca_file", "/etc/glzp/ca.pem"}},
       true},
      {{"--config", file, "--broker", "mqtt://op:Geheim@cu.example"},
       {{"broker", "mqtt://op:Geheim@cu.example"}},
       true},
      {{"--config", file, "--help"}, {}, false, true},
      {{"--version", "--config", file}, {}, false, false, true},
      {{"--config", kMissingFile}, {}, false, false, false, true},
      {{"--config", file, "--home-assistant"}, {{"home_assistant", "true"}}, true},
      {{"--home-assistant-prefix", "hass/club", "--config", file},
       {{"home_assistant_prefix", "hass/club"}},
       true},
      {{}, {}, false},
  };
}

bool Control(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

bool HoldsControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), Control);
}

// The file as a table of string settings, or nothing when it would be refused.
std::optional<std::map<std::string, std::string>> ReadFileKeys(std::string_view text) {
  toml::table table;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
  std::map<std::string, std::string> keys;
  for (const auto& [key, node] : table) {
    if (std::find(kKeys.begin(), kKeys.end(), key.str()) == kKeys.end()) return std::nullopt;
    // The retention is a number, whose range is checked with the rest; an empty history
    // turns it off.
    if (key.str() == "history_days") {
      const toml::value<std::int64_t>* days = node.as_integer();
      if (days == nullptr) return std::nullopt;
      keys["history_days"] = std::to_string(days->get());
      continue;
    }
    if (key.str() == "home_assistant") {
      const toml::value<bool>* on = node.as_boolean();
      if (on == nullptr) return std::nullopt;
      keys["home_assistant"] = on->get() ? "true" : "false";
      continue;
    }
    const toml::value<std::string>* value = node.as_string();
    if (key.str() == "history" && value != nullptr && value->get().empty()) {
      keys["history"] = "";
      continue;
    }
    if (value == nullptr || value->get().empty() || HoldsControl(value->get())) {
      return std::nullopt;
    }
    keys[std::string(key.str())] = value->get();
  }
  return keys;
}

// What a setting should be: the command line's, else the file's, else fallback.
std::string Expected(const Invocation& call, const std::map<std::string, std::string>& file,
                     const std::string& key, const std::string& fallback) {
  if (const auto given = call.options.find(key); given != call.options.end()) return given->second;
  if (const auto read = file.find(key); read != file.end()) return read->second;
  return fallback;
}

bool LayoutFits(std::string_view layout) {
  if (layout.empty() || layout.size() > kMaxTopicLevel) return false;
  return std::all_of(layout.begin(), layout.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

// Levels as the layout is one, joined by '/'.
bool PrefixFits(std::string_view prefix) {
  for (std::size_t start = 0;;) {
    const std::size_t slash = prefix.find('/', start);
    if (!LayoutFits(prefix.substr(start, slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool SameBroker(const platform::broker::BrokerUrl& a, const platform::broker::BrokerUrl& b) {
  return a.tls == b.tls && a.user == b.user && a.host == b.host && a.port == b.port &&
         a.layout == b.layout;
}

// "user:secret@" of an address that holds a password (mqtt://user:secret@host, also
// with a mistyped scheme or none), else empty.
std::string Credentials(std::string_view url) {
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
  }
  const std::string_view authority = url.substr(0, url.find('/'));
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return {};
  const std::string_view user = authority.substr(0, at + 1);
  return user.find(':') == std::string_view::npos ? std::string() : std::string(user);
}

std::string CheckExit(const EarlyExit& exit, const Invocation& call, const std::string& secret) {
  if (call.help || call.version) {
    if (exit.status != 0 || exit.out.empty() || !exit.err.empty()) {
      return "--help or --version did not print to stdout with status 0";
    }
    const bool usage = exit.out.starts_with("usage: glzpd ");
    if (usage != call.help) return "--help and --version print each other's text";
    return {};
  }
  if (exit.status != platform::kUsageError || !exit.out.empty()) {
    return "an early end that is neither help nor a usage error";
  }
  const std::string_view err = exit.err;
  if (!err.starts_with("glzpd: ") || !err.ends_with(kUsageTail)) {
    return "a usage error not in the form \"glzpd: ...; try 'glzpd --help'\"";
  }
  if (HoldsControl(err.substr(0, err.size() - 1))) {
    return "a usage error of more than one line or with control characters: " + exit.err;
  }
  if (!secret.empty() && err.find(secret) != std::string_view::npos) {
    return "a usage error that repeats the broker password";
  }
  return {};
}

std::string CheckSettings(const DaemonSettings& settings, const Invocation& call,
                          const std::map<std::string, std::string>& file, bool com1) {
  const std::string device = Expected(call, file, "device", com1 ? kCom1 : daemon::kDefaultDevice);
  if (settings.device != device) return "the device is not the one given first";
  if (settings.layout != Expected(call, file, "layout", daemon::kDefaultLayout)) {
    return "the layout is not the one given first";
  }
  if (settings.passwordFile != Expected(call, file, "password_file", "") ||
      settings.caFile != Expected(call, file, "ca_file", "") ||
      settings.tracePath != Expected(call, file, "trace", "") ||
      settings.historyPath != Expected(call, file, "history", "")) {
    return "a file setting is not the one given first";
  }
  if (std::to_string(settings.historyDays) !=
      Expected(call, file, "history_days", std::to_string(kDefaultHistoryDays))) {
    return "the history's days are not the ones given first";
  }
  if (settings.homeAssistant.on != (Expected(call, file, "home_assistant", "false") == "true") ||
      settings.homeAssistant.prefix !=
          Expected(call, file, "home_assistant_prefix", daemon::kDefaultDiscoveryPrefix)) {
    return "Home Assistant's discovery is not as given first";
  }
  if (!PrefixFits(settings.homeAssistant.prefix)) return "a prefix that is no topic levels";
  const auto url =
      platform::broker::ParseBrokerUrl(Expected(call, file, "broker", daemon::kDefaultBroker));
  if (!url || !SameBroker(*url, settings.broker)) return "the broker is not the one given first";
  if (!LayoutFits(settings.layout)) return "a layout that is no single topic level";
  const platform::broker::BrokerUrl& broker = settings.broker;
  if (broker.host.empty() || broker.port == 0 || !broker.layout.empty() ||
      HoldsControl(broker.host) || HoldsControl(broker.user)) {
    return "a broker without host or port";
  }
  for (const std::string* path : {&settings.device, &settings.passwordFile, &settings.caFile,
                                  &settings.tracePath, &settings.historyPath}) {
    if (HoldsControl(*path)) return "a device or path with a control character";
  }
  if (settings.device.empty()) return "no device";
  return {};
}

// Whether every setting would pass: the file read, the layout and the broker address.
bool AllRight(const Invocation& call,
              const std::optional<std::map<std::string, std::string>>& file) {
  if (call.unreadable || !file) return false;
  const std::map<std::string, std::string>& keys = *file;
  const auto broker =
      platform::broker::ParseBrokerUrl(Expected(call, keys, "broker", daemon::kDefaultBroker));
  // A CA file belongs to a TLS broker: with mqtt:// it is a mistake, and refused.
  const bool caFits = Expected(call, keys, "ca_file", "").empty() || (broker && broker->tls);
  const std::string days =
      Expected(call, keys, "history_days", std::to_string(kDefaultHistoryDays));
  const bool daysFit =
      !days.empty() && days.size() <= 6 &&
      std::all_of(days.begin(), days.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      std::stoi(days) >= 1 && std::stoi(days) <= kMostHistoryDays;
  return LayoutFits(Expected(call, keys, "layout", daemon::kDefaultLayout)) && broker.Ok() &&
         caFits && daysFit &&
         PrefixFits(Expected(call, keys, "home_assistant_prefix", daemon::kDefaultDiscoveryPrefix));
}

std::string CheckOne(const Invocation& call, std::string_view text, bool com1) {
  std::vector<std::string> reads;
  const auto parse = [&] {
    return daemon::ParseDaemonSettings(
        call.args,
        [&](std::string_view name) -> std::optional<std::string> {
          if (name == "GLZP_COM1" && com1) return std::string(kCom1);
          return std::nullopt;
        },
        [&](const std::string& path) -> platform::Result<std::string> {
          reads.push_back(path);
          if (path == kFile) return std::string(text);
          return platform::Outcome{"No such file or directory"};
        });
  };
  const std::variant<DaemonSettings, EarlyExit> parsed = parse();
  const std::size_t firstReads = reads.size();
  const std::variant<DaemonSettings, EarlyExit> again = parse();
  if (parsed.index() != again.index() || reads.size() != 2 * firstReads) {
    return "two answers to one input";
  }
  const bool reading = call.readsFile || call.unreadable;
  if (firstReads != (reading ? 1 : 0)) return "the settings file read other than once";
  if (reading && reads.front() != (call.unreadable ? kMissingFile : kFile)) {
    return "read a file that is not the --config file";
  }

  const auto file = call.readsFile ? ReadFileKeys(text) : std::map<std::string, std::string>{};
  const std::map<std::string, std::string> none;
  if (const auto* exit = std::get_if<EarlyExit>(&parsed)) {
    const auto* other = std::get_if<EarlyExit>(&again);
    if (other->status != exit->status || other->out != exit->out || other->err != exit->err) {
      return "two answers to one input";
    }
    const std::string secret = Credentials(Expected(call, file ? *file : none, "broker", ""));
    if (std::string broken = CheckExit(*exit, call, secret); !broken.empty()) return broken;
    if (!call.help && !call.version && AllRight(call, file)) {
      return "refused right settings: " + exit->err;
    }
    return {};
  }
  if (call.help || call.version || call.unreadable) return "settings where the program ends";
  if (!file) return "settings from a file that should be refused";
  const DaemonSettings& settings = std::get<DaemonSettings>(parsed);
  const DaemonSettings& other = std::get<DaemonSettings>(again);
  if (!SameBroker(settings.broker, other.broker) || settings.device != other.device ||
      settings.layout != other.layout || settings.passwordFile != other.passwordFile ||
      settings.caFile != other.caFile || settings.tracePath != other.tracePath) {
    return "two answers to one input";
  }
  return CheckSettings(settings, call, *file, com1);
}

}  // namespace

std::string CheckDaemonSettings(Input input) {
  const std::vector<Invocation> calls = Invocations();
  const std::uint8_t pick = input.empty() ? 0 : input[0];
  const std::string_view text =
      input.empty()
          ? std::string_view{}
          : std::string_view(reinterpret_cast<const char*>(input.data()) + 1, input.size() - 1);
  const std::size_t letter = pick & 0x1F;  // 'a' and 'A' are 1
  const Invocation& call = calls[(letter + calls.size() - 1) % calls.size()];
  const bool com1 = (pick & 0x20) == 0;
  try {
    return CheckOne(call, text, com1);
  } catch (const std::exception& error) {
    return std::string("threw: ") + error.what();
  } catch (...) {
    return "threw";
  }
}

}  // namespace glzp::fuzz
