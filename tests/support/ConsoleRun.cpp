#include "tests/support/ConsoleRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace glzp::drill {

namespace {

constexpr int kCollectPace = 20;  // ms between two looks while nothing comes

// A pseudo-terminal master and its slave's name, 80 x 25.
int OpenMaster(std::string& slave) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  slave = ptsname(master);
  const winsize size{25, 80, 0, 0};
  ioctl(master, TIOCSWINSZ, &size);
  return master;
}

std::vector<std::string> Environment(const ConsoleOptions& options, const std::string& screen) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text = *variable;
    // What decides how it draws comes from the drill alone.
    if (text.starts_with("TERM=") || text.starts_with("GLZP_COM1=") ||
        text.starts_with("NO_COLOR=")) {
      continue;
    }
    variables.emplace_back(text);
  }
  if (!options.terminalType.empty()) variables.push_back("TERM=" + options.terminalType);
  variables.push_back("GLZP_COM1=" + (options.lineOnScreen ? screen : options.device));
  for (const std::string& setting : options.environment) variables.push_back(setting);
  return variables;
}

}  // namespace

ConsoleRun::ConsoleRun(const ConsoleOptions& options) {
  std::string screenSlave;
  std::string keyboardSlave;
  screenMaster = OpenMaster(screenSlave);
  keyboardMaster = options.separateKeyboard ? OpenMaster(keyboardSlave) : screenMaster;
  if (!options.separateKeyboard) keyboardSlave = screenSlave;
  std::array<int, 2> errorFds{};
  if (screenMaster < 0 || keyboardMaster < 0 || pipe2(errorFds.data(), O_CLOEXEC) != 0) return;
  tcgetattr(screenMaster, &startSettings);
  errorPipe = errorFds[0];

  // Everything the child needs is made before the fork: only plain calls after it.
  std::vector<std::string> variables = Environment(options, screenSlave);
  std::vector<char*> envp;
  envp.reserve(variables.size() + 1);
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = GLZP_BINARY;
  std::array<char*, 2> argv{program.data(), nullptr};
  const int screenFlags = O_RDWR | (options.controllingTerminal ? 0 : O_NOCTTY);

  std::array<int, 2> pidPipe{};
  std::array<int, 2> goPipe{};
  if (pipe2(pidPipe.data(), O_CLOEXEC) != 0 || pipe2(goPipe.data(), O_CLOEXEC) != 0) return;

  // The child plays the shell: a session of its own on the screen's terminal, the
  // console as its foreground job (a process group of its own, as a shell with job
  // control runs it, so a stop signal stops it). It passes the console's exit on.
  pid = fork();
  if (pid == 0) {
    setsid();
    // Only their copies on 0, 1 and 2 reach the console.
    const int screen = open(screenSlave.c_str(), screenFlags | O_CLOEXEC);
    const int keyboard = open(keyboardSlave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (screen < 0 || keyboard < 0) _exit(126);
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      char go = 0;
      if (read(goPipe[0], &go, 1) != 1) _exit(126);
      dup2(keyboard, STDIN_FILENO);
      dup2(screen, STDOUT_FILENO);
      dup2(errorFds[1], STDERR_FILENO);
      if (options.openFiles > 0) {
        // The limit counts from the three standard ones: nothing else is inherited.
        close_range(3, ~0U, 0);
        const rlimit files{static_cast<rlim_t>(options.openFiles),
                           static_cast<rlim_t>(options.openFiles)};
        setrlimit(RLIMIT_NOFILE, &files);
      }
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    // Only the console may hold the terminals: a master kept here would never hang up.
    for (const int fd : {screenMaster, keyboardMaster, errorFds[0], errorFds[1]}) close(fd);
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTOU, SIGTTIN}) {
      ::signal(signal, SIG_IGN);
    }
    setpgid(job, job);
    if (options.controllingTerminal) tcsetpgrp(screen, job);
    close(screen);
    close(keyboard);
    [[maybe_unused]] const ssize_t told = write(pidPipe[1], &job, sizeof job);
    [[maybe_unused]] const ssize_t went = write(goPipe[1], "g", 1);
    int status = 0;
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  close(pidPipe[1]);
  close(goPipe[0]);
  close(goPipe[1]);
  if (pid > 0 && read(pidPipe[0], &consolePid, sizeof consolePid) != sizeof consolePid) {
    consolePid = -1;
  }
  close(pidPipe[0]);
  close(errorFds[1]);
  collector = std::thread([this] { Collect(); });
}

