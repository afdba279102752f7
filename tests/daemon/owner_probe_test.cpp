// Whether a layout is served already: a live owner's answer, a retained "offline", no
// status at all once the probe's echo is back, a stale "online" nobody answers for, and
// a broker that refuses the session.
#include <gtest/gtest.h>

#include <string>

#include "daemon/OwnerProbe.h"
#include "tests/support/FakeBrokerClient.h"
#include "tests/support/FakePlatform.h"

namespace glzp::daemon {
namespace {

using platform::broker::Message;
using Verdict = OwnerProbe::Verdict;

// Puts an OwnerProbe for "club" through the opening steps before a test adds messages: start,
// session accepted, one service round. Hear repeats the service round after each delivery.
struct ProbeRig {
  ProbeRig() {
    EXPECT_TRUE(probe.Start(broker).Ok());
    broker.AcceptSession();
    broker.Service(0, 0);
  }
  void Hear(Message message) {
    broker.Deliver(std::move(message));
    broker.Service(0, 0);
  }
  // Order matters: members are built top to bottom, probe is given fake's clock, and broker is
  // given probe.
  platform::fake::FakePlatform fake;
  OwnerProbe probe{"club", fake.clock};
  platform::broker::FakeBrokerClient broker{probe};
};

TEST(OwnerProbe, AsksOnItsProbeTopicAndDecidesFromWhatItHears) {
  struct Case {
    const char* what;
    const char* status;  // retained; nullptr: none
    bool answered;       // a live owner answered
    bool echoed;
    Verdict verdict;
  };
  // An echo with no status is enough for kFree, but with "online" it still leaves kWaiting, since
  // an owner may yet answer. The "offline" case needs neither echo nor answer.
  const Case cases[] = {
      {"a live owner", "online", true, true, Verdict::kServed},
      {"its will said offline", "offline", false, false, Verdict::kFree},
      {"never served", nullptr, false, true, Verdict::kFree},
      {"online, answer pending", "online", false, true, Verdict::kWaiting},
      {"nothing heard yet", nullptr, false, false, Verdict::kWaiting},
  };
  for (const Case& c : cases) {
    ProbeRig rig;
    ASSERT_EQ(rig.broker.published.size(), 1U) << c.what;
    EXPECT_EQ(rig.broker.published[0].message.topic, "glzp/club/owner/probe") << c.what;
    // A retained probe would stay at the broker and reach later subscribers as if newly asked.
    EXPECT_FALSE(rig.broker.published[0].message.retain) << c.what;
    if (c.status != nullptr) rig.Hear({"glzp/club/status", c.status, 1, true, {}});
    rig.Hear({"glzp/club/owner", R"({"host":"old"})", 1, true, {}});  // retained: no answer
    if (c.echoed) rig.Hear({"glzp/club/owner/probe", "", 0, false, {}});
    if (c.answered) rig.Hear({"glzp/club/owner", R"({"host":"clubroom"})", 1, false, {}});
    EXPECT_EQ(rig.probe.Decide(), c.verdict) << c.what;
    if (c.verdict == Verdict::kServed) {
      // The retained "old" was heard earlier, so this also proves that the live answer is the one
      // kept.
      EXPECT_EQ(rig.probe.Owner(), R"({"host":"clubroom"})");
    }
  }
}

TEST(OwnerProbe, AStaleOnlineIsTakenAfterTheWaitAndARefusalEndsIt) {
  ProbeRig rig;
  rig.Hear({"glzp/club/status", "online", 1, true, {}});
  rig.Hear({"glzp/club/owner/probe", "", 0, false, {}});
  // The same messages without this step give kWaiting in the table above. The clock moves by
  // exactly kAnswerWait, so the wait must count as over at its boundary.
  rig.fake.clock.now += OwnerProbe::kAnswerWait;
  EXPECT_EQ(rig.probe.Decide(), Verdict::kFree);
  EXPECT_TRUE(rig.probe.StaleOnline());

  // The rig's session was already accepted, so the refusal arrives as a drop, and its text must
  // come through Reason unchanged.
  ProbeRig refused;
  refused.broker.DropSession({0x86, "Bad user name or password"});
  refused.broker.Service(0, 0);
  EXPECT_EQ(refused.probe.Decide(), Verdict::kRefused);
  EXPECT_EQ(refused.probe.Reason(), "Bad user name or password");
}

}  // namespace
}  // namespace glzp::daemon
