// End-to-end on the broker: a real mosquitto with the shipped ACL, the simulator as the
// central unit, glzpd on its line and consoles on mqtt:// in tmux. An edit typed on one
// console reaches the line once and shows on every console; the line sees one poll a
// second however many consoles and readers there are (and those consoles and glzpd have
// loaded libmosquitto and OpenSSL); the consoles follow the daemon, the broker and the
// line through their faults; a console on mqtts:// trusts the broker with its CA only; a
// read-only console's edit goes nowhere and it says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>

#include <array>
#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/edit_keys.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ConsoleRun.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/broker_stack.h"

namespace glzp::e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kNotPermitted = "Keine Berechtigung für Eingaben !";
constexpr int kAddressRow = 6;  // controller 3's address: columns 45..46
constexpr int kAddressFirst = 45;
constexpr int kAddressLast = 46;

// Start-up of the broker, the daemon and the consoles, or a return after a fault: some
// seconds each on an idle machine, the rest is room for a busy one.
constexpr milliseconds kUpLimit = seconds(40);
// From glzpd's end to the message on every console, as an operator may expect it.
constexpr milliseconds kGoneLimit = seconds(3);
// A command goes out with the next poll, its report comes a second later.
constexpr milliseconds kCommandLimit = seconds(10);
constexpr platform::Millis kEndLimit = 3'000;

constexpr int kConsoles = 20;
constexpr int kReaders = 100;
// The polls are counted over this window of the simulator's record.
constexpr int kWindowSeconds = 10;
constexpr platform::Millis kWindow = platform::Millis{kWindowSeconds} * 1'000;
constexpr milliseconds kWindowLimit = seconds(60);

std::string Address(TmuxPane& pane) {
  return pane.Cells().Text(kAddressRow, kAddressFirst, kAddressLast);
}

// Types controller 3's address 12 at "Auswahl:".
bool TypeAddressTwelve(TmuxPane& pane) {
  if (!TypeAddress(pane, "12")) return false;
  pane.SendKeys({"Enter"});
  return true;
}

// Waits until the simulator has seen count more polls.
bool WaitForPolls(const BrokerStack& stack, int count) {
  const int target = stack.Polls() + count;
  return TmuxPane::WaitFor([&] { return stack.Polls() >= target; }, kCommandLimit);
}

// The retained value of one of glzpd's topics, as a reader finds it now.
std::string Retained(const BrokerStack& stack, const std::string& leaf) {
  const std::string command = "mosquitto_sub -h 127.0.0.1 -p " + std::to_string(stack.Port()) +
                              " -t " + ShellQuoted(std::string("glzp/") + kLayout + "/" + leaf) +
                              " -C 1 -W 5 2>/dev/null";
  std::string value = integration::ShellOutput(command);
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// The retained value of a topic once it reads `value`, within the limit for coming up.
bool RetainedBecomes(const BrokerStack& stack, const std::string& leaf, std::string_view value) {
  return TmuxPane::WaitFor([&] { return Retained(stack, leaf) == value; }, kUpLimit);
}

class BrokerE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
    stack = std::make_unique<BrokerStack>();
    ASSERT_TRUE(stack->Started()) << stack->Broker().Log();
    ASSERT_TRUE(stack->StartDaemon());
  }

  std::unique_ptr<BrokerStack> stack;
};

TEST_F(BrokerE2e, AnEditOnOneConsoleReachesTheLineOnceAndShowsOnBoth) {
  TmuxPane& typing = stack->AddConsole("operator1");
  TmuxPane& watching = stack->AddConsole("operator2");
  ASSERT_TRUE(stack->WaitForLiveTables(kUpLimit)) << stack->Screens();
  ASSERT_EQ(Address(typing), " 7");  // as the layout starts
  ASSERT_EQ(Address(watching), " 7");

  ASSERT_TRUE(TypeAddressTwelve(typing)) << stack->Screens();
  const auto sent = [&] { return integration::Count(stack->Received(), "R3, A12\r"); };
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return sent() > 0; }, kCommandLimit)) << stack->Screens();
  EXPECT_TRUE(TmuxPane::WaitFor(
      [&] { return Address(typing) == "12" && Address(watching) == "12"; }, kCommandLimit))
      << stack->Screens();
  // Some polls later it still went once; the line heard K0 from the daemon alone.
  ASSERT_TRUE(WaitForPolls(*stack, 3));
  EXPECT_EQ(sent(), 1) << stack->Received();
  EXPECT_EQ(integration::Count(stack->Received(), "K0\r"), 1) << stack->Received();
  // The typing console's trace holds what crossed its line: the edit and the reports,
  // none of the polls glzpd makes in its place.
  const std::string trace = stack->Trace(0);
  EXPECT_EQ(integration::Count(trace, " TX R3, A12\\r"), 1) << trace;
  EXPECT_EQ(integration::Count(trace, " TX "), 1) << trace;
  EXPECT_GT(integration::Count(trace, " RX "), 0) << trace;
}

