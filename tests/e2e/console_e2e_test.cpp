// End-to-end: the real glzp in an 80 x 25 tmux pane with no central unit (GLZP_COM1
// names a device that does not exist): the start-up screen and its colours, the quit,
// the notice in a small window, and a terminal left as it was found. Each test runs on
// a terminal type with 256 colours and on one with 8 colours and no cursor styles.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "platform/base/CompilerQuirks.h"
#include "tests/support/tmux_pane.h"

namespace glzp::e2e {
namespace {

constexpr const char* kTitle = "Ostervalde    Gleisbild-Zugleitpult (GLZP)   Vers. 2.5";
constexpr const char* kNoConnection = "Keine Verbindung zum System !";
constexpr const char* kQuitQuestion = "Programm wirklich beenden ? : ";
constexpr const char* kTooSmall = "Fenster zu klein";

std::string ConsoleCommand() {
  return std::string("env GLZP_COM1=/nonexistent/glzp-e2e-tty ") + ShellQuoted(GLZP_BINARY);
}

class ConsoleE2e : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
    if (std::system(("infocmp " + GetParam() + " >/dev/null 2>&1").c_str()) != 0) {
      GTEST_SKIP() << "no terminfo entry for " << GetParam();
    }
    pane = std::make_unique<TmuxPane>(GetParam());
  }

  // The start-up is complete once the menu waits and the no-connection message shows.
  bool WaitForMenu() {
    return TmuxPane::WaitFor([&] {
      const auto lines = pane->Lines();
      return lines.size() >= 25 && lines[16].find("Auswahl: _") != std::string::npos &&
             lines[24].find(kNoConnection) != std::string::npos;
    });
  }

  bool FrameAndTitleShown() {
    const PaneCells cells = pane->Cells();
    return cells.Text(2, 15, 68) == kTitle && cells.Text(3, 4, 4) == "\u2554" &&
           cells.Text(21, 78, 78) == "\u255D";
  }

  std::string Screen() {
    std::string all;
    for (const auto& line : pane->Lines()) all += line + "\n";
    return all;
  }

  // Asks the quit question and confirms it.
  void Quit() {
    pane->SendKeys({"Escape"});
    ASSERT_TRUE(pane->WaitForText(kQuitQuestion)) << Screen();
    pane->SendKeys({"J"});
  }

  // A shell in the pane, the console started from it, its exit status echoed.
  void StartFromShell() {
    pane->Start("env PS1='$ ' sh");
    ASSERT_TRUE(pane->WaitForText("$")) << Screen();
    pane->Type(ConsoleCommand() + "; echo rc=$?");
    pane->SendKeys({"Enter"});
    ASSERT_TRUE(WaitForMenu()) << Screen();
  }

  // Echo and line editing are back: the typed command shows, and stty agrees.
  void ExpectTerminalUsable() {
    pane->Type("echo typed-$((40+2))");
    pane->SendKeys({"Enter"});
    ASSERT_TRUE(pane->WaitForLine("typed-42")) << Screen();
    EXPECT_TRUE(pane->WaitForText("echo typed-$((40+2))")) << Screen();
    pane->Type(
        "stty -a | grep -q -w -e -echo -e -icanon && echo raw-$((6*7)) || echo sane-$((6*7))");
    pane->SendKeys({"Enter"});
    EXPECT_TRUE(pane->WaitForLine("sane-42")) << Screen();
  }

  std::unique_ptr<TmuxPane> pane;
};

// g++ only: its false -Wrestrict in std::string (see CompilerQuirks.h).
GLZP_STRING_RESTRICT_QUIET_BEGIN
TEST_P(ConsoleE2e, WithoutAUtf8LocaleTheFrameIsDrawnWithLineCharacters) {
  pane->Start("env LANG=C LC_ALL=C " + ConsoleCommand());
  ASSERT_TRUE(WaitForMenu()) << Screen();
  // The terminal's alternate character set: "l", "q", "k" shifted in (SO) are the
  // corners and lines, where plain ASCII would give "+", "-" and "+".
  const std::string top = "l" + std::string(73, 'q') + "k";
  EXPECT_EQ(pane->Lines().at(2).substr(3, 75), top) << Screen();
  EXPECT_NE(pane->EscapedCapture().find("\x0e" + top), std::string::npos) << Screen();
  Quit();
  EXPECT_TRUE(TmuxPane::WaitFor([&] { return pane->ExitStatus() == "0"; }));
}
GLZP_STRING_RESTRICT_QUIET_END

