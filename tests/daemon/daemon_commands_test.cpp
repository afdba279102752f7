// glzpd's commands from the broker: both forms checked before the line, each answered
// with an event naming the sender and the outcome, refusals never on the line, accepted
// ones first in first out, one in front of each poll, and a full queue refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/CommandParser.h"
#include "tests/daemon/DaemonRig.h"

namespace glzp::daemon {
namespace {

using nlohmann::json;

// The events as those who may act on them see them: with the sender.
std::vector<json> Events(const DaemonRig& rig, std::string_view topic = "audit") {
  std::vector<json> events;
  for (const auto& payload : rig.PayloadsOn(topic)) events.push_back(json::parse(payload));
  return events;
}

// A rig whose central unit has answered, so the line takes commands.
struct AnsweringRig : DaemonRig {
  AnsweringRig() {
    TickAnswered();
    TakeSent();
    TakePublished();
  }
};

struct CommandCase {
  const char* name;     // the topic under the layout, before the sender's levels
  std::string payload;  // as published
  const char* line;     // what goes out in front of the next poll; empty: refused
  const char* reason;   // the refusal's reason
  bool retain = false;
};

TEST(DaemonCommands, EachFormCheckedAndOnlyAcceptedOnesReachTheLine) {
  const CommandCase cases[] = {
      {"command", "R3, G77", "R3, G77\r", ""},
      {"command", "Z12:30", "Z12:30:00\r", ""},
      {"controller/3/G/set", "77", "R3, G77\r", ""},
      {"controller/1/Y/set", "06:15", "R1, Y06:15\r", ""},
      {"clock/set", "12:30", "Z12:30:00\r", ""},
      {"turnout/set", "640", "W640\r", ""},
      {"command", "R3, G100", "", "out of range"},
      {"command", "R9, G5", "", "out of range"},
      {"command", "R3, E5", "", "not editable"},
      {"command", "S", "", "malformed"},
      {"command", "K1", "", "malformed"},
      {"command", "R3, G77\rS", "", "binary"},
      {"command", std::string("W1\0", 3), "", "binary"},
      {"command", std::string(200, 'W'), "", "over-long"},
      {"controller/9/G/set", "5", "", "out of range"},
      {"controller/3/E/set", "5", "", "not editable"},
      {"controller/3/G/set", "abc", "", "malformed"},
      {"clock/set", "25:00", "", "out of range"},
      {"turnout/set", "\xFF", "", "binary"},
      // A retained command would run again at every reconnect.
      {"command", "R3, G77", "", "retained", true},
  };
  for (const CommandCase& c : cases) {
    const std::string what = std::string(c.name) + " " + Printable(c.payload, 40);
    AnsweringRig rig;
    rig.Deliver({DaemonRig::Topic(c.name) + "/operator1/console-1", c.payload, 1, c.retain, {}});
    rig.TickAnswered();
    rig.TickAnswered();
    EXPECT_EQ(rig.TakeSent(), std::string(c.line) + "S\rS\r") << what;
    const std::vector<json> events = Events(rig);
    const bool accepted = *c.line != '\0';
    ASSERT_EQ(events.size(), accepted ? 2U : 1U) << what;
    EXPECT_EQ(events[0]["type"], "command") << what;
    EXPECT_EQ(events[0]["user"], "operator1") << what;
    EXPECT_EQ(events[0]["client"], "console-1") << what;
    // The public event has the same outcomes, without who sent them.
    const std::vector<json> seen = Events(rig, "event");
    ASSERT_EQ(seen.size(), events.size()) << what;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_FALSE(seen[i].contains("user") || seen[i].contains("client")) << what;
      EXPECT_EQ(seen[i]["outcome"], events[i]["outcome"]) << what;
    }
    if (accepted) {
      EXPECT_EQ(events[0]["outcome"], "queued") << what;
      EXPECT_EQ(events[1]["outcome"], "sent") << what;
      EXPECT_EQ(events[1]["poll"], 2) << what;  // the poll it went in front of
      EXPECT_EQ(events[1]["command"].get<std::string>() + "\r", c.line) << what;
    } else {
      EXPECT_EQ(events[0]["outcome"], "refused") << what;
      EXPECT_EQ(events[0]["reason"], c.reason) << what;
      EXPECT_LE(events[0]["command"].get<std::string>().size(), 64U) << what;
    }
  }
}

TEST(DaemonCommands, PlainTopicsHaveNoKnownSenderAndOtherShapesAreIgnored) {
  AnsweringRig rig;
  rig.Command("turnout/set", "12", "");
  std::vector<json> events = Events(rig);
  ASSERT_EQ(events.size(), 1U);
  EXPECT_TRUE(events[0]["user"].is_null());
  EXPECT_TRUE(events[0]["client"].is_null());
  EXPECT_EQ(events[0]["outcome"], "queued");
  rig.TakePublished();

  for (const char* topic : {"command/operator1", "command/a/b/c", "controller/3/G/set/x",
                            "controller/3/set", "clock", "turnout/set/a/b/c", "report"}) {
    rig.Deliver({DaemonRig::Topic(topic), "W5", 1, false, {}});
  }
  rig.Deliver({"glzp/other/command", "W5", 1, false, {}});
  EXPECT_TRUE(rig.broker.published.empty());
  rig.TickAnswered();
  EXPECT_EQ(rig.TakeSent(), "W12\rS\r");
}

TEST(DaemonCommands, RefusedWhileTheLineCannotTakeThem) {
  {
    DaemonRig rig(false);
    rig.Command("command", "W5");
    EXPECT_EQ(Events(rig).at(0)["reason"], "line down");
  }
  {
    DaemonRig rig;
    rig.Ticks(3);  // no answer to three polls
    rig.Command("command", "W5");
    EXPECT_EQ(Events(rig).at(0)["reason"], "line not answering");
    rig.Arrive("W1\r");
    rig.TakeSent();
    rig.Ticks(2);
    EXPECT_EQ(rig.TakeSent(), "S\rS\r");
  }
}

// Accepted and not yet on the line: kQueueCapacity at most (the one waiting in the link
// for the next poll included), each sender's share of it at most, and the senders in
// turn, each one's own commands first in first out; all of them go within their lifetime.
TEST(DaemonCommands, BoundedSharedAmongSendersOneInFrontOfEachPoll) {
  AnsweringRig rig;
  const int share = static_cast<int>(CommandQueue::kShare);
  const int senders = static_cast<int>(kQueueCapacity) / share + 1;
  for (int who = 1; who <= senders; ++who) {
    for (int n = 1; n <= share + 1; ++n) {
      rig.Command("command", "W" + std::to_string(who * 10 + n), "operator1",
                  "console-" + std::to_string(who));
    }
  }
  std::map<std::string, std::vector<std::string>> outcomes;  // by reason, or "queued"
  for (const json& event : Events(rig)) {
    outcomes[event["outcome"] == "queued" ? "queued" : event["reason"]].push_back(event["command"]);
  }
  const auto accepted = static_cast<std::size_t>(kQueueCapacity);
  ASSERT_EQ(outcomes["queued"].size(), accepted);
  EXPECT_EQ(outcomes["share used up"].size(), static_cast<std::size_t>(senders - 1));
  EXPECT_FALSE(outcomes["queue full"].empty());
  rig.TakePublished();
  std::string sent;
  for (std::size_t i = 1; i <= accepted + 1; ++i) {
    rig.TickAnswered();
    sent += rig.TakeSent();
  }
  // The first sender's first went at once; then in turn, sender after sender.
  EXPECT_EQ(sent, "W11\rS\rW21\rS\rW31\rS\rW12\rS\rW22\rS\rW32\rS\rW13\rS\rW23\rS\rS\r");
  EXPECT_EQ(Events(rig).size(), accepted);  // each one sent, none expired
  // Room again once the queue has drained.
  rig.Command("command", "W99");
  EXPECT_EQ(Events(rig).back()["outcome"], "queued");
}

// A sender that floods the queue holds its share; another's edit goes with the next poll
// but one, and the flood's excess is refused, each with its reason.
TEST(DaemonCommands, AFloodFromOneSenderDelaysAnotherByOnePollAtMost) {
  AnsweringRig rig;
  for (int i = 1; i <= 40; ++i)
    rig.Command("command", "W" + std::to_string(i), "operator1", "flood");
  std::size_t queued = 0;
  for (const json& event : Events(rig)) {
    if (event["outcome"] == "queued") {
      ++queued;
    } else {
      EXPECT_EQ(event["reason"], "share used up");
    }
  }
  EXPECT_EQ(queued, CommandQueue::kShare);
  rig.TakePublished();
  rig.Command("command", "R4, U21", "operator2", "calm");
  EXPECT_EQ(Events(rig).at(0)["outcome"], "queued");
  rig.TickAnswered();
  rig.TickAnswered();
  EXPECT_EQ(rig.TakeSent(), "W1\rS\rR4, U21\rS\r");
}

TEST(DaemonCommands, AnsweredOnTheResponseTopicWithTheCorrelationData) {
  const std::string correlation("\x00\x01req-7", 7);
  struct Case {
    const char* sender;  // the command topic's levels after command
    const char* responseTopic;
    bool answered;
  };
  // A named sender on its own topic alone; the plain topic's sender under response/.
  const Case cases[] = {
      {"/operator1/console-1", "glzp/club/response/operator1/console-1", true},
      {"/operator1/console-1", "glzp/club/response/console-1", false},
      {"/operator1/console-1", "glzp/club/response/operator2/console-1", false},
      {"/operator1/console-1", "glzp/club/response/operator1/console-2", false},
      {"/operator1/console-1", "glzp/club/response/operator1/console-1/more", false},
      {"/operator1/console-1", "glzp/club/response/+", false},
      {"/operator1/console-1", "glzp/club/state", false},
      {"/operator1/console-1", "glzp/other/response/operator1/console-1", false},
      {"/operator1/console-1", "elsewhere/reply", false},
      {"", "glzp/club/response/home/scenes", true},
      {"", "glzp/club/response/+", false},
      {"", "glzp/club/state", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sender) + " answered on " + c.responseTopic);
    AnsweringRig rig;
    const std::string topic = DaemonRig::Topic(std::string("command") + c.sender);
    rig.Deliver({topic, "W7", 1, false, {c.responseTopic, correlation}});
    rig.Deliver({topic, "W0", 1, false, {c.responseTopic, correlation + "b"}});
    rig.TickAnswered();
    std::vector<std::string> outcomes;
    for (const auto& sent : rig.broker.published) {
      if (sent.message.topic != c.responseTopic) continue;
      EXPECT_TRUE(sent.message.properties.correlationData.starts_with(correlation));
      EXPECT_TRUE(sent.message.properties.responseTopic.empty());  // no answer to the answer
      EXPECT_FALSE(sent.message.retain);
      outcomes.push_back(json::parse(sent.message.payload)["outcome"]);
    }
    const std::vector<std::string> expected =
        c.answered ? std::vector<std::string>{"queued", "refused", "sent"}
                   : std::vector<std::string>{};
    EXPECT_EQ(outcomes, expected) << c.responseTopic;
    EXPECT_EQ(Events(rig).size(), 3U) << c.responseTopic;  // the audit topic has every one
  }
}

}  // namespace
}  // namespace glzp::daemon
