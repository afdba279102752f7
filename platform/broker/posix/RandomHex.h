// Names nobody can guess or repeat by chance, from the kernel's random source
// (getrandom(2)): the console's client id and the id of each edit.
//   RandomHex  that many lowercase hexadecimal digits, or why there are none
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/Outcome.h"

namespace glzp::platform::broker::posix {

// digits: even, at most 64.
Result<std::string> RandomHex(std::size_t digits);

}  // namespace glzp::platform::broker::posix
