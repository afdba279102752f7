// The record of what the simulator received, for tests: one line per byte, the time in
// milliseconds since the simulator started and the byte in two hex digits, "1234 53".
//   Open     creates (or empties) the file; without one nothing is recorded
//   Record   appends the bytes of one read
#pragma once

#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace glzp::sim {

// The record lines of bytes received at a time.
std::string RecordLines(platform::Millis time, std::string_view bytes);

class Recorder {
 public:
  Recorder() = default;
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  bool Open(const std::string& path);
  void Record(platform::Millis time, std::string_view bytes);

 private:
  int fd = -1;
};

}  // namespace glzp::sim
