#include "app/CommandLine.h"

#include <array>

#include "platform/Version.h"

namespace glzp::app {

namespace {

using platform::Option;

constexpr platform::ProgramInfo kProgram{
    "glzp", platform::kVersion, "[OPTION]...",
    "The operator console for a digital model railway's central unit on COM1.",
    "COM1 is the --device PATH, else the device GLZP_COM1 names, else /dev/ttyS0.\n"};

std::optional<std::string> SetDevice(Settings& settings, std::string_view path) {
  settings.platform.com1Device = path;
  return std::nullopt;
}

std::optional<std::string> ListDevices(Settings& settings, std::string_view /*argument*/) {
  settings.listDevices = true;
  return std::nullopt;
}

constexpr std::array<Option<Settings>, 2> kOptions{{
    {"device", "PATH", "the serial device for COM1", SetDevice},
    {"list-devices", "", "list the serial devices present and exit", ListDevices},
}};

// Environment variables, read before the options so that an option wins.
struct Variable {
  std::string_view name;
  void (*apply)(Settings& settings, const std::string& value);
};
constexpr std::array<Variable, 1> kVariables{{
    {"GLZP_COM1",
     [](Settings& settings, const std::string& value) {
       if (!value.empty()) settings.platform.com1Device = value;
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
