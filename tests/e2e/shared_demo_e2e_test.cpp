// make demo SHARED=1 run headless: the script's broker, simulator, glzpd and two consoles
// come up, both consoles show the live table, the board's printed address serves the
// board, and once both consoles are quit (or the script is stopped) nothing of the run is
// left: no process whose arguments name its folder, and no folder.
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

#include "tests/e2e/run_processes.h"
#include "tests/e2e/tmux_pane.h"
#include "tests/integration/ChildProcess.h"
#include "tests/integration/HttpGet.h"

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
    // The script's folder goes under the test's own, so this run's processes are known.
    setenv("TMPDIR", (directory + "/tmp").c_str(), 1);
    script = integration::SpawnLogged({GLZP_DEMO_SHARED_SCRIPT, directory + "/bin", "--detached"},
                                      directory + "/demo.log");
    unsetenv("TMPDIR");
    ASSERT_GT(script, 0);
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
    EXPECT_TRUE(TmuxPane::WaitFor([&] { return ProcessesNaming(directory + "/tmp").empty(); },
                                  seconds(10)));
    for (const RunningProcess& left : ProcessesNaming(directory + "/tmp")) {
      ADD_FAILURE() << left.pid << " " << left.program << " is still running";
    }
    EXPECT_TRUE(fs::is_empty(directory + "/tmp"));
    return status;
  }

  std::string directory;
  pid_t script = -1;
};

TEST_F(SharedDemoE2e, BothConsolesShowTheTableAndQuittingThemLeavesNothingRunning) {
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
    EXPECT_NE(log.find("chromium --headless --screenshot=board.png --window-size=1920,1080 http://"
                       "127.0.0.1:" +
                       address[1].str() + "/\n"),
              std::string::npos)
        << log;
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

}  // namespace
}  // namespace glzp::e2e
