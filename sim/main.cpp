// glzp-sim: a central unit simulator on a pseudo-terminal. Prints the device path for
// GLZP_COM1 and plays the central unit until the console closes the line, "quit" comes
// on the control pipe, or SIGTERM, SIGINT or SIGHUP arrives.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/posix/PosixClock.h"
#include "sim/Simulator.h"

namespace {

constexpr const char* kUsage =
    "usage: glzp-sim [--link PATH] [--record FILE] [--control FIFO]\n"
    "  --link PATH     a symbolic link to the device, kept pointing at it after a vanish\n"
    "  --record FILE   every received byte, one a line: milliseconds and hex value\n"
    "  --control FIFO  commands, one a line: silent, speak, send TEXT, vanish, quit\n";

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

bool ParseArguments(int argc, char** argv, glzp::sim::SimulatorOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    std::string* value = nullptr;
    if (flag == "--link") value = &options.linkPath;
    if (flag == "--record") value = &options.recordPath;
    if (flag == "--control") value = &options.controlPath;
    if (value == nullptr || i + 1 == argc) return false;
    *value = argv[++i];
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  glzp::sim::SimulatorOptions options;
  if (!ParseArguments(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const int stopFd = InstallStopSignals();
  if (stopFd < 0) {
    std::perror("glzp-sim: pipe");
    return 1;
  }
  const glzp::platform::posix::PosixClock clock;
  glzp::sim::Simulator simulator(options, clock, stopFd);
  return simulator.Run(stdout);
}
