// A drill on a line the console may not open: the real glzp, run as a user without
// permission on a pseudo-terminal device (nobody when the drill runs as root, who
// passes every permission), ends before the screen starts with exit 2 and one line
// naming the device, its group and how to join it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace glzp::drill {
namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
  std::optional<int> status;
  std::string errors;
};

// A copy of glzp the user may run: the build tree may lie in a folder only its owner
// can enter (a checkout made by mktemp -d), which another user cannot reach. Removed with
// its folder when the test ends.
class ReachableCopy {
 public:
  ReachableCopy() {
    std::string pattern = (std::filesystem::temp_directory_path() / "glzp-drill-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    chmod(folder.c_str(), 0755);
    const std::filesystem::path copy = std::filesystem::path(folder) / "glzp";
    std::error_code failed;
    std::filesystem::copy_file(GLZP_BINARY, copy, failed);
    if (!failed && chmod(copy.c_str(), 0755) == 0) path = copy.string();
  }
  ~ReachableCopy() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  ReachableCopy(const ReachableCopy&) = delete;
  ReachableCopy& operator=(const ReachableCopy&) = delete;

  std::string folder;
  std::string path;  // empty: no copy could be made
};

// Runs the program on device as the user (nullptr: as the drill itself) with no terminal,
// and collects its standard error; a console that has not ended within 10 s is killed.
Outcome RunAs(const std::string& binary, const passwd* user, const std::string& device) {
  std::array<int, 2> errorPipe{};
  if (pipe2(errorPipe.data(), O_CLOEXEC) != 0) return {};
  std::string program = binary;
  std::string option = "--device";
  std::string path = device;
  std::array<char*, 4> argv{program.data(), option.data(), path.data(), nullptr};
  std::string term = "TERM=xterm-256color";
  std::array<char*, 2> envp{term.data(), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    const int none = open("/dev/null", O_RDWR);
    dup2(none, STDIN_FILENO);
    dup2(none, STDOUT_FILENO);
    dup2(errorPipe[1], STDERR_FILENO);
    if (user != nullptr &&
        (setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0)) {
      _exit(126);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(errorPipe[1]);
  Outcome run;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  std::array<char, 512> buffer{};
  for (;;) {
    pollfd p{errorPipe[0], POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      const ssize_t got = read(errorPipe[0], buffer.data(), buffer.size());
      if (got > 0) run.errors.append(buffer.data(), static_cast<std::size_t>(got));
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.status = status;
      break;
    }
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
  }
  ssize_t got = 0;
  while ((got = read(errorPipe[0], buffer.data(), buffer.size())) > 0) {
    run.errors.append(buffer.data(), static_cast<std::size_t>(got));
  }
  close(errorPipe[0]);
  return run;
}

TEST(PermissionDrill, ALineItMayNotOpenIsRefusedAtOnceWithItsGroup) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string device = ttyname(slave);
  // Its group may use it, its owner not: nobody but the group's members may.
  ASSERT_EQ(fchmod(slave, S_IRGRP | S_IWGRP), 0);
  const passwd* user = nullptr;
  if (geteuid() == 0) {
    user = getpwnam("nobody");
    if (user == nullptr) GTEST_SKIP() << "running as root, and there is no user nobody to be";
    // Where ptys belong to group root, a group one could join, as serial ports have.
    const group* serialGroup = getgrnam("dialout");
    if (serialGroup != nullptr) {
      ASSERT_EQ(fchown(slave, static_cast<uid_t>(-1), serialGroup->gr_gid), 0);
    }
  }
  struct stat info {};
  ASSERT_EQ(fstat(slave, &info), 0);
  if (info.st_gid == 0) GTEST_SKIP() << "the pty belongs to group root, which is no group to join";
  const group* owner = getgrgid(info.st_gid);
  ASSERT_NE(owner, nullptr);
  const std::string groupName = owner->gr_name;
  const std::string userName = user != nullptr ? user->pw_name : getpwuid(geteuid())->pw_name;

  const ReachableCopy copy;
  ASSERT_FALSE(copy.path.empty()) << "no copy of glzp in " << copy.folder;
  const Outcome run = RunAs(user != nullptr ? copy.path : GLZP_BINARY, user, device);
  close(slave);
  close(master);
  ASSERT_TRUE(run.status) << "still running: " << run.errors;
  EXPECT_TRUE(WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 2) << *run.status;
  EXPECT_EQ(run.errors, "glzp: no permission to use '" + device + "' (group " + groupName +
                            "): join the group with 'usermod -aG " + groupName + " " + userName +
                            "' (as root), then log in again\n");
}

}  // namespace
}  // namespace glzp::drill
