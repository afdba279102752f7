// The simulator's control input: a named pipe (created when missing) from which it reads
// one command a line. Opened for reading and writing, so writers may come and go
// without the pipe ever reading as ended.
//   Open       creates and opens the pipe, or says why not
//   ReadLines  the complete lines that have arrived
#pragma once

#include <string>
#include <vector>

#include "platform/base/Outcome.h"

namespace glzp::sim {

class ControlChannel {
 public:
  static constexpr std::size_t kMaxLine = 4096;  // a longer line is cut

  ControlChannel() = default;
  ~ControlChannel();
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  platform::Outcome Open(const std::string& path);
  int Fd() const { return fd; }
  std::vector<std::string> ReadLines();

 private:
  int fd = -1;
  std::string path;
  bool created = false;  // removed again at the end when it was ours
  std::string partial;
};

}  // namespace glzp::sim
