// The requests to end from outside as a descriptor the waiter polls: SIGTERM, SIGHUP,
// SIGINT and the other signals whose default would kill the console with the terminal
// left raw (SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM). The handlers only write a byte to a
// self-pipe, and the pipe stays readable from then on. SIGPIPE is ignored: a write to
// a line or terminal that has gone fails and is dealt with where it is made. Install
// after the terminal library has set up its own handlers; the previous handlers come
// back on destruction. One instance at a time.
#pragma once

#include <array>
#include <csignal>
#include <cstddef>

namespace glzp::platform::posix {

class TerminateSignals {
 public:
  static constexpr std::size_t kSignalCount = 7;

  TerminateSignals();
  ~TerminateSignals();
  TerminateSignals(const TerminateSignals&) = delete;
  TerminateSignals& operator=(const TerminateSignals&) = delete;

  // Readable once one of the signals has arrived.
  int Fd() const { return readFd; }

 private:
  std::array<struct sigaction, kSignalCount> previous{};
  struct sigaction previousPipe {};
  int readFd = -1;
  int writeFd = -1;
};

}  // namespace glzp::platform::posix
