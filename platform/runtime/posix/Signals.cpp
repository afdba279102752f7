/*
 * Turns seven signals into bytes on a pipe that a poll loop can watch. The constructor creates the
 * pipe, publishes its write end to the handler and only then installs the handlers. The destructor
 * puts the previous handlers back before it closes the pipe.
 */
#include "platform/runtime/posix/Signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace glzp::platform::posix {

namespace {

constexpr std::array<int, TerminateSignals::kSignalCount> kSignals{
    SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

// The one piece of process-wide state: a signal handler can reach nothing else.
int selfPipeWrite = -1;  // NOLINT

void OnTerminate(int /*signal*/) {
  // The write may change errno while the interrupted code is about to read its own value, so it is
  // put back at the end.
  const int saved = errno;
  const char byte = 1;
  if (selfPipeWrite >= 0) {
    [[maybe_unused]] const ssize_t written = write(selfPipeWrite, &byte, 1);
  }
  errno = saved;
}

}  // namespace

TerminateSignals::TerminateSignals() {
  std::array<int, 2> fds{};
  // Non-blocking, so a handler never hangs on a full pipe; the byte lost then does not matter, as
  // the pipe is readable already.
  if (pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error("cannot create the signal pipe");
  }
  readFd = fds[0];
  writeFd = fds[1];
  selfPipeWrite = writeFd;
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &action, &previous[i]);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previousPipe);
}

TerminateSignals::~TerminateSignals() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &previous[i], nullptr);
  }
  sigaction(SIGPIPE, &previousPipe, nullptr);
  selfPipeWrite = -1;
  close(readFd);
  close(writeFd);
}

}  // namespace glzp::platform::posix
