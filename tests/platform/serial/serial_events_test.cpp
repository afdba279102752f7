// The line events the tty serial port reports on a scripted device: what an open came
// to and why it failed, the DSR wait, dropped bytes, a vanished device and its return.
#include <poll.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/serial/posix/PosixSerialPort.h"
#include "tests/platform/serial/FakeTty.h"
#include "tests/support/FakePlatform.h"

namespace glzp::platform {
namespace {

using fake::ReportedEvent;
using posix::PosixSerialPort;
using E = LineEvent;

// What the link parses from "COM1:9600,N,8,1,BIN,,,,,,RB1024".
constexpr DeviceSettings kCom1{1, 9600, 'N', 8, 1};
// Used both as the scripted refusal and in the expected detail, so the port must pass the reason
// on unchanged behind the path.
constexpr const char* kBusy = "Device or resource busy: held by another program";

// Members are built in this order, so the clock and the tty exist before the port that is given
// them. The sink is attached in the constructor's body, once all of them exist, and before a test
// can open the port.
struct Rig {
  Rig() { port.SetLineEvents(&events); }
  fake::FakeClock clock;
  FakeTty tty{clock};
  PosixSerialPort port{clock, "/dev/ttyT", tty};
  fake::FakeLineEvents events;
};

TEST(SerialEvents, AnOpenReportsWhatItCameTo) {
  struct Case {
    const char* name;
    // The lines that are on from each fake time until the next entry: {{0, 0}, {3000, kDsr}} turns
    // DSR on at 3000 ms.
    std::map<Millis, int> lines;
    bool hasModemLines;
    Millis goneFrom;
    // Empty lets the device open; any other text is the reason it refuses.
    std::string refusal;
    std::vector<ReportedEvent> events;
  };
  // kDsrWait is expected only where modem lines exist and DSR is off at the start. A wait that
  // runs its full 10 s adds kDsrGaveUp before kOpenFailed; a device lost at 2000 ms goes straight
  // to kOpenFailed.
  const Case cases[] = {
      {"at once",
       {{0, kCts | kDsr}},
       true,
       FakeTty::kNever,
       "",
       {{E::kOpened, "/dev/ttyT 9600 8N1"}}},
      {"no modem lines",
       {{0, 0}},
       false,
       FakeTty::kNever,
       "",
       {{E::kOpened, "/dev/ttyT 9600 8N1 no modem lines"}}},
      {"DSR after 3 s",
       {{0, 0}, {3000, kDsr}},
       true,
       FakeTty::kNever,
       "",
       {{E::kDsrWait, "/dev/ttyT"}, {E::kDsrOn, "/dev/ttyT"}, {E::kOpened, "/dev/ttyT 9600 8N1"}}},
      {"DSR off for good",
       {{0, kCts}},
       true,
       FakeTty::kNever,
       "",
       {{E::kDsrWait, "/dev/ttyT"},
        {E::kDsrGaveUp, "/dev/ttyT"},
        {E::kOpenFailed, "/dev/ttyT DSR stayed off for 10 s"}}},
      {"gone during the wait",
       {{0, 0}},
       true,
       2000,
       "",
       {{E::kDsrWait, "/dev/ttyT"}, {E::kOpenFailed, "/dev/ttyT the device went away"}}},
      {"refused",
       {{0, kCts | kDsr}},
       true,
       FakeTty::kNever,
       kBusy,
       {{E::kOpenFailed, std::string("/dev/ttyT ") + kBusy}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.tty.lines = c.lines;
    rig.tty.hasModemLines = c.hasModemLines;
    rig.tty.goneFrom = c.goneFrom;
    rig.tty.openRefusal = c.refusal;
    rig.port.Open(kCom1);
    // The whole list is compared, so an extra event or a changed order fails too.
    EXPECT_EQ(rig.events.reported, c.events);
  }
}

// The detail names the port asked for, COM2, and not the path the rig's port was built with.
TEST(SerialEvents, AnotherPortThanComOneIsReported) {
  Rig rig;
  EXPECT_FALSE(rig.port.Open({2, 9600, 'N', 8, 1}));
  EXPECT_EQ(rig.events.reported,
            (std::vector<ReportedEvent>{{E::kOpenFailed, "COM2 no such port"}}));
}

TEST(SerialEvents, BytesKeptBackAreReportedWithWhatStayedOff) {
  struct Case {
    const char* name;
    int lines;
    // 500 ms falls within the one second a character may wait, so the device disappears while Send
    // is waiting for CTS and Send itself reports kVanished.
    Millis goneFrom;
    bool awayBefore;  // the device vanished before the send
    std::vector<ReportedEvent> events;
  };
  const Case cases[] = {
      {"CTS off", kDsr, FakeTty::kNever, false, {{E::kDropped, "CTS off: R1, A3\r"}}},
      {"DSR off", kCts, FakeTty::kNever, false, {{E::kDropped, "DSR off: R1, A3\r"}}},
      {"both off", 0, FakeTty::kNever, false, {{E::kDropped, "CTS and DSR off: R1, A3\r"}}},
      {"device gone",
       kDsr,
       500,
       false,
       {{E::kVanished, "/dev/ttyT"}, {E::kDropped, "device gone: R1, A3\r"}}},
      {"device away",
       kDsr | kCts,
       FakeTty::kNever,
       true,
       {{E::kVanished, "/dev/ttyT"}, {E::kDropped, "device away: R1, A3\r"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    ASSERT_TRUE(rig.port.Open(kCom1));
    // Forgets the kOpened of the open above, leaving only what the send causes.
    rig.events.reported.clear();
    // Set after the open, which needs DSR: with the lines of "DSR off" or "both off" it would wait
    // 10 s and fail.
    rig.tty.lines = {{0, c.lines}};
    rig.tty.goneFrom = c.goneFrom;
    // The hang-up detaches the device before the send, which is why the reason reads "away" here
    // and "gone" when it is lost during the wait.
    if (c.awayBefore) rig.port.Maintain(POLLHUP);
    EXPECT_EQ(rig.port.Send("R1, A3\r"), 0U);  // none of it went
    EXPECT_EQ(rig.events.reported, c.events);
  }
}

TEST(SerialEvents, AWaitCutShortByARequestToEndSaysSo) {
  Rig rig;
  // DSR is off, so the open has to wait, and the request to end at 500 ms cuts that wait short.
  rig.tty.lines = {{0, kCts}};
  rig.tty.terminateFrom = 500;
  EXPECT_FALSE(rig.port.Open(kCom1));
  // The clock stands at 500 and the request still holds. DSR is on, so this open has nothing to
  // wait for and succeeds; CTS would come at 600, so a send that waited would get through.
  rig.tty.lines = {{0, kDsr}, {600, kCts | kDsr}};
  ASSERT_TRUE(rig.port.Open(kCom1));
  EXPECT_EQ(rig.port.Send("R1, A3\r"), 0U);
  // No kDsrGaveUp here: the wait was cut short, not used up.
  EXPECT_EQ(
      rig.events.reported,
      (std::vector<ReportedEvent>{{E::kDsrWait, "/dev/ttyT"},
                                  {E::kOpenFailed, "/dev/ttyT asked to end while waiting for DSR"},
                                  {E::kOpened, "/dev/ttyT 9600 8N1"},
                                  {E::kDropped, "asked to end: R1, A3\r"}}));
}

// While the device is away the port tries again from Maintain, without another call of Open.
TEST(SerialEvents, AVanishedDeviceIsReportedOnceAndSoIsItsReturn) {
  Rig rig;
  ASSERT_TRUE(rig.port.Open(kCom1));
  rig.events.reported.clear();
  rig.port.Maintain(POLLHUP);
  rig.tty.openRefusal = "No such file or directory: no such device";
  // Three rounds, a second apart, meet the same refusal, yet the list below holds a single
  // kOpenFailed.
  for (Millis second = 1; second <= 3; ++second) {
    rig.clock.now = second * 1000;
    rig.port.Maintain(0);
  }
  // With the refusal gone, the next round at 4000 ms gets the device back. That is reported as
  // kReattached, not kOpened, with the speed and frame of the first open.
  rig.tty.openRefusal.clear();
  rig.clock.now = 4000;
  rig.port.Maintain(0);
  EXPECT_EQ(rig.events.reported,
            (std::vector<ReportedEvent>{
                {E::kVanished, "/dev/ttyT"},
                {E::kOpenFailed, "/dev/ttyT No such file or directory: no such device"},
                {E::kReattached, "/dev/ttyT 9600 8N1"}}));
}

}  // namespace
}  // namespace glzp::platform
