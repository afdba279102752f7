// The requests to end from outside (SIGTERM, SIGHUP, SIGINT) as a descriptor the waiter
// polls: the handlers only write a byte to a self-pipe, and the pipe stays readable from
// then on. Install after the terminal library has set up its own handlers; the previous
// handlers come back on destruction. One instance at a time.
#pragma once

#include <array>
#include <csignal>
#include <cstddef>

namespace glzp::platform::posix {

class TerminateSignals {
 public:
  static constexpr std::size_t kSignalCount = 3;  // SIGTERM, SIGHUP, SIGINT

  TerminateSignals();
  ~TerminateSignals();
  TerminateSignals(const TerminateSignals&) = delete;
  TerminateSignals& operator=(const TerminateSignals&) = delete;

  // Readable once one of the signals has arrived.
  int Fd() const { return readFd; }

 private:
  std::array<struct sigaction, kSignalCount> previous{};
  int readFd = -1;
  int writeFd = -1;
};

}  // namespace glzp::platform::posix
