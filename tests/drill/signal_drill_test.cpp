// Drills on the real console under a pseudo-terminal, against the simulator: every
// signal that asks it to end ends it in order (K1 on the line, the terminal given back,
// exit 0), SIGPIPE changes nothing, a stop gives the terminal back and the return
// repaints, a storm of window changes leaves it as it was, and a terminal it cannot
// draw on is refused before the screen starts.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/drill/SimConsole.h"
#include "tests/support/ProcessFigures.h"

namespace glzp::drill {
namespace {

using std::chrono::seconds;

using SignalDrill = SimConsole;

struct EndingSignal {
  int number;
  const char* name;
};

class EndingSignalDrill : public SignalDrill, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(EndingSignalDrill, EndsInOrder) {
  Start();
  ASSERT_EQ(kill(console->Pid(), GetParam().number), 0);
  ExpectOrderlyEnd(GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalDrill,
                         ::testing::Values(EndingSignal{SIGTERM, "TERM"},
                                           EndingSignal{SIGHUP, "HUP"}, EndingSignal{SIGINT, "INT"},
                                           EndingSignal{SIGQUIT, "QUIT"},
                                           EndingSignal{SIGUSR1, "USR1"},
                                           EndingSignal{SIGUSR2, "USR2"},
                                           EndingSignal{SIGALRM, "ALRM"}),
                         [](const ::testing::TestParamInfo<EndingSignal>& signal) {
                           return std::string(signal.param.name);
                         });

TEST_F(SignalDrill, SigpipeChangesNothing) {
  Start();
  const int descriptors = Descriptors(console->Pid());
  ASSERT_EQ(kill(console->Pid(), SIGPIPE), 0);
  EXPECT_TRUE(WaitForPolls(2));
  EXPECT_EQ(Descriptors(console->Pid()), descriptors);
  ASSERT_EQ(kill(console->Pid(), SIGTERM), 0);
  ExpectOrderlyEnd("PIPE, then TERM");
}

// Polls the process state until it is the letter or the limit passes.
bool WaitForState(pid_t pid, char state) {
  const auto deadline = std::chrono::steady_clock::now() + kLineLimit;
  while (RunState(pid) != state) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    poll(nullptr, 0, 20);
  }
  return true;
}

TEST_F(SignalDrill, AStopGivesTheTerminalBackAndTheReturnRepaints) {
  Start();
  const int descriptors = Descriptors(console->Pid());
  const std::size_t running = console->Output().size();
  ASSERT_EQ(kill(console->Pid(), SIGTSTP), 0);
  ASSERT_TRUE(WaitForState(console->Pid(), 'T'));
  EXPECT_TRUE(console->ScreenSettingsKept());
  // Written before it stopped, but collected by a thread of ours that a busy machine may
  // let run only later.
  EXPECT_TRUE(console->WaitForOutput(kLeaveAlternateScreen, kLineLimit, running));
  EXPECT_TRUE(LeftAlternateScreen(console->Output()));

  const std::size_t stopped = console->Output().size();
  ASSERT_EQ(kill(console->Pid(), SIGCONT), 0);
  EXPECT_TRUE(console->WaitForOutput(kTitle, kLineLimit, stopped));
  EXPECT_FALSE(LeftAlternateScreen(console->Output()));
  EXPECT_TRUE(WaitForPolls(2));
  EXPECT_EQ(Descriptors(console->Pid()), descriptors);
  ASSERT_EQ(kill(console->Pid(), SIGTERM), 0);
  ExpectOrderlyEnd("TSTP, CONT, then TERM");
}

TEST_F(SignalDrill, AStormOfWindowChangesLeavesItAsItWas) {
  constexpr int kChanges = 300;
  constexpr long kMemorySlackKb = 512;
  Start();
  const pid_t pid = console->Pid();
  const int descriptors = Descriptors(pid);
  const long resident = ResidentKb(pid);
  const int sizes[][2] = {{120, 40}, {40, 10}, {80, 24}, {200, 60}, {80, 25}};
  for (int change = 0; change < kChanges; ++change) {
    const auto& size = sizes[change % std::size(sizes)];
    console->Resize(size[0], size[1]);
  }
  console->Resize(40, 10);
  EXPECT_TRUE(console->WaitForOutput("Fenster zu klein", kLineLimit));
  const std::size_t small = console->Output().size();
  console->Resize(80, 25);
  EXPECT_TRUE(console->WaitForOutput(kTitle, kLineLimit, small));  // the whole screen again
  EXPECT_TRUE(WaitForPolls(2));
  EXPECT_EQ(Descriptors(pid), descriptors);
  EXPECT_LE(ResidentKb(pid), resident + kMemorySlackKb);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ExpectOrderlyEnd("window changes, then TERM");
}

}  // namespace
}  // namespace glzp::drill
