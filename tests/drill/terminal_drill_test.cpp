// Drills on the console's own terminals: one it cannot draw on is refused before the
// screen starts, with one line naming TERM; the plain ones keep working; and whichever
// of its terminals goes away under it (the keyboard's, the screen's, both with the
// hang-up), it ends in order: K1 on the line, exit 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/drill/SimConsole.h"

namespace glzp::drill {
namespace {

namespace fs = std::filesystem;

using TerminalDrill = SimConsole;

// A terminfo entry of the drill's own that knows no cursor addressing.
std::string NoCursorTerminfo(const fs::path& directory) {
  fs::create_directories(directory);
  const fs::path source = directory / "nocup.src";
  std::ofstream(source) << "glzp-nocup|a terminal without cursor addressing,\n"
                           "\tcols#80, lines#25, bel=^G, cr=\\r, clear=\\E[H\\E[J,\n";
  const std::string command = "tic -o '" + directory.string() + "' '" + source.string() + "'";
  return std::system(command.c_str()) == 0 ? directory.string() : std::string();
}

TEST_F(TerminalDrill, ATerminalItCannotDrawOnIsRefusedBeforeTheScreenStarts) {
  const fs::path terminfo =
      fs::temp_directory_path() / ("glzp-terminfo-" + std::to_string(getpid()));
  const std::string noCursor = NoCursorTerminfo(terminfo);
  ASSERT_FALSE(noCursor.empty());
  struct Case {
    const char* terminalType;  // empty: TERM not set
    std::vector<std::string> environment;
  };
  const Case cases[] = {
      {"dumb", {}},
      {"glzp-unknown-terminal", {}},
      {"", {}},
      {"glzp-nocup", {"TERMINFO=" + noCursor}},
  };
  ASSERT_TRUE(sim.Started());
  for (const Case& c : cases) {
    ConsoleRun run(ConsoleOptions{c.terminalType, sim.Device(), c.environment});
    ASSERT_TRUE(run.Started());
    const std::optional<int> status = run.WaitForExit(kEndLimit);
    EXPECT_TRUE(ExitedWith(status, 1)) << c.terminalType;
    const std::string errors = run.Errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("TERM"), std::string::npos) << errors;
    EXPECT_EQ(run.Output().find("\x1b["), std::string::npos) << c.terminalType;
    EXPECT_TRUE(run.ScreenSettingsKept()) << c.terminalType;
  }
  EXPECT_EQ(sim.ReceivedText(), "");  // the line was never opened
  fs::remove_all(terminfo);
}

class PlainTerminalDrill : public SimConsole, public ::testing::WithParamInterface<const char*> {};

TEST_P(PlainTerminalDrill, ShowsTheConsole) {
  Start(ConsoleOptions{GetParam(), "", {}});
  EXPECT_TRUE(WaitForPolls(2));
  ASSERT_EQ(kill(console->Pid(), SIGTERM), 0);
  const std::optional<int> status = console->WaitForExit(kEndLimit);
  EXPECT_TRUE(ExitedWith(status, 0));
  EXPECT_TRUE(sim.ReceivedText().ends_with("K1\r"));
  EXPECT_TRUE(console->ScreenSettingsKept());
}

INSTANTIATE_TEST_SUITE_P(Terminals, PlainTerminalDrill, ::testing::Values("vt100", "linux"));

struct Loss {
  const char* name;
  bool separateKeyboard;
  bool controllingTerminal;
  bool screen;  // the screen's terminal goes, else the keyboard's
};

class TerminalLossDrill : public SimConsole, public ::testing::WithParamInterface<Loss> {};

TEST_P(TerminalLossDrill, EndsInOrder) {
  const Loss& loss = GetParam();
  Start(ConsoleOptions{"xterm-256color", "", {}, loss.separateKeyboard, loss.controllingTerminal});
  if (loss.screen) {
    console->CloseScreen();
  } else {
    console->CloseKeyboard();
  }
  const std::optional<int> status = console->WaitForExit(kEndLimit);
  EXPECT_TRUE(ExitedWith(status, 0)) << status.value_or(-1);
  EXPECT_TRUE(sim.ReceivedText().ends_with("K1\r"));
  if (!loss.screen) {
    EXPECT_TRUE(console->ScreenSettingsKept());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalLossDrill,
    ::testing::Values(Loss{"TheOneTerminalHangsUp", false, true, true},
                      Loss{"TheKeyboardsTerminalCloses", true, true, false},
                      Loss{"TheScreensTerminalClosesWithoutAHangUp", true, false, true}),
    [](const ::testing::TestParamInfo<Loss>& loss) { return std::string(loss.param.name); });

}  // namespace
}  // namespace glzp::drill