// Readers of the broker that end with the test, however it ends.
struct Readers {
  ~Readers() {
    for (const pid_t pid : pids) integration::EndChild(pid, kEndLimit);
  }
  std::vector<pid_t> pids;
};

// Twenty consoles and a hundred readers on the broker: the line still hears one poll a
// second from glzpd and nothing else, and every console gets the reports.
TEST_F(BrokerE2e, TheLineHearsOnePollASecondHoweverManyRead) {
  Readers readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.pids.push_back(integration::SpawnLogged(
        {"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(stack->Port()), "-t",
         std::string("glzp/") + kLayout + "/#"},
        "/dev/null"));
    ASSERT_GT(readers.pids.back(), 0) << "mosquitto_sub is not installed: run scripts/ensure-deps";
  }
  std::vector<std::unique_ptr<drill::ConsoleRun>> consoles;
  for (int i = 0; i < kConsoles; ++i) {
    const std::string user = i % 2 == 0 ? "operator1" : "operator2";
    drill::ConsoleOptions options;
    options.device = stack->ConsoleDevice(user);
    options.environment = {"GLZP_MQTT_PASSWORD=" + integration::BrokerPassword(user)};
    consoles.push_back(std::make_unique<drill::ConsoleRun>(options));
    ASSERT_TRUE(consoles.back()->Started());
  }
  // glzpd, the readers and the consoles: all connected.
  const auto connected = [&] {
    return integration::Count(stack->Broker().Log(), "New client connected") >=
           1 + kReaders + kConsoles;
  };
  ASSERT_TRUE(TmuxPane::WaitFor(connected, kUpLimit)) << stack->Screens();
  // What speaks MQTT has loaded the library, and OpenSSL with it.
  const std::set<std::string> all(drill::kBrokerLibraries.begin(), drill::kBrokerLibraries.end());
  EXPECT_EQ(drill::MappedOf(consoles.front()->Pid(), drill::kBrokerLibraries), all);
  EXPECT_EQ(drill::MappedOf(stack->DaemonPid(), drill::kBrokerLibraries), all);

  // glzpd's checks before it serves are sessions of their own: its line tells it serves.
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return !stack->Sim().Record().empty(); }, kUpLimit));
  const std::vector<integration::ReceivedByte> before = stack->Sim().Record();
  const platform::Millis start = before.back().time;
  const platform::Millis end = start + kWindow;
  const auto windowOver = [&] {
    const auto record = stack->Sim().Record();
    return !record.empty() && record.back().time > end + 1'000;
  };
  ASSERT_TRUE(TmuxPane::WaitFor(windowOver, kWindowLimit));
  std::string heard;
  for (const integration::ReceivedByte& b : stack->Sim().Record()) {
    if (b.time > start && b.time <= end) heard.push_back(b.byte);
  }
  const int polls = integration::Count(heard, "S\r");
  EXPECT_GE(polls, kWindowSeconds - 1) << heard;
  EXPECT_LE(polls, kWindowSeconds + 1) << heard;
  EXPECT_EQ(heard.size(), 2U * static_cast<std::size_t>(polls)) << heard;

  // The broker handed the reports to every console (each under a client id of its own),
  // and every console still runs.
  const std::string log = stack->Broker().Log();
  const std::regex connectedAs(R"(New client connected from \S+ as (glzp-[0-9a-f]{32}) )");
  std::set<std::string> ids;
  for (auto match = std::sregex_iterator(log.begin(), log.end(), connectedAs);
       match != std::sregex_iterator(); ++match) {
    ids.insert((*match)[1]);
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kConsoles)) << log;
  for (const std::string& id : ids) {
    const std::string delivered = id + " (d0, q0, r0, m0, 'glzp/" + kLayout + "/report'";
    EXPECT_NE(log.find(delivered), std::string::npos) << id;
  }
  for (const auto& console : consoles) {
    EXPECT_EQ(kill(console->Pid(), 0), 0) << "console " << console->Pid();
  }
}

// glzpd gone, the broker restarted, the line away: each time every console shows the
// no-connection message and comes back by itself once the part is back.
TEST_F(BrokerE2e, ConsolesFollowTheDaemonTheBrokerAndTheLineThroughTheirFaults) {
  stack->AddConsole("operator1");
  stack->AddConsole("operator2");
  ASSERT_TRUE(stack->WaitForLiveTables(kUpLimit)) << stack->Screens();

  stack->KillDaemon();
  EXPECT_TRUE(stack->WaitForNoConnection(kGoneLimit)) << stack->Screens();
  EXPECT_EQ(Retained(*stack, "status"), "offline");
  ASSERT_TRUE(stack->StartDaemon());
  EXPECT_TRUE(stack->WaitForLiveTables(kUpLimit)) << stack->Screens();
  EXPECT_EQ(Retained(*stack, "status"), "online");

  ASSERT_TRUE(stack->Broker().Restart()) << stack->Broker().Log();
  // The consoles may be back before glzpd's back-off lets it reconnect; the line's
  // fault below is told only once glzpd is back and says the line answers.
  EXPECT_TRUE(RetainedBecomes(*stack, "status", "online")) << stack->Screens();
  EXPECT_TRUE(RetainedBecomes(*stack, "line", "answering")) << stack->Screens();
  EXPECT_TRUE(stack->WaitForLiveTables(kUpLimit)) << stack->Screens();

  // Away long enough for every console's count of unanswered ticks to run out. glzpd
  // and the consoles count their ticks each, so either may notice first.
  stack->Sim().Control("vanish 8");
  EXPECT_TRUE(stack->WaitForNoConnection(kUpLimit)) << stack->Screens();
  EXPECT_TRUE(TmuxPane::WaitFor([&] { return Retained(*stack, "line") != "answering"; }, kUpLimit))
      << stack->Screens();
  EXPECT_TRUE(stack->WaitForLiveTables(kUpLimit)) << stack->Screens();
  EXPECT_TRUE(RetainedBecomes(*stack, "line", "answering")) << stack->Screens();
}

