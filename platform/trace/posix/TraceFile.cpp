#include "platform/trace/posix/TraceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace glzp::platform::trace {

namespace {

constexpr mode_t kMode = 0600;
// Never blocks (a FIFO, a device), never takes a terminal, never follows a link at the
// last component by itself: links are followed below, one owner check at a time.
constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
constexpr int kMostLinks = 8;

std::string SystemReason() {
  return std::strerror(errno);
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Take() { return std::exchange(fd, -1); }
};

// What a file that cannot hold a trace is, for the reason.
std::string KindReason(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  return "neither a regular file nor a character device";
}

// A regular file of ours (made 0600, its size noted) or a character device such as
// /dev/null; the reason for anything else. Checked on the opened descriptor, so what
// was checked is what gets written.
Outcome Accept(int fd, std::uint64_t* size) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return SystemReason();
  *size = 0;
  if (S_ISCHR(st.st_mode)) return {};
  if (!S_ISREG(st.st_mode)) return KindReason(st.st_mode);
  if (st.st_uid != geteuid()) return {"owned by another user"};
  if ((st.st_mode & 07777) != kMode && fchmod(fd, kMode) != 0) return SystemReason();
  *size = static_cast<std::uint64_t>(st.st_size);
  return {};
}

// Why the open of name in dir failed: a FIFO without a reader and a socket both give
// ENXIO, which says nothing to the user.
std::string OpenReason(int dir, const char* name) {
  const int error = errno;
  struct stat st {};
  if (error == ENXIO && fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return KindReason(st.st_mode);
  }
  return std::strerror(error);
}

struct PathParts {
  std::string directory;  // empty for the current directory
  std::string name;
};

PathParts Split(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {{}, path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Opens the file a link at the last component names, following only links owned by
// us (or root), each read through a descriptor of the link itself so that the link
// checked is the link read.
Result<int> OpenThroughLinks(const std::string& path, int extraFlags) {
  PathParts parts = Split(path);
  const char* directory = parts.directory.empty() ? "." : parts.directory.c_str();
  Descriptor dir(open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return Outcome{SystemReason()};
  for (int links = 0; links <= kMostLinks; ++links) {
    const int fd = openat(dir.fd, parts.name.c_str(), kFlags | extraFlags, kMode);
    if (fd >= 0) return fd;
    if (errno != ELOOP) return Outcome{OpenReason(dir.fd, parts.name.c_str())};
    const Descriptor link(openat(dir.fd, parts.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (link.fd < 0 || fstat(link.fd, &st) != 0) return Outcome{SystemReason()};
    if (!S_ISLNK(st.st_mode)) return Outcome{std::strerror(ELOOP)};
    if (st.st_uid != geteuid() && st.st_uid != 0) {
      return Outcome{"a symbolic link owned by another user"};
    }
    std::array<char, 4096> target{};
    const ssize_t length = readlinkat(link.fd, "", target.data(), target.size());
    if (length < 0) return Outcome{SystemReason()};
    if (static_cast<std::size_t>(length) == target.size())
      return Outcome{std::strerror(ENAMETOOLONG)};
    parts = Split(std::string(target.data(), static_cast<std::size_t>(length)));
    if (!parts.directory.empty()) {
      const int next = openat(dir.fd, parts.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (next < 0) return Outcome{SystemReason()};
      close(dir.Take());
      dir.fd = next;
    }
  }
  return Outcome{std::strerror(ELOOP)};
}

Result<int> OpenChecked(const std::string& path, int extraFlags, std::uint64_t* size) {
  int fd = open(path.c_str(), kFlags | extraFlags, kMode);
  if (fd < 0 && errno != ELOOP) return Outcome{OpenReason(AT_FDCWD, path.c_str())};
  if (fd < 0) {
    const Result<int> opened = OpenThroughLinks(path, extraFlags);
    if (!opened) return opened.Failure();
    fd = *opened;
  }
  Descriptor opened(fd);
  if (Outcome accepted = Accept(fd, size); !accepted.Ok()) return accepted;
  return opened.Take();
}

}  // namespace

TraceFile::TraceFile(std::string path, int fd, std::uint64_t size)
    : path(std::move(path)), fd(fd), size(size) {}

TraceFile::~TraceFile() {
  if (fd >= 0) close(fd);
}

Outcome TraceFile::Write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return {"the write would have blocked"};
    }
    if (written <= 0) return {written < 0 ? SystemReason() : "nothing written"};
    text.remove_prefix(static_cast<std::size_t>(written));
    size += static_cast<std::uint64_t>(written);
  }
  return {};
}

Outcome TraceFile::Rotate() {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    size = 0;
    return {};
  }
  if (std::rename(path.c_str(), (path + ".1").c_str()) != 0) return SystemReason();
  // The name is free now: whatever stands there by the time of the open is not ours.
  std::uint64_t ignored = 0;
  const Result<int> fresh = OpenChecked(path, O_CREAT | O_EXCL, &ignored);
  if (!fresh) return fresh.Failure();
  close(fd);
  fd = *fresh;
  size = 0;
  return {};
}

Outcome TraceFile::Empty() {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) return SystemReason();
  size = 0;
  return {};
}

Result<std::unique_ptr<TraceFile>> OpenTraceFile(const std::string& path) {
  std::uint64_t size = 0;
  const Result<int> opened = OpenChecked(path, O_CREAT, &size);
  if (!opened) return opened.Failure();
  return std::make_unique<TraceFile>(path, *opened, size);
}

}  // namespace glzp::platform::trace
