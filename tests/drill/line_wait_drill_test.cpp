// Drills on signals that come while the real console waits on its line's modem lines:
// the open's wait for DSR (up to 10 s) and a send's wait for CTS (up to 1 s a
// character). The line is the simulator's pseudo-terminal with modem lines of the
// drill's making (a preloaded ioctl, tests/preload). Every ending signal ends the
// console at once, in order: exit 0, the terminal as it was found, and no K1 where the
// line never opened or CTS is off. The time from the signal to the end is printed; the
// bound asserted is a loose one a loaded machine meets (the fault it catches is the
// whole wait, seconds).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/drill/EndingSignals.h"
#include "tests/drill/SimConsole.h"
#include "tests/support/ConsoleRun.h"
#include "tests/support/SimProcess.h"

namespace glzp::drill {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDsr = 0x100;  // TIOCM_DSR
constexpr int kCts = 0x020;  // TIOCM_CTS
// Far below the waits the signal cuts short (10 s, 1 s), far above the 0.2 s wanted.
constexpr milliseconds kEndBound{1000};

// The modem lines the preloaded ioctl reports for the simulator's line.
class FakeModemLines {
 public:
  explicit FakeModemLines(int bits) {
    directory = fs::temp_directory_path() / ("glzp-drill-lines-" + std::to_string(getpid()));
    fs::create_directories(directory);
    Set(bits);
  }
  ~FakeModemLines() {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }
  FakeModemLines(const FakeModemLines&) = delete;
  FakeModemLines& operator=(const FakeModemLines&) = delete;

  // Replaced whole, so the console never reads half a number.
  void Set(int bits) const {
    std::ofstream(directory / "lines.new") << bits;
    fs::rename(directory / "lines.new", directory / "lines");
    std::error_code ignored;
    fs::remove(directory / "lines.waited", ignored);
  }
  std::vector<std::string> Environment(const std::string& device) const {
    return {std::string("LD_PRELOAD=") + GLZP_FAKE_MODEM_LINES, "GLZP_FAKE_MODEM_DEVICE=" + device,
            "GLZP_FAKE_MODEM_LINES=" + (directory / "lines").string()};
  }
  // Until the console has found DSR or CTS off since the last Set, or the limit passes.
  bool WaitForAWait(milliseconds limit) const {
    const auto deadline = Clock::now() + limit;
    while (!fs::exists(directory / "lines.waited")) {
      if (Clock::now() >= deadline) return false;
      poll(nullptr, 0, 5);
    }
    return true;
  }

 private:
  fs::path directory;
};

// Sends the signal and measures until the process is gone (a pidfd turns readable when
// it exits); nothing when it outlives the limit.
std::optional<milliseconds> TimeToEnd(pid_t pid, int signal, milliseconds limit) {
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidFd < 0) return std::nullopt;
  const auto sent = Clock::now();
  kill(pid, signal);
  pollfd p{pidFd, POLLIN, 0};
  const int ready = poll(&p, 1, static_cast<int>(limit.count()));
  const auto ended = Clock::now();
  close(pidFd);
  if (ready != 1) return std::nullopt;
  return std::chrono::duration_cast<milliseconds>(ended - sent);
}

struct Ended {
  std::optional<milliseconds> took;
  std::optional<int> status;
};

// Signals the console and waits for its end.
Ended SignalAndWait(ConsoleRun& console, int signal) {
  Ended ended;
  ended.took = TimeToEnd(console.Pid(), signal, kEndLimit);
  ended.status = console.WaitForExit(kEndLimit);
  return ended;
}

void ExpectEndedAtOnceInOrder(const Ended& ended, ConsoleRun& console, const char* what) {
  ASSERT_TRUE(ended.took) << what << ": still running";
  std::printf("  %s: ended %lld ms after the signal\n", what,
              static_cast<long long>(ended.took->count()));
  EXPECT_LT(*ended.took, kEndBound) << what;
  EXPECT_TRUE(ExitedWith(ended.status, 0)) << what << ": status " << ended.status.value_or(-1);
  EXPECT_TRUE(console.ScreenSettingsKept()) << what;
  EXPECT_TRUE(LeftAlternateScreen(console.Output())) << what;
}

TEST(LineWaitDrill, EachEndingSignalEndsTheDsrWaitAtOnceWithoutK1) {
  milliseconds slowest{0};
  for (const EndingSignal& signal : kEndingSignals) {
    SCOPED_TRACE(signal.name);
    const integration::SimProcess sim;
    ASSERT_TRUE(sim.Started());
    const FakeModemLines lines(kCts);  // DSR stays off
    ConsoleOptions options;
    options.device = sim.Device();
    options.environment = lines.Environment(sim.Device());
    ConsoleRun console(options);
    ASSERT_TRUE(console.Started());
    ASSERT_TRUE(lines.WaitForAWait(kLineLimit));
    EXPECT_TRUE(console.WaitForOutput("Initialisierung", kLineLimit));

    const Ended ended = SignalAndWait(console, signal.number);
    ExpectEndedAtOnceInOrder(ended, console, signal.name);
    if (ended.took) slowest = std::max(slowest, *ended.took);
    EXPECT_EQ(sim.ReceivedText(), "") << "neither K0 nor K1 without an open line";
  }
  RecordProperty("slowest_end_ms", static_cast<int>(slowest.count()));
}

TEST(LineWaitDrill, ASignalDuringASendsWaitForCtsEndsItAtOnceWithoutK1) {
  const integration::SimProcess sim;
  ASSERT_TRUE(sim.Started());
  const FakeModemLines lines(kDsr | kCts);
  ConsoleOptions options;
  options.device = sim.Device();
  options.environment = lines.Environment(sim.Device());
  ConsoleRun console(options);
  ASSERT_TRUE(console.Started());
  ASSERT_TRUE(console.WaitForOutput("Gleisbild-Zugleitpult", kLineLimit));
  const auto deadline = Clock::now() + kLineLimit;
  while (integration::Count(sim.ReceivedText(), kPoll) < 1 && Clock::now() < deadline) {
    poll(nullptr, 0, 20);
  }
  ASSERT_TRUE(sim.ReceivedText().starts_with("K0\r")) << sim.ReceivedText();

  lines.Set(kDsr);  // CTS off: the next poll waits for it
  ASSERT_TRUE(lines.WaitForAWait(kLineLimit));
  const std::string before = sim.ReceivedText();
  const Ended ended = SignalAndWait(console, SIGTERM);
  ExpectEndedAtOnceInOrder(ended, console, "TERM");
  EXPECT_EQ(sim.ReceivedText(), before) << "K1 waits for CTS like any byte, and a signal waits not";
}

}  // namespace
}  // namespace glzp::drill
