// Where a trace's text goes: a file that can be rotated, or a test's string.
//   Write   appends text; the system's reason when it failed
//   Size    bytes in the current file
//   Rotate  keeps the current file as FILE.1 (replacing an older one), begins anew
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glzp::platform::trace {

class TraceOutput {
 public:
  virtual ~TraceOutput() = default;
  virtual std::optional<std::string> Write(std::string_view text) = 0;
  virtual std::uint64_t Size() const = 0;
  virtual std::optional<std::string> Rotate() = 0;
};

}  // namespace glzp::platform::trace
