#include "tests/integration/ScriptedServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include "platform/posix/PosixClock.h"

namespace glzp::integration {

namespace {

constexpr int kStep = 10;  // ms between looks at the stop flag

}  // namespace

ScriptedServer::ScriptedServer(std::vector<ScriptStep> steps) : script(std::move(steps)) {
  listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  if (bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      listen(listenFd, 4) == 0 &&
      getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
  thread = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
  stop = true;
  thread.join();
  close(listenFd);
}

std::string ScriptedServer::Received() {
  const std::lock_guard lock(mutex);
  return received;
}

bool ScriptedServer::AwaitClosed(platform::Millis limit) {
  const platform::posix::PosixClock clock;
  const platform::Millis deadline = clock.Now() + limit;
  while (!closed && clock.Now() < deadline) poll(nullptr, 0, kStep);
  return closed;
}

void ScriptedServer::Serve() {
  const platform::posix::PosixClock clock;
  while (!stop) {
    pollfd listening{listenFd, POLLIN, 0};
    if (poll(&listening, 1, kStep) <= 0) continue;
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    ++connections;
    closed = false;
    std::size_t next = 0;
    platform::Millis due = clock.Now() + (script.empty() ? 0 : script[0].after);
    std::array<char, 512> buffer{};
    while (!stop) {
      while (next < script.size() && clock.Now() >= due) {
        [[maybe_unused]] const ssize_t sent =
            send(fd, script[next].bytes.data(), script[next].bytes.size(), MSG_NOSIGNAL);
        ++next;
        if (next < script.size()) due = clock.Now() + script[next].after;
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, kStep) <= 0) continue;
      const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
      if (got <= 0) break;
      const std::lock_guard lock(mutex);
      received.append(buffer.data(), static_cast<std::size_t>(got));
    }
    close(fd);
    closed = true;
  }
}

}  // namespace glzp::integration
