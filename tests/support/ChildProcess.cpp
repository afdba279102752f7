/*
 * Starts programs with their output in a log and reaps them with waitpid, looking again at short
 * intervals where a limit applies. RunLogged builds on SpawnLogged, and EndChild on WaitChild.
 * Once a child has been reaped its pid must not be used again, since the system may give it to
 * another process.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

#include "platform/base/posix/PosixClock.h"

extern char** environ;

namespace glzp::integration {

pid_t SpawnLogged(std::vector<std::string> args, const std::string& log) {
  std::vector<char*> argv = ArgvOf(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Must come after the open of standard output, since the actions run in order.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? child : -1;
}

bool RunLogged(std::vector<std::string> args, const std::string& log) {
  const pid_t child = SpawnLogged(std::move(args), log);
  if (child < 0) return false;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<int> WaitChild(pid_t pid, platform::Millis limit) {
  const platform::posix::PosixClock clock;
  const platform::Millis deadline = clock.Now() + limit;
  for (;;) {
    int status = 0;
    // Checked before the deadline, so a limit of 0 still reaps a child that has ended.
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    if (clock.Now() >= deadline) return std::nullopt;
    poll(nullptr, 0, 20);  // a child's end cannot be polled for
  }
}

void EndChild(pid_t pid, platform::Millis limit) {
  // kill would take 0 or -1 as many processes, so a failed spawn's -1 stops here.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (WaitChild(pid, limit)) return;
  kill(pid, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this wait needs no limit.
  waitpid(pid, nullptr, 0);
}

std::string ShellOutput(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::array<char, 4096> buffer{};
  std::string out;
  for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    out.append(buffer.data(), n);
  }
  pclose(pipe);
  return out;
}

}  // namespace glzp::integration
