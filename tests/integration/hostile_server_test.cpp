// The console's stack against servers that flood the line with what is no data: an
// endless subnegotiation, a stream of NOPs, a stream of option negotiations. Keys and
// ticks keep their time (every round of the loop is short), the poll goes out once a
// second, and a subnegotiation too long to keep is dropped with an event.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/network/ComPortCodec.h"
#include "tests/integration/ScriptedServer.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/LinkStack.h"
#include "tests/support/SimProcess.h"

namespace glzp::integration {
namespace {

using namespace platform::telnet;
using namespace platform::comport;

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

constexpr platform::Millis kFlood = 6'000;  // how long the server floods
constexpr platform::Millis kWatched = 5'000;

TEST(HostileServer, AFloodOfNoDataKeepsKeysAndPollsOnTime) {
  struct Case {
    const char* what;
    std::string flood;  // sent again and again
    bool subDropped;    // the event is expected
  };
  const std::vector<Case> cases = {
      {"an endless subnegotiation", std::string(4096, 'x'), true},
      {"a stream of NOPs", Bytes({kIac, 241}), false},
      {"a stream of negotiations", Bytes({kIac, kDo, 99, kIac, kWill, 98}), false},
  };
  for (const Case& c : cases) {
    // Agrees to the option, reports no modem lines, then floods (for the endless
    // subnegotiation, after its opening).
    const std::string greeting =
        Bytes({kIac, kDo, kComPort, kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kSb, kComPort,
               kServerOffset + kNotifyModemState, 0, kIac, kSe});
    const std::string opening = c.subDropped ? Bytes({kIac, kSb, kComPort}) : "";
    ScriptedServer server({{0, greeting}, {200, opening}, {0, c.flood, kFlood}});
    LinkStack stack("rfc2217://127.0.0.1:" + std::to_string(server.Port()));
    platform::fake::FakeLineEvents events;
    stack.serial.SetLineEvents(&events);
    stack.Start();
    ASSERT_EQ(stack.link.connectionState, link::ConnectionState::kUp) << c.what;

    platform::Millis longest = 0;
    platform::Millis last = stack.clock.Now();
    stack.watch = [&] {
      longest = std::max(longest, stack.clock.Now() - last);
      last = stack.clock.Now();
    };
    // A key pressed every 50 ms is read at each of those wake-ups.
    stack.RunUntil([] { return false; }, kWatched, 50);
    const int polls = Count(server.Received(), "S\r");
    // Five ticks in five seconds; generous for a loaded machine.
    EXPECT_GE(polls, 3) << c.what;
    EXPECT_LT(longest, 500) << c.what;
    const bool reported = std::any_of(events.reported.begin(), events.reported.end(), [](auto& e) {
      return e.event == platform::LineEvent::kSubDropped;
    });
    EXPECT_EQ(reported, c.subDropped) << c.what;
    stack.serial.Release();
  }
}

}  // namespace
}  // namespace glzp::integration
