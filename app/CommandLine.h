// The console's command line and environment, read once at start into the settings that
// main owns and hands down: which device COM1 is, or that only the device list is
// wanted. Nothing here touches the terminal, so a wrong command line ends the program
// before the screen is taken over.
//   ParseCommandLine   the settings, or how the program ends at once
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/options/CommandOptions.h"
#include "platform/runtime/PlatformSettings.h"

namespace glzp::app {

struct Settings {
  platform::PlatformSettings platform;
  bool listDevices = false;                // print the serial devices and end, without the console
  std::string tracePath;                   // empty: no trace
  std::uint64_t traceLimitMegabytes = 64;  // the trace file is rotated at this size
};

// The value of an environment variable, or nothing when it is not set.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// args are the arguments after the program name. COM1 is --device, else GLZP_COM1 when
// it is set and not empty, else /dev/ttyS0.
std::variant<Settings, platform::EarlyExit> ParseCommandLine(const std::vector<std::string>& args,
                                                             const Environment& environment);

}  // namespace glzp::app
