// Drill: the simulator's line pulled out and plugged in again fifty times under the
// real console in an 80 x 25 tmux pane. Each time the table comes back (the clock moves
// on, the status line is blank), and the console's descriptors and memory are where
// they were before the first cycle.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/ProcessFigures.h"
#include "tests/support/SimProcess.h"
#include "tests/support/tmux_pane.h"

namespace glzp::drill {
namespace {

using e2e::TmuxPane;
using std::chrono::seconds;

constexpr int kCycles = 50;
constexpr long kMemorySlackKb = 512;
// A vanished line is retried about once a second and polled at the next tick.
constexpr auto kBackLimit = seconds(10);

TEST(UnplugDrill, FiftyCyclesBringTheTableBackEachTimeAndLeakNothing) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  integration::SimProcess sim;
  ASSERT_TRUE(sim.Started());
  TmuxPane pane("tmux-256color");
  pane.Start("exec env GLZP_COM1=" + e2e::ShellQuoted(sim.Device()) + " " +
             e2e::ShellQuoted(GLZP_BINARY));
  const auto clock = [&] { return pane.Cells().Text(15, 30, 37); };
  const auto statusBlank = [&] { return pane.Cells().Text(25, 2, 79) == std::string(78, ' '); };
  const auto polls = [&] { return integration::Count(sim.ReceivedText(), "S\r"); };
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return polls() >= 2 && statusBlank(); }, kBackLimit));
  const pid_t pid = std::stoi(pane.Format("#{pane_pid}"));
  const int descriptors = Descriptors(pid);
  const long resident = ResidentKb(pid);

  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    sim.Control("vanish");
    // The line's descriptor goes at once and comes back with the reattach; then a poll
    // on the new line and its answer on the screen.
    ASSERT_TRUE(TmuxPane::WaitFor([&] { return Descriptors(pid) == descriptors - 1; }, kBackLimit))
        << "cycle " << cycle;
    ASSERT_TRUE(TmuxPane::WaitFor([&] { return Descriptors(pid) == descriptors; }, kBackLimit))
        << "cycle " << cycle;
    const int reattached = polls();
    const std::string shown = clock();
    const bool back = TmuxPane::WaitFor(
        [&] { return polls() > reattached && clock() != shown && statusBlank(); }, kBackLimit);
    ASSERT_TRUE(back) << "cycle " << cycle;
  }
  EXPECT_LE(ResidentKb(pid), resident + kMemorySlackKb);
  pane.SendKeys({"Escape"});
  ASSERT_TRUE(TmuxPane::WaitFor(
      [&] { return pane.Cells().Text(19, 1, 80).find("beenden") != std::string::npos; },
      kBackLimit));
  pane.SendKeys({"J"});
  EXPECT_TRUE(TmuxPane::WaitFor([&] { return pane.ExitStatus() == "0"; }, kBackLimit));
  EXPECT_TRUE(sim.ReceivedText().ends_with("K1\r"));
}

}  // namespace
}  // namespace glzp::drill
