/*
 * Turns environment variables and arguments into one Settings value, or into the early exit the
 * option parser returns. ParseCommandLine first applies the variable table to a fresh Settings,
 * then hands that to the parser with the option table, whose setters overwrite single fields. A
 * setter returns an empty Outcome to accept its argument and a text to refuse it. Paths and
 * addresses are only stored here; main checks them afterwards.
 */
#include "app/CommandLine.h"

#include <array>

#include "platform/base/Version.h"

namespace glzp::app {

namespace {

using platform::Option;

constexpr platform::ProgramInfo kProgram{
    "glzp", platform::kVersion, "[OPTION]...",
    "The operator console for a digital model railway's central unit on COM1.",
    "COM1 is the --device PATH, else the device GLZP_COM1 names, else /dev/ttyS0.\n"
    "The trace is the --trace FILE, else the file GLZP_TRACE names, else none.\n"
    "On mqtt:// the password is the --password-file FILE, else GLZP_MQTT_PASSWORD.\n"};

constexpr std::uint64_t kLargestTraceLimit = 1'000'000;  // megabytes

platform::Outcome SetDevice(Settings& settings, std::string_view path) {
  settings.platform.com1Device = path;
  return {};
}

platform::Outcome SetPasswordFile(Settings& settings, std::string_view path) {
  settings.platform.passwordFile = path;
  return {};
}

platform::Outcome SetCaFile(Settings& settings, std::string_view path) {
  settings.platform.caFile = path;
  return {};
}

// Sets only a flag: the table gives it an empty argument name, and main prints the list once
// parsing has succeeded.
platform::Outcome ListDevices(Settings& settings, std::string_view /*argument*/) {
  settings.listDevices = true;
  return {};
}

platform::Outcome SetTrace(Settings& settings, std::string_view path) {
  settings.tracePath = path;
  return {};
}

// Takes digits only, so a sign, a blank or a unit as in "64M" is refused; leading zeros pass,
// "0064" being 64.
platform::Outcome SetTraceLimit(Settings& settings, std::string_view megabytes) {
  bool valid = megabytes.size() <= 7;  // so the value cannot overflow
  std::uint64_t value = 0;
  for (const char c : megabytes) {
    if (c < '0' || c > '9') valid = false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Zero also covers empty text, which never enters the loop. "1000001" has 7 digits and passes
  // the length test, but fails at the upper bound.
  if (!valid || value == 0 || value > kLargestTraceLimit) {
    return {"option '--trace-limit' needs a whole number of megabytes from 1 to 1000000"};
  }
  settings.traceLimitMegabytes = value;
  return {};
}

constexpr std::array<Option<Settings>, 6> kOptions{{
    {"device", "PATH",
     "the serial device for COM1, or rfc2217://HOST:PORT, tcp://HOST:PORT, "
     "mqtt://[USER@]HOST[:PORT]/LAYOUT, mqtts://...",
     SetDevice},
    {"password-file", "FILE", "the broker password on an mqtt:// device: FILE's first line",
     SetPasswordFile},
    {"ca-file", "FILE", "the CA certificate an mqtts:// broker's is checked against", SetCaFile},
    {"list-devices", "", "list the serial devices present and exit", ListDevices},
    {"trace", "FILE", "append a trace of every byte and event on the line to FILE", SetTrace},
    {"trace-limit", "MB", "rotate the trace to FILE.1 at this size (default 64)", SetTraceLimit},
}};

// Environment variables, read before the options so that an option wins.
struct Variable {
  std::string_view name;
  void (*apply)(Settings& settings, const std::string& value);
};
constexpr std::array<Variable, 2> kVariables{{
    {"GLZP_COM1",
     [](Settings& settings, const std::string& value) {
       // A variable set to nothing counts as unset, so the device keeps its earlier value.
       if (!value.empty()) settings.platform.com1Device = value;
     }},
    {"GLZP_TRACE",
     [](Settings& settings, const std::string& value) {
       if (!value.empty()) settings.tracePath = value;
     }},
}};

}  // namespace

std::variant<Settings, platform::EarlyExit> ParseCommandLine(const std::vector<std::string>& args,
                                                             const Environment& environment) {
  Settings settings;
  for (const Variable& variable : kVariables) {
    if (const std::optional<std::string> value = environment(variable.name)) {
      variable.apply(settings, *value);
    }
  }
  return platform::ParseOptions<Settings>(kProgram, kOptions, args, std::move(settings));
}

}  // namespace glzp::app
