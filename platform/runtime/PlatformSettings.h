// What the real PC is set up with, chosen once at start (from the command line and the
// environment) and handed to the platform: which device COM1 is.
#pragma once

#include <string>

namespace glzp::platform {

inline constexpr const char* kCom1Default = "/dev/ttyS0";

struct PlatformSettings {
  std::string com1Device = kCom1Default;  // the device behind COM1
};

}  // namespace glzp::platform
