// The console's line on the broker, on the fake client and the fake clock: the daemon's
// reports reach the receive queue byte for byte, the polls stay here, edits go to the
// sender's own command topic, and a lost broker, an offline daemon or no reports read
// to the link as a silent line, so it shows the no-connection message by itself: the
// first two at the next tick, no reports after the link's own count. An edit the broker
// refuses shows on the status line.
#include "relay/BrokerPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "link/RefusalTexts.h"
#include "tests/relay/BrokerPortRig.h"

namespace glzp::relay {
namespace {

TEST(BrokerPort, OpensWithItsSubscriptionsAndHandsTheClientThePasswordOnly) {
  PortRig rig;
  ASSERT_TRUE(rig.Open());
  EXPECT_TRUE(rig.port.IsOpen());
  // The answers' topic among them, so none can come before its subscription.
  EXPECT_EQ(rig.client->Patterns(),
            (std::vector<std::pair<std::string, int>>{{kReport, 0}, {kStatus, 1}, {kResponse, 1}}));
  EXPECT_EQ(rig.settingsSeen.user, "operator1");
  EXPECT_EQ(rig.settingsSeen.password, kSecret);
  EXPECT_EQ(rig.settingsSeen.clientId, "glzp-test-7");
  // What a stalled path holds dies with its connection instead of arriving late.
  EXPECT_EQ(rig.settingsSeen.unacknowledgedLimitMs, 2'000);
  EXPECT_EQ(rig.events.reported,
            (std::vector<ReportedEvent>{
                {LineEvent::kOpened, "mqtt://operator1@broker:1883/layout client glzp-test-7"}}));
  // An anonymous line sends no password, whatever the environment held.
  PortRig anonymous("");
  ASSERT_TRUE(anonymous.Open());
  EXPECT_EQ(anonymous.settingsSeen.password, "");
  EXPECT_EQ(anonymous.client->Patterns(),
            (std::vector<std::pair<std::string, int>>{{kReport, 0}, {kStatus, 1}}));
}

TEST(BrokerPort, ReportsReachTheQueueExactlyAsTheyCame) {
  PortRig rig;
  ASSERT_TRUE(rig.Open());
  const std::string first("R1,A12;G77;\x01\xE1\r\0", 15);  // NUL the last
  rig.Deliver(kReport, first);
  rig.Deliver(kReport, "R2,A3\r");
  rig.Deliver("glzp/other/report", "R5,A9\r");  // another layout's
  rig.Deliver("glzp/layout/state", "{}");
  EXPECT_EQ(rig.Received(), first + "R2,A3\r");
  EXPECT_EQ(rig.Received(), "");
}

TEST(BrokerPort, TooLongReportsAreDroppedWholeWithAnEvent) {
  PortRig rig;
  ASSERT_TRUE(rig.Open());
  rig.Deliver(kReport, std::string(ReceiveQueue::kCapacity + 1, 'x'));
  EXPECT_EQ(rig.Received(), "");
  EXPECT_TRUE(rig.Reported(LineEvent::kTooLong)) << rig.AllEvents();
  // The largest the queue takes comes whole; reports not yet taken are bounded too.
  rig.Deliver(kReport, std::string(ReceiveQueue::kCapacity, 'y'));
  EXPECT_EQ(rig.Received(), std::string(ReceiveQueue::kCapacity, 'y'));
  const std::string report(400, 'z');
  rig.Deliver(kReport, report);
  rig.Deliver(kReport, report);
  rig.events.reported.clear();
  rig.Deliver(kReport, report);
  EXPECT_TRUE(rig.Reported(LineEvent::kTooLong));
  EXPECT_EQ(rig.Received() + rig.Received(), report + report);
}

TEST(BrokerPort, PollsStayHereAndEditsGoToTheSendersCommandTopic) {
  struct Case {
    const char* user;
    const char* topic;
    const char* responseTopic;  // and an id of 16 hexadecimal digits with it
  };
  for (const Case& c :
       {Case{"operator1", kCommandTopic, kResponse}, Case{"", "glzp/layout/command", ""}}) {
    PortRig rig(c.user);
    ASSERT_TRUE(rig.Open());
    for (const std::string poll : {"S\r", "K0\r", "K1\r"}) {
      EXPECT_EQ(rig.port.Send(poll), poll.size()) << poll;
      EXPECT_FALSE(rig.port.Carries(poll)) << poll;  // so no trace holds it
    }
    EXPECT_TRUE(rig.port.Carries("R3, G77\r"));
    EXPECT_EQ(rig.port.SendAssured("R3, G77\r"), 8U);
    ASSERT_EQ(rig.client->published.size(), 1U) << c.user;
    const Message& sent = rig.client->published[0].message;
    EXPECT_EQ(sent.topic, c.topic);
    EXPECT_EQ(sent.payload, "R3, G77");
    EXPECT_EQ(sent.qos, 1);
    EXPECT_FALSE(sent.retain);
    EXPECT_EQ(sent.properties.responseTopic, c.responseTopic);
    const std::string& id = sent.properties.correlationData;
    EXPECT_EQ(id.size(), c.responseTopic[0] == '\0' ? 0U : 16U) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    // 10 s from Enter less 2 s for the way.
    EXPECT_EQ(sent.properties.expirySeconds, 8U);
  }
}

TEST(BrokerPort, TheBrokersRefusalOfAnEditIsTold) {
  PortRig rig("");
  ASSERT_TRUE(rig.Open());
  ASSERT_EQ(rig.port.Send("R3, G77\r"), 8U);
  rig.client->Refuse(rig.client->published[0].messageId, {0x87, "Not authorized"});
  rig.port.Maintain(0);
  EXPECT_EQ(
      rig.events.reported.back(),
      (ReportedEvent{LineEvent::kDropped, "refused by the broker (Not authorized): R3, G77"}));
  // Nothing that is no printable command line of ours is published.
  EXPECT_EQ(rig.port.Send("R3, G7\x1b\r"), 8U);
  EXPECT_EQ(rig.port.Send(std::string(80, 'A') + "\r"), 81U);
  EXPECT_EQ(rig.client->published.size(), 1U);
}

TEST(BrokerPort, ABrokerLostReadsAsAVanishedDeviceAndItsReturnAsAReattach) {
  PortRig rig;
  ASSERT_TRUE(rig.Open());
  rig.events.reported.clear();
  rig.client->DropSession({0, "the connection was lost"});
  rig.port.Maintain(0);
  EXPECT_TRUE(rig.port.IsOpen());  // the link's line stays; it only falls silent
  // An edit is the port's from Enter on, session or not: it goes when the session is back.
  EXPECT_EQ(rig.port.Send("R3, G77\r"), 8U);
  EXPECT_EQ(rig.port.Send("S\r"), 2U);
  EXPECT_TRUE(rig.client->published.empty());
  EXPECT_FALSE(rig.port.TakeReattached());
  rig.client->AcceptSession();
  rig.port.Maintain(0);
  EXPECT_TRUE(rig.port.TakeReattached());
  EXPECT_FALSE(rig.port.TakeReattached());
  ASSERT_EQ(rig.client->published.size(), 1U);
  EXPECT_EQ(rig.client->published[0].message.payload, "R3, G77");
  EXPECT_EQ(
      rig.events.reported,
      (std::vector<ReportedEvent>{
          {LineEvent::kVanished, "mqtt://operator1@broker:1883/layout the connection was lost"},
          {LineEvent::kReattached, "mqtt://operator1@broker:1883/layout client glzp-test-7"}}));
}

// The client's text says what to fix; the port names the line in front of it.
TEST(BrokerPort, ARefusedSessionFailsTheOpenAtOnceWithoutThePassword) {
  PortRig rig("operator1", false);
  rig.refusal = {0x86, "the broker refused user 'operator1' (Bad user name or password)", true};
  EXPECT_FALSE(rig.Open());
  EXPECT_FALSE(rig.port.IsOpen());
  EXPECT_EQ(rig.client->disconnects, 1);  // no reconnecting behind a failed open
  ASSERT_EQ(rig.events.reported.size(), 1U);
  EXPECT_EQ(rig.events.reported[0],
            (ReportedEvent{LineEvent::kOpenFailed,
                           "mqtt://operator1@broker:1883/layout the broker refused user "
                           "'operator1' (Bad user name or password)"}));
  // A client with nothing to do ends the wait instead of spinning out the time.
  PortRig silent("operator1", false);
  EXPECT_FALSE(silent.Open());
  EXPECT_EQ(silent.AllEvents().find(kSecret), std::string::npos);
  EXPECT_EQ(rig.AllEvents().find(kSecret), std::string::npos);
}

// A layout no glzpd has published reads as a silent line; the end of the console says why.
TEST(BrokerPort, ALineThatNeverHeardTheDaemonSaysSoWhenReleased) {
  const ReportedEvent notServed{
      LineEvent::kNotServed,
      "mqtt://operator1@broker:1883/layout no glzpd has published layout 'layout' on this broker"};
  PortRig unserved;
  ASSERT_TRUE(unserved.Open());
  unserved.Deliver("glzp/other/status", "online");
  unserved.port.Release();
  unserved.port.Release();
  EXPECT_EQ(std::count(unserved.events.reported.begin(), unserved.events.reported.end(), notServed),
            1);

  // Once heard, even as offline, the layout had its glzpd; a line never open says nothing.
  PortRig served;
  ASSERT_TRUE(served.Open());
  served.Deliver(kStatus, "offline");
  served.port.Release();
  PortRig refused("operator1", false);
  refused.refusal = {0x87, "the broker refused user 'operator1' (Not authorized)", true};
  EXPECT_FALSE(refused.Open());
  refused.port.Release();
  for (const PortRig* rig : {&served, &refused}) {
    EXPECT_FALSE(rig->Reported(LineEvent::kNotServed)) << rig->AllEvents();
  }
}

// The console loads the MQTT library at its line's first open: one it cannot load fails
// the open as a refusal does, and is tried again at the next.
TEST(BrokerPort, AnMqttLibraryThatCannotBeLoadedFailsTheOpenWithItsReason) {
  platform::fake::FakeClock clock;
  platform::fake::FakeLineEvents events;
  BrokerPort port(clock, Line("operator1"), MosquittoClients("libglzp-absent.so.9"));
  port.SetLineEvents(&events);
  EXPECT_FALSE(port.Open(kCom1));
  EXPECT_FALSE(port.Open(kCom1));
  EXPECT_FALSE(port.IsOpen());
  ASSERT_EQ(events.reported.size(), 2U);
  for (const ReportedEvent& failed : events.reported) {
    EXPECT_EQ(failed.event, LineEvent::kOpenFailed);
    EXPECT_TRUE(
        failed.detail.starts_with("mqtt://operator1@broker:1883/layout cannot load the "
                                  "MQTT library libglzp-absent.so.9 ("))
        << failed.detail;
  }
}

TEST(BrokerPort, NoReportsAnOfflineDaemonOrALostBrokerShowTheNoConnectionMessage) {
  LinkOnBroker on;
  ASSERT_EQ(on.link.connectionState, link::ConnectionState::kUp);
  const auto answered = [&on] {
    for (int i = 0; i < 2; ++i) on.Tick("R1,A5\r");
    return !on.Silent() && on.link.noAnswerCount == 1;
  };
  // The message comes with the third tick that brings no report, not before.
  const auto fallsSilentInThreeTicks = [&on](const std::string& report) {
    for (int i = 0; i < 2; ++i) on.Tick(report);
    const bool before = on.Silent();
    on.Tick(report);
    return !before && on.Silent();
  };
  ASSERT_TRUE(answered());
  EXPECT_TRUE(fallsSilentInThreeTicks(""));  // the reports stop
  ASSERT_TRUE(answered());

  // A daemon that said it has ended, or a broker lost, cannot answer: no count to wait
  // out. Reports that still come from an offline daemon are not its line's.
  const auto fallsSilentAtTheNextTick = [&on](const std::string& report) {
    on.Tick(report);
    const bool silent = on.Silent();
    for (int i = 0; i < 3; ++i) on.Tick(report);
    return silent && on.Silent();
  };
  on.rig.client->Deliver({kStatus, "offline", 1, true, {}});
  EXPECT_TRUE(fallsSilentAtTheNextTick("R1,A5\r"));
  on.rig.client->Deliver({kStatus, "online", 1, true, {}});
  ASSERT_TRUE(answered());
  // The same offline status again (retained, at a new session) is no news.
  on.rig.client->Deliver({kStatus, "offline", 1, true, {}});
  on.rig.client->Deliver({kStatus, "online", 1, true, {}});
  ASSERT_TRUE(answered());

  on.rig.client->DropSession({0, "the connection was lost"});
  EXPECT_TRUE(fallsSilentAtTheNextTick(""));
  on.rig.client->AcceptSession();
  ASSERT_TRUE(answered());
  // A daemon still offline when a lost session comes back: the retained status says so
  // again, and it is news to the line that came back.
  on.rig.client->Deliver({kStatus, "offline", 1, true, {}});
  ASSERT_TRUE(fallsSilentAtTheNextTick(""));
  on.rig.client->DropSession({0, "the connection was lost"});
  on.Tick();
  on.rig.client->AcceptSession();
  on.rig.client->Deliver({kStatus, "offline", 1, true, {}});
  EXPECT_TRUE(fallsSilentAtTheNextTick(""));
  // The link never sent a byte the daemon should have: its polls stayed in the port.
  EXPECT_TRUE(on.rig.client->published.empty());
}

TEST(BrokerPort, AnEditTheBrokerRefusesIsToldOnTheStatusLine) {
  LinkOnBroker on;
  on.Tick("R1,A5\r");
  on.link.pendingCommand = "R3, A12";
  on.Tick("R1,A5\r");
  ASSERT_EQ(on.rig.client->published.size(), 1U);
  on.rig.client->Refuse(on.rig.client->published[0].messageId, {0x87, "Not authorized"});
  on.Tick("R1,A5\r");
  EXPECT_EQ(on.statusLine.text, link::kNotPermitted);
  // Polling ticks leave it standing, as they leave the field editor's messages.
  for (int i = 0; i < 3; ++i) on.Tick("R1,A5\r");
  EXPECT_EQ(on.statusLine.text, link::kNotPermitted);
  EXPECT_TRUE(on.statusLine.MessageShowing());
}

}  // namespace
}  // namespace glzp::relay
