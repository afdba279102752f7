// make demo SHARED=1 run headless: the script's broker, simulator, glzpd and two consoles
// come up, both consoles show the live table, the board's printed address serves the
// board and the printed screenshot command takes a picture of it, and once both consoles
// are quit (or the script is stopped) nothing of the run is left: no process whose
// arguments name its folder, and no folder. Attached in a terminal, the script first
// says what size it wants when the terminal is smaller, and the window's last line keeps
// the board's address in sight.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/HttpGet.h"
#include "tests/support/run_processes.h"
#include "tests/support/tmux_pane.h"

namespace glzp::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr const char* kQuitQuestion = "Programm wirklich beenden ? : ";
constexpr int kClockRow = 15;

std::string Shell(const std::string& commandLine) {
  std::string out;
  if (FILE* pipe = popen(commandLine.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

class SharedDemoE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxPane::Available() || access("/usr/sbin/mosquitto", X_OK) != 0) {
      GTEST_SKIP() << "tmux or mosquitto is not installed";
    }
    std::string pattern = (fs::temp_directory_path() / "glzp-shared-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory = pattern;
    fs::create_directories(directory + "/bin");
    fs::create_directories(directory + "/tmp");
    fs::create_symlink(GLZP_BINARY, directory + "/bin/glzp");
    fs::create_symlink(GLZP_SIM_PATH, directory + "/bin/glzp-sim");
    fs::create_symlink(GLZPD_BINARY, directory + "/bin/glzpd");
    if (GLZP_BOARD_BUILT) fs::create_directory_symlink(GLZP_BOARD_PATH, directory + "/bin/board");
  }

  // The script without a terminal, for the test to drive.
  void StartDetached() {
    // The script's folder goes under the test's own, so this run's processes are known.
    setenv("TMPDIR", (directory + "/tmp").c_str(), 1);
    script = integration::SpawnLogged({GLZP_DEMO_SHARED_SCRIPT, directory + "/bin", "--detached"},
                                      directory + "/demo.log");
    unsetenv("TMPDIR");
    ASSERT_GT(script, 0);
  }

  // The script as a user starts it, in a terminal of the size given.
  void StartAttached(TmuxPane& terminal, int columns, int rows) const {
    terminal.Resize(columns, rows);
    terminal.Start("TMPDIR=" + ShellQuoted(directory + "/tmp") + " exec " +
                   ShellQuoted(GLZP_DEMO_SHARED_SCRIPT) + " " + ShellQuoted(directory + "/bin"));
  }

  // Nothing of the run is left: no process naming its folder, and no folder.
  void NothingLeft() const {
    EXPECT_TRUE(TmuxPane::WaitFor([&] { return ProcessesNaming(directory + "/tmp").empty(); },
                                  seconds(10)));
    for (const RunningProcess& left : ProcessesNaming(directory + "/tmp")) {
      ADD_FAILURE() << left.pid << " " << left.program << " is still running";
    }
    EXPECT_TRUE(fs::is_empty(directory + "/tmp"));
  }

  void TearDown() override {
    if (script > 0) integration::EndChild(script, 5'000);
    for (const RunningProcess& left : ProcessesNaming(directory + "/tmp")) {
      kill(left.pid, SIGKILL);
    }
    std::error_code ignored;
    if (!directory.empty()) fs::remove_all(directory, ignored);
  }

  std::string Log() const { return ReadWholeFile(directory + "/demo.log"); }

  std::string Socket() const {
    std::smatch found;
    const std::string log = Log();
    static const std::regex line("TMUX_SOCKET=(\\S+)");
    return std::regex_search(log, found, line) ? found[1].str() : std::string();
  }

  std::string Tmux(const std::string& arguments) const {
    return Shell("tmux -S " + ShellQuoted(Socket()) + " " + arguments + " 2>/dev/null");
  }

  // The pane's row, counted from 1.
  std::string Row(int pane, int row) const {
    const std::string text = Tmux("capture-pane -p -t demo:0." + std::to_string(pane));
    std::size_t start = 0;
    for (int i = 1; i < row && start != std::string::npos; ++i) {
      start = text.find('\n', start);
      if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return {};
    return text.substr(start, text.find('\n', start) - start);
  }

  bool ShowsTable(int pane) const {
    static const std::regex clock("[0-9][0-9]:[0-9][0-9]:[0-9][0-9]");
    return std::regex_search(Row(pane, kClockRow), clock);
  }

  // Waits until the script has printed its socket and both consoles show the table.
  void WaitUntilBothShowTheTable() const {
    ASSERT_TRUE(TmuxPane::WaitFor([&] { return !Socket().empty(); }, seconds(30))) << Log();
    for (int pane : {0, 1}) {
      ASSERT_TRUE(TmuxPane::WaitFor([&] { return ShowsTable(pane); }, seconds(30)))
          << "pane " << pane << "\n"
          << Tmux("capture-pane -p -t demo:0." + std::to_string(pane)) << Log();
    }
  }

  // Waits for the script's end and checks that nothing of the run is left; its status.
  int EndedCleanly() {
    int status = -1;
    const bool ended =
        TmuxPane::WaitFor([&] { return waitpid(script, &status, WNOHANG) == script; }, seconds(20));
    EXPECT_TRUE(ended) << Log();
    if (!ended) return -1;
    script = -1;
    NothingLeft();
    return status;
  }

  std::string directory;
  pid_t script = -1;
};

TEST_F(SharedDemoE2e, BothConsolesShowTheTableAndQuittingThemLeavesNothingRunning) {
  StartDetached();
  WaitUntilBothShowTheTable();
  // The board's address, served, and a screenshot command; or why there is none.
  std::smatch address;
  const std::string log = Log();
  static const std::regex boardLine("The visitors' board: http://127\\.0\\.0\\.1:([0-9]+)/\n");
  if (GLZP_BOARD_BUILT) {
    ASSERT_TRUE(std::regex_search(log, address, boardLine)) << log;
    const std::string page = integration::HttpGet(std::stoi(address[1].str()), "/");
    EXPECT_TRUE(page.starts_with("HTTP/1.0 200") &&
                page.find("<pre id=\"screen\"") != std::string::npos)
        << page;
    // The screenshot command, run as printed where chromium is installed: it takes the
    // picture once the page shows the table, or fails.
    static const std::regex shotLine(
        "A screenshot of it: (\\S+/scripts/board-screenshot\\.mjs http://127\\.0\\.0\\.1:([0-9]+)/"
        " board\\.png)\n");
    std::smatch shot;
    ASSERT_TRUE(std::regex_search(log, shot, shotLine)) << log;
    EXPECT_EQ(shot[2].str(), address[1].str());
    if (!Shell("command -v chromium").empty()) {
      const std::string run = "cd " + ShellQuoted(directory) + " && " + shot[1].str() + " 2>&1";
      const std::string said = Shell(run);
      EXPECT_EQ(ReadWholeFile(directory + "/board.png").substr(0, 8), "\x89PNG\r\n\x1a\n")
          << run << "\n"
          << said;
    }
  } else {
    EXPECT_NE(log.find("board is not built"), std::string::npos) << log;
  }
  const std::vector<RunningProcess> running = ProcessesNaming(directory + "/tmp");
  for (const std::string program : {"mosquitto", "glzp-sim", "glzpd"}) {
    EXPECT_TRUE(
        std::ranges::any_of(running, [&](const RunningProcess& p) { return p.program == program; }))
        << program << " is not running";
  }

  for (int pane : {1, 0}) {
    const std::string target = "-t demo:0." + std::to_string(pane);
    Tmux("send-keys " + target + " Escape");
    EXPECT_TRUE(TmuxPane::WaitFor(
        [&] { return Tmux("capture-pane -p " + target).find(kQuitQuestion) != std::string::npos; },
        seconds(10)))
        << Tmux("capture-pane -p " + target);
    Tmux("send-keys " + target + " J");
  }
  const int status = EndedCleanly();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log();
}

// Ctrl+C at the script, its terminal closed, or a stop from outside: the same clean-up,
// with the shell's exit status for the signal.
struct StopCase {
  int signal;
  int exitStatus;
};

void PrintTo(const StopCase& stop, std::ostream* out) {
  *out << "SIG" << sigabbrev_np(stop.signal);
}

class SharedDemoStopped : public SharedDemoE2e, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SharedDemoStopped, StopsEverythingAndRemovesItsFolder) {
  StartDetached();
  WaitUntilBothShowTheTable();
  ASSERT_EQ(kill(script, GetParam().signal), 0);
  const int status = EndedCleanly();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == GetParam().exitStatus) << status << "\n"
                                                                                 << Log();
}

INSTANTIATE_TEST_SUITE_P(Signals, SharedDemoStopped,
                         ::testing::Values(StopCase{SIGINT, 130}, StopCase{SIGHUP, 129},
                                           StopCase{SIGTERM, 143}),
                         [](const ::testing::TestParamInfo<StopCase>& stop) {
                           return std::string(sigabbrev_np(stop.param.signal));
                         });

// In a terminal of too few cells the script says what it wants before it starts
// anything, and goes on at Enter; in one large enough it starts at once. Either way the
// window's last line shows the board's address, and leaving the window ends it all.
struct TerminalCase {
  int columns;
  int rows;
  bool asks;
};

void PrintTo(const TerminalCase& terminal, std::ostream* out) {
  *out << terminal.columns << " x " << terminal.rows;
}

class SharedDemoAttached : public SharedDemoE2e,
                           public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(SharedDemoAttached, SaysWhatSizeItWantsAndKeepsTheBoardInSight) {
  const TerminalCase& terminal = GetParam();
  TmuxPane pane("xterm-256color");
  StartAttached(pane, terminal.columns, terminal.rows);
  const std::string wanted = "the demo wants 161 x 26";
  if (terminal.asks) {
    ASSERT_TRUE(pane.WaitForText(wanted)) << ::testing::PrintToString(pane.Lines());
    // The keys that show one console at a time; inside this tmux the prefix goes twice.
    EXPECT_TRUE(pane.WaitForText("Ctrl+B Ctrl+B z zooms"));
    EXPECT_TRUE(ProcessesNaming(directory + "/tmp").empty()) << "started before it asked";
    pane.SendKeys({"Enter"});
  }
  const std::string board = GLZP_BOARD_BUILT ? " The visitors' board: http://127.0.0.1:"
                                             : " The visitors' board is not built";
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return pane.Lines().back().starts_with(board); }))
      << ::testing::PrintToString(pane.Lines());
  if (!terminal.asks) {
    for (const std::string& line : pane.Lines()) EXPECT_EQ(line.find(wanted), std::string::npos);
  }
  pane.SendKeys({"C-b", "d"});
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return !pane.ExitStatus().empty(); }))
      << ::testing::PrintToString(pane.Lines());
  EXPECT_EQ(pane.ExitStatus(), "0");
  NothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Terminals, SharedDemoAttached,
                         ::testing::Values(TerminalCase{100, 30, true},
                                           TerminalCase{161, 26, false},
                                           TerminalCase{200, 25, true}),
                         [](const ::testing::TestParamInfo<TerminalCase>& terminal) {
                           return std::to_string(terminal.param.columns) + "x" +
                                  std::to_string(terminal.param.rows);
                         });

}  // namespace
}  // namespace glzp::e2e
