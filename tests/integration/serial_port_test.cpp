// The tty serial port on a pseudo-terminal: what it accepts and refuses, what it sets,
// that bytes pass unchanged, the receive batch, and a device that vanishes and returns.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/serial/ReceiveQueue.h"
#include "platform/serial/posix/DeviceCheck.h"
#include "platform/serial/posix/PosixSerialPort.h"
#include "platform/serial/posix/TtyLine.h"
#include "sim/PseudoTerminal.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/SessionTerminal.h"

namespace glzp::integration {
namespace {

using platform::ReceiveQueue;
using platform::posix::PosixSerialPort;

// What the link parses from "COM1:9600,N,8,1,BIN,,,,,,RB1024".
constexpr platform::DeviceSettings kCom1{1, 9600, 'N', 8, 1};

std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// Reads from fd until want bytes came or the line stays quiet for a while.
std::string ReadFrom(int fd, std::size_t want) {
  std::string got;
  char buffer[512];
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 50) > 0;
}

// A pseudo-terminal behind a stable path that COM1 names, and the port under test on a
// clock that only the test moves.
struct SerialPortTest : ::testing::Test {
  void SetUp() override {
    std::filesystem::create_directories(directory);
    ASSERT_TRUE(pty.Create(path).Ok());
  }
  void TearDown() override {
    port.Release();
    pty.RemoveLink();
    std::filesystem::remove_all(directory);
  }
  // Drops the slave side's bytes in transit, so the master reads only what comes next.
  void SettleMaster() const {
    char buffer[512];
    while (read(pty.MasterFd(), buffer, sizeof buffer) > 0) {
    }
  }

  std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("glzp-port-" + std::to_string(getpid()));
  std::string path = (directory / "tty").string();
  sim::PseudoTerminal pty;
  platform::fake::FakeClock clock;
  PosixSerialPort port{clock, path};
  ReceiveQueue queue;
};

TEST_F(SerialPortTest, OpensTheDeviceRawAt9600N81WithoutFlowControl) {
  ASSERT_TRUE(port.Open(kCom1));
  EXPECT_TRUE(port.IsOpen());
  EXPECT_GE(port.PollFd(), 0);
  termios tio{};
  ASSERT_EQ(tcgetattr(pty.MasterFd(), &tio), 0);  // the master shows the slave's settings
  EXPECT_EQ(cfgetispeed(&tio), B9600);
  EXPECT_EQ(cfgetospeed(&tio), B9600);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (CSTOPB | PARENB | CRTSCTS), 0U);
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP), 0U);
  EXPECT_EQ(tio.c_oflag & OPOST, 0U);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
  EXPECT_EQ(tio.c_cc[VMIN], platform::posix::kReceiveBatch);
  EXPECT_EQ(tio.c_cc[VTIME], 0);
}

TEST_F(SerialPortTest, RefusesWhatIsNoSerialPortAtOnce) {
  const std::string file = (directory / "plain").string();
  std::ofstream(file) << "not a device";
  struct Case {
    const char* device;  // COM1
    platform::DeviceSettings settings;
  };
  const Case cases[] = {
      {path.c_str(), {2, 9600, 'N', 8, 1}},   // only COM1 exists
      {path.c_str(), {1, 12345, 'N', 8, 1}},  // a speed the line cannot take
      {"/dev/null", kCom1},                   // a device, but no terminal
      {file.c_str(), kCom1},
      {"/nonexistent/tty", kCom1},
  };
  for (const Case& c : cases) {
    PosixSerialPort casePort{clock, c.device};
    EXPECT_FALSE(casePort.Open(c.settings)) << c.device << ' ' << c.settings.port;
    EXPECT_FALSE(casePort.IsOpen());
    EXPECT_EQ(casePort.PollFd(), -1);
  }
}

