// The serial devices present on this host, for --list-devices: first the stable names
// udev keeps under serial/by-id and serial/by-path with the device each points to, then
// the ttyS, ttyUSB and ttyACM devices with their driver where sysfs knows it. The roots
// are parameters ("/dev" and "/sys" on a real host) so a test can hand in a fake tree.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace glzp::platform::posix {

// One line per device, in the order above; links whose device is gone are left out,
// and so are ttyS ports that sysfs shows have no UART behind them. Empty when there
// is none.
std::vector<std::string> ListSerialDevices(const std::filesystem::path& devRoot,
                                           const std::filesystem::path& sysRoot);

}  // namespace glzp::platform::posix
