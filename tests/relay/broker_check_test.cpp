// The console's check of its broker line before the screen, on the fake client: a
// refused account or certificate is a verdict, a broker away is none; a retained status
// settles it at once; without one, a probe that the broker acknowledges and never hands
// back means the account reads nothing, while a probe that comes back or may not be sent
// leaves it to the console.
#include "relay/BrokerCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FakeBrokerClient.h"

namespace glzp::relay {
namespace {

using platform::broker::FakeBrokerClient;
using platform::broker::PublishedMessage;

constexpr const char* kStatus = "glzp/layout/status";
constexpr const char* kProbe = "glzp/.read-check/command/operator1/glzp-test-7";
constexpr const char* kGrant =
    ": the ACL (acl_file) gives it no read access, as for an account it does not name; add "
    "'topic read glzp/#' under 'user operator1'";

BrokerLine Line(const std::string& user) {
  BrokerLine line;
  line.url.host = "broker";
  line.url.user = user;
  line.url.layout = "layout";
  line.password = "operator1-secret";
  line.clientId = "glzp-test-7";
  return line;
}

enum class Broker {
  kAccepts,         // CONNACK 0
  kRefusesAccount,  // a permanent refusal at the CONNACK
  kIsAway,          // the attempt fails, as with nobody listening
  kGrants,          // the next SUBACK grants QoS 0
  kDeniesRead,      // the next SUBACK refuses with 0x87
  kHasStatus,       // the retained status arrives
  kEchoes,          // the probe comes back
  kAcknowledges,    // the probe's PUBACK
  kRefusesProbe,    // the probe's PUBACK with 0x87
};

struct Case {
  const char* what;
  std::string user;
  std::vector<Broker> script;
  std::string verdict;  // empty: none
  bool probed;
};

TEST(LineCheck, TellsARefusedLineFromOneThatMayStillCome) {
  using enum Broker;
  const std::string readsNothing =
      "mqtt://operator1@broker:1883/layout: the broker lets user 'operator1' read nothing of "
      "layout 'layout' (";
  const Case cases[] = {
      {"a refused account",
       "operator1",
       {kRefusesAccount},
       "mqtt://operator1@broker:1883/layout: the broker refused user 'operator1' (Not authorized)",
       false},
      {"a broker away", "operator1", {kIsAway}, "", false},
      {"a layout served", "operator1", {kAccepts, kGrants, kHasStatus, kGrants}, "", false},
      {"no glzpd yet",
       "operator1",
       {kAccepts, kGrants, kGrants, kGrants, kEchoes, kAcknowledges},
       "",
       true},
      {"an account that reads nothing",
       "operator1",
       {kAccepts, kGrants, kGrants, kGrants, kAcknowledges},
       readsNothing + "not even what it sends comes back)" + kGrant,
       true},
      {"a probe the broker refuses",
       "operator1",
       {kAccepts, kGrants, kGrants, kGrants, kRefusesProbe},
       "",
       true},
      {"a subscription refused",
       "operator1",
       {kAccepts, kDeniesRead},
       readsNothing + "its subscription was refused)" + kGrant,
       false},
      {"anonymous, no glzpd yet", "", {kAccepts, kGrants, kGrants}, "", false},
  };
  for (const Case& c : cases) {
    LineCheck check(Line(c.user));
    FakeBrokerClient client(check);
    check.Start(client);
    ASSERT_EQ(client.subscriptions.size(), 1U) << c.what;
    EXPECT_EQ(client.subscriptions[0].pattern, kStatus) << c.what;
    for (const Broker step : c.script) {
      EXPECT_FALSE(check.Done()) << c.what;
      const int probe = client.published.empty() ? 0 : client.published.back().messageId;
      switch (step) {
        case kAccepts:
          client.AcceptSession();
          break;
        case kRefusesAccount:
          client.DropSession({0x87, "the broker refused user 'operator1' (Not authorized)", true});
          break;
        case kIsAway:
          client.DropSession({0, "Connection refused"});
          break;
        case kGrants:
          client.AnswerSubscribe({0});
          break;
        case kDeniesRead:
          client.AnswerSubscribe({0x87});
          break;
        case kHasStatus:
          client.Deliver({kStatus, "online", 0, true, {}});
          break;
        case kEchoes:
          client.Deliver({kProbe, "read check", 0, false, {}});
          break;
        case kAcknowledges:
          client.Acknowledge(probe);
          break;
        case kRefusesProbe:
          client.Refuse(probe, {0x87, "Not authorized"});
          break;
      }
      client.Service(0, 0);
    }
    EXPECT_TRUE(check.Done()) << c.what;
    EXPECT_EQ(check.Verdict().Text(), c.verdict) << c.what;
    EXPECT_EQ(!client.published.empty(), c.probed) << c.what;
    for (const PublishedMessage& sent : client.published) {
      EXPECT_EQ(sent.message.topic, kProbe) << c.what;
      EXPECT_FALSE(sent.message.retain) << c.what;
    }
  }
}

}  // namespace
}  // namespace glzp::relay
