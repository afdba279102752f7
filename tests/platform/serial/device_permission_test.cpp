// The permission check before the screen starts, given the system's answers: a device
// refused for lack of permission gives one line with its group and how to join it;
// anything else passes, to be told by the port's open.
#include "platform/serial/posix/DevicePermission.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

namespace glzp::platform::posix {
namespace {

constexpr const char* kDevice = "/dev/ttyS0";

TEST(DevicePermission, ARefusedDeviceNamesItsGroupAndHowToJoinIt) {
  // The line begins with the device and the group; what follows depends on the mode.
  const auto line = [](const char* group, const std::string& rest) {
    return "no permission to use '/dev/ttyS0' (group " + std::string(group) + "): " + rest;
  };
  const auto join = [](const char* group) {
    return "join the group with 'usermod -aG " + std::string(group) +
           " alice' (as root), then log in again";
  };
  const auto noHelp = [](const char* mode) {
    return "joining the group would not help (mode " + std::string(mode) +
           "); ask its administrator";
  };
  struct Case {
    const char* name;
    int accessError;
    mode_t mode;
    gid_t group;
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {"may be opened", 0, 0660, 20, std::nullopt},
      {"busy or gone: left to the open", EBUSY, 0660, 20, std::nullopt},
      {"not allowed", EACCES, 0660, 20, line("dialout", join("dialout"))},
      {"not permitted", EPERM, 0660, 20, line("dialout", join("dialout"))},
      {"a group without a name", EACCES, 0660, 777, line("777", join("777"))},
      {"the group may not read it", EACCES, 0620, 5, line("tty", noHelp("0620"))},
      {"owned by group root", EACCES, 0660, 0, line("root", noHelp("0660"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat info {};
    info.st_mode = S_IFCHR | c.mode;
    info.st_gid = c.group;
    std::string asked;
    const PermissionFacts facts{[&](const std::string& path) {
                                  asked = path;
                                  return c.accessError;
                                },
                                [](gid_t group) -> std::optional<std::string> {
                                  if (group == 0) return "root";
                                  if (group == 5) return "tty";
                                  if (group == 20) return "dialout";
                                  return std::nullopt;
                                },
                                [] { return std::string("alice"); }};
    EXPECT_EQ(PermissionProblem(kDevice, info, facts).Text(), c.problem.value_or(""));
    EXPECT_EQ(asked, kDevice);
  }
}

}  // namespace
}  // namespace glzp::platform::posix
