/*
 * Runs a program on a pseudo-terminal of 25 rows and 80 columns, types keys to it and collects its
 * output with the time each piece was read. The pane has no thread of its own: output is taken
 * only while Pump or PumpUntil runs, and both read through TakeOutput.
 */
#include "bench/PtyPane.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/posix/PosixClock.h"

namespace glzp::bench {

namespace {

using platform::Millis;

constexpr int kEndTries = 50;
constexpr Millis kEndStep = 20;

const platform::posix::PosixClock kClock;

}  // namespace

PtyPane::PtyPane(std::vector<std::string> argv, const std::vector<std::string>& environment) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    // putenv keeps the pointer, not a copy; the strings live on until execvp replaces the process.
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (master >= 0) fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

PtyPane::~PtyPane() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    // Pumping during the wait lets a child blocked on a full terminal finish; the wait is at most
    // about 50 * 20 ms, 1 second.
    for (int i = 0; i < kEndTries && waitpid(pid, nullptr, WNOHANG) == 0; ++i) Pump(kEndStep);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (master >= 0) close(master);
}

void PtyPane::Type(std::string_view keys) const {
  [[maybe_unused]] const ssize_t written = write(master, keys.data(), keys.size());
}

void PtyPane::Pump(Millis ms) {
  PumpUntil([] { return false; }, ms);
}

bool PtyPane::PumpUntil(const std::function<bool()>& condition, Millis limit) {
  const Millis deadline = kClock.Now() + limit;
  while (!condition()) {
    const Millis left = deadline - kClock.Now();
    if (left <= 0) return false;
    pollfd p{master, POLLIN, 0};
    // Slices of at most 100 ms let the condition be tested again even when no output comes.
    if (poll(&p, 1, static_cast<int>(std::min<Millis>(left, 100))) <= 0) continue;
    // The last bytes before the end may have met the condition.
    if (!TakeOutput()) return condition();
  }
  return true;
}

bool PtyPane::TakeOutput() {
  for (;;) {
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      output.Append(std::string_view(buffer, static_cast<std::size_t>(got)), kClock.Now());
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // EAGAIN means drained for now; end of file or another error means the reading is over.
    return got < 0 && errno == EAGAIN;
  }
}

}  // namespace glzp::bench
