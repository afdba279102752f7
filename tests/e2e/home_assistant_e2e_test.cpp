// Home Assistant's discovery on a real mosquitto with the shipped ACL, read and written as
// the home account: glzpd with --home-assistant leaves every value's configuration
// retained, as the catalogue makes them; a value sent to a discovered command topic
// reaches the line once, one out of range is refused with its reason in the event;
// Home Assistant's "online" brings the configurations again; glzpd started again
// without the setting takes them away.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "daemon/HomeAssistantDiscovery.h"
#include "model/ControllerTable.h"
#include "platform/base/Version.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/broker_stack.h"

namespace glzp::e2e {
namespace {

using json = nlohmann::json;
using std::chrono::seconds;

// Start-up of the broker and glzpd, or glzpd's second start: some seconds on an idle
// machine, the rest is room for a busy one.
constexpr std::chrono::milliseconds kUpLimit = seconds(40);
// A command goes out with the next poll.
constexpr std::chrono::milliseconds kCommandLimit = seconds(10);
constexpr platform::Millis kEndLimit = 3'000;
constexpr const char* kPattern = "homeassistant/+/glzp_e2e/+/config";

// Home Assistant's account for mosquitto_sub and mosquitto_pub: its options in files of
// the stack's private folder, so the password is on no command line.
std::string HomeOptions(BrokerStack& stack) {
  std::string folder = stack.PathOf("options-home");
  if (mkdir(folder.c_str(), 0700) == 0) {
    for (const char* tool : {"mosquitto_sub", "mosquitto_pub"}) {
      std::ofstream(folder + "/" + tool)
          << "-u home\n-P " << integration::BrokerPassword("home") << "\n";
      chmod((folder + "/" + tool).c_str(), 0600);
    }
  }
  return folder;
}

std::string AsHome(BrokerStack& stack, const std::string& tool, const std::string& options) {
  return "XDG_CONFIG_HOME=" + ShellQuoted(HomeOptions(stack)) + " " + tool + " -h 127.0.0.1 -p " +
         std::to_string(stack.Port()) + " " + options;
}

void Publish(BrokerStack& stack, const std::string& topic, const std::string& payload) {
  integration::ShellOutput(AsHome(stack, "mosquitto_pub",
                                  "-q 1 -t " + ShellQuoted(topic) + " -m " + ShellQuoted(payload)));
}

// The retained configurations as home reads them now: topic to payload.
std::map<std::string, std::string> Retained(BrokerStack& stack) {
  const std::string text = integration::ShellOutput(
      AsHome(stack, "mosquitto_sub",
             "--retained-only -W 2 -F '%t %p' -t " + ShellQuoted(kPattern) + " 2>/dev/null"));
  std::map<std::string, std::string> found;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    if (const std::size_t space = line.find(' '); space != std::string::npos) {
      found[line.substr(0, space)] = line.substr(space + 1);
    }
    start = end + 1;
  }
  return found;
}

// What glzpd makes of the catalogue, as it fills it at its start.
std::map<std::string, std::string> Expected() {
  model::ParameterCatalogue catalogue;
  model::ControllerTable table;
  model::InitTables(catalogue, table);
  std::map<std::string, std::string> expected;
  for (const daemon::DiscoveryMessage& message : daemon::DiscoveryMessages(
           catalogue, {"homeassistant", kLayout, std::string(platform::kVersion)})) {
    expected[message.topic] = message.payload;
  }
  return expected;
}

// A reader that ends with the test, however it ends: its lines in a file.
struct Reader {
  Reader(BrokerStack& stack, const std::string& topic, const std::string& file)
      : file(file),
        pid(integration::SpawnLogged(
            {"env", "XDG_CONFIG_HOME=" + HomeOptions(stack), "mosquitto_sub", "-h", "127.0.0.1",
             "-p", std::to_string(stack.Port()), "-q", "1", "-F", "%r %t %p", "-t", topic},
            file)) {}
  ~Reader() {
    if (pid > 0) integration::EndChild(pid, kEndLimit);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  std::vector<std::string> Lines() const {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string file;
  pid_t pid;
};

int CountStarting(const std::vector<std::string>& lines, const std::string& start) {
  int count = 0;
  for (const std::string& line : lines) count += line.starts_with(start) ? 1 : 0;
  return count;
}

TEST(HomeAssistantE2e, DiscoveredEntitiesSetTheLineAndGoWhenTurnedOff) {
  if (integration::Count(
          integration::ShellOutput("command -v mosquitto_sub; command -v mosquitto_pub"), "\n") !=
      2) {
    GTEST_SKIP() << "mosquitto's clients are not installed";
  }
  BrokerStack stack;
  ASSERT_TRUE(stack.Started()) << stack.Broker().Log();
  ASSERT_TRUE(stack.StartDaemon({"--home-assistant"}));

  const std::map<std::string, std::string> expected = Expected();
  ASSERT_FALSE(expected.empty());
  std::map<std::string, std::string> found;
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return (found = Retained(stack)).size() >= expected.size(); },
                                kUpLimit))
      << found.size() << " of " << expected.size() << "\n"
      << stack.DaemonLog();
  EXPECT_EQ(found, expected);