// Across a network the console takes the broker's word only with the CA that signed its
// certificate: with it the table comes, with another CA the console ends before its
// screen, status 2, and says why.
TEST(BrokerTlsE2e, AConsoleOnMqttsTrustsTheBrokerOnlyWithItsCa) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  BrokerStack stack(true);
  ASSERT_TRUE(stack.Started()) << stack.Broker().Log();
  ASSERT_TRUE(stack.StartDaemon());
  stack.AddConsole("operator1", stack.Broker().CaFile());
  ASSERT_TRUE(stack.WaitForLiveTables(kUpLimit)) << stack.Screens();
  TmuxPane& doubting = stack.AddConsole("operator2", stack.Broker().WrongCaFile());
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return !doubting.ExitStatus().empty(); }, kUpLimit))
      << stack.Screens();
  EXPECT_EQ(doubting.ExitStatus(), "2");
  const std::string said = stack.Errors(1);
  EXPECT_TRUE(said.starts_with("glzp: mqtts://operator2@localhost:")) << said;
  EXPECT_NE(said.find(": the broker's certificate is not trusted"), std::string::npos) << said;
  EXPECT_EQ(PaneText(doubting).find(kNoConnection), std::string::npos) << stack.Screens();
  EXPECT_EQ(stack.Trace(1), "");  // it ended before its trace began
}

// A layout no glzpd serves: the console shows the no-connection message meanwhile, as
// for a line that does not answer, and names the layout once the terminal is back.
TEST(BrokerUnservedE2e, ALayoutNoGlzpdServesIsNamedAfterTheQuit) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  BrokerStack stack;
  ASSERT_TRUE(stack.Started()) << stack.Broker().Log();
  TmuxPane& pane = stack.AddConsole("operator1");
  ASSERT_TRUE(stack.WaitForNoConnection(kUpLimit)) << stack.Screens();
  pane.SendKeys({"Escape"});
  ASSERT_TRUE(pane.WaitForText("Programm wirklich beenden")) << stack.Screens();
  pane.SendKeys({"J"});
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return !pane.ExitStatus().empty(); }, kUpLimit))
      << stack.Screens();
  EXPECT_EQ(pane.ExitStatus(), "0");
  EXPECT_EQ(stack.Errors(0), "glzp: " + stack.ConsoleDevice("operator1") +
                                 ": no glzpd has published layout 'e2e' on this broker\n")
      << stack.Screens();
}

// A visitor may only read, and an anonymous console too: the broker refuses the edit,
// nothing reaches the line, the console says why and goes on.
TEST_F(BrokerE2e, AReadOnlyConsolesEditReachesNothingAndItSaysWhy) {
  std::vector<TmuxPane*> readers{&stack->AddConsole("visitor"), &stack->AddConsole("")};
  ASSERT_TRUE(stack->WaitForLiveTables(kUpLimit)) << stack->Screens();
  for (TmuxPane* pane : readers) {
    ASSERT_TRUE(TypeAddressTwelve(*pane)) << stack->Screens();
    EXPECT_TRUE(TmuxPane::WaitFor(
        [&] { return PaneText(*pane).find(kNotPermitted) != std::string::npos; }, kCommandLimit))
        << stack->Screens();
  }
  ASSERT_TRUE(WaitForPolls(*stack, 3));
  EXPECT_EQ(stack->Received().find("A12"), std::string::npos) << stack->Received();
  for (TmuxPane* pane : readers) {
    EXPECT_EQ(pane->ExitStatus(), "");
    EXPECT_EQ(Address(*pane), " 7");
    // The next key in an edit takes the message away, as after a value out of range.
    pane->SendKeys({"A"});
    ASSERT_TRUE(pane->WaitForText("Regler Nr.:")) << stack->Screens();
    pane->SendKeys({"Escape"});
    EXPECT_TRUE(TmuxPane::WaitFor(
        [&] { return PaneText(*pane).find(kNotPermitted) == std::string::npos; }, kCommandLimit))
        << stack->Screens();
  }
}

}  // namespace
}  // namespace glzp::e2e
