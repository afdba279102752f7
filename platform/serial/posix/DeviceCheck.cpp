#include "platform/serial/posix/DeviceCheck.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/network/NetworkName.h"

#include "platform/serial/posix/DevicePermission.h"
#include "platform/serial/posix/LineRefusal.h"

namespace glzp::platform::posix {

namespace {

struct FileKind {
  mode_t type;
  const char* words;
};
constexpr std::array<FileKind, 5> kNotDevices{{{S_IFREG, "a regular file"},
                                               {S_IFDIR, "a directory"},
                                               {S_IFIFO, "a FIFO"},
                                               {S_IFSOCK, "a socket"},
                                               {S_IFBLK, "a block device"}}};

// The class the kernel files a character device under ("tty", "mem", ...), read from
// sysfs without opening the device (an open would raise DTR on a real port). Empty when
// sysfs does not say: pseudo-terminals have no entry there.
std::string DeviceClass(const std::string& sysRoot, dev_t device) {
  const std::filesystem::path link =
      std::filesystem::path(sysRoot) / "dev" / "char" /
      (std::to_string(major(device)) + ":" + std::to_string(minor(device))) / "subsystem";
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(link, error);
  return error ? std::string() : target.filename().string();
}

}  // namespace

Outcome CheckDevicePath(const std::string& device) {
  // Network lines are only parsed, never stat()ed.
  if (IsNetworkName(device)) {
    const Result<NetworkName> parsed = ParseNetworkName(device);
    if (parsed) return {};
    return {parsed.Failure().Text()};
  }
  struct stat info {};
  if (stat(device.c_str(), &info) != 0) return {};  // not there (yet)
  for (const FileKind& kind : kNotDevices) {
    if ((info.st_mode & S_IFMT) == kind.type) {
      return {"'" + device + "' is " + kind.words + ", not a terminal device"};
    }
  }
  const std::string deviceClass = DeviceClass("/sys", info.st_rdev);
  if (!deviceClass.empty() && deviceClass != "tty") {
    return {"'" + device + "' is a " + deviceClass + " device, not a terminal device"};
  }
  const DeviceRefusal owner = OwnerRefusal(info.st_rdev);
  if (owner != DeviceRefusal::kNone) {
    return {"'" + device + "' is " + RefusalText(owner) + ", not a free line"};
  }
  return PermissionProblem(device, info, HostPermissionFacts());
}

}  // namespace glzp::platform::posix
