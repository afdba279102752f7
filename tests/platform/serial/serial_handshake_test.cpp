// The tty serial port's modem-line waits on a scripted device and a fake clock: the
// DSR wait at open, the CTS and DSR wait per sent character, and release.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/serial/posix/PosixSerialPort.h"
#include "tests/platform/serial/FakeTty.h"
#include "tests/support/FakePlatform.h"

namespace glzp::platform {
namespace {

using posix::PosixSerialPort;

// What the link parses from "COM1:9600,N,8,1,BIN,,,,,,RB1024".
constexpr DeviceSettings kCom1{1, 9600, 'N', 8, 1};
constexpr const char* kFakePath = "/dev/ttyS0";  // the scripted device ignores it
constexpr Millis kDsrPace = 100;
constexpr Millis kHandshakePace = 10;

// A port on a fake tty; the hook records when the screen would be flushed.
struct Rig {
  Rig() {
    port.SetBeforeBlocking([this] { hookTimes.push_back(clock.now); });
  }
  // Opens with both lines on, then follows the script from the present time (0).
  void OpenThenScript(std::map<Millis, int> lines) {
    ASSERT_TRUE(port.Open(kCom1));
    ASSERT_EQ(clock.now, 0);
    tty.lines = std::move(lines);
  }

  fake::FakeClock clock;
  FakeTty tty{clock};
  PosixSerialPort port{clock, kFakePath, tty};
  std::vector<Millis> hookTimes;
};

TEST(SerialHandshake, OpenWaitsUpTo10SecondsForDsrOnly) {
  struct Case {
    const char* name;
    std::map<Millis, int> lines;
    bool hasModemLines;
    Millis goneFrom;
    bool opens;
    Millis doneAt;  // fake time when Open returns, within one pace
    bool blocking;  // the hook ran, once, before the wait
  };
  const Case cases[] = {
      {"DSR on, CTS off", {{0, kDsr}}, true, FakeTty::kNever, true, 0, false},
      {"no modem lines", {{0, 0}}, false, FakeTty::kNever, true, 0, false},
      {"DSR after 3 s", {{0, kCts}, {3000, kCts | kDsr}}, true, FakeTty::kNever, true, 3000, true},
      {"DSR just before 10 s", {{0, 0}, {9950, kDsr}}, true, FakeTty::kNever, true, 10'000, true},
      {"DSR off for good", {{0, kCts}}, true, FakeTty::kNever, false, 10'000, true},
      {"DSR just after 10 s", {{0, 0}, {10'150, kDsr}}, true, FakeTty::kNever, false, 10'000, true},
      {"device gone while waiting", {{0, 0}}, true, 2000, false, 2000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.tty.lines = c.lines;
    rig.tty.hasModemLines = c.hasModemLines;
    rig.tty.goneFrom = c.goneFrom;

    EXPECT_EQ(rig.port.Open(kCom1), c.opens);
    EXPECT_GE(rig.clock.now, c.doneAt);
    EXPECT_LE(rig.clock.now, c.doneAt + kDsrPace);
    EXPECT_EQ(rig.hookTimes, c.blocking ? std::vector<Millis>{0} : std::vector<Millis>{});
    EXPECT_EQ(rig.port.IsOpen(), c.opens);
    if (c.opens) {
      EXPECT_EQ(rig.port.PollFd(), FakeTty::kFd);
      EXPECT_TRUE(rig.tty.dtrRts);
    } else {
      // Released: the lines dropped and nothing left open.
      EXPECT_EQ(rig.port.PollFd(), -1);
      EXPECT_EQ(rig.tty.fd, -1);
      EXPECT_FALSE(rig.tty.dtrRts);
      ASSERT_GE(rig.tty.calls.size(), 2U);
      EXPECT_EQ(rig.tty.calls.back(), "close");
    }
  }
}

TEST(SerialHandshake, EachCharacterWaitsUpTo1SecondThenTheRestOfTheSendIsDropped) {
  const std::string binary("K0\r\x00\x1A\xFF", 6);
  struct Case {
    const char* name;
    std::map<Millis, int> lines;
    bool hasModemLines;
    std::string sent;
    std::string written;
    Millis doneAt;  // fake time when Send returns (1 ms per written character), within a pace
  };
  const Case cases[] = {
      {"both on", {{0, kCts | kDsr}}, true, binary, binary, 6},
      {"no modem lines", {{0, 0}}, false, binary, binary, 6},
      {"CTS off", {{0, kDsr}}, true, "S\r", "", 1000},
      {"DSR off", {{0, kCts}}, true, "S\r", "", 1000},
      {"CTS back during the wait", {{0, kDsr}, {400, kCts | kDsr}}, true, "S\r", "S\r", 402},
      {"each character has its own second",
       {{0, kDsr}, {900, kCts | kDsr}, {901, kDsr}, {1801, kCts | kDsr}},
       true,
       "AB",
       "AB",
       1802},
      {"CTS drops after the first character",
       {{0, kCts | kDsr}, {1, kDsr}},
       true,
       "ABC",
       "A",
       1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.tty.hasModemLines = c.hasModemLines;
    rig.OpenThenScript(c.lines);

    rig.port.Send(c.sent);
    EXPECT_EQ(rig.tty.written, c.written);
    EXPECT_GE(rig.clock.now, c.doneAt);
    EXPECT_LE(rig.clock.now, c.doneAt + kHandshakePace);
    EXPECT_TRUE(rig.port.IsOpen());
    EXPECT_TRUE(rig.hookTimes.empty());  // only the open's wait flushes the screen
  }
}

// A request to end (a signal) cuts every wait on the lines short at once and gives up
// what it waited for; bytes the lines let through still go.
TEST(SerialHandshake, ARequestToEndCutsTheWaitsShort) {
  struct Case {
    const char* name;
    std::map<Millis, int> lines;  // from the open on
    Millis terminateFrom;
    bool opens;
    std::string written;  // by the send of "K1\r" after a good open
    Millis doneAt;        // fake time when the open, or else the send, returns
  };
  const Case cases[] = {
      {"during the DSR wait", {{0, kCts}}, 3000, false, "", 3000},
      {"before the DSR wait", {{0, 0}}, 0, false, "", 0},
      {"during a character's wait", {{0, kCts | kDsr}, {1, kDsr}}, 400, true, "K", 400},
      {"before a send, lines on", {{0, kCts | kDsr}}, 0, true, "K1\r", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.tty.lines = c.lines;
    rig.tty.terminateFrom = c.terminateFrom;

    ASSERT_EQ(rig.port.Open(kCom1), c.opens);
    if (c.opens) {
      EXPECT_EQ(rig.port.Send("K1\r"), c.written.size());
      EXPECT_TRUE(rig.port.IsOpen());
    } else {
      EXPECT_EQ(rig.tty.fd, -1);
      EXPECT_FALSE(rig.tty.dtrRts);
    }
    EXPECT_EQ(rig.tty.written, c.written);
    EXPECT_EQ(rig.clock.now, c.doneAt);
  }
}

TEST(SerialHandshake, TheNextSendTriesAgain) {
  Rig rig;
  rig.OpenThenScript({{0, kDsr}, {1500, kCts | kDsr}});
  rig.port.Send("S\r");
  EXPECT_EQ(rig.tty.written, "");
  rig.port.Send("K1\r");
  EXPECT_EQ(rig.tty.written, "K1\r");
  EXPECT_GE(rig.clock.now, 1503);
  EXPECT_LE(rig.clock.now, 1503 + kHandshakePace);
}

TEST(SerialHandshake, ADeviceGoneDuringTheWaitIsDetachedAndLaterSendsReturnAtOnce) {
  Rig rig;
  rig.OpenThenScript({{0, kDsr}});
  rig.tty.goneFrom = 500;
  rig.port.Send("S\r");
  EXPECT_LE(rig.clock.now, 500 + kHandshakePace);
  EXPECT_EQ(rig.port.PollFd(), -1);
  EXPECT_EQ(rig.tty.fd, -1);
  EXPECT_TRUE(rig.port.IsOpen());  // the link sees silence, not a closed port

  const Millis before = rig.clock.now;
  rig.port.Send("S\r");
  EXPECT_EQ(rig.clock.now, before);
  EXPECT_EQ(rig.tty.written, "");
}

TEST(SerialHandshake, ReleaseDrainsForABoundedTimeThenDropsTheLinesAndCloses) {
  Rig rig;
  rig.OpenThenScript({{0, kCts | kDsr}});
  rig.port.Send("K1\r");
  rig.tty.drainTakes = FakeTty::kNever;  // the far end never takes the characters
  rig.tty.calls.clear();
  const Millis before = rig.clock.now;

  rig.port.Release();
  ASSERT_EQ(rig.tty.drainLimits.size(), 1U);
  EXPECT_GT(rig.tty.drainLimits[0], 0);
  EXPECT_LE(rig.tty.drainLimits[0], 2000);
  EXPECT_EQ(rig.clock.now - before, rig.tty.drainLimits[0]);
  EXPECT_EQ(rig.tty.calls, (std::vector<std::string>{"drain", "dtr-rts off", "close"}));
  EXPECT_FALSE(rig.tty.dtrRts);
  EXPECT_FALSE(rig.port.IsOpen());

  rig.port.Release();  // nothing left to release
  EXPECT_EQ(rig.tty.calls.size(), 3U);
}

TEST(SerialHandshake, APortGoingOutOfScopeReleasesTheLine) {
  fake::FakeClock clock;
  FakeTty tty{clock};
  {
    PosixSerialPort port{clock, kFakePath, tty};
    ASSERT_TRUE(port.Open(kCom1));
  }
  EXPECT_EQ(tty.fd, -1);
  EXPECT_FALSE(tty.dtrRts);
  EXPECT_EQ(tty.calls, (std::vector<std::string>{"open", "drain", "dtr-rts off", "close"}));
}

}  // namespace
}  // namespace glzp::platform
