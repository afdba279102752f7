#include "platform/serial/posix/SerialDeviceList.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

namespace glzp::platform::posix {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 2> kStableNameFolders{"serial/by-id", "serial/by-path"};
constexpr std::array<std::string_view, 3> kDevicePrefixes{"ttyS", "ttyUSB", "ttyACM"};

// The entries of a folder by name; none when it cannot be read.
std::vector<fs::path> SortedEntries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The number after prefix when name is prefix and digits only.
std::optional<unsigned long> DeviceNumber(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size() ||
      name.size() > prefix.size() + 9) {
    return std::nullopt;
  }
  const std::string_view digits = name.substr(prefix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoul(std::string(digits));
}

std::vector<std::string> StableNames(const fs::path& devRoot) {
  std::vector<std::string> lines;
  for (const std::string_view folder : kStableNameFolders) {
    for (const fs::path& link : SortedEntries(devRoot / folder)) {
      std::error_code error;
      const fs::path target = fs::read_symlink(link, error);
      if (error) continue;
      const fs::path device = (link.parent_path() / target).lexically_normal();
      if (!fs::exists(device, error)) continue;  // a stale link: the device has gone
      lines.push_back(link.string() + " -> " + device.string());
    }
  }
  return lines;
}

std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The kernel registers ttyS ports that have no UART (type 0, "unknown"); opening one
// fails, so it is no device to offer.
bool HasNoUart(const fs::path& sysTty) {
  std::error_code error;
  return fs::exists(sysTty / "type", error) && FirstLine(sysTty / "type") == "0";
}

// The driver of the hardware behind a tty in sysfs. Since Linux 6.5 a ttyS device sits
// below the serial core's own port and controller devices (bus serial-base, drivers
// "port" and "ctrl"), which say nothing: look past them.
std::optional<std::string> Driver(const fs::path& sysTty) {
  std::error_code error;
  fs::path device = fs::canonical(sysTty / "device", error);
  for (int level = 0; !error && level < 3; ++level) {
    const fs::path driver = fs::read_symlink(device / "driver", error);
    if (error) break;
    if (driver.string().find("/serial-base/") == std::string::npos) {
      return driver.filename().string();
    }
    device = device.parent_path();
  }
  return std::nullopt;
}

std::vector<std::string> Devices(const fs::path& devRoot, const fs::path& sysRoot) {
  std::vector<std::string> lines;
  const std::vector<fs::path> entries = SortedEntries(devRoot);
  for (const std::string_view prefix : kDevicePrefixes) {
    std::vector<std::pair<unsigned long, fs::path>> numbered;
    for (const fs::path& entry : entries) {
      if (const auto number = DeviceNumber(entry.filename().string(), prefix)) {
        numbered.emplace_back(*number, entry);
      }
    }
    std::sort(numbered.begin(), numbered.end());
    for (const auto& [number, device] : numbered) {
      const fs::path sysTty = sysRoot / "class/tty" / device.filename();
      if (prefix == "ttyS" && HasNoUart(sysTty)) continue;
      const std::optional<std::string> driver = Driver(sysTty);
      lines.push_back(device.string() + (driver ? "  " + *driver : ""));
    }
  }
  return lines;
}

}  // namespace

std::vector<std::string> ListSerialDevices(const fs::path& devRoot, const fs::path& sysRoot) {
  std::vector<std::string> lines = StableNames(devRoot);
  const std::vector<std::string> devices = Devices(devRoot, sysRoot);
  lines.insert(lines.end(), devices.begin(), devices.end());
  return lines;
}

}  // namespace glzp::platform::posix
