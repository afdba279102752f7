// Nobody who may only read can take a console's session, against a real mosquitto with
// the shipped ACL, glzpd and the simulator: a visitor and an anonymous reader subscribed
// to everything while two operators edit never see a console's client id (in a topic, a
// payload or a property), which is what connecting in the console's place would take;
// and two consoles on identical machines (separate UTS and PID namespaces, the same host
// name, the same PID) run side by side without the broker closing either's session.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/edit_keys.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/broker_stack.h"

namespace glzp::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kUpLimit = seconds(40);
constexpr milliseconds kCommandLimit = seconds(10);
// The time two consoles with one id kicked each other ten times in.
constexpr milliseconds kSideBySide = seconds(20);
constexpr platform::Millis kEndLimit = 3'000;
constexpr const char* kTwinHost = "glzp-twin";

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The client ids the consoles connected with, from the broker's log.
std::set<std::string> ConsoleIds(const std::string& brokerLog) {
  const std::regex connectedAs(R"(New client connected from \S+ as (glzp-[0-9a-f]{32}) )");
  std::set<std::string> ids;
  for (auto match = std::sregex_iterator(brokerLog.begin(), brokerLog.end(), connectedAs);
       match != std::sregex_iterator(); ++match) {
    ids.insert((*match)[1]);
  }
  return ids;
}

// A line of /proc/PID/status after its key ("NSpid:") and the tab, or empty.
std::string StatusField(pid_t pid, const std::string& key) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with(key + '\t')) return line.substr(key.size() + 1);
  }
  return {};
}

pid_t Number(const std::string& text) {
  return text.empty() || text.find_first_not_of("0123456789") != std::string::npos
             ? -1
             : static_cast<pid_t>(std::stol(text));
}

// The process named glzp below the pane's, or -1.
pid_t ConsoleBelow(pid_t top) {
  std::vector<pid_t> below{top};
  for (std::size_t i = 0; i < below.size(); ++i) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = Number(name);
      if (pid < 0 || Number(StatusField(pid, "PPid:")) != below[i]) continue;
      if (StatusField(pid, "Name:").find("glzp") != std::string::npos) return pid;
      below.push_back(pid);
    }
  }
  return -1;
}

