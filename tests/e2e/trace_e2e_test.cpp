// End-to-end: the console's line trace. A trace that cannot be opened ends the console
// before the screen starts; one that cannot be written stops while the console goes
// on and says so at the end; a line that never opened says why in the trace. A session
// traced against the simulator, played back by the simulator to a second console,
// shows the same tables and the same silences at the same polls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/SimProcess.h"
#include "tests/support/TempTree.h"
#include "tests/support/tmux_pane.h"

namespace glzp::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoDevice = "/nonexistent/glzp-e2e-tty";
constexpr const char* kQuitQuestion = "Programm wirklich beenden ? : ";
constexpr const char* kNoConnection = "Keine Verbindung zum System !";
constexpr const char* kControllerPrompt = "  Regler Nr.: ";

// The status cells of the table: rows 6..16, the columns of the eight controllers.
std::vector<std::string> Table(TmuxPane& pane) {
  const PaneCells cells = pane.Cells();
  std::vector<std::string> rows;
  for (int row = 6; row <= 16; ++row) rows.push_back(cells.Text(row, 30, 77));
  return rows;
}

bool StatusShows(TmuxPane& pane, const std::string& text) {
  const auto lines = pane.Lines();
  return lines.size() >= 25 && lines[24].find(text) != std::string::npos;
}

bool StatusBlank(TmuxPane& pane) {
  return pane.Cells().Text(25, 2, 79) == std::string(78, ' ');
}

int Polls(const integration::SimProcess& sim) {
  return integration::Count(sim.ReceivedText(), "S\r");
}

// A console that the test drives, in a pane of its own, on the given device.
std::unique_ptr<TmuxPane> ConsoleOn(const std::string& device, const std::string& arguments) {
  auto pane = std::make_unique<TmuxPane>("tmux-256color");
  pane->Start(ShellQuoted(GLZP_BINARY) + " --device " + ShellQuoted(device) + " " + arguments);
  return pane;
}

// What a console showed when the central unit had fallen silent: the frozen table and
// how many polls had gone out by then.
struct Silence {
  std::vector<std::string> table;
  int polls = 0;
};

// Waits for the no-connection message and takes the table and the polls then.
std::optional<Silence> AwaitSilence(TmuxPane& pane, const integration::SimProcess& sim) {
  if (!TmuxPane::WaitFor([&] { return StatusShows(pane, kNoConnection); })) return std::nullopt;
  return Silence{Table(pane), Polls(sim)};
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class TraceE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "glzp-e2e-trace-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory = pattern;
    errors = directory + "/stderr";
  }
  void TearDown() override {
    pane.reset();
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }

  // The console in a pane with the arguments, its stderr kept in a file.
  void StartConsole(const std::string& arguments) {
    if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
    pane = std::make_unique<TmuxPane>("tmux-256color");
    pane->Start("env GLZP_COM1=" + std::string(kNoDevice) + " " + ShellQuoted(GLZP_BINARY) + " " +
                arguments + " 2>" + ShellQuoted(errors));
    ASSERT_TRUE(pane->WaitForText("Auswahl: _")) << Screen();
  }
  // Quits and waits for the exit status.
  std::string Quit() {
    pane->SendKeys({"Escape"});
    EXPECT_TRUE(pane->WaitForText(kQuitQuestion)) << Screen();
    pane->SendKeys({"J"});
    EXPECT_TRUE(TmuxPane::WaitFor([&] { return !pane->ExitStatus().empty(); })) << Screen();
    return pane->ExitStatus();
  }
  // The console run where it must end before the screen starts (standard input is no
  // terminal: had the screen been tried, that would be the error), killed if it has
  // not ended in 10 s. The exit status (137 when killed) and what it said on stderr.
  std::pair<int, std::string> RunBeforeTheScreen(const std::string& trace) {
    const std::string command = "timeout -s KILL 10 " + ShellQuoted(GLZP_BINARY) + " --device " +
                                kNoDevice + " --trace " + ShellQuoted(trace) +
                                " </dev/null >/dev/null 2>" + ShellQuoted(errors);
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(errors)};
  }
  std::string Screen() {
    std::string all;
    for (const auto& line : pane->Lines()) all += line + "\n";
    return all;
  }

  std::string directory;
  std::string errors;
  std::unique_ptr<TmuxPane> pane;
};

TEST_F(TraceE2e, ATraceThatCannotBeOpenedEndsTheConsoleBeforeTheScreenStarts) {
  const std::string trace = directory + "/no/such/folder/line.trace";
  const auto [status, said] = RunBeforeTheScreen(trace);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(said, "glzp: cannot open the trace " + trace + ": No such file or directory\n");
}

// A FIFO hung the console in its open (no reader) or in a write (a reader that never
// reads); neither may get as far as the screen. A character device may.
TEST_F(TraceE2e, AFifoOrASocketAsTheTraceIsRefusedAtOnceADeviceIsNot) {
  const tests::TempTree tree;
  const std::string fifo = tree.Fifo("fifo");
  const std::string socketPath = tree.Path("socket");
  const int listener = tree.Socket("socket");
  ASSERT_GE(listener, 0);
  const std::string fifoSaid =
      "glzp: cannot open the trace " + fifo + ": a FIFO, not a regular file\n";

  EXPECT_EQ(RunBeforeTheScreen(fifo), std::make_pair(2, fifoSaid)) << "no reader";
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // never reads
  ASSERT_GE(reader, 0);
  EXPECT_EQ(RunBeforeTheScreen(fifo), std::make_pair(2, fifoSaid)) << "a reader that never reads";
  close(reader);
  EXPECT_EQ(RunBeforeTheScreen(socketPath),
            std::make_pair(2, "glzp: cannot open the trace " + socketPath +
                                  ": a socket, not a regular file\n"));
  close(listener);
  const auto [status, said] = RunBeforeTheScreen("/dev/null");
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("must be a terminal"), std::string::npos) << said;
}

