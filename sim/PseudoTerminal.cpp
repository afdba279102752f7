#include "sim/PseudoTerminal.h"

#include <fcntl.h>
#include <stdlib.h>  // posix_openpt, grantpt, unlockpt, ptsname_r
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace glzp::sim {

namespace {

constexpr std::size_t kPathRoom = 128;

std::string SystemReason() {
  return std::strerror(errno);
}

}  // namespace

PseudoTerminal::~PseudoTerminal() {
  Close();
}

platform::Outcome PseudoTerminal::Create(const std::string& stablePath) {
  Close();
  masterFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::array<char, kPathRoom> name{};
  if (masterFd < 0 || grantpt(masterFd) != 0 || unlockpt(masterFd) != 0 ||
      ptsname_r(masterFd, name.data(), name.size()) != 0) {
    platform::Outcome failed{SystemReason()};
    Close();
    return failed;
  }
  slavePath = name.data();
  // The slave starts cooked with echo; set on the master, raw applies to the slave.
  termios tio{};
  if (tcgetattr(masterFd, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(masterFd, TCSANOW, &tio);
  }
  fcntl(masterFd, F_SETFL, fcntl(masterFd, F_GETFL) | O_NONBLOCK);
  if (!Hold()) {
    platform::Outcome failed{SystemReason()};
    Close();
    return failed;
  }
  linkPath = stablePath;
  if (linkPath.empty()) return {};
  const std::string fresh = linkPath + ".new";
  unlink(fresh.c_str());
  if (symlink(slavePath.c_str(), fresh.c_str()) != 0 ||
      std::rename(fresh.c_str(), linkPath.c_str()) != 0) {
    platform::Outcome failed{SystemReason()};
    unlink(fresh.c_str());
    Close();
    return failed;
  }
  return {};
}

void PseudoTerminal::Close() {
  ReleaseHold();
  if (masterFd >= 0) close(masterFd);
  masterFd = -1;
}

void PseudoTerminal::ReleaseHold() {
  if (holdFd >= 0) close(holdFd);
  holdFd = -1;
}

bool PseudoTerminal::Hold() {
  if (holdFd < 0) holdFd = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (holdFd < 0) return false;
  // A console killed on the line could not give it back: a pty keeps the exclusive flag
  // while its master is open, where a serial port forgets it at its last close.
  ioctl(holdFd, TIOCNXCL);
  return true;
}

void PseudoTerminal::RemoveLink() {
  if (!linkPath.empty()) unlink(linkPath.c_str());
}

}  // namespace glzp::sim