// The host name in the process's UTS namespace.
std::string HostNameOf(pid_t pid) {
  const std::string answer =
      (fs::temp_directory_path() / ("glzp-hostname-" + std::to_string(pid))).string();
  std::string name;
  if (integration::RunLogged({"nsenter", "-t", std::to_string(pid), "-u", "hostname"}, answer)) {
    name = ReadAll(answer);
  }
  std::error_code ignored;
  fs::remove(answer, ignored);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// A reader of everything it may read, as a visitor's script would be: every message with
// its topic, payload, response topic, correlation data and user properties.
class Reader {
 public:
  Reader(const BrokerStack& stack, const std::string& user, const std::string& log) : log(log) {
    std::vector<std::string> args{"mosquitto_sub",
                                  "-h",
                                  "127.0.0.1",
                                  "-p",
                                  std::to_string(stack.Port()),
                                  "-V",
                                  "mqttv5",
                                  "-v",
                                  "-t",
                                  "#",
                                  "-t",
                                  "$SYS/#",
                                  "-F",
                                  "%t %p %R %D %P"};
    if (!user.empty()) {
      args.insert(args.end(), {"-u", user, "-P", integration::BrokerPassword(user)});
    }
    pid = integration::SpawnLogged(std::move(args), log);
  }
  ~Reader() { integration::EndChild(pid, kEndLimit); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  std::string Seen() const { return ReadAll(log); }
  pid_t pid = -1;

 private:
  std::string log;
};

TEST(ConsoleSessionE2e, AReaderOfEverythingNeverSeesAConsolesClientId) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  BrokerStack stack;
  ASSERT_TRUE(stack.Started()) << stack.Broker().Log();
  ASSERT_TRUE(stack.StartDaemon());
  const fs::path folder = fs::temp_directory_path();
  const std::string tag = std::to_string(getpid());
  const Reader visitor(stack, "visitor", (folder / ("glzp-visitor-" + tag + ".log")).string());
  const Reader anonymous(stack, "", (folder / ("glzp-anonymous-" + tag + ".log")).string());
  ASSERT_GT(visitor.pid, 0) << "mosquitto_sub is not installed: run scripts/ensure-deps";
  TmuxPane& first = stack.AddConsole("operator1");
  TmuxPane& second = stack.AddConsole("operator2");
  ASSERT_TRUE(stack.WaitForLiveTables(kUpLimit)) << stack.Screens();

  // An edit from each, one the line takes and one glzpd refuses.
  ASSERT_TRUE(TypeAddress(first, "12"));
  first.SendKeys({"Enter"});
  ASSERT_TRUE(TmuxPane::WaitFor(
      [&] { return integration::Count(stack.Received(), "R3, A12\r") == 1; }, kCommandLimit))
      << stack.Screens();
  ASSERT_TRUE(TypeAddress(second, "13"));
  second.SendKeys({"Enter"});
  ASSERT_TRUE(TmuxPane::WaitFor(
      [&] { return integration::Count(stack.Received(), "R3, A13\r") == 1; }, kCommandLimit))
      << stack.Screens();
  // The answers and events of both have been out for a while.
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return integration::Count(visitor.Seen(), "/report ") >= 3; },
                                kCommandLimit));

  const std::set<std::string> ids = ConsoleIds(stack.Broker().Log());
  ASSERT_EQ(ids.size(), 2U) << stack.Broker().Log();
  for (const Reader* reader : {&visitor, &anonymous}) {
    const std::string seen = reader->Seen();
    EXPECT_NE(seen.find("/report "), std::string::npos) << seen;  // it did read
    for (const std::string& id : ids) {
      // Not even the digits alone, in whatever came.
      EXPECT_EQ(seen.find(id.substr(5)), std::string::npos) << id << " in\n" << seen;
    }
  }
}

// The consoles started in namespaces of their own, each as PID 1 under one host name: a
// client id made from host and PID would be the same for both.
TEST(ConsoleSessionE2e, TwoConsolesOnIdenticalMachinesRunSideBySide) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  if (geteuid() != 0) GTEST_SKIP() << "new UTS and PID namespaces need root";
  BrokerStack stack;
  ASSERT_TRUE(stack.Started()) << stack.Broker().Log();
  ASSERT_TRUE(stack.StartDaemon());
  const std::string twin =
      std::string("unshare --uts --pid --fork --mount-proc -- sh -c ") +
      ShellQuoted(std::string("hostname ") + kTwinHost + " && exec \"$0\" \"$@\"");
  std::vector<TmuxPane*> twins{&stack.AddConsoleThrough("operator1", twin, "127.0.0.1"),
                               &stack.AddConsoleThrough("operator1", twin, "127.0.0.1")};
  ASSERT_TRUE(stack.WaitForLiveTables(kUpLimit)) << stack.Screens();
  // Each runs as PID 1 of its namespace, under the same host name.
  for (TmuxPane* pane : twins) {
    const pid_t console = ConsoleBelow(Number(pane->Format("#{pane_pid}")));
    ASSERT_GT(console, 0) << stack.Screens();
    const std::string nspid = StatusField(console, "NSpid:");
    EXPECT_TRUE(nspid.ends_with("\t1")) << nspid;
    EXPECT_EQ(HostNameOf(console), kTwinHost);
  }

  const std::size_t from = stack.Broker().Log().size();
  const auto kicked = [&] {
    const std::string log = stack.Broker().Log().substr(from);
    return log.find("already connected, closing old connection") != std::string::npos ||
           log.find("New client connected") != std::string::npos;
  };
  EXPECT_FALSE(TmuxPane::WaitFor(kicked, kSideBySide)) << stack.Broker().Log().substr(from);
  EXPECT_EQ(ConsoleIds(stack.Broker().Log()).size(), 2U) << stack.Broker().Log();
  EXPECT_TRUE(stack.WaitForLiveTables(kUpLimit)) << stack.Screens();
}

}  // namespace
}  // namespace glzp::e2e