termios SettingsOf(int fd) {
  termios tio{};
  tcgetattr(fd, &tio);
  return tio;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b) &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST_F(SerialPortTest, SomeonesTerminalIsRefusedAtOpenAndAtEveryReattach) {
  SessionTerminal session;
  ASSERT_FALSE(session.slave.empty());
  const termios before = SettingsOf(session.master);
  const std::string elsewhere = (directory / "elsewhere").string();
  std::filesystem::create_symlink(session.slave, elsewhere);
  PosixSerialPort taker(clock, elsewhere);
  EXPECT_FALSE(taker.Open(kCom1));
  EXPECT_EQ(platform::posix::CheckDevicePath(elsewhere).Text(),
            "'" + elsewhere + "' is the terminal of another session, not a free line");

  // The line vanishes and its name comes back as the session's terminal.
  ASSERT_TRUE(port.Open(kCom1));
  pty.Close();
  port.Send("S\r");
  EXPECT_EQ(port.PollFd(), -1);
  std::filesystem::remove(path);
  std::filesystem::create_symlink(session.slave, path);
  for (int tick = 0; tick < 3; ++tick) {
    clock.now += 1000;
    port.Maintain(0);
    EXPECT_EQ(port.PollFd(), -1) << "tick " << tick;
  }
  EXPECT_TRUE(SameSettings(SettingsOf(session.master), before));
  EXPECT_FALSE(Readable(session.master));

  std::filesystem::remove(path);
  ASSERT_TRUE(pty.Create(path).Ok());  // the real line is back
  clock.now += 1000;
  port.Maintain(0);
  EXPECT_GE(port.PollFd(), 0);
}

TEST_F(SerialPortTest, TheConsolesOwnTerminalIsRefused) {
  // A pseudo-terminal no session runs on, as standard input: only its being ours counts.
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string name = ttyname(slave);
  const int savedInput = dup(STDIN_FILENO);
  dup2(slave, STDIN_FILENO);
  PosixSerialPort own(clock, name);
  const bool opened = own.Open(kCom1);
  const std::string problem = platform::posix::CheckDevicePath(name).Text();
  dup2(savedInput, STDIN_FILENO);
  close(savedInput);
  EXPECT_FALSE(opened);
  EXPECT_EQ(problem, "'" + name + "' is the console's own terminal, not a free line");
  own.Release();
  EXPECT_TRUE(own.Open(kCom1));  // the same terminal, once it is no longer ours
  own.Release();
  close(slave);
  close(master);
}

TEST_F(SerialPortTest, ReleasePutsBackTheLineSettingsFoundAtOpen) {
  termios found{};
  ASSERT_EQ(tcgetattr(pty.MasterFd(), &found), 0);
  found.c_lflag |= ICANON | ECHO;  // as a shell would leave it
  found.c_iflag |= ICRNL;
  cfsetspeed(&found, B38400);
  ASSERT_EQ(tcsetattr(pty.MasterFd(), TCSANOW, &found), 0);
  ASSERT_EQ(tcgetattr(pty.MasterFd(), &found), 0);

  ASSERT_TRUE(port.Open(kCom1));
  termios held{};
  ASSERT_EQ(tcgetattr(pty.MasterFd(), &held), 0);
  EXPECT_FALSE(SameSettings(held, found));
  port.Release();
  termios after{};
  ASSERT_EQ(tcgetattr(pty.MasterFd(), &after), 0);
  EXPECT_TRUE(SameSettings(after, found));
}

TEST_F(SerialPortTest, ASecondPortOnTheSameDeviceIsRefusedWhileTheFirstHoldsIt) {
  ASSERT_TRUE(port.Open(kCom1));
  PosixSerialPort second(clock, path);
  EXPECT_FALSE(second.Open(kCom1));
  port.Release();
  EXPECT_TRUE(second.Open(kCom1));
}

TEST_F(SerialPortTest, ARefusedOpenReportsTheDeviceAndTheSystemsReason) {
  const std::string file = (directory / "plain").string();
  std::ofstream(file) << "not a device";
  ASSERT_TRUE(port.Open(kCom1));  // holds the pty
  struct Case {
    std::string device;
    std::string reason;
  };
  const Case cases[] = {
      {path, "Device or resource busy: held by another program"},
      {"/dev/null", "Inappropriate ioctl for device: not a terminal device"},
      {file, "Inappropriate ioctl for device: not a terminal device"},
      {"/nonexistent/tty", "No such file or directory: no such device"},
  };
  for (const Case& c : cases) {
    platform::fake::FakeLineEvents events;
    PosixSerialPort casePort{clock, c.device};
    casePort.SetLineEvents(&events);
    EXPECT_FALSE(casePort.Open(kCom1));
    EXPECT_EQ(events.reported, (std::vector<platform::fake::ReportedEvent>{
                                   {platform::LineEvent::kOpenFailed, c.device + ' ' + c.reason}}));
  }
}

