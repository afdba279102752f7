// The link's poll cycle on the fake platform: opening, the one-second poll, the
// supervision of a silent central unit, reopening while down, and line framing.
#include <gtest/gtest.h>

#include <vector>

#include <string>

#include "link/CentralUnitLink.h"
#include "protocol/EditRelay.h"
#include "tests/link/LinkRig.h"

namespace glzp::link {
namespace {

constexpr const char* kDeviceText = "COM1:9600,N,8,1,BIN,,,,,,RB1024";
// What the port is opened with: the text's own settings.
constexpr platform::DeviceSettings kCom1{1, 9600, 'N', 8, 1};
// Messages of the field editor: foreign to the link.
constexpr const char* kValueTooLarge = "Eingabe-Wert ist zu gro\xE1";
constexpr const char* kValueTooSmall = "Eingabe-Wert ist zu klein";

TEST(PollCycleTest, OpenNamesComOneAndComesUp) {
  LinkRig rig;
  EXPECT_EQ(rig.link.connectionState, ConnectionState::kUp);
  ASSERT_EQ(rig.fake.serial.opened.size(), 1U);
  EXPECT_EQ(rig.fake.serial.opened[0], kCom1);
  EXPECT_EQ(rig.link.deviceText, kDeviceText);
  EXPECT_EQ(rig.link.deviceText.size(), 31U);
  EXPECT_TRUE(rig.TakeSent().empty());
}

TEST(PollCycleTest, PollsEveryTickWhileAnswered) {
  LinkRig rig;
  rig.statusLine.ShowStatus("alte Meldung");
  rig.statusLine.messageShowing = false;  // the link's own message: the next poll erases it
  for (int i = 1; i <= 4; ++i) {
    rig.Tick();
    EXPECT_EQ(rig.fake.clock.now, 1000 * i);
    EXPECT_EQ(rig.TakeSent(), "S\r") << i;
    EXPECT_EQ(rig.link.noAnswerCount, 1) << i;
    EXPECT_EQ(rig.refreshes, i);
    EXPECT_TRUE(rig.StatusBlank()) << i;
    rig.Arrive("R1,A5\r");
    EXPECT_EQ(rig.link.noAnswerCount, 0) << i;
  }
  EXPECT_EQ(rig.table.reportedValue[1][1], 5);
}

TEST(PollCycleTest, PendingCommandGoesOutInFrontOfThePoll) {
  LinkRig rig;
  rig.link.pendingCommand = "R3, A12";
  rig.Tick();
  EXPECT_EQ(rig.TakeSent(), "R3, A12\rS\r");
  EXPECT_TRUE(rig.link.pendingCommand.empty());
  rig.Tick();
  EXPECT_EQ(rig.TakeSent(), "S\r");
}

// A relayed line takes the edit at once, assured, and the tick only polls; elsewhere,
// and while the device is away, the edit waits for the polling tick. The commandSent
// hook hears each edit once, when it went.
TEST(PollCycleTest, ARelayedEditGoesAtOnceOthersWaitForTheTick) {
  struct Case {
    const char* name;
    bool relays;
    bool away;
    const char* sentAtOnce;
    const char* sentAtTick;
    int toldAtOnce;
    int toldAtTick;
  };
  constexpr Case kCases[] = {
      {"serial line", false, false, "", "R3, A12\rS\r", 0, 1},
      {"relayed line", true, false, "R3, A12\r", "S\r", 1, 1},
      {"relayed line, device away", true, true, "", "", 0, 0},
  };
  for (const Case& c : kCases) {
    LinkRig rig;
    protocol::EditRelay relay;
    if (c.relays) rig.link.SetRelay(&relay);
    int told = 0;
    rig.link.commandSent = [&told] { ++told; };
    rig.fake.serial.away = c.away;
    rig.link.pendingCommand = "R3, A12";
    rig.link.SendRelayedEdit();
    EXPECT_EQ(rig.TakeSent(), c.sentAtOnce) << c.name;
    EXPECT_EQ(rig.fake.serial.assured.size(), c.relays && !c.away ? 1U : 0U) << c.name;
    EXPECT_EQ(rig.link.pendingCommand.empty(), c.relays && !c.away) << c.name;
    EXPECT_EQ(told, c.toldAtOnce) << c.name;
    rig.Tick();
    EXPECT_EQ(rig.TakeSent(), c.sentAtTick) << c.name;
    EXPECT_EQ(told, c.toldAtTick) << c.name;
  }
}

TEST(PollCycleTest, ReceivedTextSeesEveryRunAsItCameBeforeTheParser) {
  LinkRig rig;
  std::vector<std::string> runs;
  std::vector<std::int16_t> addressSeen;
  rig.link.receivedText = [&](std::string_view run) {
    runs.emplace_back(run);
    addressSeen.push_back(rig.table.reportedValue[1][1]);
  };
  rig.Arrive("R1,A5");
  rig.Arrive(",G7\r; x\x01\r");
  EXPECT_EQ(runs, (std::vector<std::string>{"R1,A5", ",G7\r; x\x01\r"}));
  EXPECT_EQ(addressSeen, (std::vector<std::int16_t>{0, 0}));  // the store comes after
  EXPECT_EQ(rig.table.reportedValue[1][1], 5);
  EXPECT_EQ(rig.table.reportedValue[1][2], 7);
  EXPECT_EQ(rig.link.noAnswerCount, 0);
}

TEST(PollCycleTest, SilenceStopsThePollUntilAnyByteArrives) {
  LinkRig rig;
  rig.Arrive("W1\r");
  for (int tick = 1; tick <= 3; ++tick) {
    rig.Tick();
    EXPECT_EQ(rig.TakeSent(), "S\r") << tick;
    EXPECT_EQ(rig.link.noAnswerCount, tick);
    EXPECT_TRUE(rig.StatusBlank()) << tick;
  }
  rig.link.pendingCommand = "W12";  // queued while the line is silent
  for (int tick = 4; tick <= 6; ++tick) {
    rig.Tick();
    EXPECT_TRUE(rig.TakeSent().empty()) << tick;
    EXPECT_EQ(rig.link.noAnswerCount, 3) << tick;
    EXPECT_TRUE(rig.StatusShows(kNoConnection)) << tick;
    EXPECT_FALSE(rig.statusLine.messageShowing);
    EXPECT_EQ(rig.refreshes, 3) << tick;
  }
  EXPECT_EQ(rig.link.pendingCommand, "W12");

  rig.Arrive("\x7F");  // a byte the parser skips still counts as an answer
  EXPECT_EQ(rig.link.noAnswerCount, 0);
  rig.Tick();
  EXPECT_EQ(rig.TakeSent(), "W12\rS\r");
  EXPECT_TRUE(rig.link.pendingCommand.empty());
  EXPECT_TRUE(rig.StatusBlank());
  EXPECT_EQ(rig.refreshes, 4);
}

TEST(PollCycleTest, ASilentSpellIsReportedOnceWithItsTicksAndSoIsItsEnd) {
  using platform::LineEvent;
  using platform::fake::ReportedEvent;
  LinkRig rig;
  rig.link.lineEvents = &rig.fake.events;
  for (int spell = 0; spell < 2; ++spell) {
    rig.Arrive("W1\r");
    rig.Ticks(6);
    rig.Arrive("W1\r");
    rig.Ticks(2);
  }
  const ReportedEvent silent{LineEvent::kSilent, "4 ticks"};
  const ReportedEvent answering{LineEvent::kAnswering, ""};
  EXPECT_EQ(rig.fake.events.reported,
            (std::vector<ReportedEvent>{silent, answering, silent, answering}));
}

// A port number that makes no device text: parsed once, and every open (here the
// first and one reopen) is refused and reported as a failed open is; the port is never
// asked.
TEST(PollCycleTest, ADeviceTextThatDoesNotParseFailsEveryOpenWithoutThePort) {
  using platform::LineEvent;
  using platform::fake::ReportedEvent;
  LinkRig rig;
  rig.link.lineEvents = &rig.fake.events;
  rig.link.serialPortText = "x";
  const int opensBefore = rig.fake.serial.openCalls;
  rig.link.OpenLink();
  rig.Ticks(11);  // one reopen
  EXPECT_EQ(rig.link.connectionState, ConnectionState::kDown);
  EXPECT_EQ(rig.fake.serial.openCalls, opensBefore);
  EXPECT_EQ(rig.link.deviceText, "COMx:9600,N,8,1,BIN,,,,,,RB1024");
  EXPECT_TRUE(rig.StatusShows(kNoConnection));
  const ReportedEvent refused{LineEvent::kOpenFailed,
                              "COMx:9600,N,8,1,BIN,,,,,,RB1024 not a device text"};
  EXPECT_EQ(rig.fake.events.reported, (std::vector<ReportedEvent>{refused, refused}));
}

TEST(PollCycleTest, AnswerArrivingWithTheFourthTickKeepsPolling) {
  LinkRig rig;
  rig.Ticks(3);
  rig.TakeSent();
  rig.fake.Then([&rig] {  // one wait brings the answer and passes the deadline
    rig.fake.serial.incoming += "x";
    rig.fake.clock.now = rig.fake.waiter.lastDeadline;
  });
  rig.loop.WaitRound();
  EXPECT_EQ(rig.link.noAnswerCount, 1);  // the parser ran before the tick
  EXPECT_EQ(rig.TakeSent(), "S\r");
  EXPECT_TRUE(rig.StatusBlank());
}

TEST(PollCycleTest, ForeignMessageSurvivesPollingTicks) {
  LinkRig rig;
  rig.statusLine.ShowStatus(kValueTooLarge);
  for (int i = 0; i < 5; ++i) {
    rig.Tick();
    rig.Arrive("Z12:00:00,");
  }
  EXPECT_EQ(rig.TakeSent(), "S\rS\rS\rS\rS\r");
  EXPECT_TRUE(rig.StatusShows(kValueTooLarge));
  EXPECT_TRUE(rig.statusLine.messageShowing);
}

TEST(PollCycleTest, StartWithoutPortRetriesEveryEleventhTick) {
  LinkRig rig(false);
  EXPECT_EQ(rig.link.connectionState, ConnectionState::kDown);
  EXPECT_TRUE(rig.StatusShows(kNoConnection));
  EXPECT_FALSE(rig.statusLine.messageShowing);
  for (int tick = 1; tick <= 33; ++tick) {
    rig.Tick();
    EXPECT_EQ(rig.fake.serial.openCalls, 1 + tick / 11) << tick;
    EXPECT_EQ(rig.link.reopenCount, tick % 11) << tick;
  }
  EXPECT_EQ(rig.fake.serial.releaseCalls, rig.fake.serial.openCalls);
  EXPECT_TRUE(rig.fake.serial.sent.empty());
  EXPECT_EQ(rig.refreshes, 0);
  EXPECT_EQ(rig.link.noAnswerCount, 0);
  EXPECT_TRUE(rig.StatusShows(kNoConnection));
}

TEST(PollCycleTest, ReopenThatSucceedsPollsInTheSameTick) {
  LinkRig rig(false);
  rig.link.pendingCommand = "R1, A3";
  rig.Ticks(10);
  rig.fake.serial.openSucceeds = true;  // DSR comes on
  rig.Tick();
  EXPECT_EQ(rig.link.connectionState, ConnectionState::kUp);
  EXPECT_EQ(rig.fake.serial.opened.back(), kCom1);
  EXPECT_EQ(rig.link.deviceText, kDeviceText);
  EXPECT_EQ(rig.TakeSent(), "R1, A3\rS\r");  // and no greeting of its own
  EXPECT_TRUE(rig.StatusBlank());
  EXPECT_EQ(rig.refreshes, 1);
  EXPECT_EQ(rig.link.noAnswerCount, 1);
  rig.Tick();
  EXPECT_EQ(rig.fake.serial.openCalls, 2);  // up stays up
  EXPECT_EQ(rig.TakeSent(), "S\r");
}

TEST(PollCycleTest, ReopenErasesAForeignMessage) {
  LinkRig rig(false);
  rig.statusLine.ShowStatus(kValueTooSmall);
  rig.fake.serial.openSucceeds = true;
  rig.Ticks(11);
  EXPECT_EQ(rig.link.connectionState, ConnectionState::kUp);
  EXPECT_TRUE(rig.StatusBlank());
  EXPECT_FALSE(rig.statusLine.messageShowing);
}

TEST(PollCycleTest, SendLineFramesWithOneCarriageReturn) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"S", "\x53\x0D"},
      {"K0", "\x4B\x30\x0D"},
      {"", "\r"},
      {"R3,  A 7", "R3,  A 7\r"},
      {"a\nb\t\xE1\x1A", "a\nb\t\xE1\x1A\r"},  // no translation, no end-of-file mark
      {std::string(600, '9'), std::string(600, '9') + "\r"},
  };
  LinkRig rig;
  for (const Case& c : cases) {
    rig.link.SendLine(c.text);
    EXPECT_EQ(rig.TakeSent(), c.bytes) << c.text;
  }
}

}  // namespace
}  // namespace glzp::link
