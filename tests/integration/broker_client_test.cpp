// The broker client against a real mosquitto with the shipped ACL: passwords, MQTT 5
// request/response, the broker's refusals, the last will, reconnecting after a restart,
// quiet acknowledgements, and TLS. Sessions are stepped by a poll loop of the test's own, as a
// program's loop steps them; every wait is for something observable, with a generous deadline.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/posix/PosixClock.h"
#include "platform/broker/posix/MosquittoClient.h"
#include "tests/support/HttpGet.h"
#include "tests/support/LoadedMosquitto.h"
#include "tests/support/MosquittoProcess.h"

namespace glzp::platform::broker::posix {
namespace {

constexpr Millis kPatience = 15'000;

// Keeps each callback's arguments in order of arrival. Nothing is cleared on a reconnect, so a
// second entry in connected means that the client came back.
struct Recorder : BrokerEvents {
  void Connected(const Reason& connack) override { connected.push_back(connack); }
  void Disconnected(const Reason& why) override { disconnected.push_back(why); }
  void MessageReceived(const Message& message) override { messages.push_back(message); }
  void PublishAcknowledged(int messageId) override { acknowledged.push_back(messageId); }
  void PublishRefused(int messageId, const Reason& why) override {
    refused.emplace_back(messageId, why);
  }
  // True for either answer, acknowledged or refused, so a wait on it ends in both cases and the
  // test then checks which one it was.
  bool Heard(int messageId) const {
    return std::count(acknowledged.begin(), acknowledged.end(), messageId) > 0 ||
           std::any_of(refused.begin(), refused.end(),
                       [messageId](const auto& r) { return r.first == messageId; });
  }
  // The pointer leads into the messages vector and may dangle once another message is stored: copy
  // the message before stepping the sessions again.
  const Message* Last(const std::string& topic) const {
    for (auto m = messages.rbegin(); m != messages.rend(); ++m) {
      if (m->topic == topic) return &*m;
    }
    return nullptr;
  }

  std::vector<Reason> connected;
  std::vector<Reason> disconnected;
  std::vector<Message> messages;
  std::vector<int> acknowledged;
  std::vector<std::pair<int, Reason>> refused;
};

// The events are declared before the client that refers to them, so they are built first and
// destroyed last.
struct Session {
  Session(MosquittoLibrary& library, const ConnectSettings& settings)
      : client(library, settings, events) {}
  Recorder events;
  MosquittoClient client;
};

// Gives each test a broker of its own and one poll loop for all its sessions. The order of the
// members matters: the sessions are destroyed first, while the broker, the clock and the library
// their clients were made with still exist.
class BrokerClientTest : public ::testing::Test {
 protected:
  void SetUp() override { StartBroker(false); }

  // Called a second time it puts a new broker in place of the old one, which ends the old one. The
  // assertion returns from this helper alone, not from the test that called it.
  void StartBroker(bool tls) {
    broker = std::make_unique<integration::MosquittoProcess>(
        integration::MosquittoOptions{GLZP_MOSQUITTO_ACL, tls, {}});
    ASSERT_TRUE(broker->Start()) << broker->Log();
  }

  ConnectSettings As(const std::string& user, const std::string& clientId) const {
    ConnectSettings settings;
    settings.host = "127.0.0.1";
    settings.port = static_cast<std::uint16_t>(broker->Port());
    settings.user = user;
    settings.password = integration::BrokerPassword(user);
    settings.clientId = clientId;
    return settings;
  }

  // A good outcome here says only that the attempt has begun. The broker's verdict arrives as an
  // event while Until runs, so a test that expects a refusal uses this and not Connected.
  Session& Open(const ConnectSettings& settings) {
    sessions.push_back(std::make_unique<Session>(*library, settings));
    EXPECT_TRUE(sessions.back()->client.Connect().Ok());
    return *sessions.back();
  }

