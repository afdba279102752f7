// The network port against scripted servers on 127.0.0.1: the modem-line rule and the
// DSR wait, a server that refuses the com-port option, the bytes that end a session,
// the send handshake, raw TCP passing every byte as it is, and an assured line sent
// again after a lost connection.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ComPortCodec.h"
#include "platform/ReceiveQueue.h"
#include "platform/fake/FakePlatform.h"
#include "platform/posix/NetworkPort.h"
#include "platform/posix/PortChoice.h"
#include "platform/posix/PosixClock.h"
#include "tests/integration/ScriptedServer.h"

namespace glzp::integration {
namespace {

using namespace platform::telnet;
using namespace platform::comport;

constexpr const char* kDeviceText = "COM1:9600,N,8,1,BIN,,,,,,RB1024";

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}
std::string ModemState(int bits) {
  return Bytes({kIac, kSb, kComPort, kServerOffset + kNotifyModemState, bits, kIac, kSe});
}
// A server that agrees to everything the console asks for.
std::string Agreeing() {
  return Bytes({kIac, kDo, kComPort, kIac, kDo, kBinary, kIac, kWill, kBinary});
}

struct PortRig {
  explicit PortRig(const std::string& scheme, std::vector<ScriptStep> script)
      : server(std::move(script)),
        port(platform::posix::MakeSerialPort(
            clock, scheme + "://127.0.0.1:" + std::to_string(server.Port()))) {
    port->SetLineEvents(&events);
  }
  // Runs the port as the waiter would for ms, collecting what it receives.
  std::string Collect(platform::Millis ms) {
    const platform::Millis deadline = clock.Now() + ms;
    std::string got;
    while (clock.Now() < deadline) {
      pollfd p{port->PollFd(), port->PollEvents(), 0};
      poll(&p, port->PollFd() >= 0 ? 1 : 0, 20);
      port->Maintain(p.revents);
      port->Receive(queue);
      while (!queue.Empty()) got.push_back(queue.Take());
    }
    return got;
  }
  bool Reported(platform::LineEvent event, const std::string& part) const {
    for (const auto& e : events.reported) {
      if (e.event == event && e.detail.find(part) != std::string::npos) return true;
    }
    return false;
  }

