/*
 * Reads control commands from a named pipe without ever waiting for a writer. Open has to succeed
 * before ReadLines; an unfinished line stays in partial from one call to the next.
 */
#include "sim/ControlChannel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace glzp::sim {

ControlChannel::~ControlChannel() {
  if (fd >= 0) close(fd);
  if (created) unlink(path.c_str());
}

platform::Outcome ControlChannel::Open(const std::string& pipePath) {
  path = pipePath;
  // A path that already exists is taken over, but created stays false, so the destructor leaves it
  // in place.
  if (mkfifo(path.c_str(), 0600) == 0) {
    created = true;
  } else if (errno != EEXIST) {
    return {std::strerror(errno)};
  }
  fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return {std::strerror(errno)};
  if (!S_ISFIFO(st.st_mode)) return {"not a named pipe"};
  return {};
}

std::vector<std::string> ControlChannel::ReadLines() {
  std::vector<std::string> lines;
  std::array<char, 512> buffer{};
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    // On the non-blocking pipe, an empty one ends the loop with an error from read.
    if (got <= 0) break;
    for (const char c : std::string_view(buffer.data(), static_cast<std::size_t>(got))) {
      if (c == '\n') {
        lines.push_back(std::move(partial));
        partial.clear();
      } else if (partial.size() < kMaxLine) {
        partial.push_back(c);
      }
    }
  }
  return lines;
}

}  // namespace glzp::sim
