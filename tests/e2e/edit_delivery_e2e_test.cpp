// An edit on the broker line is delivered once or the console says it was not, against a
// real mosquitto with the shipped ACL, glzpd and the simulator: with the broker killed
// and started again while the edit is on its way (at four points of its way, twenty
// tries), and with the console's path to the broker cut by nftables at Enter (the
// console in a network namespace of its own): for 40 s the edit never reaches the line,
// then or later, and the console says it was given up; for 3 s it arrives once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/e2e/edit_keys.h"
#include "tests/e2e/net_namespace.h"
#include "tests/support/broker_stack.h"

namespace glzp::e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// Start-up, or a return after a fault: some seconds on an idle machine, the rest is room
// for a busy one (the back-off of a client that found no broker reaches 30 s).
constexpr milliseconds kUpLimit = seconds(45);
// An edit's time from Enter, and a little more: nothing of it can come after.
constexpr milliseconds kEditOver = seconds(12);
constexpr milliseconds kStepLimit = seconds(10);
constexpr int kTries = 20;

std::string Command(const std::string& value) {
  return "R3, A" + value + "\r";
}

int TimesOnTheLine(const BrokerStack& stack, std::size_t from, const std::string& value) {
  return integration::Count(stack.Received().substr(from), Command(value));
}

// Waits until the edit typed at enter can no longer go anywhere.
void WaitOutTheEdit(Clock::time_point enter) {
  TmuxPane::WaitFor([&] { return Clock::now() >= enter + kEditOver; }, kEditOver + seconds(1));
}

// Where the edit is when the broker is killed.
enum class Point { kAtEnter, kAtTheBroker, kQueuedByGlzpd, kOnTheLine };

TEST(EditDeliveryE2e, ABrokerKilledWithAnEditOnItsWayNeverLosesItSilently) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  BrokerStack stack;
  ASSERT_TRUE(stack.Started()) << stack.Broker().Log();
  ASSERT_TRUE(stack.StartDaemon());
  TmuxPane& typing = stack.AddConsole("operator1");
  ASSERT_TRUE(stack.WaitForLiveTables(kUpLimit)) << stack.Screens();

  int delivered = 0;
  int toldNotSent = 0;
  for (int i = 0; i < kTries; ++i) {
    const std::string value = std::to_string(10 + i);
    const auto point = static_cast<Point>(i % 4);
    const std::size_t from = stack.Received().size();
    const std::size_t brokerFrom = stack.Broker().Log().size();
    const std::size_t daemonFrom = stack.DaemonLog().size();
    ASSERT_TRUE(TypeAddress(typing, value)) << stack.Screens();
    typing.SendKeys({"Enter"});
    const Clock::time_point enter = Clock::now();
    const auto reached = [&]() -> bool {
      switch (point) {
        case Point::kAtEnter:
          return true;
        case Point::kAtTheBroker:
          return stack.Broker().Log().find("'glzp/e2e/command/operator1/", brokerFrom) !=
                 std::string::npos;
        case Point::kQueuedByGlzpd:
          return stack.DaemonLog().find("command queued: \"R3, A" + value, daemonFrom) !=
                 std::string::npos;
        case Point::kOnTheLine:
          return TimesOnTheLine(stack, from, value) > 0;
      }
      return true;
    };
    EXPECT_TRUE(TmuxPane::WaitFor(reached, kStepLimit)) << i << stack.Screens();
    ASSERT_TRUE(stack.Broker().Restart(true)) << stack.Broker().Log();
    WaitOutTheEdit(enter);
    // Once on the line and nothing said, or never and the console says so.
    const int times = TimesOnTheLine(stack, from, value);
    const bool saidNotSent = SaysNotSent(typing);
    EXPECT_TRUE((times == 1 && !saidNotSent) || (times == 0 && saidNotSent))
        << "try " << i << ": " << times << " on the line, status '" << StatusText(typing) << "'\n"
        << stack.Screens();
    delivered += times == 1 ? 1 : 0;
    toldNotSent += saidNotSent ? 1 : 0;
    if (saidNotSent) {
      ASSERT_TRUE(TakeMessageAway(typing)) << stack.Screens();
    }
    ASSERT_TRUE(stack.WaitForLiveTables(kUpLimit)) << stack.Screens();
  }
  RecordProperty("delivered", delivered);
  RecordProperty("told_not_sent", toldNotSent);
  std::printf("edits delivered once: %d, told not sent: %d, of %d\n", delivered, toldNotSent,
              kTries);
}

// The console alone behind a cut: glzpd, the broker and the line go on meanwhile.
TEST(EditDeliveryE2e, AnEditBehindACutPathIsGivenUpOrArrivesOnceNeverLate) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  NetNamespace away;
  if (!away.Ready()) GTEST_SKIP() << "no network namespace: " << away.Log();
  BrokerStack stack(false, away.HostAddress());
  ASSERT_TRUE(stack.Started()) << stack.Broker().Log();
  ASSERT_TRUE(stack.StartDaemon());
  TmuxPane& typing = stack.AddConsoleThrough("operator1", away.Prefix(), away.HostAddress());
  ASSERT_TRUE(stack.WaitForLiveTables(kUpLimit)) << stack.Screens();

  struct Case {
    seconds cut;
    const char* value;
    bool arrives;
  };
  for (const Case& c : {Case{seconds(40), "21", false}, Case{seconds(3), "22", true}}) {
    const std::size_t from = stack.Received().size();
    const int returns = integration::Count(stack.Trace(0), " REATTACHED ");
    ASSERT_TRUE(TypeAddress(typing, c.value)) << stack.Screens();
    ASSERT_TRUE(away.Cut()) << away.Log();
    typing.SendKeys({"Enter"});
    const Clock::time_point enter = Clock::now();
    if (!c.arrives) {
      EXPECT_TRUE(TmuxPane::WaitFor(
          [&] { return StatusText(typing).find(kGivenUp) != std::string::npos; }, kEditOver))
          << stack.Screens();
    }
    TmuxPane::WaitFor([&] { return Clock::now() >= enter + c.cut; }, c.cut + seconds(1));
    ASSERT_TRUE(away.Heal()) << away.Log();
    WaitOutTheEdit(enter);
    // The session back (the console takes no edit while its line is silent).
    ASSERT_TRUE(TmuxPane::WaitFor(
        [&] { return integration::Count(stack.Trace(0), " REATTACHED ") > returns; }, kUpLimit))
        << stack.Screens();
    if (!c.arrives) {
      // Still there, over whatever the line did meanwhile.
      EXPECT_NE(StatusText(typing).find(kGivenUp), std::string::npos) << stack.Screens();
      ASSERT_TRUE(TakeMessageAway(typing)) << stack.Screens();
    }
    ASSERT_TRUE(stack.WaitForLiveTables(kUpLimit)) << stack.Screens();
    WaitOutTheEdit(Clock::now());  // a copy held anywhere would have come by now
    EXPECT_EQ(TimesOnTheLine(stack, from, c.value), c.arrives ? 1 : 0)
        << c.cut.count() << " s cut\n"
        << stack.Screens();
    EXPECT_FALSE(SaysNotSent(typing)) << stack.Screens();
  }
}

}  // namespace
}  // namespace glzp::e2e