  platform::posix::PosixClock clock;
  ScriptedServer server;
  std::unique_ptr<platform::posix::PolledPort> port;
  platform::fake::FakeLineEvents events;
  platform::ReceiveQueue queue;
};

TEST(NetworkPort, OpenWaitsForDsrOnceTheServerHasRealLines) {
  struct Case {
    const char* what;
    std::vector<ScriptStep> script;
    bool opens;
    platform::Millis atLeast;  // the open waited this long
  };
  const std::vector<Case> cases = {
      {"all off, as in front of a pty: no lines, no wait",
       {{0, Agreeing() + ModemState(0)}},
       true,
       0},
      {"DSR on at once", {{0, Agreeing() + ModemState(kDsr | kCts)}}, true, 0},
      {"CTS on, DSR later: the open waits for it",
       {{0, Agreeing() + ModemState(kCts)}, {600, ModemState(kDsr | kCts | kDeltaDsr)}},
       true,
       500},
      {"nothing reported: no lines after a moment", {{0, Agreeing()}}, true, 500},
      {"the option refused: no lines", {{0, Bytes({kIac, kDont, kComPort})}}, true, 0},
  };
  for (const Case& c : cases) {
    PortRig rig("rfc2217", c.script);
    const platform::Millis start = rig.clock.Now();
    EXPECT_EQ(rig.port->Open(kDeviceText), c.opens) << c.what;
    const platform::Millis took = rig.clock.Now() - start;
    EXPECT_GE(took, c.atLeast) << c.what;
    EXPECT_LT(took, 3'000) << c.what;
    rig.port->Release();
  }
}

TEST(NetworkPort, DsrThatNeverComesFailsTheOpenAfterTenSeconds) {
  PortRig rig("rfc2217", {{0, Agreeing() + ModemState(kCts)}});
  const platform::Millis start = rig.clock.Now();
  EXPECT_FALSE(rig.port->Open(kDeviceText));
  EXPECT_GE(rig.clock.Now() - start, 9'900);
  EXPECT_TRUE(rig.Reported(platform::LineEvent::kDsrWait, "rfc2217://"));
  EXPECT_TRUE(rig.Reported(platform::LineEvent::kDsrGaveUp, "rfc2217://"));
  EXPECT_TRUE(rig.Reported(platform::LineEvent::kOpenFailed, "DSR stayed off"));
}

TEST(NetworkPort, TheSessionSetsTheLineAndEndsWithDtrAndRtsOff) {
  PortRig rig("rfc2217", {{0, Agreeing() + ModemState(0)}});
  ASSERT_TRUE(rig.port->Open(kDeviceText));
  rig.port->Send("S\r");
  rig.port->Release();
  ASSERT_TRUE(rig.server.AwaitClosed(2'000));
  const std::string got = rig.server.Received();
  const std::string setControl = Bytes({kIac, kSb, kComPort, kSetControl});
  EXPECT_EQ(got.substr(0, 3), Bytes({kIac, kWill, kComPort}));
  EXPECT_NE(got.find(setControl + Bytes({kControlDtrOn, kIac, kSe})), std::string::npos);
  EXPECT_NE(got.find("S\r"), std::string::npos);
  const std::string closing = setControl + Bytes({kControlDtrOff, kIac, kSe}) + setControl +
                              Bytes({kControlRtsOff, kIac, kSe});
  ASSERT_GE(got.size(), closing.size());
  EXPECT_EQ(got.substr(got.size() - closing.size()), closing);
}

TEST(NetworkPort, AServerRefusingTheOptionGetsNoSettingsAndNoClosingBytes) {
  PortRig rig("rfc2217",
              {{0, Bytes({kIac, kDont, kComPort, kIac, kDo, kBinary, kIac, kWill, kBinary})}});
  ASSERT_TRUE(rig.port->Open(kDeviceText));
  rig.Collect(300);
  rig.port->Send("S\r");
  rig.port->Release();
  ASSERT_TRUE(rig.server.AwaitClosed(2'000));
  EXPECT_EQ(rig.server.Received(),
            Bytes({kIac, kWill, kComPort, kIac, kWill, kBinary, kIac, kDo, kBinary, 'S', '\r'}));
}

TEST(NetworkPort, ASendWaitsForCtsAndIsDroppedWhenItStaysOff) {
  PortRig rig("rfc2217", {{0, Agreeing() + ModemState(kDsr | kCts)}, {200, ModemState(kDsr)}});
  ASSERT_TRUE(rig.port->Open(kDeviceText));
  rig.Collect(1'000);  // the server's lines change, and its data is held a moment
  const platform::Millis start = rig.clock.Now();
  rig.port->Send("S\r");
  EXPECT_GE(rig.clock.Now() - start, 900);
  EXPECT_TRUE(rig.Reported(platform::LineEvent::kDropped, "CTS or DSR off: S\r"));
  rig.port->Release();
  EXPECT_EQ(rig.server.Received().find("S\r"), std::string::npos);
}

TEST(NetworkPort, RawTcpPassesEveryByteAsItIs) {
  const std::string status = Bytes({'T', '1', 0xFF, 0xFB, 0x2C, '\r'});
  PortRig rig("tcp", {{0, status}});
  ASSERT_TRUE(rig.port->Open(kDeviceText));
  EXPECT_EQ(rig.Collect(1'200), status);
  rig.port->Send(Bytes({0xFF, 'S', '\r'}));
  rig.port->Release();
  ASSERT_TRUE(rig.server.AwaitClosed(2'000));
  EXPECT_EQ(rig.server.Received(), Bytes({0xFF, 'S', '\r'}));
}

TEST(NetworkPort, ALaterOpenConnectsInTheBackgroundAndSaysSoOnce) {
  PortRig rig("tcp", {});
  ASSERT_TRUE(rig.port->Open(kDeviceText));
  EXPECT_FALSE(rig.port->TakeReattached());
  // The scripted server takes the next connection once this one is closed.
  rig.port->Release();
  const platform::Millis start = rig.clock.Now();
  ASSERT_TRUE(rig.port->Open(kDeviceText));  // a later open: at once, in the background
  EXPECT_LT(rig.clock.Now() - start, 100);
  rig.Collect(1'500);
  EXPECT_GE(rig.server.Connections(), 2);
  EXPECT_TRUE(rig.port->TakeReattached());
  EXPECT_FALSE(rig.port->TakeReattached());
}

// Binds fd to a free port of 127.0.0.1 and listens; the address (port 0 on failure).
sockaddr_in ListenOnLoopback(int fd, int backlog) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    address.sin_port = 0;
  }
  // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
  return address;
}

// A listener whose accept queue is full: the kernel drops further connection requests,
// so a connect to it hangs, as to a machine that has gone.
struct FullListener {
  FullListener() {
    const sockaddr_in address = ListenOnLoopback(fd, 0);
    port = ntohs(address.sin_port);
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
    for (int& filler : fillers) {
      filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      // In progress; the handshake completes into the accept queue.
      [[maybe_unused]] const int started =
          connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
    poll(nullptr, 0, 100);  // the handshakes of the fillers
  }
  ~FullListener() {
    for (const int filler : fillers) close(filler);
    close(fd);
  }
  // Takes every connection waiting, so the next request gets through.
  void Drain() {
    for (int taken = 0; taken >= 0;) {
      taken = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (taken >= 0) accepted.push_back(taken);
    }
    listen(fd, 16);
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int port = 0;
  std::array<int, 3> fillers{};
  std::vector<int> accepted;
};

TEST(NetworkPort, AConnectThatHangsIsDroppedAndBegunAgainWithoutBlocking) {
  FullListener listener;
  ASSERT_GT(listener.port, 0);
  const platform::posix::PosixClock clock;
  platform::fake::FakeLineEvents events;
  const auto port =
      platform::posix::MakeSerialPort(clock, "tcp://127.0.0.1:" + std::to_string(listener.port));
  port->SetLineEvents(&events);
  // At start-up the whole budget goes on tries.
  const platform::Millis start = clock.Now();
  EXPECT_FALSE(port->Open(kDeviceText));
  EXPECT_GE(clock.Now() - start, 9'900);
  ASSERT_FALSE(events.reported.empty());
  EXPECT_NE(events.reported.back().detail.find("no connection within 10 s"), std::string::npos)
      << events.reported.back().detail;

  // Later, nothing waits: each look at the port returns at once, a try is under way
  // (polled for POLLOUT), and one not done within about a second is begun again.
  ASSERT_TRUE(port->Open(kDeviceText));
  int tries = 0;
  ino_t lastSocket = 0;  // a new try is a new socket, though it may get the same number
  platform::Millis longest = 0;
  const platform::Millis until = clock.Now() + 3'500;
  while (clock.Now() < until) {
    poll(nullptr, 0, 50);
    const platform::Millis before = clock.Now();
    port->Maintain(0);
    port->Send("S\r");
    longest = std::max(longest, clock.Now() - before);
    struct stat info {};
    if (port->PollFd() >= 0 && port->PollEvents() == POLLOUT && fstat(port->PollFd(), &info) == 0 &&
        info.st_ino != lastSocket) {
      ++tries;
      lastSocket = info.st_ino;
    }
  }
  EXPECT_LT(longest, 50);
  EXPECT_GE(tries, 3);

  listener.Drain();
  pollfd p{port->PollFd(), port->PollEvents(), 0};
  const platform::Millis deadline = clock.Now() + 3'000;
  while (!port->TakeReattached() && clock.Now() < deadline) {
    p = pollfd{port->PollFd(), port->PollEvents(), 0};
    poll(&p, port->PollFd() >= 0 ? 1 : 0, 50);
    port->Maintain(p.revents);
    platform::ReceiveQueue queue;
    port->Receive(queue);
  }
  EXPECT_LT(clock.Now(), deadline);
  for (const int fd : listener.accepted) close(fd);
}

// A server the test plays itself, a connection at a time: it takes the next one,
// reads what has come, and hangs up.
struct HandPlayedServer {
  HandPlayedServer() : port(ntohs(ListenOnLoopback(fd, 4).sin_port)) {}
  ~HandPlayedServer() {
    HangUp();
    close(fd);
  }
  bool Accept() {
    HangUp();
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    peer = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return peer >= 0;
  }
  std::string Read() {
    std::string got;
    std::array<char, 256> buffer{};
    for (ssize_t n = 0; peer >= 0 && (n = recv(peer, buffer.data(), buffer.size(), 0)) > 0;) {
      got.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return got;
  }
  void HangUp() {
    if (peer >= 0) close(peer);
    peer = -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  int peer = -1;
};

// With the socket's unacknowledged count made up: an assured line that was never
// acknowledged when the server hung up goes once more in front of the first send on
// the next connection, and no more after a second loss; one that was acknowledged, or
// a plain send, never goes twice. The count is asked only while a line waits.
TEST(NetworkPort, AnUnacknowledgedAssuredLineGoesOnceMoreOnTheNextConnection) {
  struct Case {
    const char* what;
    std::optional<std::size_t> unacknowledged;  // what the made-up count says
    std::string second;                         // what the next connection hears
  };
  const Case cases[] = {
      {"acknowledged", 0, "S\r"},
      {"unacknowledged", 1'000, "R3, A12\rS\r"},
      {"the system cannot tell", std::nullopt, "R3, A12\rS\r"},
  };
  for (const Case& c : cases) {
    HandPlayedServer server;
    ASSERT_GT(server.port, 0);
    const platform::posix::PosixClock clock;
    platform::fake::FakeLineEvents events;
    int asked = 0;
    platform::posix::NetworkPort port(
        clock,
        {platform::NetworkScheme::kRawTcp, "127.0.0.1", static_cast<std::uint16_t>(server.port)},
        [&](int /*fd*/) {
          ++asked;
          return c.unacknowledged;
        });
    port.SetLineEvents(&events);
    platform::ReceiveQueue queue;
    // Runs the port as the waiter would until the condition holds or ms have passed.
    const auto runUntil = [&](const std::function<bool()>& done, platform::Millis ms) {
      const platform::Millis deadline = clock.Now() + ms;
      for (;;) {
        if (done()) return true;
        if (clock.Now() >= deadline) return false;
        pollfd p{port.PollFd(), port.PollEvents(), 0};
        poll(&p, port.PollFd() >= 0 ? 1 : 0, 20);
        port.Maintain(p.revents);
        port.Receive(queue);
      }
    };
    // Connected, settled, and the server heard what was sent.
    const auto nextConnection = [&] {
      return runUntil([&] { return server.Accept(); }, 3'000) &&
             runUntil([&] { return port.TakeReattached(); }, 3'000);
    };
    ASSERT_TRUE(port.Open(kDeviceText)) << c.what;
    ASSERT_TRUE(runUntil([&] { return server.Accept(); }, 1'000)) << c.what;
    EXPECT_EQ(port.SendAssured("R3, A12\r"), 8U) << c.what;
    port.Send("S\r");
    runUntil([] { return false; }, 100);
    EXPECT_EQ(server.Read(), "R3, A12\rS\r") << c.what;
    if (c.unacknowledged == std::optional<std::size_t>{0}) {
      // Confirmed: a quiet line asks no more.
      const int before = asked;
      runUntil([] { return false; }, 300);
      EXPECT_EQ(asked, before) << c.what;
    }
    server.HangUp();
    ASSERT_TRUE(nextConnection()) << c.what;
    // The answer to the poll that follows a reattach is taken as it comes.
    EXPECT_NE(port.PollEvents() & POLLIN, 0) << c.what;
    port.Send("S\r");
    runUntil([] { return false; }, 100);
    EXPECT_EQ(server.Read(), c.second) << c.what;
    const bool resent = c.second != "S\r";
    EXPECT_EQ(std::count(events.reported.begin(), events.reported.end(),
                         platform::fake::ReportedEvent{platform::LineEvent::kResent, "R3, A12\r"}),
              resent ? 1 : 0)
        << c.what;

    // Lost a second time: given up, with a word in the trace.
    server.HangUp();
    ASSERT_TRUE(nextConnection()) << c.what;
    port.Send("S\r");
    runUntil([] { return false; }, 100);
    EXPECT_EQ(server.Read(), "S\r") << c.what;
    EXPECT_EQ(std::count(events.reported.begin(), events.reported.end(),
                         platform::fake::ReportedEvent{platform::LineEvent::kDropped,
                                                       "lost with a second connection: R3, A12\r"}),
              resent ? 1 : 0)
        << c.what;
    port.Release();
  }
}

}  // namespace
}  // namespace glzp::integration
