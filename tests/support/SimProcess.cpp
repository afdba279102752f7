/*
 * Runs the simulator as a child process and talks to it through files in a private folder. The
 * constructor does the whole start: it makes the folder, spawns the program with its standard
 * output on a pipe, and takes the first line printed as the device path. Commands then go out
 * through the control pipe, and received bytes are read back from the record file. Once the child
 * is reaped, pid is -1, so nothing signals or waits for it again.
 */
#include "tests/support/SimProcess.h"

#include "tests/support/TestHooks.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/posix/PosixClock.h"
#include "tests/support/ChildProcess.h"

extern char** environ;

namespace glzp::integration {

namespace {

constexpr platform::Millis kStartLimit = 10'000;
constexpr platform::Millis kStopLimit = 5'000;

// The first line the child prints, or empty when none comes in time.
std::string ReadLine(int fd, platform::Millis limit) {
  const platform::posix::PosixClock clock;
  // One deadline covers the whole line, so a child that prints slowly cannot stretch the wait byte
  // by byte. A line cut off by the end of output is dropped and counts as empty.
  const platform::Millis deadline = clock.Now() + limit;
  std::string line;
  for (;;) {
    const platform::Millis left = deadline - clock.Now();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return {};
    char c = 0;
    if (read(fd, &c, 1) != 1) return {};
    if (c == '\n') return line;
    line.push_back(c);
  }
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& extraArgs) {
  std::string pattern = (std::filesystem::temp_directory_path() / "glzp-sim-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return;
  directory = pattern;
  // Control, Record and RecordPath build the same names from directory again, so a change here
  // must be made there too.
  const std::string link = directory + "/tty";
  const std::string record = directory + "/record";
  const std::string control = directory + "/control";
  std::array<int, 2> out{};
  if (pipe2(out.data(), O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> args{GLZP_SIM_PATH, "--link",    link,   "--record",
                                record,        "--control", control};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv = ArgvOf(args);
  const int spawned = posix_spawn(&pid, GLZP_SIM_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go before reading: while it is open, a child that dies
  // early would not show as end of file and ReadLine would wait out its limit.
  close(out[1]);
  if (spawned != 0) pid = -1;
  if (pid > 0) device = ReadLine(out[0], kStartLimit);
  close(out[0]);
  // Only the exact link path counts as an announcement; another first line, or none in time,
  // leaves started false.
  started = device == link;
}

SimProcess::~SimProcess() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    // This tests whether a status came back, not its value, so a child that ended with 0 is not
    // killed. On a timeout pid is still set for the SIGKILL.
    if (!WaitForExit(kStopLimit)) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  if (!directory.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
}

void SimProcess::Control(std::string_view command) const {
  sim::SendControl(directory + "/control", command);
}

std::vector<ReceivedByte> SimProcess::Record() const {
  return sim::ReadRecord(directory + "/record");
}

std::string SimProcess::ReceivedText() const {
  std::string text;
  for (const ReceivedByte& b : Record()) text.push_back(b.byte);
  return text;
}

std::optional<int> SimProcess::WaitForExit(platform::Millis limit) {
  const platform::posix::PosixClock clock;
  const platform::Millis deadline = clock.Now() + limit;
  while (pid > 0) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      // This is the raw wait status, to be read with WIFEXITED and WEXITSTATUS: an exit code of 3
      // arrives as 768.
      return status;
    }
    // Checked after waitpid, so a limit of 0 still looks once.
    if (clock.Now() >= deadline) break;
    poll(nullptr, 0, 20);  // a child's end cannot be polled for; look again shortly
  }
  return std::nullopt;
}

// Matches do not overlap: "aa" is found twice in "aaaa", at 0 and 2. The part must not be empty,
// since the search moves on by its length.
int Count(std::string_view text, std::string_view part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

}  // namespace glzp::integration
