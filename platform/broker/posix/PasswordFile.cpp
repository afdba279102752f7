/*
 * Opens the password file once, then checks and reads it through that one descriptor, so the path
 * is not looked up again. In ChoosePassword a named file is final: its refusal goes back to the
 * caller and the environment is not tried instead.
 */
#include "platform/broker/posix/PasswordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace glzp::platform::broker::posix {

namespace {

Outcome Refuse(const std::string& path, const std::string& why) {
  return Refused("password file " + path, why);
}

}  // namespace

Result<std::string> ReadPasswordFile(const std::string& path) {
  // The mode is read from the open file, so it is the one whose bytes are read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return Refuse(path, "no such file");
    return Refuse(path, std::strerror(errno));
  }
  struct stat status {};
  // O_NONBLOCK lets the open return at once on a FIFO with no writer, which this test then turns
  // away.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return Refuse(path, "not a regular file");
  }
  // One group or other bit is enough: 0640 leaves 0040 and is refused, while 0600 and 0400 pass.
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    close(fd);
    std::array<char, 8> mode{};
    std::snprintf(mode.data(), mode.size(), "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return Refuse(path, std::string("open to group or others (mode ") + mode.data() +
                            "): allow its owner alone (chmod 600)");
  }
  std::string text;
  std::array<char, 512> buffer{};
  // At exactly 1024 bytes without a newline the loop still reads once more, so a longer line is
  // found too long and not cut to fit.
  while (text.size() <= kMaxPassword) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first, as close may change errno.
      const int error = errno;
      close(fd);
      return Refuse(path, std::strerror(error));
    }
    if (got == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
    if (text.find('\n') != std::string::npos) break;
  }
  close(fd);
  // The line end goes before the length is judged, so 1024 bytes followed by CR LF still pass.
  if (const std::size_t end = text.find('\n'); end != std::string::npos) text.resize(end);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.size() > kMaxPassword) return Refuse(path, "the first line is longer than 1024 bytes");
  if (text.empty()) return Refuse(path, "the first line is empty");
  if (text.find('\0') != std::string::npos) return Refuse(path, "the first line holds a NUL byte");
  return text;
}

Result<std::optional<std::string>> ChoosePassword(const std::string& file,
                                                  const char* environment) {
  if (!file.empty()) {
    Result<std::string> read = ReadPasswordFile(file);
    if (!read) return read.Failure();
    return std::optional<std::string>(std::move(*read));
  }
  if (environment != nullptr && *environment != '\0') {
    return std::optional<std::string>(environment);
  }
  return std::optional<std::string>();
}

}  // namespace glzp::platform::broker::posix
