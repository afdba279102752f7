// A test-only program: the real terminal and key reader on its own standard input and
// output, as the console sets them up, reading keys as the console does (every key
// there is, then a wait). Each key goes as a line of hex bytes ("1b", "00 4b") to the
// descriptor named by the one argument: "ready" once the terminal is set up, "end" at
// Ctrl+Q, which ends it.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/posix/PosixClock.h"
#include "platform/runtime/Waiter.h"
#include "platform/runtime/posix/PollWaiter.h"
#include "platform/terminal/Screen.h"
#include "platform/terminal/posix/KeyReader.h"
#include "platform/terminal/posix/Terminal.h"

namespace {

using namespace glzp::platform;

constexpr std::string_view kStopKey = "\x11";

void Report(int fd, std::string line) {
  line += '\n';
  // One short write per line: the reader sees whole lines.
  if (write(fd, line.data(), line.size()) < 0) std::_Exit(3);
}

std::string Hex(std::string_view key) {
  std::string text;
  for (const char byte : key) {
    std::array<char, 4> part{};
    std::snprintf(part.data(), part.size(), "%02x", static_cast<unsigned char>(byte));
    if (!text.empty()) text += ' ';
    text += part.data();
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int report = std::atoi(argv[1]);
  try {
    Screen screen;
    posix::Terminal terminal(screen);
    posix::KeyReader keys(nullptr);
    posix::PosixClock clock;
    posix::PollWaiter waiter(clock);
    waiter.SetKeyboardFd(STDIN_FILENO);
    Report(report, "ready");
    for (;;) {
      for (std::string key = keys.ReadKey(); !key.empty(); key = keys.ReadKey()) {
        if (key == kStopKey) {
          Report(report, "end");
          return 0;
        }
        Report(report, Hex(key));
      }
      if (waiter.Wait(Waiter::kNoDeadline) == WaitEnd::kEnding) {
        Report(report, "failed: the terminal is gone");
        return 1;
      }
    }
  } catch (const std::exception& failure) {
    Report(report, std::string("failed: ") + failure.what());
    return 1;
  }
}
