// The broker password: the first line of a file that only its owner may read (as ssh
// insists for a key), else the environment; never the command line. No refusal repeats
// any of the password.
//   ReadPasswordFile  the file's first line without its line end, or why not
//   ChoosePassword    the file when one is named, else the environment's value, else none
#pragma once

#include <optional>
#include <string>

#include "platform/base/Outcome.h"
#include "platform/broker/BrokerRefusal.h"

namespace glzp::platform::broker::posix {

using broker::kPasswordVariable;
inline constexpr std::size_t kMaxPassword = 1024;

// Refused with "password file PATH" and why.
Result<std::string> ReadPasswordFile(const std::string& path);
// file: the --password-file option, empty when not given; environment: the value of
// kPasswordVariable, or null when it is not set (an empty value counts as not set).
// No password (nullopt) when neither is given; refused as the file is.
Result<std::optional<std::string>> ChoosePassword(const std::string& file, const char* environment);

}  // namespace glzp::platform::broker::posix
