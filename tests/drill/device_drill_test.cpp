// Drills on bad COM1 devices with the real console: what can never be a line (a file, a
// directory, a FIFO, /dev/null, someone's terminal, its own) ends it before the screen
// starts with one line naming the path and exit 2; what may still become one (a path
// not there yet, a line another console holds) leaves it running with the
// no-connection message, and it ends in order as always.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/drill/SimConsole.h"
#include "tests/support/ConsoleRun.h"
#include "tests/support/SessionTerminal.h"

namespace glzp::drill {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoConnection = "Keine Verbindung zum System !";

// A private folder with a file, a directory and a FIFO in it.
struct BadPaths {
  BadPaths() {
    directory = fs::temp_directory_path() / ("glzp-drill-paths-" + std::to_string(getpid()));
    fs::create_directories(directory / "folder");
    std::ofstream(directory / "file") << "no device";
    mkfifo((directory / "fifo").c_str(), 0600);
  }
  ~BadPaths() {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }
  std::string Path(const char* name) const { return (directory / name).string(); }
  fs::path directory;
};

using DeviceDrill = SimConsole;

TEST_F(DeviceDrill, WhatCanNeverBeALineEndsItBeforeTheScreenWithExit2) {
  const BadPaths paths;
  const integration::SessionTerminal session;
  ASSERT_FALSE(session.slave.empty());
  struct Case {
    std::string device;
    bool lineOnScreen;
    const char* shown;  // in the one line on standard error
  };
  const Case cases[] = {
      {paths.Path("file"), false, "a regular file"},
      {paths.Path("folder"), false, "a directory"},
      {paths.Path("fifo"), false, "a FIFO"},
      {"/dev/null", false, "a mem device"},
      {session.slave, false, "the terminal of another session"},
      {"", true, "the console's own terminal"},
  };
  for (const Case& c : cases) {
    ConsoleOptions options;
    options.device = c.device;
    options.lineOnScreen = c.lineOnScreen;
    ConsoleRun run(options);
    ASSERT_TRUE(run.Started());
    EXPECT_TRUE(ExitedWith(run.WaitForExit(kEndLimit), 2)) << c.shown;
    const std::string errors = run.Errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(c.shown), std::string::npos) << errors;
    EXPECT_EQ(run.Output().find('\x1b'), std::string::npos) << c.shown;
    EXPECT_TRUE(run.ScreenSettingsKept()) << c.shown;
  }
}

// Waits for the no-connection message, then ends the console and checks the end.
void ExpectRunningWithoutConnection(ConsoleRun& run, const std::string& what) {
  EXPECT_TRUE(run.WaitForOutput(kNoConnection, kLineLimit)) << what;
  EXPECT_FALSE(run.WaitForExit(milliseconds(0))) << what;
  ASSERT_EQ(kill(run.Pid(), SIGTERM), 0) << what;
  EXPECT_TRUE(ExitedWith(run.WaitForExit(kEndLimit), 0)) << what;
  EXPECT_TRUE(run.ScreenSettingsKept()) << what;
  EXPECT_TRUE(LeftAlternateScreen(run.Output())) << what;
}

TEST_F(DeviceDrill, WhatMayStillBecomeALineLeavesItRunningWithoutConnection) {
  const BadPaths paths;
  const std::string device = paths.Path("not-there");
  ConsoleRun run(ConsoleOptions{"xterm-256color", device, {}});
  ASSERT_TRUE(run.Started());
  ExpectRunningWithoutConnection(run, device);
}

TEST_F(DeviceDrill, ALineHeldByAnotherConsoleStaysWithIt) {
  Start();
  ConsoleRun second(ConsoleOptions{"xterm-256color", sim.Device(), {}});
  ASSERT_TRUE(second.Started());
  ExpectRunningWithoutConnection(second, "the second console");
  EXPECT_EQ(integration::Count(sim.ReceivedText(), "K0\r"), 1);
  EXPECT_TRUE(WaitForPolls(2));  // the first one carries on
  ASSERT_EQ(kill(console->Pid(), SIGTERM), 0);
  ExpectOrderlyEnd("the first console");
}

termios SettingsOf(int fd) {
  termios tio{};
  tcgetattr(fd, &tio);
  return tio;
}

// The console's path goes away and comes back as a terminal window's pseudo-terminal:
// it must leave that terminal alone, and take the line again once the path is the
// line's once more.
TEST_F(DeviceDrill, ALineWhoseNameComesBackAsSomeonesTerminalIsLeftAlone) {
  const BadPaths paths;
  const integration::SessionTerminal session;
  ASSERT_FALSE(session.slave.empty());
  ASSERT_TRUE(sim.Started());
  const std::string path = paths.Path("com1");
  fs::create_symlink(sim.Device(), path);
  console = std::make_unique<ConsoleRun>(ConsoleOptions{"xterm-256color", path, {}});
  ASSERT_TRUE(console->Started());
  ASSERT_TRUE(WaitForPolls(2));
  const termios before = SettingsOf(session.master);

  fs::remove(path);
  fs::create_symlink(session.slave, path);
  sim.Control("vanish");
  // The console retries its path about once a second: a few seconds give it every chance.
  EXPECT_FALSE(console->WaitForExit(seconds(4)));
  pollfd p{session.master, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "the console wrote into someone's terminal";
  const termios after = SettingsOf(session.master);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));

  fs::remove(path);
  fs::create_symlink(sim.Device(), path);
  EXPECT_TRUE(WaitForPolls(2));  // the line is taken again
  ASSERT_EQ(kill(console->Pid(), SIGTERM), 0);
  ExpectOrderlyEnd("after the line came back");
}

}  // namespace
}  // namespace glzp::drill