  // Waits for the first accepted connect. The check is an EXPECT because ASSERT cannot be used in
  // a function that returns a value; after a failure the test goes on with a session that is not
  // connected.
  Session& Connected(const ConnectSettings& settings) {
    Session& session = Open(settings);
    EXPECT_TRUE(Until([&] { return !session.events.connected.empty(); })) << broker->Log();
    return session;
  }

  // Steps every session's client until done() holds; false at the deadline.
  bool Until(const std::function<bool()>& done, Millis patience = kPatience) {
    // The condition is tested again after each round of service and before the time is compared,
    // so an event that comes in the last round still counts. The wait is cut to 100 ms, or less
    // when a session's due time is nearer.
    const Millis deadline = clock.Now() + patience;
    while (!done()) {
      const Millis now = clock.Now();
      if (now >= deadline) return false;
      std::vector<pollfd> fds;
      Millis due = deadline;
      for (const auto& session : sessions) {
        const PollRequest request = session->client.Poll();
        fds.push_back({request.fd, request.events, 0});
        const Millis when = session->client.Due();
        if (when != BrokerClient::kNotDue) due = std::min(due, when);
      }
      const int timeout = static_cast<int>(std::clamp<Millis>(due - now, 0, 100));
      poll(fds.data(), fds.size(), timeout);
      for (std::size_t i = 0; i < sessions.size(); ++i) {
        sessions[i]->client.Service(fds[i].revents, clock.Now());
      }
    }
    return true;
  }

  // Publishes and waits for the broker's answer to it.
  int PublishAndHear(Session& session, const std::string& topic, const std::string& payload,
                     const MessageProperties& response = {}, bool retain = false) {
    // Sent with QoS 1, since the broker sends no answer to a QoS 0 publish. The id returned is the
    // one the answer carried, for tests that look it up afterwards.
    const PublishOutcome sent = session.client.Publish(topic, payload, 1, retain, response);
    EXPECT_TRUE(sent.Ok()) << sent.refusal;
    EXPECT_TRUE(Until([&] { return session.events.Heard(sent.messageId); })) << topic;
    return sent.messageId;
  }

  // Publishes (QoS 0) until the listener has it: a subscription just asked for may not
  // be in place yet, and the broker does not say when it is.
  bool PublishUntilHeard(Session& from, const std::string& topic, const std::string& payload,
                         const Session& listener) {
    // Each round that has not heard the payload sends another copy, so the listener can get
    // several, some of them after this has returned. Tests that count messages must leave this
    // topic out.
    return Until([&] {
      const Message* heard = listener.events.Last(topic);
      if (heard != nullptr && heard->payload == payload) return true;
      (void)from.client.Publish(topic, payload, 0, false);
      return false;
    });
  }

