// glzp-sim: a central unit simulator on a pseudo-terminal. Prints the device path for
// GLZP_COM1 and plays the central unit until the console closes the line, "quit" comes
// on the control pipe, or SIGTERM, SIGINT or SIGHUP arrives.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <variant>

#include "platform/base/posix/PosixClock.h"
#include "sim/CommandLine.h"
#include "sim/Simulator.h"

namespace {

// The write end of the stop pipe, for the signal handler only.
int stopWriteFd = -1;

void OnStopSignal(int /*signal*/) {
  const char byte = 's';
  [[maybe_unused]] const ssize_t ignored = write(stopWriteFd, &byte, 1);
}

// The read end of a pipe that turns readable when the process is asked to stop.
int InstallStopSignals() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  stopWriteFd = fds[1];
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return fds[0];
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto parsed = glzp::sim::ParseCommandLine({argv + 1, argv + argc});
    if (const auto* exit = std::get_if<glzp::platform::EarlyExit>(&parsed)) {
      return glzp::platform::Report(*exit);
    }
    const auto& options = std::get<glzp::sim::SimulatorOptions>(parsed);
    const int stopFd = InstallStopSignals();
    if (stopFd < 0) {
      std::perror("glzp-sim: pipe");
      return 1;
    }
    const glzp::platform::posix::PosixClock clock;
    glzp::sim::Simulator simulator(options, clock, stopFd);
    return simulator.Run(stdout);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "glzp-sim: %s\n", error.what());
  }
  return 1;
}
