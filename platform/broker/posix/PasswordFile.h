// The broker password: the first line of a file that only its owner may read (as ssh
// insists for a key), else the environment; never the command line. No refusal repeats
// any of the password.
//   ReadPasswordFile  the file's first line without its line end, or why not
//   ChoosePassword    the file when one is named, else the environment's value, else none
#pragma once

#include <optional>
#include <string>

namespace glzp::platform::broker::posix {

inline constexpr const char* kPasswordVariable = "GLZP_MQTT_PASSWORD";
inline constexpr std::size_t kMaxPassword = 1024;

// password, or else the refusal; neither when no password was asked for.
struct [[nodiscard]] PasswordOutcome {
  std::optional<std::string> password;
  std::string refusal;
};

PasswordOutcome ReadPasswordFile(const std::string& path);
// file: the --password-file option, empty when not given; environment: the value of
// kPasswordVariable, or null when it is not set (an empty value counts as not set).
PasswordOutcome ChoosePassword(const std::string& file, const char* environment);

}  // namespace glzp::platform::broker::posix
