// Whether this user may open COM1's device, asked before the screen starts and without
// opening it (an open would raise DTR on a real port). A device that exists but may not
// be opened for lack of permission ends the program at once with one line naming the
// device, the group that owns it and how to join that group.
//   PermissionProblem   done when the device may be opened, else refused with the line
//   HostPermissionFacts the host's answers: access(2), the group file, the user
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/base/Outcome.h"

namespace glzp::platform::posix {

// What the check asks of the system, so tests can answer instead.
struct PermissionFacts {
  // 0 when the path may be opened for reading and writing, else the errno of access(2).
  std::function<int(const std::string& path)> accessError;
  // The name of a group, or nothing when the group file has none for it.
  std::function<std::optional<std::string>(gid_t group)> groupName;
  // The name of the user the console runs as (the number when it has no name).
  std::function<std::string()> userName;
};

// info is the device's stat result. Only EACCES and EPERM are a problem here; anything
// else is left to the port's open, which reports it once the console has ended.
Outcome PermissionProblem(const std::string& device, const struct stat& info,
                          const PermissionFacts& facts);

PermissionFacts HostPermissionFacts();

}  // namespace glzp::platform::posix