TEST_P(ConsoleE2e, StartUpScreenThenQuitWithExitCodeZero) {
  pane->Start(ConsoleCommand());
  ASSERT_TRUE(WaitForMenu()) << Screen();
  const PaneCells cells = pane->Cells();

  EXPECT_EQ(cells.Text(2, 15, 68), kTitle);
  EXPECT_EQ(cells.Text(3, 4, 4), "\u2554");
  EXPECT_EQ(cells.Text(3, 78, 78), "\u2557");
  EXPECT_EQ(cells.Text(21, 4, 4), "\u255A");
  EXPECT_EQ(cells.Text(21, 78, 78), "\u255D");
  for (int c = 5; c <= 77; ++c) {
    EXPECT_EQ(cells.Text(3, c, c), "\u2550") << "row 3, column " << c;
    EXPECT_EQ(cells.Text(21, c, c), "\u2550") << "row 21, column " << c;
  }
  for (int r = 4; r <= 20; ++r) {
    EXPECT_EQ(cells.Text(r, 4, 4), "\u2551") << "row " << r;
    EXPECT_EQ(cells.Text(r, 78, 78), "\u2551") << "row " << r;
  }
  for (const auto& [row, column] : {std::pair{2, 15}, {2, 68}, {3, 4}, {12, 78}, {21, 78}}) {
    EXPECT_TRUE(BrightWhiteOn(cells.At(row, column), kBlue))
        << "row " << row << ", column " << column;
  }

  EXPECT_EQ(cells.Text(25, 26, 54), kNoConnection);
  EXPECT_TRUE(BrightWhiteOn(cells.At(25, 26), kRed));
  EXPECT_TRUE(cells.At(25, 26).blink);

  // Nothing reported yet: addresses 0 on cyan, speed steps 0 on red, the rest on black.
  constexpr std::array<int, 8> kValueRowBackground{kCyan, kBlack, kBlack, kBlack,
                                                   kRed,  kBlack, kBlack, kBlack};
  for (int p = 1; p <= 8; ++p) {
    for (int c = 1; c <= 8; ++c) {
      const int row = 5 + p;
      const int column = 27 + 6 * c;
      const int background = kValueRowBackground[static_cast<std::size_t>(p - 1)];
      EXPECT_EQ(cells.Text(row, column, column + 1), " 0") << "row " << row << " col " << column;
      EXPECT_TRUE(BrightWhiteOn(cells.At(row, column + 1), background))
          << "row " << row << ", column " << column;
    }
  }
  for (int c = 1; c <= 8; ++c) {
    const int column = 24 + 6 * c;
    EXPECT_EQ(cells.Text(14, column, column + 4), "  :  ");
    EXPECT_TRUE(BrightWhiteOn(cells.At(14, column), kGreen)) << "departure " << c;
  }
  EXPECT_EQ(cells.Text(15, 30, 37), "  :  :  ");
  EXPECT_TRUE(BrightWhiteOn(cells.At(15, 30), kBlack));
  EXPECT_EQ(cells.Text(16, 32, 34), "  0");
  EXPECT_TRUE(BrightWhiteOn(cells.At(16, 34), kBlack));

  // The cursor waits, visible, on the selection marker (row 17, column 67).
  EXPECT_EQ(pane->Format("#{cursor_x},#{cursor_y},#{cursor_flag}"), "66,16,1");

  Quit();
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return !pane->ExitStatus().empty(); })) << Screen();
  EXPECT_EQ(pane->ExitStatus(), "0");
}

TEST_P(ConsoleE2e, AConsoleWhoseLineNeverOpenedSaysWhyAfterTheTerminalIsBack) {
  const std::string errors = "/tmp/glzp-e2e-stderr-" + std::to_string(getpid()) + GetParam();
  pane->Start(ConsoleCommand() + " 2>" + ShellQuoted(errors));
  ASSERT_TRUE(WaitForMenu()) << Screen();
  Quit();
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return !pane->ExitStatus().empty(); })) << Screen();
  EXPECT_EQ(pane->ExitStatus(), "0");
  std::ifstream file(errors);
  const std::string said((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(errors.c_str());
  EXPECT_EQ(said, "glzp: /nonexistent/glzp-e2e-tty: No such file or directory: no such device\n");
}

TEST_P(ConsoleE2e, SmallWindowShowsNoticeAndRepaintsWhenLargeAgain) {
  pane->Start(ConsoleCommand());
  ASSERT_TRUE(WaitForMenu()) << Screen();

  pane->Resize(60, 20);
  ASSERT_TRUE(pane->WaitForText(kTooSmall)) << Screen();
  EXPECT_EQ(pane->Format("#{pane_dead}"), "0");

  pane->Resize(80, 25);
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return FrameAndTitleShown(); })) << Screen();
  const auto lines = pane->Lines();
  EXPECT_EQ(lines[0].find(kTooSmall), std::string::npos);
  EXPECT_NE(lines[24].find(kNoConnection), std::string::npos);
  EXPECT_NE(lines[16].find("Auswahl: _"), std::string::npos);
}

TEST_P(ConsoleE2e, QuitLeavesTheShellsTerminalAsItWas) {
  StartFromShell();
  Quit();
  ASSERT_TRUE(pane->WaitForLine("rc=0")) << Screen();
  ExpectTerminalUsable();
}

TEST_P(ConsoleE2e, SigtermEndsInOrderAndLeavesTheTerminalAsItWas) {
  StartFromShell();
  // The console is the shell's only child.
  const std::string shell = pane->Format("#{pane_pid}");
  std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
  pid_t console = 0;
  ASSERT_TRUE(children >> console) << "no child of the shell";
  ASSERT_EQ(kill(console, SIGTERM), 0);

  ASSERT_TRUE(pane->WaitForLine("rc=0")) << Screen();
  ExpectTerminalUsable();
}

std::string TestName(const ::testing::TestParamInfo<std::string>& terminal) {
  std::string name = terminal.param;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Terminals, ConsoleE2e, ::testing::Values("tmux-256color", "screen"),
                         TestName);

// A test's tmux server takes its socket file with it when it ends.
TEST(TmuxServer, LeavesNoSocketFileBehind) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  std::string socketPath;
  {
    TmuxPane pane("screen");
    socketPath = pane.Format("#{socket_path}");
    ASSERT_FALSE(socketPath.empty());
    ASSERT_EQ(access(socketPath.c_str(), F_OK), 0) << socketPath;
  }
  EXPECT_NE(access(socketPath.c_str(), F_OK), 0) << socketPath;
}

}  // namespace
}  // namespace glzp::e2e
