// What the real PC is set up with, chosen once at start (from the command line and the
// environment) and handed to the platform: which device COM1 is, and for a line on the
// broker (mqtt://, mqtts://) its password and CA file.
#pragma once

#include <string>

namespace glzp::platform {

inline constexpr const char* kCom1Default = "/dev/ttyS0";

struct PlatformSettings {
  std::string com1Device = kCom1Default;  // the device behind COM1
  std::string passwordFile;               // --password-file: read, and checked, before the screen
  std::string caFile;  // --ca-file for mqtts://; empty: the system's certificates
  // The broker password as read from the file or the environment; in memory only.
  std::string brokerPassword;
};

}  // namespace glzp::platform
