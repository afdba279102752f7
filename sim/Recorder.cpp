#include "sim/Recorder.h"

#include <fcntl.h>
#include <unistd.h>

namespace glzp::sim {

namespace {

constexpr std::string_view kHex = "0123456789ABCDEF";

}  // namespace

std::string RecordLines(platform::Millis time, std::string_view bytes) {
  const std::string stamp = std::to_string(time) + ' ';
  std::string lines;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    lines += stamp;
    lines += kHex[byte >> 4];
    lines += kHex[byte & 0x0F];
    lines += '\n';
  }
  return lines;
}

Recorder::~Recorder() {
  if (fd >= 0) close(fd);
}

bool Recorder::Open(const std::string& path) {
  fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  return fd >= 0;
}

void Recorder::Record(platform::Millis time, std::string_view bytes) {
  if (fd < 0 || bytes.empty()) return;
  // One write per read, so a reader never sees half a line.
  const std::string lines = RecordLines(time, bytes);
  std::string_view rest = lines;
  while (!rest.empty()) {
    const ssize_t written = write(fd, rest.data(), rest.size());
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace glzp::sim