TEST_F(SerialPortTest, BytesPassUnchangedBothWays) {
  ASSERT_TRUE(port.Open(kCom1));
  SettleMaster();
  port.Send(AllBytes());
  EXPECT_EQ(ReadFrom(pty.MasterFd(), 256), AllBytes());

  ASSERT_EQ(write(pty.MasterFd(), AllBytes().data(), 256), 256);
  std::string received;
  for (int i = 0; i < 100 && received.size() < 256; ++i) {
    port.Receive(queue);
    while (!queue.Empty()) received.push_back(queue.Take());
    if (received.size() < 256) poll(nullptr, 0, 10);
    port.Maintain(0);  // as the waiter does after every wake-up
  }
  EXPECT_EQ(received, AllBytes());
}

TEST_F(SerialPortTest, ReceiveTakesWhatFitsAndLeavesTheRestInTheDriver) {
  ASSERT_TRUE(port.Open(kCom1));
  const std::string burst(700, 'x');
  ASSERT_EQ(write(pty.MasterFd(), burst.data(), burst.size()), 700);
  poll(nullptr, 0, 50);
  EXPECT_EQ(port.Receive(queue), ReceiveQueue::kCapacity);
  for (int i = 0; i < 100; ++i) queue.Take();
  EXPECT_EQ(port.Receive(queue), 100U);
  while (!queue.Empty()) queue.Take();
  EXPECT_EQ(port.Receive(queue), 700U - ReceiveQueue::kCapacity - 100U);
}

TEST_F(SerialPortTest, AWholeReportIsOneRead) {
  ASSERT_TRUE(port.Open(kCom1));
  const std::string report(300, 'R');
  ASSERT_EQ(write(pty.MasterFd(), report.data(), report.size()), 300);
  poll(nullptr, 0, 50);
  std::array<char, 512> buffer{};
  EXPECT_EQ(read(port.PollFd(), buffer.data(), buffer.size()), 300);
}

TEST_F(SerialPortTest, AVanishedDeviceIsClosedAndReattachedAboutOnceASecond) {
  ASSERT_TRUE(port.Open(kCom1));
  pty.Close();  // the adapter is pulled out

  pollfd p{port.PollFd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_NE(p.revents & POLLHUP, 0);
  port.Maintain(p.revents);
  EXPECT_EQ(port.PollFd(), -1);  // never polled again while away
  EXPECT_TRUE(port.IsOpen());    // the link sees silence, not a closed port
  port.Send("S\r");
  EXPECT_EQ(port.Receive(queue), 0U);

  ASSERT_TRUE(pty.Create(path).Ok());  // plugged in again
  clock.now += 899;
  port.Maintain(0);
  EXPECT_EQ(port.PollFd(), -1);
  clock.now += 1;
  port.Maintain(0);
  ASSERT_GE(port.PollFd(), 0);
  SettleMaster();
  port.Send("S\r");
  EXPECT_EQ(ReadFrom(pty.MasterFd(), 2), "S\r");
}

TEST_F(SerialPortTest, AHangUpSeenByAReadAlsoDetaches) {
  ASSERT_TRUE(port.Open(kCom1));
  pty.Close();
  EXPECT_EQ(port.Receive(queue), 0U);
  EXPECT_EQ(port.PollFd(), -1);
  EXPECT_TRUE(port.IsOpen());
  clock.now += 1000;
  port.Maintain(0);  // the path is still gone: it keeps trying, quietly
  EXPECT_EQ(port.PollFd(), -1);
}

TEST_F(SerialPortTest, ASendWithNobodyReadingGivesUpInsteadOfBlocking) {
  ASSERT_TRUE(port.Open(kCom1));
  port.Send(std::string(1 << 20, 'x'));  // far more than the pty can hold
  EXPECT_TRUE(port.IsOpen());
}

TEST_F(SerialPortTest, ReleaseClosesAndAllowsANewOpen) {
  ASSERT_TRUE(port.Open(kCom1));
  port.Release();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.PollFd(), -1);
  port.Release();  // twice is harmless
  EXPECT_TRUE(port.Open(kCom1));
}

}  // namespace
}  // namespace glzp::integration
