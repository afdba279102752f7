// An edit on the broker line, on the fake client and the fake clock: it goes with an id
// of its own and again with the same id until glzpd answers for it, each time with less
// message expiry, and never once its time is up; the broker's acknowledgement alone
// counts for nothing; a session that comes back takes it at once while time remains;
// what glzpd answers, what the broker refuses and an edit given up show on the status
// line by their kind; and the ids come from the kernel's random source.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "relay/BrokerPort.h"
#include "tests/relay/BrokerPortRig.h"

namespace glzp::relay {
namespace {

constexpr Millis kStep = 100;
// Status-line texts in code page 437 (\x81 is ü).
constexpr const char* kGivenUp = "Eingabe nicht gesendet: keine Antwort von glzpd !";
constexpr const char* kNoConnection = "Keine Verbindung zum System !";

struct Publish {
  Millis at;
  std::uint32_t expiry;
  std::string id;
  bool operator==(const Publish&) const = default;
};

// Steps the port's wake-ups from the clock's time to the end, acknowledging each publish
// as a broker would; what was published from that index on and when (those already there
// at the clock's time), and when the link was first told of a refusal.
struct Stepped {
  std::vector<Publish> published;
  Millis refusedAt = -1;
  CommandRefusal refusal = CommandRefusal::kNone;
};

Stepped Step(PortRig& rig, Millis until, bool acknowledge = true, std::size_t from = 0) {
  Stepped run;
  std::size_t seen = from;
  for (Millis t = rig.clock.now; t <= until; t += kStep) {
    rig.At(t);
    for (; seen < rig.client->published.size(); ++seen) {
      const PublishedMessage& sent = rig.client->published[seen];
      run.published.push_back(
          {t, sent.message.properties.expirySeconds, sent.message.properties.correlationData});
      if (acknowledge) rig.client->Acknowledge(sent.messageId);
    }
    if (const CommandRefusal refusal = rig.port.TakeCommandRefusal();
        refusal != CommandRefusal::kNone && run.refusedAt < 0) {
      run.refusedAt = t;
      run.refusal = refusal;
    }
  }
  return run;
}

std::string FirstId(const PortRig& rig) {
  return rig.client->published.at(0).message.properties.correlationData;
}

TEST(BrokerEdit, GoesAgainWithTheSameIdUntilAnsweredNeverOnceItsTimeIsUp) {
  PortRig rig;
  ASSERT_TRUE(rig.Open());
  rig.clock.now = 1'000;  // Enter
  ASSERT_EQ(rig.port.Send("R3, G77\r"), 8U);
  // Every copy acknowledged by the broker, none answered by glzpd.
  const Stepped run = Step(rig, 60'000);
  const std::string id = FirstId(rig);
  EXPECT_EQ(run.published,
            (std::vector<Publish>{{1'000, 8, id}, {3'000, 6, id}, {5'000, 4, id}, {7'000, 2, id}}));
  EXPECT_EQ(run.refusedAt, 11'000);
  EXPECT_EQ(run.refusal, CommandRefusal::kGivenUp);
  EXPECT_EQ(rig.events.reported.back(),
            (ReportedEvent{LineEvent::kDropped, "given up, not on its way within 10 s: R3, G77"}));
}

TEST(BrokerEdit, AnAnswerForItEndsThePublishingAndOnlyAQueuedOrSentOneIsNotGivenUp) {
  struct Case {
    const char* outcome;
    bool itsOwnId;
    std::size_t publishes;
    CommandRefusal told;
  };
  const Case cases[] = {
      {"queued", true, 1, CommandRefusal::kNone},
      {"sent", true, 1, CommandRefusal::kNone},
      {"refused", true, 1, CommandRefusal::kRefused},
      {"queued", false, 4, CommandRefusal::kGivenUp},  // another edit's answer
      {"pending", true, 4, CommandRefusal::kGivenUp},  // no outcome glzpd gives
  };
  for (const Case& c : cases) {
    PortRig rig;
    ASSERT_TRUE(rig.Open());
    ASSERT_EQ(rig.port.Send("R3, G77\r"), 8U);
    rig.clock.now = 500;
    rig.Answer(c.itsOwnId ? FirstId(rig) : "0123456789abcdef", c.outcome);
    const Stepped run = Step(rig, 120'000);
    EXPECT_EQ(rig.client->published.size(), c.publishes) << c.outcome << c.itsOwnId;
    EXPECT_EQ(run.refusal, c.told) << c.outcome << c.itsOwnId;
  }
  // Queued, then sent or refused: its last word is what counts.
  PortRig rig;
  ASSERT_TRUE(rig.Open());
  ASSERT_EQ(rig.port.Send("R3, G77\r"), 8U);
  rig.Answer(FirstId(rig), "queued");
  rig.clock.now = 12'000;
  rig.Answer(FirstId(rig), "refused", "expired");
  EXPECT_EQ(rig.port.TakeCommandRefusal(), CommandRefusal::kExpired);
  EXPECT_EQ(rig.client->published.size(), 1U);
}

// Enter at 0; the session lost at 500 or before Enter, and back at the time given.
TEST(BrokerEdit, ASessionThatComesBackTakesItAtOnceWhileTimeRemains) {
  struct Case {
    bool downAtEnter;
    Millis back;
    std::vector<Publish> after;  // the publishes from the return on (ids left out)
  };
  const Case cases[] = {
      {false, 5'300, {{5'300, 2, ""}}},
      {false, 6'900, {{6'900, 1, ""}}},
      {false, 7'500, {}},  // 2.5 s left: too little for the way and the queue
      {true, 1'200, {{1'200, 6, ""}, {3'200, 4, ""}, {5'200, 2, ""}}},
  };
  for (const Case& c : cases) {
    PortRig rig;
    ASSERT_TRUE(rig.Open());
    if (c.downAtEnter) {
      rig.client->DropSession({0, "the connection was lost"});
      rig.At(0);
    }
    ASSERT_EQ(rig.port.Send("R3, G77\r"), 8U);
    EXPECT_EQ(rig.client->published.size(), c.downAtEnter ? 0U : 1U);
    if (!c.downAtEnter) {
      rig.clock.now = 500;
      rig.client->DropSession({0, "the connection was lost"});
    }
    Stepped run = Step(rig, c.back - kStep, true, rig.client->published.size());
    EXPECT_TRUE(run.published.empty());
    const std::size_t before = rig.client->published.size();
    rig.client->AcceptSession();
    rig.clock.now = c.back;
    run = Step(rig, 30'000, true, before);
    for (Publish& publish : run.published) {
      EXPECT_EQ(publish.id, FirstId(rig));
      publish.id.clear();
    }
    EXPECT_EQ(run.published, c.after) << c.back;
    EXPECT_EQ(run.refusedAt, 10'000) << c.back;
  }
}

// An anonymous line has no answers to wait for: its edit goes once and is on its way
// then, whatever the broker says (the shipped ACL refuses it, which is told); one that
// never found a session is given up as any other.
TEST(BrokerEdit, AnAnonymousEditGoesOnceOrIsGivenUpUnsent) {
  for (const bool acknowledged : {true, false}) {
    PortRig rig("");
    ASSERT_TRUE(rig.Open());
    ASSERT_EQ(rig.port.Send("R3, G77\r"), 8U);
    const Stepped run = Step(rig, 30'000, acknowledged);
    EXPECT_EQ(run.published, (std::vector<Publish>{{0, 8, ""}}));
    EXPECT_EQ(run.refusal, CommandRefusal::kNone);
  }
  PortRig rig("");
  ASSERT_TRUE(rig.Open());
  rig.client->DropSession({0, "the connection was lost"});
  rig.At(0);
  ASSERT_EQ(rig.port.Send("R3, G77\r"), 8U);
  const Stepped run = Step(rig, 30'000);
  EXPECT_TRUE(run.published.empty());
  EXPECT_EQ(run.refusal, CommandRefusal::kGivenUp);
}

// glzpd's reasons, the broker's refusal and an edit given up, each as the operator reads
// it; each stands over the polling ticks until the operator's next key.
TEST(BrokerEdit, EveryRefusalShowsOnTheStatusLineByItsKind) {
  struct Case {
    const char* reason;  // glzpd's; "" for an edit nobody answers, "0x87" for the broker's
    const char* shown;
  };
  const Case cases[] = {
      {"queue full", "Eingabe abgewiesen: Warteschlange voll !"},
      {"share used up", "Eingabe abgewiesen: Warteschlange voll !"},
      {"expired", "Eingabe abgewiesen: Zeit abgelaufen !"},
      {"line down", "Eingabe abgewiesen: keine Verbindung zum System !"},
      {"line not answering", "Eingabe abgewiesen: keine Verbindung zum System !"},
      {"ending", "Eingabe abgewiesen: glzpd wird beendet !"},
      {"out of range", "Eingabe abgewiesen: Wert ung\x81ltig !"},
      {"not editable", "Eingabe abgewiesen: Wert ung\x81ltig !"},
      {"malformed", "Eingabe abgewiesen: Wert ung\x81ltig !"},
      {"over-long", "Eingabe abgewiesen: Wert ung\x81ltig !"},
      {"binary", "Eingabe abgewiesen: Wert ung\x81ltig !"},
      {"retained", "Eingabe abgewiesen: Wert ung\x81ltig !"},
      {"a reason of a later glzpd", "Eingabe abgewiesen !"},
      {"0x87", "Keine Berechtigung f\x81r Eingaben !"},
      {"", kGivenUp},
  };
  for (const Case& c : cases) {
    const std::string reason = c.reason;
    LinkOnBroker on;
    on.Tick("R1,A5\r");
    on.link.pendingCommand = "R3, A12";
    on.link.SendRelayedEdit();
    ASSERT_EQ(on.rig.client->published.size(), 1U);
    const std::string id = on.rig.client->published[0].message.properties.correlationData;
    if (reason == "0x87") {
      on.rig.client->Refuse(on.rig.client->published[0].messageId, {0x87, "Not authorized"});
    } else if (!reason.empty()) {
      on.rig.client->Deliver(
          {kResponse,
           R"({"type":"command","command":"R3, A12","outcome":"refused","reason":")" + reason +
               R"(","poll":null})",
           1,
           false,
           {{}, id, 0}});
    }
    for (int i = 0; i < 11; ++i) on.Tick("R1,A5\r");
    EXPECT_EQ(on.statusLine.text, c.shown) << reason;
    EXPECT_TRUE(on.statusLine.MessageShowing()) << reason;
    EXPECT_LT(std::string(c.shown).size(), 60U);
  }
}

// The edit given up because the path to the broker went: the news stands over the
// no-connection message until the operator's next key, then that message is back.
TEST(BrokerEdit, AnEditGivenUpShowsOverTheNoConnectionMessage) {
  LinkOnBroker on;
  on.Tick("R1,A5\r");
  on.link.pendingCommand = "R3, A12";
  on.link.SendRelayedEdit();
  on.rig.client->DropSession({0, "the connection was lost"});
  on.Tick();
  EXPECT_EQ(on.statusLine.text, kNoConnection);
  for (int i = 0; i < 10; ++i) on.Tick();
  EXPECT_EQ(on.statusLine.text, kGivenUp);
  on.rig.client->AcceptSession();
  on.Tick("R1,A5\r");  // the session back: still standing
  EXPECT_EQ(on.statusLine.text, kGivenUp);
  EXPECT_EQ(on.rig.client->published.size(), 1U);
  on.rig.client->DropSession({0, "the connection was lost"});
  on.Tick();
  EXPECT_EQ(on.statusLine.text, kGivenUp);
  on.statusLine.ShowStatus("");  // the operator's key
  on.Tick();
  EXPECT_EQ(on.statusLine.text, kNoConnection);
}

TEST(BrokerEdit, EditsBeyondTheLimitWaitingAreRefusedAsAFullQueue) {
  PortRig rig;
  ASSERT_TRUE(rig.Open());
  for (std::size_t i = 0; i < EditLedger::kLimit; ++i) ASSERT_EQ(rig.port.Send("R3, G77\r"), 8U);
  EXPECT_EQ(rig.port.TakeCommandRefusal(), CommandRefusal::kNone);
  EXPECT_EQ(rig.port.Send("R3, G78\r"), 8U);
  EXPECT_EQ(rig.port.TakeCommandRefusal(), CommandRefusal::kBusy);
  EXPECT_EQ(rig.client->published.size(), EditLedger::kLimit);
  std::set<std::string> ids;
  for (const PublishedMessage& sent : rig.client->published) {
    ids.insert(sent.message.properties.correlationData);
  }
  EXPECT_EQ(ids.size(), EditLedger::kLimit);  // each edit its own id
}

// Nothing of where the console runs: 32 random digits, so no two collide by chance and
// nobody can work one out. Events show only enough of it to match it in glzpd's log.
TEST(BrokerEdit, TheClientIdIsRandomAndEventsShowOnlyItsStart) {
  const std::regex shape("glzp-[0-9a-f]{32}");
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    const Result<std::string> id = ConsoleClientId();
    ASSERT_TRUE(id.Ok()) << id.Failure().Text();
    EXPECT_TRUE(std::regex_match(*id, shape)) << *id;
    ids.insert(*id);
  }
  EXPECT_EQ(ids.size(), 100U);

  platform::fake::FakeClock clock;
  platform::fake::FakeLineEvents events;
  ConnectSettings seen;
  BrokerLine line = Line("operator1");
  line.clientId.clear();
  BrokerPort port(clock, line,
                  [&seen](const ConnectSettings& settings,
                          BrokerEvents& handler) -> Result<std::unique_ptr<BrokerClient>> {
                    seen = settings;
                    auto made = std::make_unique<FakeBrokerClient>(handler);
                    made->AcceptSession();
                    return std::unique_ptr<BrokerClient>(std::move(made));
                  });
  port.SetLineEvents(&events);
  ASSERT_TRUE(port.Open(kCom1));
  EXPECT_TRUE(std::regex_match(seen.clientId, shape)) << seen.clientId;
  ASSERT_EQ(events.reported.size(), 1U);
  EXPECT_EQ(events.reported[0].detail,
            "mqtt://operator1@broker:1883/layout client " + seen.clientId.substr(0, 13) + "...");
}

}  // namespace
}  // namespace glzp::relay
