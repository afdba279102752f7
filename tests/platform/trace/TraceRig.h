// A trace writer on a fake clock, a wall clock fixed at one moment, and an output that
// keeps every write and can be told to fail.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/trace/TraceWriter.h"
#include "tests/support/FakePlatform.h"

namespace glzp::platform::trace {

// 2026-12-31T07:12:03.481+01:00, whatever the test clock says.
class FixedWallClock final : public WallClock {
 public:
  WallTime Now() const override { return WallTime{2026, 12, 31, 7, 12, 3, 481, 3600}; }
};
inline constexpr const char* kWall = "2026-12-31T07:12:03.481+01:00";

class StringOutput final : public TraceOutput {
 public:
  Outcome Write(std::string_view text) override {
    if (failWith) return {*failWith};
    writes.emplace_back(text);
    current += text;
    return {};
  }
  std::uint64_t Size() const override { return current.size(); }
  Outcome Rotate() override {
    rotated.push_back(current);
    current.clear();
    return {};
  }

  std::vector<std::string> writes;
  std::string current;               // the text of the current file
  std::vector<std::string> rotated;  // each file as it was when rotated away
  std::optional<std::string> failWith;
};

struct TraceRig {
  explicit TraceRig(std::uint64_t limit = TraceWriter::kDefaultLimit)
      : writer(clock, wall, output, limit) {}
  // The trace's lines after the header, without the wall-clock field.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < output.current.size()) {
      const std::size_t end = output.current.find('\n', from);
      std::string line = output.current.substr(from, end - from);
      from = end + 1;
      if (line.starts_with(kWall)) line = line.substr(std::string(kWall).size() + 1);
      lines.push_back(line);
    }
    return lines;
  }

  fake::FakeClock clock;
  FixedWallClock wall;
  StringOutput output;
  TraceWriter writer;
};

}  // namespace glzp::platform::trace
