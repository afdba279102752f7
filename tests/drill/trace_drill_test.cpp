// Drills on the line trace of the real console: a long run without CR over the network
// costs the traced console no more memory than the untraced one, and a console that
// has run out of descriptors says so instead of blaming the terminal.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/drill/SimConsole.h"
#include "tests/support/ConsoleRun.h"
#include "tests/support/ProcessFigures.h"

namespace glzp::drill {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRunBytes = std::size_t{100} * 1024 * 1024;
constexpr long kTraceSlackKb = 1024;
// After the run, a report that shows: %999 in controller 1's A cell.
constexpr const char* kReport = "\rR1,A999,\r";
constexpr const char* kShown = "%999";

// A central unit on 127.0.0.1 that sends one connection a run of kRunBytes without
// CR, as fast as the console takes it, then the report, and holds the line open.
class FloodServer {
 public:
  FloodServer() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    if (bind(listener, any, length) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, any, &length) != 0) {
      return;
    }
    port = ntohs(address.sin_port);
    thread = std::thread([this] { Serve(); });
  }
  ~FloodServer() {
    stop = true;
    if (thread.joinable()) thread.join();
    close(listener);
  }
  FloodServer(const FloodServer&) = delete;
  FloodServer& operator=(const FloodServer&) = delete;

  std::string Device() const { return "tcp://127.0.0.1:" + std::to_string(port); }

 private:
  // Waits for the socket to take more (or to have something to read), a while at most.
  bool Ready(int fd, short events) const {
    pollfd p{fd, events, 0};
    return !stop && poll(&p, 1, 100) > 0;
  }
  void Serve() {
    while (!stop && !Ready(listener, POLLIN)) {
    }
    const int fd = stop ? -1 : accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    const std::string piece(std::size_t{64} * 1024, 'x');
    std::size_t left = kRunBytes;
    while (!stop && left > 0) {
      if (!Ready(fd, POLLOUT)) continue;
      const ssize_t sent = send(fd, piece.data(), std::min(left, piece.size()), MSG_NOSIGNAL);
      if (sent > 0) left -= static_cast<std::size_t>(sent);
    }
    send(fd, kReport, std::string(kReport).size(), MSG_NOSIGNAL);
    std::array<char, 512> polls{};
    while (!stop) {
      if (Ready(fd, POLLIN) && recv(fd, polls.data(), polls.size(), 0) == 0) break;
    }
    close(fd);
  }

  int listener = -1;
  int port = 0;
  std::atomic<bool> stop{false};
  std::thread thread;
};

// The peak resident memory of a console that took the whole run, in kB; -1 when the
// report after it never showed.
long PeakAfterTheRun(const std::vector<std::string>& environment) {
  FloodServer server;
  ConsoleRun run(ConsoleOptions{"xterm-256color", server.Device(), environment});
  if (!run.Started() || !run.WaitForOutput(kShown, std::chrono::seconds(120))) return -1;
  return PeakResidentKb(run.Pid());
}

TEST(TraceDrill, ALongRunWithoutCrCostsTheTracedConsoleNoMoreMemory) {
  const fs::path trace =
      fs::temp_directory_path() / ("glzp-trace-drill-" + std::to_string(getpid()) + ".trace");
  const long untraced = PeakAfterTheRun({});
  const long traced = PeakAfterTheRun({"GLZP_TRACE=" + trace.string()});
  const fs::path rotated = trace.string() + ".1";  // the run is longer than a trace file
  const std::uintmax_t traceBytes = fs::file_size(trace) + fs::file_size(rotated);
  fs::remove(trace);
  fs::remove(rotated);
  ASSERT_GT(untraced, 0);
  ASSERT_GT(traced, 0);
  EXPECT_LE(traced, untraced + kTraceSlackKb) << "without the trace " << untraced << " kB";
  EXPECT_GT(traceBytes, kRunBytes);  // the run is in the trace, nothing left out
}

// With the trace on the one descriptor left (0, 1 and 2 the terminal), none is left
// to read the terminal's description: the console must say that, not that the
// terminal type is unknown.
TEST(TraceDrill, NoDescriptorLeftIsSaidBeforeTheTerminalTypeIsLookedUp) {
  const fs::path trace =
      fs::temp_directory_path() / ("glzp-trace-drill-" + std::to_string(getpid()) + ".trace");
  ConsoleOptions options{"xterm-256color", "tcp://127.0.0.1:9", {"GLZP_TRACE=" + trace.string()}};
  options.openFiles = 4;
  ConsoleRun run(options);
  ASSERT_TRUE(run.Started());
  const std::optional<int> status = run.WaitForExit(kEndLimit);
  fs::remove(trace);
  EXPECT_TRUE(ExitedWith(status, 1));
  const std::string errors = run.Errors();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_TRUE(errors.starts_with("glzp: too many open files")) << errors;
  EXPECT_NE(errors.find("TERM=xterm-256color"), std::string::npos) << errors;
  EXPECT_EQ(run.Output().find("\x1b["), std::string::npos);
}

}  // namespace
}  // namespace glzp::drill
