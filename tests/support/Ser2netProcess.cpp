/*
 * Runs a ser2net server for a test from a private temporary folder that holds its configuration
 * and log. The constructor settles the port and writes the configuration; Start launches the
 * program and waits until the kernel's socket tables show that port listening. Port and
 * configuration outlive Stop, so a later Start brings the server back at the same Url. A folder
 * that could not be made leaves directory empty, and Start then returns false.
 */
#include "tests/support/Ser2netProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/base/posix/PosixClock.h"
#include "tests/support/ChildProcess.h"

extern char** environ;

namespace glzp::integration {

namespace {

constexpr platform::Millis kStartLimit = 5'000;
constexpr platform::Millis kStopLimit = 3'000;
constexpr int kListenState = 0x0A;  // TCP_LISTEN in /proc/net/tcp

}  // namespace

std::string Ser2netBinary() {
  // The system folders come first because an ordinary user's PATH may lack the sbin ones; the
  // first executable match wins.
  std::vector<std::string> dirs = {"/usr/sbin", "/usr/bin", "/usr/local/sbin"};
  if (const char* path = std::getenv("PATH")) {
    std::stringstream all(path);
    for (std::string dir; std::getline(all, dir, ':');) dirs.push_back(dir);
  }
  for (const std::string& dir : dirs) {
    std::string candidate = dir + "/ser2net";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  // sin_port stays 0, which asks the kernel to pick an unused port at bind; getsockname then tells
  // which one. The result is 0 when either call fails.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
  close(fd);
  return port;
}

// Looks the port up in the kernel's tables instead of connecting, so the check never takes up the
// server's one line. Only the port is compared, so a listener on any address counts.
bool Listening(int port) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);  // the heading
    while (std::getline(file, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote;
      std::string state;
      fields >> slot >> local >> remote >> state;
      const std::size_t colon = local.rfind(':');
      if (colon == std::string::npos) continue;
      // Both columns are hexadecimal: a local address of 0100007F:0FA0 is port 4000, and state 0A
      // is a listener. Connections on the same port have other states and do not count.
      if (std::stoi(local.substr(colon + 1), nullptr, 16) == port &&
          std::stoi(state, nullptr, 16) == kListenState) {
        return true;
      }
    }
  }
  return false;
}

Ser2netProcess::Ser2netProcess(const std::string& device, bool rfc2217, int fixedPort,
                               bool kickOldUser)
    : port(fixedPort != 0 ? fixedPort : FreePort()), rfc2217(rfc2217) {
  std::string pattern = (std::filesystem::temp_directory_path() / "glzp-ser2net-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return;
  directory = pattern;
  std::ofstream config(directory + "/ser2net.yaml");
  config << "connection: &glzp\n"
         << "  accepter: " << (rfc2217 ? "telnet(rfc2217),tcp" : "tcp") << ",127.0.0.1," << port
         << "\n"
         << "  connector: serialdev," << device << ",9600n81,local\n"
         << "  options:\n"
         << "    kickolduser: " << (kickOldUser ? "true" : "false") << "\n";
}

Ser2netProcess::~Ser2netProcess() {
  Stop();
  if (!directory.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
}

bool Ser2netProcess::Start() {
  const std::string binary = Ser2netBinary();
  if (binary.empty() || directory.empty() || pid > 0) return false;
  // -n keeps ser2net in the foreground, so pid stays the server's own and Stop can signal and reap
  // it.
  std::vector<std::string> args{
      binary, "-n", "-d", "-c", directory + "/ser2net.yaml", "-P", directory + "/ser2net.pid"};
  std::vector<char*> argv = ArgvOf(args);
  const std::string log = directory + "/ser2net.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Appending keeps the output of earlier runs, so Log covers every Start of this object. Standard
  // error is duplicated from this descriptor, so it has to be opened first.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // pid is unspecified after a failed spawn; -1 keeps Stop from signalling a stray number and
    // lets Start be tried again.
    pid = -1;
    return false;
  }
  const platform::posix::PosixClock clock;
  const platform::Millis deadline = clock.Now() + kStartLimit;
  while (!Listening(port)) {
    if (clock.Now() >= deadline || waitpid(pid, nullptr, WNOHANG) == pid) return false;
    poll(nullptr, 0, 20);  // a listening socket cannot be waited for from outside
  }
  return true;
}

void Ser2netProcess::Stop() {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const platform::posix::PosixClock clock;
  const platform::Millis deadline = clock.Now() + kStopLimit;
  // waitpid both tests for the end and reaps the child, so no zombie stays behind. After SIGKILL
  // the wait may block, since that signal cannot be ignored.
  while (waitpid(pid, nullptr, WNOHANG) != pid) {
    if (clock.Now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    poll(nullptr, 0, 20);
  }
  // Start refuses to run while pid is positive, so this reset is what allows a restart.
  pid = -1;
}

std::string Ser2netProcess::Url() const {
  return std::string(rfc2217 ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port);
}

std::string Ser2netProcess::Log() const {
  std::ifstream file(directory + "/ser2net.log");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace glzp::integration
