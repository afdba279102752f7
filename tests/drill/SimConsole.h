// The simulator and the real console on it, under a pseudo-terminal the drill holds,
// for drills that end or upset the console and look at what it leaves behind.
//   Start             up once the console has polled and drawn its title
//   WaitForPolls      until the console has polled so many times more
//   ExpectOrderlyEnd  exit 0, K1 the last line, the terminal as it was found
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/ConsoleRun.h"
#include "tests/support/SimProcess.h"

namespace glzp::drill {

using std::chrono::seconds;

inline constexpr const char* kTitle = "Gleisbild-Zugleitpult";
inline constexpr const char* kPoll = "S\r";
// The console polls once a second; a few seconds leave a busy machine time to spare.
inline constexpr milliseconds kLineLimit = seconds(10);
inline constexpr milliseconds kEndLimit = seconds(10);

inline bool ExitedWith(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

class SimConsole : public ::testing::Test {
 protected:
  void Start(ConsoleOptions options = {}) {
    ASSERT_TRUE(sim.Started());
    options.device = sim.Device();
    console = std::make_unique<ConsoleRun>(options);
    ASSERT_TRUE(console->Started());
    ASSERT_TRUE(WaitForPolls(1)) << sim.ReceivedText();
    ASSERT_TRUE(console->WaitForOutput(kTitle, kLineLimit));
  }

  int Polls() const { return integration::Count(sim.ReceivedText(), kPoll); }

  // Waits until the console has polled count more times.
  bool WaitForPolls(int count) {
    const int target = Polls() + count;
    const auto deadline = std::chrono::steady_clock::now() + kLineLimit;
    while (Polls() < target) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      poll(nullptr, 0, 50);
    }
    return true;
  }

  // Ended in order: exit 0, K1 the last line, the terminal as it was found.
  void ExpectOrderlyEnd(const char* what) {
    const std::optional<int> status = console->WaitForExit(kEndLimit);
    EXPECT_TRUE(ExitedWith(status, 0)) << what << ": status " << status.value_or(-1);
    EXPECT_TRUE(sim.ReceivedText().ends_with("K1\r")) << what;
    EXPECT_TRUE(console->ScreenSettingsKept()) << what;
    EXPECT_TRUE(LeftAlternateScreen(console->Output())) << what;
  }

  integration::SimProcess sim;
  std::unique_ptr<ConsoleRun> console;
};

}  // namespace glzp::drill