  std::unique_ptr<MosquittoLibrary> library = integration::LoadedMosquitto();
  platform::posix::PosixClock clock;
  std::unique_ptr<integration::MosquittoProcess> broker;
  std::vector<std::unique_ptr<Session>> sessions;
};

TEST_F(BrokerClientTest, ConnectsWithItsPasswordAndIsRefusedWithAWrongOne) {
  Session& good = Connected(As("operator1", "console-1"));
  EXPECT_EQ(good.events.connected.front().code, 0);
  // By name too, whichever of its addresses comes first (the broker has 127.0.0.1 only).
  ConnectSettings byName = As("operator1", "console-3");
  byName.host = "localhost";
  EXPECT_EQ(Connected(byName).events.connected.size(), 1u);

  ConnectSettings wrong = As("operator2", "console-2");
  wrong.password = "not-the-password";
  // Opened without waiting for a connect, as none is expected; the refusal shows up as a
  // disconnect.
  Session& bad = Open(wrong);
  ASSERT_TRUE(Until([&] { return !bad.events.disconnected.empty(); }));
  EXPECT_TRUE(bad.events.connected.empty());
  // Mosquitto 2.0 answers a wrong password with "not authorized" (0x87), not 0x86.
  EXPECT_EQ(bad.events.disconnected.front().code, 0x87) << bad.events.disconnected.front().text;
  // The reason may end up in a log or on a screen, so the password must not be part of it.
  EXPECT_EQ(bad.events.disconnected.front().text.find("not-the-password"), std::string::npos);
}

TEST_F(BrokerClientTest, ARequestAndItsAnswerCarryResponseTopicAndCorrelationData) {
  Session& daemon = Connected(As("glzpd", "glzpd"));
  Session& console = Connected(As("operator1", "console-1"));
  ASSERT_TRUE(daemon.client.Subscribe("glzp/test/command/+/+", 1).Ok());
  const std::string replyTopic = "glzp/test/response/operator1/console-1";
  ASSERT_TRUE(console.client.Subscribe(replyTopic, 1).Ok());
  // Both subscriptions are in place once this arrives: the broker takes the daemon's
  // packets in order.
  ASSERT_TRUE(PublishUntilHeard(daemon, replyTopic, "ready", console));

  // The length is given because the first byte is zero and would end a plain C string at once: two
  // control bytes and the five characters of req-7 make 7. It shows that correlation data passes
  // as raw bytes.
  const std::string correlation("\x00\x01req-7", 7);
  const std::string commandTopic = "glzp/test/command/operator1/console-1";
  const int id = PublishAndHear(console, commandTopic, "R3, G77", {replyTopic, correlation});
  EXPECT_EQ(std::count(console.events.acknowledged.begin(), console.events.acknowledged.end(), id),
            1);
  ASSERT_TRUE(Until([&] { return daemon.events.Last(commandTopic) != nullptr; }));
  // A copy, because the messages vector may grow while the answer is published and waited for
  // below.
  const Message request = *daemon.events.Last(commandTopic);
  EXPECT_EQ(request.payload, "R3, G77");
  EXPECT_EQ(request.qos, 1);
  EXPECT_FALSE(request.retain);
  EXPECT_EQ(request.properties.responseTopic, replyTopic);
  EXPECT_EQ(request.properties.correlationData, correlation);

  // The daemon answers to the topic that came with the request, not to one it knows beforehand,
  // and sends the correlation data back unchanged; the answer names no response topic of its own.
  PublishAndHear(daemon, request.properties.responseTopic, "sent with poll 12",
                 {{}, request.properties.correlationData});
  ASSERT_TRUE(Until([&] {
    const Message* answer = console.events.Last(replyTopic);
    return answer != nullptr && answer->payload == "sent with poll 12";
  }));
  EXPECT_EQ(console.events.Last(replyTopic)->properties.correlationData, correlation);
}

// A round's messages held for one segment all arrive, in order, once released; holding
// without a session does nothing.
TEST_F(BrokerClientTest, HeldWritesArriveInOrderOnceReleased) {
  Session& reader = Connected(As("visitor", "board-1"));
  Session idle(*library, As("glzpd", "glzpd-idle"));
  // This session has never connected and is not in the sessions list, so the calls must cope with
  // having no socket.
  idle.client.HoldWrites();
  idle.client.ReleaseWrites();
  Session& daemon = Connected(As("glzpd", "glzpd"));
  ASSERT_TRUE(reader.client.Subscribe("glzp/held/#", 0).Ok());
  ASSERT_TRUE(PublishUntilHeard(daemon, "glzp/held/status", "yes", reader));
  // More copies of the probe may still come; only the held messages count.
  const auto held = [&reader] {
    std::vector<Message> messages;
    for (const Message& message : reader.events.messages) {
      if (message.topic != "glzp/held/status") messages.push_back(message);
    }
    return messages;
  };

  const std::vector<std::string> topics{"glzp/held/report", "glzp/held/state", "glzp/held/line"};
  daemon.client.HoldWrites();
  for (const std::string& topic : topics) {
    // The first message is not retained and the other two are, so the order has to hold across
    // both kinds.
    EXPECT_TRUE(daemon.client.Publish(topic, topic + " payload", 0, topic != topics[0]).Ok());
  }
  daemon.client.ReleaseWrites();
  ASSERT_TRUE(Until([&] { return held().size() == topics.size(); }));
  const std::vector<Message> arrived = held();
  // Compared by position: the wait above saw to it that there are as many messages as topics, so a
  // swapped pair fails here.
  for (std::size_t i = 0; i < topics.size(); ++i) {
    EXPECT_EQ(arrived[i].topic, topics[i]);
    EXPECT_EQ(arrived[i].payload, topics[i] + " payload");
  }
}

// With the acknowledgements kept quiet, those of a round's publishes wait in the socket
// without making it readable (a wake-up of the program's own reads them), while a
// message from another client makes it readable at once, however short.
TEST_F(BrokerClientTest, QuietAcknowledgementsWaitWhileAnyMessageWakes) {
  ConnectSettings quiet = As("glzpd", "glzpd");
  quiet.quietAcknowledgements = true;
  Session& daemon = Connected(quiet);
  Session& home = Connected(As("home", "automation-1"));
  // Retained, so that it comes once, with the subscription: then nothing else is due.
  const std::string command = "glzp/test/command";
  PublishAndHear(home, command, "W1", {}, true);
  ASSERT_TRUE(daemon.client.Subscribe(command, 1).Ok());
  ASSERT_TRUE(Until([&] { return daemon.events.Last(command) != nullptr; }));

  const int fd = daemon.client.Poll().fd;
  // Asks how many bytes lie unread in the socket without taking them out. An error gives -1, which
  // fails both checks made with it.
  const auto waiting = [fd] {
    int bytes = 0;
    return ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
  };
  // Starting from an empty socket, whatever is counted below was caused by the two publishes.
  ASSERT_EQ(waiting(), 0);
  const PublishOutcome state = daemon.client.Publish("glzp/test/state", "{}", 1, true);
  const PublishOutcome clock = daemon.client.Publish("glzp/test/clock", "06:00:00", 1, true);
  ASSERT_TRUE(state.Ok() && clock.Ok());
  // The local clock above hides the fixture's, hence this->. An MQTT 5 acknowledgement takes at
  // least 4 bytes, two for the header and two for the message id, so two of them make 8. The wait
  // does not service the daemon, which would read them away.
  const Millis deadline = this->clock.Now() + kPatience;
  while (waiting() < 8 && this->clock.Now() < deadline) poll(nullptr, 0, 10);
  ASSERT_GE(waiting(), 8) << "two acknowledgements";
  pollfd readable{fd, POLLIN, 0};
  EXPECT_EQ(poll(&readable, 1, 0), 0) << "the acknowledgements woke the poll";
  // The poll reported nothing, so readiness is passed in by hand, as a program would do on a
  // wake-up of its own; one call for each of the two acknowledgements.
  for (int packet = 0; packet < 2; ++packet) daemon.client.Service(POLLIN, this->clock.Now());
  EXPECT_TRUE(daemon.events.Heard(state.messageId));
  EXPECT_TRUE(daemon.events.Heard(clock.messageId));

  // The shortest message the subscription can bring: the topic, nothing else.
  ASSERT_TRUE(home.client.Publish(command, "", 0, false).Ok());
  // Only the sender is stepped. Until would service the daemon as well and could read the message
  // before the poll below has seen it.
  home.client.Service(POLLOUT, this->clock.Now());
  readable.revents = 0;
  EXPECT_EQ(poll(&readable, 1, static_cast<int>(kPatience)), 1);
  EXPECT_TRUE(readable.revents & POLLIN);
}

TEST_F(BrokerClientTest, TheBrokerRefusesWhatTheAclDoesNotAllowWithNotAuthorized) {
  struct Case {
    const char* user;
    const char* clientId;
    const char* topic;
    bool allowed;
  };
  // The same user passes or fails by topic: operator1 as console-1 may write below
  // command/operator1/console-1, but not below operator2 or console-9. A change to the ACL has to
  // be matched here.
  const std::vector<Case> cases = {
      {"glzpd", "glzpd", "glzp/test/state", true},
      {"glzpd", "glzpd", "glzp/test/controller/3/G", true},
      {"operator1", "console-1", "glzp/test/command/operator1/console-1", true},
      {"operator1", "console-1", "glzp/test/controller/3/G/set/operator1/console-1", true},
      {"operator1", "console-1", "glzp/test/clock/set/operator1/console-1", true},
      {"operator1", "console-1", "glzp/test/state", false},
      {"operator1", "console-1", "glzp/test/command", false},
      {"operator1", "console-1", "glzp/test/command/operator2/console-1", false},
      {"operator1", "console-1", "glzp/test/command/operator1/console-9", false},
      {"operator1", "console-1", "glzp/test/controller/3/G/set", false},
      {"home", "automation-1", "glzp/test/controller/3/G/set", true},
      {"home", "automation-1", "glzp/test/clock/set", true},
      {"home", "automation-1", "glzp/test/turnout/set", true},
      {"home", "automation-1", "glzp/test/command", true},
      {"home", "automation-1", "glzp/test/controller/3/G", false},
      {"home", "automation-1", "glzp/test/state", false},
      {"home", "automation-1", "glzp/test/controller/3/G/set/operator1/console-1", false},
      {"visitor", "board-1", "glzp/test/command/visitor/board-1", false},
      {"visitor", "board-1", "glzp/test/controller/3/G/set", false},
      {"visitor", "board-1", "glzp/test/turnout/set/visitor/board-1", false},
      {"visitor", "board-1", "glzp/test/state", false},
      {"", "anonymous-1", "glzp/test/command", false},
      {"", "anonymous-1", "glzp/test/status", false},
  };
  for (const Case& c : cases) {
    // A new session for each case, so its list of refusals can hold nothing but the answer to this
    // one publish.
    Session& session = Connected(As(c.user, c.clientId));
    const int id = PublishAndHear(session, c.topic, "R3, G77");
    if (c.allowed) {
      EXPECT_TRUE(session.events.refused.empty()) << c.user << " " << c.topic;
    } else {
      // This has to stop the test when it fails, since the lines after it read the first entry of
      // the list.
      ASSERT_EQ(session.events.refused.size(), 1u) << c.user << " " << c.topic;
      EXPECT_EQ(session.events.refused.front().first, id);
      EXPECT_EQ(session.events.refused.front().second.code, 0x87) << c.user << " " << c.topic;
      EXPECT_FALSE(session.events.refused.front().second.text.empty());
    }
    // Many cases share a client id, and a broker drops the older session when the same id connects
    // again. Without this the earlier client, still stepped by Until, would come back and the two
    // would push each other out.
    session.client.Disconnect();
  }
}

TEST_F(BrokerClientTest, TheLastWillIsPublishedWhenTheSocketDiesAndNotAfterDisconnect) {
  ConnectSettings daemonSettings = As("glzpd", "glzpd");
  // The will is registered when the session connects and retained when the broker publishes it, so
  // a visitor who subscribes later learns of it too.
  daemonSettings.will = LastWill{"glzp/test/status", "offline", 1, true};
  Session& daemon = Connected(daemonSettings);
  Session& visitor = Connected(As("visitor", "board-1"));
  ASSERT_TRUE(visitor.client.Subscribe("glzp/test/status", 1).Ok());
  PublishAndHear(daemon, "glzp/test/status", "online", {}, true);
  ASSERT_TRUE(Until([&] {
    const Message* status = visitor.events.Last("glzp/test/status");
    return status != nullptr && status->payload == "online";
  }));

  // As a killed process's socket: closed without a DISCONNECT.
  shutdown(daemon.client.Poll().fd, SHUT_RDWR);
  // Waits for both ends: the visitor has the will, and the daemon's client has noticed the loss,
  // so the reconnect that follows is a new one. The status needs no null check, as "online" has
  // already arrived.
  ASSERT_TRUE(Until([&] {
    const Message* status = visitor.events.Last("glzp/test/status");
    return status->payload == "offline" && !daemon.events.disconnected.empty();
  })) << broker->Log();

  // It comes back by itself, says so, and then ends cleanly: no will this time, so the
  // last word stays its own.
  ASSERT_TRUE(Until([&] { return daemon.events.connected.size() == 2; })) << broker->Log();
  // Replaces the retained "offline" that the will left at the broker; otherwise the later visitor
  // would be given that.
  PublishAndHear(daemon, "glzp/test/status", "online", {}, true);
  daemon.client.Disconnect();
  // This visitor subscribes after the daemon has gone, so what it gets is the message the broker
  // kept. A will published at the disconnect would have overwritten it with "offline".
  Session& later = Connected(As("visitor", "board-2"));
  ASSERT_TRUE(later.client.Subscribe("glzp/test/status", 1).Ok());
  ASSERT_TRUE(Until([&] { return later.events.Last("glzp/test/status") != nullptr; }));
  EXPECT_EQ(later.events.Last("glzp/test/status")->payload, "online");
  EXPECT_TRUE(later.events.Last("glzp/test/status")->retain);
}

TEST_F(BrokerClientTest, ReconnectsAfterTheBrokerRestartsAndRenewsItsSubscriptions) {
  Session& console = Connected(As("operator1", "console-1"));
  ASSERT_TRUE(console.client.Subscribe("glzp/test/report", 0).Ok());

  ASSERT_TRUE(broker->Restart()) << broker->Log();
  // Two connects in total: the one before the restart and the one after it. The console still has
  // the port from its first settings, so the broker has to return on the same one.
  ASSERT_TRUE(Until([&] { return console.events.connected.size() == 2; })) << broker->Log();
  EXPECT_FALSE(console.events.disconnected.empty());

  Session& daemon = Connected(As("glzpd", "glzpd"));
  // The test does not subscribe again after the restart, so the report can reach the console only
  // if the subscription came back with the session.
  EXPECT_TRUE(PublishUntilHeard(daemon, "glzp/test/report", "S1 A3", console));
}

TEST_F(BrokerClientTest, ANameThatDoesNotResolveIsReportedAndTriedAgainLater) {
  ConnectSettings settings = As("operator1", "console-1");
  // The top-level name "invalid" is reserved and never resolves, so the lookup fails on any
  // network.
  settings.host = "no-such-host.invalid";
  Session& lost = Open(settings);
  // Connects while the other session may still be looking up its name: a slow or failed lookup
  // must not hold up the sessions in the same loop.
  Session& other = Connected(As("operator2", "console-2"));
  // Allows a full minute, since a resolver may take long to give up when its name servers do not
  // answer.
  ASSERT_TRUE(Until([&] { return !lost.events.disconnected.empty(); }, 60'000));
  EXPECT_NE(lost.events.disconnected.front().text.find("no-such-host.invalid"), std::string::npos);
  // A due time still to come means that the next try is planned, not made at once in a tight loop.
  EXPECT_GT(lost.client.Due(), clock.Now());
  EXPECT_EQ(other.events.disconnected.size(), 0u);
}

TEST_F(BrokerClientTest, TlsConnectsWithTheRightCaAndIsRefusedWithAWrongOne) {
  // SetUp has already started a broker without TLS; this one takes its place before any session is
  // opened.
  StartBroker(true);
  // TLS compares the certificate with the host as the client was given it, so the address and the
  // name are both tried.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    ConnectSettings settings = As("operator1", std::string("tls-") + host);
    settings.host = host;
    settings.port = static_cast<std::uint16_t>(broker->TlsPort());
    settings.tls = true;
    settings.caFile = broker->CaFile();
    Session& session = Connected(settings);
    PublishAndHear(session, "glzp/test/command/operator1/tls-" + std::string(host), "R3, G77");
    EXPECT_TRUE(session.events.refused.empty()) << host;
  }

  ConnectSettings wrong = As("operator1", "tls-wrong");
  wrong.port = static_cast<std::uint16_t>(broker->TlsPort());
  wrong.tls = true;
  wrong.caFile = broker->WrongCaFile();
  Session& refused = Open(wrong);
  ASSERT_TRUE(Until([&] { return !refused.events.disconnected.empty(); }));
  EXPECT_TRUE(refused.events.connected.empty());

  wrong.caFile = broker->CaFile() + ".missing";
  MosquittoClient missing(*library, wrong, refused.events);
  // A file that cannot be read is refused by Connect itself with a text, before any event. This
  // client is not in the sessions list and is never stepped.
  const Outcome outcome = missing.Connect();
  EXPECT_NE(outcome.refusal.find("CA file"), std::string::npos) << outcome.refusal;
}

// What a client declares and asks for reaches the broker: the largest packet it takes
// (a bigger message is never sent to it, a smaller one is), the message expiry (what is
// left of it arrives), and the subscription options (no own messages, nothing retained
// from before).
TEST_F(BrokerClientTest, TheLargestPacketExpiryAndSubscriptionOptionsAreHonoured) {
  ConnectSettings small = As("glzpd", "glzpd-small");
  small.maximumPacketSize = 1024;
  Session& reader = Connected(small);
  Session& writer = Connected(As("glzpd", "glzpd"));
  ASSERT_TRUE(PublishAndHear(writer, "glzp/opts/old", "retained before", {}, true) > 0);
  ASSERT_TRUE(reader.client.Subscribe("glzp/opts/#", 0).Ok());
  // Overlaps the pattern above on the same topic, but with both options set, so the two
  // subscriptions can be told apart by the number of copies.
  ASSERT_TRUE(reader.client.Subscribe("glzp/opts/old", 0, {true, true}).Ok());
  ASSERT_TRUE(PublishUntilHeard(writer, "glzp/opts/ready", "yes", reader));
  (void)writer.client.Publish("glzp/opts/big", std::string(4096, 'x'), 0, false);
  (void)writer.client.Publish("glzp/opts/expiring", "soon", 0, false, {{}, {}, 30});
  (void)reader.client.Publish("glzp/opts/own", "mine", 0, false);
  // This message left the writer after the big one, so once it is here the big one is not merely
  // late, and its absence below means something.
  ASSERT_TRUE(Until([&] { return reader.events.Last("glzp/opts/expiring") != nullptr; }));
  EXPECT_EQ(reader.events.Last("glzp/opts/big"), nullptr);
  const std::uint32_t left = reader.events.Last("glzp/opts/expiring")->properties.expirySeconds;
  // The broker takes off the whole seconds the message spent with it: 30 when passed on at once,
  // 29 if a second went by.
  EXPECT_GE(left, 29U);
  EXPECT_LE(left, 30U);
  // The first subscription takes both the retained one and its own; the second neither.
  std::size_t old = 0;
  // Each match adds one. The first subscription brings the retained copy; had the second brought
  // it as well, the sum would be 2.
  for (const Message& message : reader.events.messages) old += message.topic == "glzp/opts/old";
  EXPECT_EQ(old, 1U);
}

}  // namespace
}  // namespace glzp::platform::broker::posix

namespace glzp::integration {
namespace {

TEST(MosquittoProcess, ServesAFolderOnItsWebSocketsListener) {
  const std::string folder = (std::filesystem::temp_directory_path() / "glzp-http-XXXXXX").string();
  // A separate copy, since mkdtemp replaces the X's in place.
  std::string made = folder;
  ASSERT_NE(mkdtemp(made.data()), nullptr);
  // The temporary stream is closed at the end of the statement, so the page is complete before the
  // broker can serve it.
  std::ofstream(made + "/index.html") << "<p>the board</p>\n";
  {
    // The block ends the broker before the folder it serves is removed.
    MosquittoProcess broker({GLZP_MOSQUITTO_ACL, false, made});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    EXPECT_NE(HttpGet(broker.WebSocketsPort(), "/index.html").find("<p>the board</p>"),
              std::string::npos);
  }
  std::filesystem::remove_all(made);
}

}  // namespace
}  // namespace glzp::integration