// A file without line ends grew the simulator's memory until it failed: it is refused
// at its first line, having read no more than a line's worth.
TEST_F(TraceE2e, AReplayWithoutLineEndsIsRefusedAtItsFirstLine) {
  const std::string command = "timeout -s KILL 20 " + ShellQuoted(GLZP_SIM_PATH) +
                              " --replay /dev/zero </dev/null >/dev/null 2>" + ShellQuoted(errors);
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(ReadAll(errors),
            "glzp-sim: /dev/zero: line 1: longer than any trace line (16512 characters)\n");
}

TEST_F(TraceE2e, ATraceThatCannotBeWrittenStopsTheConsoleGoesOnAndSaysSoAtTheEnd) {
  StartConsole("--trace /dev/full");
  EXPECT_EQ(Quit(), "0");
  const std::string said = ReadAll(errors);
  EXPECT_NE(said.find("glzp: the trace /dev/full stopped at "), std::string::npos) << said;
  EXPECT_NE(said.find("s after the start): No space left on device\n"), std::string::npos) << said;
}

TEST_F(TraceE2e, ALineThatNeverOpenedHasItsReasonInTheTrace) {
  const std::string trace = directory + "/line.trace";
  StartConsole("--trace " + ShellQuoted(trace));
  EXPECT_EQ(Quit(), "0");
  const std::string text = ReadAll(trace);
  EXPECT_TRUE(text.starts_with("# glzp trace 1\n")) << text;
  const std::size_t failed = text.find(std::string(" OPEN-FAILED ") + kNoDevice +
                                       " No such file or directory: no such device\n");
  const std::size_t quit = text.find(" QUIT K1 not sent, line down\n");
  EXPECT_NE(failed, std::string::npos) << text;
  EXPECT_NE(quit, std::string::npos) << text;
  EXPECT_LT(failed, quit);
  EXPECT_EQ(text.find(" TX "), std::string::npos) << text;
  EXPECT_EQ(fs::status(trace).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadAll(errors),
            std::string("glzp: ") + kNoDevice + ": No such file or directory: no such device\n");
}

TEST_F(TraceE2e, ATracedSessionPlayedBackShowsTheSameTablesAndSilencesAtTheSamePolls) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  const std::string trace = directory + "/session.trace";
  std::vector<Silence> recorded;
  {
    integration::SimProcess sim;
    ASSERT_TRUE(sim.Started());
    pane = ConsoleOn(sim.Device(), "--trace " + ShellQuoted(trace));
    ASSERT_TRUE(TmuxPane::WaitFor([&] { return Polls(sim) >= 2 && StatusBlank(*pane); }))
        << Screen();
    pane->SendKeys({"A"});
    ASSERT_TRUE(pane->WaitForText(kControllerPrompt)) << Screen();
    pane->Type("3");
    ASSERT_TRUE(pane->WaitForText("Adresse Lok   0..80")) << Screen();
    pane->Type("12");
    pane->SendKeys({"Enter"});
    ASSERT_TRUE(TmuxPane::WaitFor([&] { return pane->Cells().Text(6, 45, 46) == "12"; }))
        << Screen();
    // A silent spell and the recovery, then silence again to the end.
    sim.Control("silent");
    auto first = AwaitSilence(*pane, sim);
    ASSERT_TRUE(first) << Screen();
    sim.Control("speak");
    ASSERT_TRUE(TmuxPane::WaitFor([&] { return Polls(sim) >= first->polls + 2; })) << Screen();
    sim.Control("silent");
    auto last = AwaitSilence(*pane, sim);
    ASSERT_TRUE(last) << Screen();
    recorded = {*first, *last};
    EXPECT_EQ(Quit(), "0");
  }
  const std::string text = ReadAll(trace);
  const std::size_t edit = text.find(" TX R3, A12\\r\n");
  const std::size_t silent = text.find(" SILENT 4 ticks\n");
  const std::size_t answering = text.find(" ANSWERING\n", silent);
  const std::size_t quit = text.find(" QUIT K1 sent\n", answering);
  const std::size_t k1 = text.find(" TX K1\\r\n", quit);
  ASSERT_NE(edit, std::string::npos) << text;
  EXPECT_LT(edit, silent) << text;
  EXPECT_NE(answering, std::string::npos) << text;
  EXPECT_NE(quit, std::string::npos) << text;
  EXPECT_NE(k1, std::string::npos) << text;

  // The second console is never touched: all it shows comes from the replayed trace.
  integration::SimProcess replay({"--replay", trace});
  ASSERT_TRUE(replay.Started());
  pane = ConsoleOn(replay.Device(), "");
  for (const Silence& expected : recorded) {
    const auto shown = AwaitSilence(*pane, replay);
    ASSERT_TRUE(shown) << Screen();
    EXPECT_EQ(shown->polls, expected.polls) << Screen();
    EXPECT_EQ(shown->table, expected.table) << Screen();
    if (&expected != &recorded.back()) {
      ASSERT_TRUE(TmuxPane::WaitFor([&] { return StatusBlank(*pane); })) << Screen();
    }
  }
  EXPECT_EQ(Quit(), "0");
}

}  // namespace
}  // namespace glzp::e2e
