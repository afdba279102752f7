// End-to-end over a live line: the console and the simulator as the demo runs them, in
// an 80 x 25 tmux pane. The table follows the central unit, the quit ends both programs,
// an edit goes from the keys to the line and back into its cell, a value out of range is
// refused on the status line, a silent central unit shows and is recovered from, the
// cell-by-cell updates leave the terminal as a repaint would, and a stop and the return
// show the same screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "tests/e2e/demo_pair.h"
#include "tests/support/tmux_pane.h"

namespace glzp::e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kNoConnection = "Keine Verbindung zum System !";
constexpr const char* kTooSmall = "Eingabe-Wert ist zu klein";
constexpr const char* kQuitQuestion = "Programm wirklich beenden ? : ";
constexpr const char* kControllerPrompt = "  Regler Nr.: ";

constexpr int kStatusRow = 25;
constexpr int kInputRow = 19;
constexpr int kClockRow = 15;
constexpr int kClockFirst = 30;
constexpr int kClockLast = 37;

// A polled command goes out at the next tick, within a second; its answer shows at the
// tick after that. The limits leave a busy machine a second or more to spare.
constexpr milliseconds kCommandLimit = seconds(5);
constexpr milliseconds kCellLimit = seconds(2);
// Three unanswered polls, the fourth tick shows the message: four seconds at most after
// the last answer, which came before the simulator fell silent.
constexpr milliseconds kSilenceLimit = seconds(5);
constexpr milliseconds kStopLimit = seconds(10);
// Anything else the screen or the line should show within a second or two.
constexpr milliseconds kLimit = seconds(15);

class LiveLinkE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
    pair = std::make_unique<DemoPair>();
    ASSERT_TRUE(pair->Started());
    ASSERT_TRUE(pair->WaitForLiveTable()) << pair->Screen();
  }

  TmuxPane& Pane() { return pair->Pane(); }

  bool RowShows(int row, const std::string& text) {
    const auto lines = Pane().Lines();
    return static_cast<int>(lines.size()) >= row &&
           lines[static_cast<std::size_t>(row - 1)].find(text) != std::string::npos;
  }

  bool WaitForRow(int row, const std::string& text, milliseconds limit = kLimit) {
    return TmuxPane::WaitFor([&] { return RowShows(row, text); }, limit);
  }

  bool StatusLineBlank() { return pair->Cells(kStatusRow, 2, 79) == std::string(78, ' '); }

  std::string Clock() { return pair->Cells(kClockRow, kClockFirst, kClockLast); }

  int Polls() { return Count(pair->Received(), "S\r"); }

  // Waits until the console has polled twice more: at least one whole tick has run and
  // drawn in between.
  bool WaitForTwoPolls() {
    const int polls = Polls();
    return TmuxPane::WaitFor([&] { return Polls() >= polls + 2; }, kLimit);
  }

  // Waits until the clock and the speed steps have moved since the start, then holds
  // the layout still until the last changes are drawn.
  bool HoldAMovedTable() {
    const std::string clock = Clock();
    const std::string speedSteps = pair->Cells(10, 33, 76);
    if (!TmuxPane::WaitFor(
            [&] { return Clock() != clock && pair->Cells(10, 33, 76) != speedSteps; }, kLimit)) {
      return false;
    }
    pair->Control("hold");
    return WaitForTwoPolls();
  }

  pid_t ConsolePid() {
    const auto processes = pair->Processes();
    const auto console = std::ranges::find(processes, "glzp", &RunningProcess::program);
    return console == processes.end() ? -1 : console->pid;
  }

  // The cursor as the pane shows it: column, row and whether it is visible.
  std::string Cursor() { return Pane().Format("#{cursor_x} #{cursor_y} #{cursor_flag}"); }

  std::unique_ptr<DemoPair> pair;
};

