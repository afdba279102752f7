// The driving side of the simulator's test hooks, for programs that steer it: one
// command written to its control pipe, and its record of received bytes read back.
//   SendControl  one command line ("silent", "speak", "send TEXT", ...)
//   ReadRecord   every byte received so far, with its time
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"

namespace glzp::sim {

struct RecordedByte {
  platform::Millis time;  // since the simulator started
  char byte;
};

// Does nothing when no simulator has the pipe open.
inline void SendControl(const std::string& pipePath, std::string_view command) {
  const int fd = open(pipePath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  const std::string line = std::string(command) + '\n';
  [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
}

// One line per byte: milliseconds since the simulator started, the byte in hex.
inline std::vector<RecordedByte> ReadRecord(const std::string& path) {
  std::vector<RecordedByte> bytes;
  std::ifstream file(path);
  platform::Millis time = 0;
  std::string hex;
  while (file >> time >> hex) {
    bytes.push_back(RecordedByte{time, static_cast<char>(std::stoi(hex, nullptr, 16))});
  }
  return bytes;
}

}  // namespace glzp::sim
