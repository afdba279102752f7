// End-to-end through a show's bridge: the layout's broker bridged to a far broker by the
// shipped examples, glzpd and the simulator on the layout's side. A visitor on the far
// broker reads the state and glzpd's end; a command published on the far broker, under
// the layout's own topic names and by an account that may write at the layout, never
// reaches the line, while the same command sent at the layout does; and the far broker
// takes no write from a visitor nor anything but the state from the bridge's account.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/e2e/bridged_show.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/tmux_pane.h"

namespace glzp::e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Start-up and what crosses two brokers: some seconds on an idle machine, the rest is
// room for a busy one.
constexpr milliseconds kUpLimit = seconds(40);
// A command goes out with the next poll.
constexpr milliseconds kCommandLimit = seconds(10);

const std::string kPrefix = std::string("glzp/") + kShowLayout + "/";

bool ToolsInstalled() {
  return access("/usr/sbin/mosquitto", X_OK) == 0 &&
         integration::ShellOutput(
             "for tool in mosquitto_sub mosquitto_pub mosquitto_passwd openssl; "
             "do command -v $tool; done | wc -l") == "4\n";
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class BridgeE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolsInstalled()) GTEST_SKIP() << "mosquitto, its clients or openssl is missing";
    ASSERT_TRUE(show.Start()) << show.Log();
    ASSERT_TRUE(show.StartDaemon());
  }

  BridgedShow show;
};

TEST_F(BridgeE2e, AVisitorFarAwaySeesTheStateAndGlzpdsEnd) {
  const int visitor =
      show.Read(Side::FarVisitors, "", {kPrefix + "status", kPrefix + "line", kPrefix + "state"});
  ASSERT_TRUE(TmuxPane::WaitFor(
      [&] {
        const std::string seen = show.Seen(visitor);
        return Contains(seen, kPrefix + "status online") && Contains(seen, kPrefix + "state {");
      },
      kUpLimit))
      << show.Seen(visitor) << show.Log();
  show.KillDaemon();
  EXPECT_TRUE(TmuxPane::WaitFor(
      [&] { return Contains(show.Seen(visitor), kPrefix + "status offline"); }, kUpLimit))
      << show.Seen(visitor) << show.Log();
}

TEST_F(BridgeE2e, ACommandOnTheFarBrokerNeverReachesTheLine) {
  // Everything on the far broker, as the account that may write anything there.
  const int far = show.Read(Side::FarBridge, "operator1", {"#"});
  ASSERT_TRUE(
      TmuxPane::WaitFor([&] { return Contains(show.Seen(far), kPrefix + "state {"); }, kUpLimit))
      << show.Seen(far) << show.Log();

  // The topics a console and home automation use at the layout; each value is one the
  // line has not heard.
  struct Attempt {
    std::string topic;
    std::string payload;
    std::string onTheLine;
  };
  const Attempt attempts[] = {
      {kPrefix + "command/operator1/far-console", "R3, A41", "A41"},
      {kPrefix + "controller/3/G/set/operator1/far-console", "42", "G42"},
      {kPrefix + "command", "R3, A43", "A43"},
      {kPrefix + "controller/3/G/set", "44", "G44"},
  };
  for (const Attempt& attempt : attempts) {
    ASSERT_TRUE(
        show.Publish(Side::FarBridge, "operator1", "far-console", attempt.topic, attempt.payload))
        << show.Log();
  }
  // The far broker took each of them.
  ASSERT_TRUE(TmuxPane::WaitFor(
      [&] {
        for (const Attempt& attempt : attempts) {
          if (!Contains(show.Seen(far), attempt.topic + " " + attempt.payload)) return false;
        }
        return true;
      },
      kCommandLimit))
      << show.Seen(far);

  // Nor does the far broker take a write from anyone else: a visitor forging the state, the
  // bridge's own account sending a command.
  ASSERT_TRUE(show.Publish(Side::FarVisitors, "", "visitor", kPrefix + "state", "forged"));
  ASSERT_TRUE(show.Publish(Side::FarBridge, "glzp-bridge", "glzp-bridge-2", kPrefix + "command",
                           "R3, A45"));

  // The same command and set value as operator1 sends them at the layout reach the line;
  // glzpd sends commands in the order they came, then set values, so by then one from the
  // far side would have gone before them.
  ASSERT_TRUE(show.Publish(Side::Layout, "operator1", "near-console",
                           kPrefix + "command/operator1/near-console", "R3, A12"));
  ASSERT_TRUE(show.Publish(Side::Layout, "operator1", "near-console",
                           kPrefix + "controller/3/G/set/operator1/near-console", "12"));
  ASSERT_TRUE(TmuxPane::WaitFor(
      [&] {
        const std::string heard = show.Sim().ReceivedText();
        return integration::Count(heard, "R3, A12\r") == 1 &&
               integration::Count(heard, "R3, G12\r") == 1;
      },
      kCommandLimit))
      << show.Sim().ReceivedText() << show.Log();
  const std::string line = show.Sim().ReceivedText();
  for (const Attempt& attempt : attempts) {
    EXPECT_FALSE(Contains(line, attempt.onTheLine)) << attempt.topic << "\n" << line;
  }
  // Nor did anything but the board's topics cross: what the far broker holds came from
  // the bridge or from operator1 there.
  std::string others;
  const std::string seen = show.Seen(far);
  for (std::size_t at = 0; at < seen.size();) {
    const std::size_t end = seen.find('\n', at);
    const std::string message = seen.substr(at, end - at);
    at = end == std::string::npos ? seen.size() : end + 1;
    const std::string topic = message.substr(0, message.find(' '));
    const bool board =
        topic == kPrefix + "status" || topic == kPrefix + "line" || topic == kPrefix + "state";
    bool attempted = false;
    for (const Attempt& attempt : attempts) attempted = attempted || topic == attempt.topic;
    if (!board && !attempted) others += message + "\n";
  }
  EXPECT_EQ(others, "");
  EXPECT_FALSE(Contains(seen, "forged")) << seen;
  EXPECT_FALSE(Contains(seen, "A45")) << seen;
  EXPECT_FALSE(Contains(line, "A45")) << line;
}

}  // namespace
}  // namespace glzp::e2e
