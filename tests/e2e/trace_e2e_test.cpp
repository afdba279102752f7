// End-to-end: the console's line trace. A trace that cannot be opened ends the console
// before the screen starts; one that cannot be written stops while the console goes
// on and says so at the end; a line that never opened says why in the trace.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tests/e2e/tmux_pane.h"

namespace glzp::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoDevice = "/nonexistent/glzp-e2e-tty";
constexpr const char* kQuitQuestion = "Programm wirklich beenden ? : ";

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
  // Standard input is no terminal: had the screen been tried, that would be the error.
  const std::string command = ShellQuoted(GLZP_BINARY) + " --device " + kNoDevice + " --trace " +
                              ShellQuoted(trace) + " </dev/null >/dev/null 2>" +
                              ShellQuoted(errors);
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(ReadAll(errors),
            "glzp: cannot open the trace " + trace + ": No such file or directory\n");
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

}  // namespace
}  // namespace glzp::e2e
