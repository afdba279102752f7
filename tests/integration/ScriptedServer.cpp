/*
 * Accepts one client at a time on a loopback port and plays the same script to each from its first
 * step, while storing what the client sends. The constructor opens the port and starts the thread
 * that runs Serve; the destructor stops it. The test's thread sees the progress through atomics
 * and, for the received bytes, through a string under a mutex.
 */
#include "tests/integration/ScriptedServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <functional>

#include "platform/base/posix/PosixClock.h"

namespace glzp::integration {

namespace {

constexpr int kStep = 10;  // ms between looks at the stop flag

}  // namespace

ScriptedServer::ScriptedServer(std::vector<ScriptStep> steps) : script(std::move(steps)) {
  listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at zero, so the system picks a free one, and getsockname then tells which. If
  // a call fails, port stays 0.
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
  // The thread still uses the listening socket until it has seen the flag, so the socket is closed
  // after the join.
  stop = true;
  thread.join();
  close(listenFd);
}

std::string ScriptedServer::Received() {
  const std::lock_guard lock(mutex);
  return received;
}

// The flag is also set when the script ends the connection itself, and the next accept clears it.
bool ScriptedServer::AwaitClosed(platform::Millis limit) {
  const platform::posix::PosixClock clock;
  const platform::Millis deadline = clock.Now() + limit;
  while (!closed && clock.Now() < deadline) poll(nullptr, 0, kStep);
  return closed;
}

namespace {

// Sends bytes again and again until ms have passed, taking what comes in meanwhile;
// a repeat the client has not taken whole is finished before the next, so the stream
// stays one of whole repeats. False when the client has gone.
bool Flood(int fd, const std::string& bytes, platform::Millis ms,
           const std::function<bool(int)>& take) {
  const platform::posix::PosixClock clock;
  const platform::Millis until = clock.Now() + ms;
  std::size_t at = 0;
  // Time alone does not end the loop: with 10 bytes of which 4 are sent, at is 4 and the other 6
  // still go out after the time is up.
  while (clock.Now() < until || at != 0) {
    pollfd p{fd, POLLIN | POLLOUT, 0};
    if (poll(&p, 1, kStep) <= 0) continue;
    if ((p.revents & POLLIN) && !take(fd)) return false;
    if (p.revents & POLLOUT) {
      const ssize_t sent = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (sent > 0) at = (at + static_cast<std::size_t>(sent)) % bytes.size();
    }
  }
  return true;
}

void Reset(int fd) {
  // Lingering for zero seconds makes the close that follows send a reset instead of an orderly
  // end.
  const linger now{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

}  // namespace

void ScriptedServer::Serve() {
  const platform::posix::PosixClock clock;
  std::array<char, 512> buffer{};
  const auto take = [&](int fd) {
    // Zero bytes means the client has closed its side; that and an error both end the connection.
    const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) return false;
    const std::lock_guard lock(mutex);
    received.append(buffer.data(), static_cast<std::size_t>(got));
    return true;
  };
  while (!stop) {
    pollfd listening{listenFd, POLLIN, 0};
    if (poll(&listening, 1, kStep) <= 0) continue;
    // Non-blocking, so that a client that does not read cannot hold the thread inside send.
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    ++connections;
    closed = false;
    std::size_t next = 0;
    platform::Millis due = clock.Now() + (script.empty() ? 0 : script[0].after);
    bool open = true;
    while (!stop && open) {
      // Steps already due run in one go. After the last step the connection stays open and goes on
      // receiving, unless that step ended it.
      while (open && next < script.size() && clock.Now() >= due) {
        const ScriptStep& step = script[next];
        if (step.repeatFor > 0) {
          open = Flood(fd, step.bytes, step.repeatFor, take);
        } else {
          [[maybe_unused]] const ssize_t sent =
              send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
        }
        if (step.end == StepEnd::kReset) Reset(fd);
        if (step.end != StepEnd::kNext) open = false;
        ++next;
        // The delay counts from the end of this step, so the time a flood took is not part of it.
        if (next < script.size()) due = clock.Now() + script[next].after;
      }
      if (!open) break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, kStep) <= 0) continue;
      open = take(fd);
    }
    close(fd);
    closed = true;
  }
}

}  // namespace glzp::integration
