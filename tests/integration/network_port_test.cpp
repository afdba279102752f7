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
#include <thread>
#include <vector>

#include "app/ScreenStatusLine.h"
#include "link/CentralUnitLink.h"
#include "model/ControllerTable.h"
#include "model/ParameterCatalogue.h"
#include "platform/base/posix/PosixClock.h"
#include "platform/network/ComPortCodec.h"
#include "platform/network/posix/NetworkPort.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/posix/PortChoice.h"
#include "platform/serial/ReceiveQueue.h"
#include "platform/terminal/Screen.h"
#include "tests/integration/ScriptedServer.h"
#include "tests/support/FakePlatform.h"
#include "ui/Ui.h"

namespace glzp::integration {
namespace {

using namespace platform::telnet;
using namespace platform::comport;

// What the link parses from "COM1:9600,N,8,1,BIN,,,,,,RB1024".
constexpr platform::DeviceSettings kCom1{1, 9600, 'N', 8, 1};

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
    EXPECT_EQ(rig.port->Open(kCom1), c.opens) << c.what;
    const platform::Millis took = rig.clock.Now() - start;
    EXPECT_GE(took, c.atLeast) << c.what;
    EXPECT_LT(took, 3'000) << c.what;
    rig.port->Release();
  }
}

TEST(NetworkPort, DsrThatNeverComesFailsTheOpenAfterTenSeconds) {
  PortRig rig("rfc2217", {{0, Agreeing() + ModemState(kCts)}});
  const platform::Millis start = rig.clock.Now();
  EXPECT_FALSE(rig.port->Open(kCom1));
  EXPECT_GE(rig.clock.Now() - start, 9'900);
  EXPECT_TRUE(rig.Reported(platform::LineEvent::kDsrWait, "rfc2217://"));
  EXPECT_TRUE(rig.Reported(platform::LineEvent::kDsrGaveUp, "rfc2217://"));
  EXPECT_TRUE(rig.Reported(platform::LineEvent::kOpenFailed, "DSR stayed off"));
}

// A request to end (the signal pipe turning readable) cuts the open's DSR wait and a
// send's CTS wait short; the bounds are far below the waits' own 10 s and 1 s.
TEST(NetworkPort, ARequestToEndCutsTheDsrAndCtsWaitsShort) {
  std::array<int, 2> terminate{};
  ASSERT_EQ(pipe(terminate.data()), 0);
  PortRig dsrOff("rfc2217", {{0, Agreeing() + ModemState(kCts)}});
  dsrOff.port->SetTerminateFd(terminate[0]);
  std::thread ring([&terminate] {
    poll(nullptr, 0, 300);
    EXPECT_EQ(write(terminate[1], "x", 1), 1);
  });
  platform::Millis start = dsrOff.clock.Now();
  EXPECT_FALSE(dsrOff.port->Open(kCom1));
  ring.join();
  EXPECT_LT(dsrOff.clock.Now() - start, 5'000);
  EXPECT_TRUE(dsrOff.Reported(platform::LineEvent::kOpenFailed, "asked to end"));

  PortRig ctsOff("rfc2217", {{0, Agreeing() + ModemState(kDsr)}});
  ASSERT_TRUE(ctsOff.port->Open(kCom1));
  ctsOff.port->SetTerminateFd(terminate[0]);
  start = ctsOff.clock.Now();
  EXPECT_EQ(ctsOff.port->Send("K1\r"), 0U);
  EXPECT_LT(ctsOff.clock.Now() - start, 500);
  close(terminate[0]);
  close(terminate[1]);
}

TEST(NetworkPort, TheSessionSetsTheLineAndEndsWithDtrAndRtsOff) {
  PortRig rig("rfc2217", {{0, Agreeing() + ModemState(0)}});
  ASSERT_TRUE(rig.port->Open(kCom1));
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
  ASSERT_TRUE(rig.port->Open(kCom1));
  rig.Collect(300);
  rig.port->Send("S\r");
  rig.port->Release();
  ASSERT_TRUE(rig.server.AwaitClosed(2'000));
  EXPECT_EQ(rig.server.Received(),
            Bytes({kIac, kWill, kComPort, kIac, kWill, kBinary, kIac, kDo, kBinary, 'S', '\r'}));
}

TEST(NetworkPort, ASendWaitsForCtsAndIsDroppedWhenItStaysOff) {
  PortRig rig("rfc2217", {{0, Agreeing() + ModemState(kDsr | kCts)}, {200, ModemState(kDsr)}});
  ASSERT_TRUE(rig.port->Open(kCom1));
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
  ASSERT_TRUE(rig.port->Open(kCom1));
  EXPECT_EQ(rig.Collect(1'200), status);
  rig.port->Send(Bytes({0xFF, 'S', '\r'}));
  rig.port->Release();
  ASSERT_TRUE(rig.server.AwaitClosed(2'000));
  EXPECT_EQ(rig.server.Received(), Bytes({0xFF, 'S', '\r'}));
}

// A later open waits for its connection as the first did: it is an open, not a
// reattach.
TEST(NetworkPort, ALaterOpenConnectsAgainAndIsAnOpen) {
  PortRig rig("tcp", {});
  ASSERT_TRUE(rig.port->Open(kCom1));
  EXPECT_FALSE(rig.port->TakeReattached());
  // The scripted server takes the next connection once this one is closed.
  rig.port->Release();
  const platform::Millis start = rig.clock.Now();
  ASSERT_TRUE(rig.port->Open(kCom1));
  EXPECT_LT(rig.clock.Now() - start, 1'000);
  rig.Collect(1'000);
  EXPECT_GE(rig.server.Connections(), 2);
  EXPECT_FALSE(rig.port->TakeReattached());
  EXPECT_EQ(std::count_if(rig.events.reported.begin(), rig.events.reported.end(),
                          [](auto& e) { return e.event == platform::LineEvent::kOpened; }),
            2);
}

// A socket hands over all it holds: a read that gets less than it asked for is the
// last of its wake-up, and what arrives afterwards waits for the next one.
TEST(NetworkPort, AShortReadIsTheLastOfItsRound) {
  PortRig rig("tcp", {{1'000, "first"}, {300, "second"}});
  ASSERT_TRUE(rig.port->Open(kCom1));
  const auto pause = [&](platform::Millis ms) {
    const platform::Millis until = rig.clock.Now() + ms;
    while (rig.clock.Now() < until) poll(nullptr, 0, 10);
  };
  const auto take = [&] {
    rig.port->Receive(rig.queue);
    std::string got;
    while (!rig.queue.Empty()) got.push_back(rig.queue.Take());
    return got;
  };
  pause(1'150);
  rig.port->Maintain(0);
  EXPECT_EQ(take(), "first");
  pause(400);  // "second" has come meanwhile
  EXPECT_EQ(take(), "");
  rig.port->Maintain(0);
  EXPECT_EQ(take(), "second");
}

// What a server that turns the console away did, as the open's failure says it.
TEST(NetworkPort, AServerThatTurnsTheConsoleAwayIsReportedAsWhatItDid) {
  struct Case {
    const char* what;
    StepEnd end;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"reset at once", StepEnd::kReset, "the server reset the connection at once"},
      {"closed at once", StepEnd::kClose, "closed by the server at once (line in use?)"},
  };
  for (const Case& c : cases) {
    PortRig rig("rfc2217", {{50, "", 0, c.end}});
    const platform::Millis start = rig.clock.Now();
    EXPECT_FALSE(rig.port->Open(kCom1)) << c.what;
    EXPECT_LT(rig.clock.Now() - start, 3'000) << c.what;
    ASSERT_FALSE(rig.events.reported.empty()) << c.what;
    EXPECT_EQ(rig.events.reported.back().detail,
              "rfc2217://127.0.0.1:" + std::to_string(rig.server.Port()) + ' ' + c.reason)
        << c.what;
  }
}

// A name that does not resolve fails every open, the later ones too: the line never
// counts as up, so the message stays and no edit is taken.
TEST(NetworkPort, ANameThatDoesNotResolveFailsEveryOpenAndTheMessageStays) {
  platform::fake::FakeClock clock;
  platform::fake::FakeWaiter waiter;
  const auto port = platform::posix::MakeSerialPort(clock, "tcp://glzp-nowhere.invalid:2217");
  platform::fake::FakeLineEvents events;
  port->SetLineEvents(&events);
  platform::EventLoop loop{waiter, clock, *port};
  platform::Screen screen;
  platform::fake::FakeKeyboard keyboard;
  ui::Ui ui{screen, keyboard, loop};
  app::ScreenStatusLine statusLine{ui};
  model::ParameterCatalogue catalogue;
  model::ControllerTable table;
  model::InitTables(catalogue, table);
  link::CentralUnitLink link{*port, loop, statusLine, table};
  link.OpenLink();
  link.ArmReceiveHandler();
  link.ArmTick(1);
  for (int tick = 1; tick <= 25; ++tick) {  // two reopens
    clock.now += 1'000;
    loop.RunDue();
    EXPECT_EQ(link.connectionState, link::ConnectionState::kDown) << "tick " << tick;
    EXPECT_NE(screen.Text(25, 2, 79).find(link::kNoConnection), std::string::npos)
        << "tick " << tick;
  }
  ASSERT_FALSE(events.reported.empty());
  EXPECT_NE(events.reported.back().detail.find("name not found"), std::string::npos)
      << events.reported.back().detail;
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
  FullListener() : address(ListenOnLoopback(fd, 0)), port(ntohs(address.sin_port)) { Fill(); }
  ~FullListener() {
    for (const int filler : fillers) close(filler);
    for (const int taken : accepted) close(taken);
    close(fd);
  }
  // Fills the accept queue again.
  void Fill() {
    listen(fd, 0);
    for (int i = 0; i < 3; ++i) {
      const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      // In progress; the handshake completes into the accept queue.
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
      [[maybe_unused]] const int started =
          connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers.push_back(filler);
    }
    poll(nullptr, 0, 100);  // the handshakes of the fillers
  }
  // Takes every connection waiting, so the next request gets through.
  void Drain() {
    for (int taken = 0; taken >= 0;) {
      taken = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (taken >= 0) accepted.push_back(taken);
    }
    listen(fd, 16);
  }
  // Closes the server's end of every connection taken.
  void CloseTaken() {
    for (const int taken : accepted) close(taken);
    accepted.clear();
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  int port = 0;
  std::vector<int> fillers;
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
  platform::ReceiveQueue queue;
  // At start-up the whole budget goes on tries.
  platform::Millis start = clock.Now();
  EXPECT_FALSE(port->Open(kCom1));
  EXPECT_GE(clock.Now() - start, 9'900);
  ASSERT_FALSE(events.reported.empty());
  EXPECT_NE(events.reported.back().detail.find("no connection within 10 s"), std::string::npos)
      << events.reported.back().detail;
  // A reopen tries for a short while only, and fails without a connection.
  start = clock.Now();
  EXPECT_FALSE(port->Open(kCom1));
  EXPECT_GE(clock.Now() - start, 1'900);
  EXPECT_LT(clock.Now() - start, 3'000);
  EXPECT_NE(events.reported.back().detail.find("no connection within 2 s"), std::string::npos)
      << events.reported.back().detail;

  // Once open, a lost connection is made again in the background.
  listener.Drain();
  ASSERT_TRUE(port->Open(kCom1));
  poll(nullptr, 0, 1'000);  // past the connection's first moments
  listener.Drain();
  listener.Fill();
  listener.CloseTaken();

  // Nothing waits: each look at the port returns at once, a try is under way (polled
  // for POLLOUT), and one not done within about a second is begun again.
  int tries = 0;
  ino_t lastSocket = 0;  // a new try is a new socket, though it may get the same number
  platform::Millis longest = 0;
  const platform::Millis until = clock.Now() + 3'500;
  while (clock.Now() < until) {
    poll(nullptr, 0, 50);
    const platform::Millis before = clock.Now();
    port->Maintain(0);
    port->Receive(queue);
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
    port->Receive(queue);
  }
  EXPECT_LT(clock.Now(), deadline);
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
    ASSERT_TRUE(port.Open(kCom1)) << c.what;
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
