// Where a trace's text goes: a file that can be rotated, or a test's string.
//   Write   appends text; done, or the system's reason
//   Size    bytes in the current file
//   Rotate  keeps the current file as FILE.1 (replacing an older one), begins anew
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/Outcome.h"

namespace glzp::platform::trace {

class TraceOutput {
 public:
  virtual ~TraceOutput() = default;
  virtual Outcome Write(std::string_view text) = 0;
  virtual std::uint64_t Size() const = 0;
  virtual Outcome Rotate() = 0;
};

}  // namespace glzp::platform::trace
