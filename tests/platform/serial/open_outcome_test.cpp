// What the console says at the end about a line that never opened, or never was served.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/serial/OpenOutcome.h"
#include "tests/support/FakePlatform.h"

namespace glzp::platform {
namespace {

using E = LineEvent;

// A detail is the device, a space, then the reason, and the expected text puts a colon behind the
// device: "/dev/ttyS0 DSR stayed off for 10 s" is said as "/dev/ttyS0: DSR stayed off for 10 s".
// One kOpened, before or after a failure, leaves nothing to say.
TEST(OpenOutcome, NamesTheDeviceAndTheLastReasonOnlyWhenNoOpenSucceeded) {
  const std::string busy = "Device or resource busy: held by another program";
  struct Case {
    const char* name;
    std::vector<std::pair<E, std::string>> events;
    std::string said;
  };
  const Case cases[] = {
      {"never tried", {}, ""},
      {"failed", {{E::kOpenFailed, "/dev/ttyS0 " + busy}}, "/dev/ttyS0: " + busy},
      {"the last reason counts",
       {{E::kOpenFailed, "/dev/ttyS0 " + busy},
        {E::kOpenFailed, "/dev/ttyS0 DSR stayed off for 10 s"}},
       "/dev/ttyS0: DSR stayed off for 10 s"},
      {"opened later",
       {{E::kOpenFailed, "/dev/ttyS0 " + busy}, {E::kOpened, "/dev/ttyS0 9600 8N1"}},
       ""},
      {"opened, then away",
       {{E::kOpened, "/dev/ttyS0 9600 8N1"}, {E::kOpenFailed, "/dev/ttyS0 " + busy}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, because an outcome remembers a success: a kOpened left over from one
    // case would silence the next.
    fake::FakeLineEvents next;
    OpenOutcome outcome(&next);
    for (const auto& [event, detail] : c.events) outcome.Report(event, detail);
    EXPECT_EQ(outcome.NeverOpened(), c.said);
    EXPECT_EQ(next.reported.size(), c.events.size());  // all passed on
  }
}

// An opened line can still be unserved, so the two answers are kept apart.
TEST(OpenOutcome, NamesALineItsRelayNeverServed) {
  fake::FakeLineEvents next;
  OpenOutcome outcome(&next);
  outcome.Report(E::kOpened, "mqtt://broker:1883/club client glzp-1");
  // Opening alone is no complaint; it takes a kNotServed report to give this text.
  EXPECT_EQ(outcome.NeverServed(), "");
  outcome.Report(E::kNotServed,
                 "mqtt://broker:1883/club no glzpd has published layout 'club' on this broker");
  EXPECT_EQ(outcome.NeverServed(),
            "mqtt://broker:1883/club: no glzpd has published layout 'club' on this broker");
  // The kNotServed report does not count as a failed open.
  EXPECT_EQ(outcome.NeverOpened(), "");
  EXPECT_EQ(next.reported.size(), 2U);
}

}  // namespace
}  // namespace glzp::platform
