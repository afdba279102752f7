/*
 * Appends text to a trace file through a raw descriptor and sets the old file aside on request.
 * OpenTraceFile hands the descriptor to a TraceFile, which closes it at the end. Write adds what
 * went out to size, and Rotate starts again at 0 under the same path. Failures come back as text;
 * an empty optional means success.
 */
#include "platform/trace/TraceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace glzp::platform::trace {

namespace {

constexpr mode_t kMode = 0600;

int OpenForAppending(const std::string& path, int extraFlags) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | extraFlags,
              kMode);
}

// Only a regular file grows and is rotated; /dev/null or a pipe just takes the text.
bool IsRegular(int fd, std::uint64_t* size) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

}  // namespace

TraceFile::TraceFile(std::string path, int fd, std::uint64_t size)
    : path(std::move(path)), fd(fd), size(size) {}

TraceFile::~TraceFile() {
  if (fd >= 0) close(fd);
}

std::optional<std::string> TraceFile::Write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return std::string(written < 0 ? std::strerror(errno) : "nothing written");
    // A write may take only part: if 60 of 100 bytes go out, the loop carries on with the last 40.
    text.remove_prefix(static_cast<std::size_t>(written));
    size += static_cast<std::uint64_t>(written);
  }
  return std::nullopt;
}

std::optional<std::string> TraceFile::Rotate() {
  std::uint64_t ignored = 0;
  if (!IsRegular(fd, &ignored)) {
    size = 0;
    return std::nullopt;
  }
  if (std::rename(path.c_str(), (path + ".1").c_str()) != 0)
    return std::string(std::strerror(errno));
  const int fresh = OpenForAppending(path, O_TRUNC);
  if (fresh < 0) return std::string(std::strerror(errno));
  // Closed only once the new file is open: after a failed open fd stays valid and still writes to
  // the renamed file.
  close(fd);
  fd = fresh;
  size = 0;
  return std::nullopt;
}

std::variant<std::unique_ptr<TraceFile>, std::string> OpenTraceFile(const std::string& path) {
  const int fd = OpenForAppending(path, 0);
  if (fd < 0) return std::string(std::strerror(errno));
  std::uint64_t size = 0;
  // An existing regular file counts from its present length; for anything else size stays 0.
  IsRegular(fd, &size);
  return std::make_unique<TraceFile>(path, fd, size);
}

}  // namespace glzp::platform::trace
