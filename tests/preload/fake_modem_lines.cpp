// Modem lines for a pseudo-terminal, preloaded into the real console by drills: a pty
// has none, so the console's waits for DSR and CTS could never be seen on one. Asked
// for the modem-status bits (TIOCMGET) of the device GLZP_FAKE_MODEM_DEVICE names, this
// answers with the number the file GLZP_FAKE_MODEM_LINES holds, read afresh each time,
// and creates that file's name + ".waited" the first time DSR or CTS is off in the
// answer, so the drill knows the console has begun to wait. Everything else goes to the
// C library's ioctl. Plain C calls only: the console carries its own C++ runtime.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

using IoctlCall = int (*)(int, unsigned long, void*);

bool IsTheDevice(int fd) {
  const char* device = std::getenv("GLZP_FAKE_MODEM_DEVICE");
  struct stat wanted {};
  struct stat actual {};
  return device != nullptr && stat(device, &wanted) == 0 && fstat(fd, &actual) == 0 &&
         S_ISCHR(actual.st_mode) && actual.st_rdev == wanted.st_rdev;
}

int LinesFromFile(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::array<char, 32> text{};
  const ssize_t got = read(fd, text.data(), text.size() - 1);
  close(fd);
  return got > 0 ? std::atoi(text.data()) : 0;
}

}  // namespace

// The C library declares ioctl noexcept in C++; the definition must say the same.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {                 // NOLINT
  va_list arguments;                                                                // NOLINT
  va_start(arguments, request);                                                     // NOLINT
  void* argument = va_arg(arguments, void*);                                        // NOLINT
  va_end(arguments);                                                                // NOLINT
  static const auto real = reinterpret_cast<IoctlCall>(dlsym(RTLD_NEXT, "ioctl"));  // NOLINT
  const char* linesPath = std::getenv("GLZP_FAKE_MODEM_LINES");
  if (linesPath == nullptr || !IsTheDevice(fd)) return real(fd, request, argument);
  if (request == TIOCMGET) {
    const int bits = LinesFromFile(linesPath);
    constexpr int kBoth = TIOCM_DSR | TIOCM_CTS;
    if ((bits & kBoth) != kBoth) {
      std::array<char, 4096> waited{};
      std::snprintf(waited.data(), waited.size(), "%s.waited", linesPath);
      const int marker = open(waited.data(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (marker >= 0) close(marker);
    }
    *static_cast<int*>(argument) = bits;
    return 0;
  }
  if (request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET) return 0;
  return real(fd, request, argument);
}