  // A value as Home Assistant sends it on the number's command topic.
  const std::string speed = "homeassistant/number/glzp_e2e/controller_3_G/config";
  ASSERT_TRUE(found.contains(speed));
  const json config = json::parse(found[speed]);
  EXPECT_EQ(config["min"], 1);
  EXPECT_EQ(config["max"], 99);
  const std::string command = config["command_topic"];
  EXPECT_EQ(command, std::string("glzp/") + kLayout + "/controller/3/G/set");
  Reader events(stack, std::string("glzp/") + kLayout + "/event", stack.PathOf("events"));
  Reader again(stack, kPattern, stack.PathOf("again"));
  ASSERT_TRUE(TmuxPane::WaitFor(
      [&] { return CountStarting(again.Lines(), "1 ") >= static_cast<int>(expected.size()); },
      kUpLimit));
  Publish(stack, command, "42");
  const auto sent = [&] { return integration::Count(stack.Received(), "R3, G42\r"); };
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return sent() > 0; }, kCommandLimit)) << stack.DaemonLog();
  // Some polls later it still went once.
  const int polls = stack.Polls();
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return stack.Polls() >= polls + 3; }, kCommandLimit));
  EXPECT_EQ(sent(), 1) << stack.Received();

  Publish(stack, command, "100");
  const auto refused = [&] {
    for (const std::string& line : events.Lines()) {
      const std::size_t brace = line.find('{');
      if (brace == std::string::npos) continue;
      const json event = json::parse(line.substr(brace), nullptr, false);
      if (event.is_object() && event.value("command", "") == "100" &&
          event.value("outcome", "") == "refused" && event.value("reason", "") == "out of range") {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(TmuxPane::WaitFor(refused, kCommandLimit)) << events.Lines().size();
  EXPECT_EQ(stack.Received().find("G100"), std::string::npos);

  // Home Assistant is back: every configuration once more.
  Publish(stack, "homeassistant/status", "online");
  EXPECT_TRUE(TmuxPane::WaitFor(
      [&] { return CountStarting(again.Lines(), "0 ") >= static_cast<int>(expected.size()); },
      kCommandLimit))
      << CountStarting(again.Lines(), "0 ");

  // Without the setting a second glzpd takes them away.
  stack.KillDaemon();
  ASSERT_TRUE(stack.StartDaemon());
  EXPECT_TRUE(TmuxPane::WaitFor([&] { return Retained(stack).empty(); }, kUpLimit))
      << stack.DaemonLog();
  EXPECT_NE(stack.DaemonLog().find(" discovery messages of an earlier run removed"),
            std::string::npos)
      << stack.DaemonLog();
}

}  // namespace
}  // namespace glzp::e2e