ConsoleRun::~ConsoleRun() {
  if (pid > 0) {
    if (consolePid > 0) kill(consolePid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  stop = true;
  if (collector.joinable()) collector.join();
  for (const int fd : {screenMaster, keyboardMaster, errorPipe}) {
    if (fd >= 0 && (fd != keyboardMaster || keyboardMaster != screenMaster)) close(fd);
  }
}

void ConsoleRun::Collect() {
  std::array<char, 4096> buffer{};
  while (!stop) {
    std::array<pollfd, 3> fds{};
    {
      const std::lock_guard<std::mutex> guard(lock);
      fds = {pollfd{screenMaster, POLLIN, 0}, pollfd{errorPipe, POLLIN, 0},
             pollfd{keyboardMaster == screenMaster ? -1 : keyboardMaster, POLLIN, 0}};
    }
    const nfds_t count = 3;
    if (poll(fds.data(), count, kCollectPace) <= 0) continue;
    bool idle = true;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer.data(), buffer.size());
      if (got <= 0) {
        // Hung up (the screen) or at its end (the errors): all of it has been read.
        if (i == 0) screenEnded = true;
        if (i == 1) errorsEnded = true;
        continue;
      }
      idle = false;
      const std::lock_guard<std::mutex> guard(lock);
      (i == 1 ? errors : output).append(buffer.data(), static_cast<std::size_t>(got));
    }
    // A hung-up master reports readiness for ever: do not spin on it.
    if (idle) poll(nullptr, 0, kCollectPace);
  }
}

void ConsoleRun::Type(std::string_view keys) const {
  if (keyboardMaster >= 0) {
    [[maybe_unused]] const ssize_t written = write(keyboardMaster, keys.data(), keys.size());
  }
}

void ConsoleRun::Resize(int columns, int rows) const {
  const winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  ioctl(screenMaster, TIOCSWINSZ, &size);
}

void ConsoleRun::CloseScreen() {
  const std::lock_guard<std::mutex> guard(lock);
  if (keyboardMaster == screenMaster) keyboardMaster = -1;
  close(screenMaster);
  screenMaster = -1;
}

void ConsoleRun::CloseKeyboard() {
  const std::lock_guard<std::mutex> guard(lock);
  if (keyboardMaster == screenMaster) screenMaster = -1;
  close(keyboardMaster);
  keyboardMaster = -1;
}

std::string ConsoleRun::Output() {
  const std::lock_guard<std::mutex> guard(lock);
  return output;
}

void ConsoleRun::DropOutput() {
  const std::lock_guard<std::mutex> guard(lock);
  output.clear();
}

bool ConsoleRun::WaitForOutput(std::string_view text, milliseconds limit, std::size_t offset) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      const std::lock_guard<std::mutex> guard(lock);
      if (output.size() > offset && output.find(text, offset) != std::string::npos) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    poll(nullptr, 0, kCollectPace);
  }
}

std::string ConsoleRun::Errors() {
  const std::lock_guard<std::mutex> guard(lock);
  return errors;
}

std::optional<int> ConsoleRun::WaitForExit(milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (pid > 0) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      WaitUntilCollected(deadline);
      return status;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    poll(nullptr, 0, kCollectPace);
  }
  return std::nullopt;
}

// With the console gone its terminal hangs up and its error pipe ends; a read that finds
// them so after the end has taken in everything before it, however late the collector
// got its turn.
void ConsoleRun::WaitUntilCollected(std::chrono::steady_clock::time_point deadline) {
  screenEnded = false;
  errorsEnded = false;
  for (;;) {
    {
      const std::lock_guard<std::mutex> guard(lock);
      if ((screenEnded || screenMaster < 0) && (errorsEnded || errorPipe < 0)) return;
    }
    if (std::chrono::steady_clock::now() >= deadline) return;
    poll(nullptr, 0, kCollectPace);
  }
}

bool ConsoleRun::ScreenSettingsKept() const {
  termios now{};
  if (screenMaster < 0 || tcgetattr(screenMaster, &now) != 0) return false;
  return now.c_iflag == startSettings.c_iflag && now.c_oflag == startSettings.c_oflag &&
         now.c_cflag == startSettings.c_cflag && now.c_lflag == startSettings.c_lflag &&
         std::memcmp(now.c_cc, startSettings.c_cc, sizeof now.c_cc) == 0;
}

bool LeftAlternateScreen(const std::string& output) {
  const std::size_t entered = output.rfind(kEnterAlternateScreen);
  const std::size_t left = output.rfind(kLeaveAlternateScreen);
  return entered != std::string::npos && left != std::string::npos && left > entered;
}

}  // namespace glzp::drill