TEST_F(LiveLinkE2e, TheTableMovesAndTheQuitEndsConsoleAndSimulator) {
  EXPECT_EQ(pair->Received().substr(0, 3), "K0\r");
  const std::string clock = Clock();
  const std::string speedSteps = pair->Cells(10, 33, 76);
  EXPECT_TRUE(TmuxPane::WaitFor([&] { return Clock() != clock; }, kLimit)) << pair->Screen();
  EXPECT_TRUE(TmuxPane::WaitFor([&] { return pair->Cells(10, 33, 76) != speedSteps; }, kLimit))
      << pair->Screen();
  const auto processes = pair->Processes();
  const auto simulator = std::ranges::find(processes, "glzp-sim", &RunningProcess::program);
  ASSERT_NE(simulator, processes.end());

  // Held over the quit, the simulator finds the console's last line, its hang-up and the
  // demo's stop request all waiting at once when it goes on.
  ASSERT_EQ(kill(simulator->pid, SIGSTOP), 0);
  Pane().SendKeys({"Escape"});
  ASSERT_TRUE(WaitForRow(kInputRow, kQuitQuestion)) << pair->Screen();
  Pane().SendKeys({"J"});
  const auto consoleEnded = [&] {
    const auto running = pair->Processes();
    return std::ranges::find(running, "glzp", &RunningProcess::program) == running.end();
  };
  EXPECT_TRUE(TmuxPane::WaitFor(consoleEnded, kLimit)) << pair->Screen();
  ASSERT_EQ(kill(simulator->pid, SIGCONT), 0);

  ASSERT_TRUE(TmuxPane::WaitFor([&] { return !Pane().ExitStatus().empty(); }, kLimit))
      << pair->Screen();
  EXPECT_EQ(Pane().ExitStatus(), "0");

  EXPECT_TRUE(TmuxPane::WaitFor([&] { return pair->Received().ends_with("K1\r"); }, kLimit))
      << pair->Screen();
  // Whatever still runs after a while is a failure of its own.
  TmuxPane::WaitFor([&] { return pair->Processes().empty(); }, kStopLimit);
  for (const RunningProcess& process : pair->Processes()) {
    ADD_FAILURE() << "still running: " << process.program << " " << process.pid;
  }
  EXPECT_TRUE(pair->LeftBehind().empty());
}

// Ticks of a moving table go out as the few cells that changed; what they leave on the
// terminal, colours included, must be what a full repaint of the same screen draws.
TEST_F(LiveLinkE2e, WhatTheUpdatesLeftOnTheTerminalIsWhatARepaintDraws) {
  ASSERT_TRUE(HoldAMovedTable()) << pair->Screen();
  const std::string updated = Pane().EscapedCapture();

  Pane().Resize(80, 24);
  ASSERT_TRUE(WaitForRow(1, "Fenster zu klein")) << pair->Screen();
  Pane().Resize(80, 25);
  ASSERT_TRUE(WaitForRow(2, "Gleisbild-Zugleitpult")) << pair->Screen();
  ASSERT_TRUE(WaitForTwoPolls());
  EXPECT_EQ(Pane().EscapedCapture(), updated);
}

// A stop gives the terminal back; the return must show the very screen it left, text,
// colours and cursor, not an older picture of it.
TEST_F(LiveLinkE2e, AStopAndTheReturnShowTheSameScreen) {
  ASSERT_TRUE(HoldAMovedTable()) << pair->Screen();
  const std::string before = Pane().EscapedCapture();
  const std::string cursor = Cursor();
  const pid_t console = ConsolePid();
  ASSERT_GT(console, 0);

  ASSERT_EQ(kill(console, SIGTSTP), 0);
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return Pane().Format("#{alternate_on}") == "0"; }, kLimit));
  ASSERT_EQ(kill(console, SIGCONT), 0);
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return Pane().Format("#{alternate_on}") == "1"; }, kLimit));
  ASSERT_TRUE(WaitForTwoPolls());
  EXPECT_EQ(Pane().EscapedCapture(), before);
  EXPECT_EQ(Cursor(), cursor);
}

