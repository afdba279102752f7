// A terminal some other session runs on, as a shell in a terminal window has: a child
// that sleeps on a pseudo-terminal of its own. The line must never take it over.
// Ready (slave names it) once the child has spoken on it.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>

namespace glzp::integration {

struct SessionTerminal {
  SessionTerminal() {
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      execlp("sh", "sh", "-c", "echo ready; exec sleep 60", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Everything up to the end of the child's line, so nothing is left to read.
    std::string heard;
    std::array<char, 64> buffer{};
    pollfd p{master, POLLIN, 0};
    while (pid > 0 && heard.find('\n') == std::string::npos && poll(&p, 1, 5000) > 0) {
      const ssize_t got = read(master, buffer.data(), buffer.size());
      if (got <= 0) break;
      heard.append(buffer.data(), static_cast<std::size_t>(got));
    }
    if (heard.starts_with("ready")) slave = ptsname(master);
  }
  ~SessionTerminal() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
  SessionTerminal(const SessionTerminal&) = delete;
  SessionTerminal& operator=(const SessionTerminal&) = delete;

  pid_t pid = -1;
  int master = -1;
  std::string slave;
};

}  // namespace glzp::integration
