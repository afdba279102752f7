// The driving side of the simulator's test hooks, for programs that steer it: one
// command written to its control pipe, and its record of received bytes read back.
//   SendControl  one command line ("silent", "speak", "send TEXT", ...)
//   ReadRecord   every byte received so far, with its time, from the record's TX lines
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/trace/TraceReader.h"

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

// The record is a trace; each byte of a TX line has the line's time. A line still
// being written is left for the next look.
inline std::vector<RecordedByte> ReadRecord(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  text.erase(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
  std::vector<RecordedByte> bytes;
  const auto read = platform::trace::ReadTrace(text);
  const auto* records = std::get_if<std::vector<platform::trace::TraceRecord>>(&read);
  if (records == nullptr) return bytes;
  for (const platform::trace::TraceRecord& record : *records) {
    if (record.kind != "TX") continue;
    for (const char c : record.text) bytes.push_back(RecordedByte{record.sinceStart, c});
  }
  return bytes;
}

}  // namespace glzp::sim
