/*
 * Turns a failed access check on a device into one line of advice for the user. PermissionProblem
 * decides from the stat result and the answers in the PermissionFacts it is given, while
 * HostPermissionFacts fills those in from the running system.
 */
#include "platform/serial/posix/DevicePermission.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace glzp::platform::posix {

Outcome PermissionProblem(const std::string& device, const struct stat& info,
                          const PermissionFacts& facts) {
  const int error = facts.accessError(device);
  if (error != EACCES && error != EPERM) return {};
  const std::string group = facts.groupName(info.st_gid).value_or(std::to_string(info.st_gid));
  const std::string start = "no permission to use '" + device + "' (group " + group + ")";
  constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
  // Membership helps only if the group may both read and write: 0660 passes, 0640 does not. Group
  // 0 is never suggested, whatever the mode.
  if ((info.st_mode & kGroupReadWrite) != kGroupReadWrite || info.st_gid == 0) {
    std::array<char, 8> mode{};
    // The mask drops the file type bits, so 020600 prints as "0600" and four digits always fit the
    // buffer.
    std::snprintf(mode.data(), mode.size(), "%04o", info.st_mode & 07777U);
    return {start + ": joining the group would not help (mode " + mode.data() +
            "); ask its administrator"};
  }
  return {start + ": join the group with 'usermod -aG " + group + " " + facts.userName() +
          "' (as root), then log in again"};
}

PermissionFacts HostPermissionFacts() {
  return PermissionFacts{
      [](const std::string& path) {
        // The effective user and groups are the ones an open is judged by.
        return faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0 ? 0 : errno;
      },
      [](gid_t group) -> std::optional<std::string> {
        const struct group* entry = getgrgid(group);
        if (entry == nullptr || entry->gr_name == nullptr) return std::nullopt;
        return std::string(entry->gr_name);
      },
      [] {
        const uid_t user = geteuid();
        // The entry is in storage a later lookup may overwrite, so the name is returned as a copy.
        const struct passwd* entry = getpwuid(user);
        if (entry == nullptr || entry->pw_name == nullptr) return std::to_string(user);
        return std::string(entry->pw_name);
      }};
}

}  // namespace glzp::platform::posix
