/*
 * Judges a configured device name before it is used, returning a one-line problem, or nothing when
 * there is no objection. Network names are settled by their syntax alone; other names go through
 * stat, then file type, then the line's owner. The path is never opened here.
 */
#include "platform/posix/DeviceCheck.h"

#include <sys/stat.h>

#include <array>
#include <utility>

#include "platform/NetworkName.h"

#include "platform/posix/LineRefusal.h"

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

}  // namespace

std::optional<std::string> CheckDevicePath(const std::string& device) {
  // Network lines are only parsed, never stat()ed.
  if (IsNetworkName(device)) {
    ParsedNetworkName parsed = ParseNetworkName(device);
    if (parsed.name) return std::nullopt;
    return std::move(parsed.error);
  }
  struct stat info {};
  // Any stat failure passes, so a device plugged in later can still be configured.
  if (stat(device.c_str(), &info) != 0) return std::nullopt;  // not there (yet)
  for (const FileKind& kind : kNotDevices) {
    if ((info.st_mode & S_IFMT) == kind.type) {
      return "'" + device + "' is " + kind.words + ", not a terminal device";
    }
  }
  // stat follows symbolic links, so st_rdev is the device number of the link's target.
  const DeviceRefusal owner = OwnerRefusal(info.st_rdev);
  if (owner != DeviceRefusal::kNone) {
    return "'" + device + "' is " + RefusalText(owner) + ", not a free line";
  }
  return std::nullopt;
}

}  // namespace glzp::platform::posix