TEST_F(LiveLinkE2e, AnAddressTypedInShowsInItsCellWhenReportedBack) {
  ASSERT_EQ(pair->Cells(6, 45, 46), " 7");  // controller 3's address as the layout starts

  Pane().SendKeys({"A"});
  ASSERT_TRUE(WaitForRow(kInputRow, kControllerPrompt)) << pair->Screen();
  Pane().Type("3");  // a one-digit field takes its digit without Enter
  ASSERT_TRUE(WaitForRow(kInputRow, "Adresse Lok   0..80")) << pair->Screen();
  Pane().Type("12");
  Pane().SendKeys({"Enter"});

  ASSERT_TRUE(TmuxPane::WaitFor(
      [&] { return pair->Received().find("\rR3, A12\rS\r") != std::string::npos; }, kCommandLimit))
      << pair->Screen();
  EXPECT_TRUE(TmuxPane::WaitFor([&] { return pair->Cells(6, 45, 46) == "12"; }, kCellLimit))
      << pair->Screen();
}

TEST_F(LiveLinkE2e, AClockTimeTypedInGoesOutWithSecondsAndIsReportedBack) {
  Pane().SendKeys({"Z"});
  ASSERT_TRUE(WaitForRow(kInputRow, "Zeit          hh:mm")) << pair->Screen();
  Pane().Type("1430");  // the ":" is passed over by itself
  Pane().SendKeys({"Enter"});

  ASSERT_TRUE(TmuxPane::WaitFor(
      [&] { return pair->Received().find("\rZ14:30:00\rS\r") != std::string::npos; },
      kCommandLimit))
      << pair->Screen();
  EXPECT_TRUE(TmuxPane::WaitFor([&] { return Clock().substr(0, 6) == "14:30:"; }, kCellLimit))
      << pair->Screen();
}

TEST_F(LiveLinkE2e, AValueBelowTheMinimumBlinksUntilTheNextKeyAndIsNotSent) {
  Pane().SendKeys({"G"});
  ASSERT_TRUE(WaitForRow(kInputRow, kControllerPrompt)) << pair->Screen();
  Pane().SendKeys({"Enter"});  // the offered controller, 1
  ASSERT_TRUE(WaitForRow(kInputRow, "1..99")) << pair->Screen();
  Pane().Type("00");
  Pane().SendKeys({"Enter"});

  ASSERT_TRUE(
      TmuxPane::WaitFor([&] { return pair->Cells(kStatusRow, 28, 52) == kTooSmall; }, kLimit))
      << pair->Screen();
  const PaneCells shown = Pane().Cells();
  for (const int column : {28, 52}) {
    EXPECT_TRUE(shown.At(kStatusRow, column).blink) << "column " << column;
    EXPECT_TRUE(BrightWhiteOn(shown.At(kStatusRow, column), kRed)) << "column " << column;
  }
  // The polling ticks leave the message alone; only a key takes it away.
  ASSERT_TRUE(WaitForTwoPolls());
  EXPECT_EQ(pair->Cells(kStatusRow, 28, 52), kTooSmall) << pair->Screen();

  Pane().SendKeys({"Right"});
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return StatusLineBlank(); }, kLimit)) << pair->Screen();
  const PaneCell cleared = Pane().Cells().At(kStatusRow, 28);
  EXPECT_FALSE(cleared.blink);
  EXPECT_EQ(cleared.background, kBlue);

  Pane().SendKeys({"Escape"});
  ASSERT_TRUE(WaitForTwoPolls());
  EXPECT_EQ(pair->Received().find('G'), std::string::npos) << pair->Screen();
}

TEST_F(LiveLinkE2e, ASilentCentralUnitShowsNoConnectionAndSpeakingBringsTheTableBack) {
  pair->Control("silent");
  const auto noConnection = [&] { return RowShows(kStatusRow, kNoConnection); };
  ASSERT_TRUE(TmuxPane::WaitFor(noConnection, kSilenceLimit)) << pair->Screen();
  const std::string frozen = Clock();

  pair->Control("speak");
  EXPECT_TRUE(TmuxPane::WaitFor([&] { return StatusLineBlank() && Clock() != frozen; }, kLimit))
      << pair->Screen();
}

}  // namespace
}  // namespace glzp::e2e
