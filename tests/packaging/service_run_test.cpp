// glzpd as its systemd unit starts it: the unit's own command line, the shipped settings
// file with its values pointed at a test broker, the simulator and a history in the
// test's directory, no terminal, stderr to a file as journald takes it. An option on the
// command line wins over the file, the log is plain lines, and SIGTERM (systemctl stop)
// ends it in order within the unit's stop timeout: K1 on the line, "offline" retained on
// the broker, exit status 0.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/MosquittoProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/run_processes.h"
#include "tests/support/tmux_pane.h"

namespace glzp::integration {
namespace {

namespace fs = std::filesystem;
using e2e::ReadWholeFile;
using e2e::TmuxPane;
using std::chrono::seconds;

constexpr auto kStopTimeout = seconds(10);  // the unit's TimeoutStopSec
constexpr const char* kOptionLayout = "service";

// The unit's ExecStart, split at blanks (it quotes nothing).
std::vector<std::string> UnitCommandLine(const std::string& unitText) {
  std::istringstream lines(unitText);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("ExecStart=")) continue;
    std::istringstream words(line.substr(line.find('=') + 1));
    std::vector<std::string> args;
    for (std::string word; words >> word;) args.push_back(word);
    return args;
  }
  return {};
}

// The settings file with each key's line replaced; the keys not found, so a change to
// the shipped file shows here.
std::vector<std::string> SetKeys(std::string& text,
                                 const std::map<std::string, std::string>& values) {
  std::vector<std::string> missing;
  for (const auto& [key, value] : values) {
    const std::string start = "\n" + key + " = ";
    const std::size_t at = text.find(start);
    if (at == std::string::npos) {
      missing.push_back(key);
      continue;
    }
    const std::size_t end = text.find('\n', at + 1);
    std::string line = key;
    line.append(" = \"").append(value).append("\"");
    text.replace(at + 1, end - at - 1, line);
  }
  return missing;
}

class ServiceRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/sbin/mosquitto", X_OK) != 0 || access("/usr/bin/mosquitto_sub", X_OK) != 0) {
      GTEST_SKIP() << "mosquitto or mosquitto_sub is not installed";
    }
    std::string pattern = (fs::temp_directory_path() / "glzp-service-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory = pattern;
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // As under systemd: no terminal type, and nothing from a user's environment.
    for (const char* name : {"TERM", "GLZP_COM1", "GLZP_MQTT_PASSWORD", "NO_COLOR"}) unsetenv(name);
  }

  void TearDown() override {
    if (daemon > 0) EndChild(daemon, 5'000);
    if (subscriber > 0) EndChild(subscriber, 5'000);
    for (const e2e::RunningProcess& left : e2e::ProcessesNaming(directory)) kill(left.pid, SIGKILL);
    std::error_code ignored;
    if (!directory.empty()) fs::remove_all(directory, ignored);
  }

  // Writes the password file and the settings; the unit's command line for them.
  std::vector<std::string> PrepareService() {
    const std::string password = directory + "/mqtt-password";
    std::ofstream(password) << BrokerPassword("glzpd") << "\n";
    chmod(password.c_str(), 0600);
    std::string settings = ReadWholeFile(GLZP_SHIPPED_SETTINGS);
    const std::vector<std::string> missing =
        SetKeys(settings, {{"device", sim.Device()},
                           {"broker", "mqtt://glzpd@127.0.0.1:" + std::to_string(broker.Port())},
                           {"password_file", password},
                           {"history", HistoryPath()}});
    EXPECT_TRUE(missing.empty()) << "the shipped settings lack " << missing.front();
    std::ofstream(directory + "/glzpd.toml") << settings;

    std::vector<std::string> args = UnitCommandLine(ReadWholeFile(GLZP_SERVICE_UNIT));
    EXPECT_EQ(args,
              (std::vector<std::string>{"/usr/bin/glzpd", "--config", "/etc/glzp/glzpd.toml"}));
    if (args.size() != 3) return {};
    args[0] = GLZPD_BINARY;
    args[2] = directory + "/glzpd.toml";
    args.insert(args.end(), {"--layout", kOptionLayout});
    return args;
  }

  std::string Log() const { return ReadWholeFile(directory + "/glzpd.log"); }
  // Where the unit's StateDirectory would hold it.
  std::string HistoryPath() const { return directory + "/history.sqlite"; }
  std::string Seen() const { return ReadWholeFile(directory + "/seen.log"); }
  bool SeenLine(const std::string& line) const {
    return Seen().find(line + "\n") != std::string::npos;
  }

  std::string directory;
  SimProcess sim;
  MosquittoProcess broker{{GLZP_MOSQUITTO_ACL, false, ""}};
  pid_t daemon = -1;
  pid_t subscriber = -1;
};

TEST_F(ServiceRun, TheUnitsCommandLineServesTheShippedSettingsAndATermEndsItInOrder) {
  const std::vector<std::string> args = PrepareService();
  ASSERT_FALSE(args.empty());
  subscriber = SpawnLogged({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker.Port()),
                            "-t", "glzp/+/status", "-t", "glzp/+/line", "-v"},
                           directory + "/seen.log");
  daemon = SpawnLogged(args, directory + "/glzpd.log");
  ASSERT_GT(daemon, 0);
  const std::string topic = std::string("glzp/") + kOptionLayout;
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return SeenLine(topic + "/line answering"); }, seconds(30)))
      << Seen() << Log();
  EXPECT_TRUE(SeenLine(topic + "/status online")) << Seen();
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return sim.ReceivedText().find("S\r") != std::string::npos; },
                                seconds(10)))
      << sim.ReceivedText();

  ASSERT_EQ(kill(daemon, SIGTERM), 0);
  int status = -1;
  ASSERT_TRUE(
      TmuxPane::WaitFor([&] { return waitpid(daemon, &status, WNOHANG) == daemon; }, kStopTimeout))
      << Log();
  daemon = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << Log();
  EXPECT_TRUE(sim.ReceivedText().starts_with("K0\r")) << sim.ReceivedText();
  EXPECT_TRUE(sim.ReceivedText().ends_with("K1\r")) << sim.ReceivedText();
  EXPECT_TRUE(TmuxPane::WaitFor([&] { return SeenLine(topic + "/status offline"); }, seconds(10)))
      << Seen();
  // The option's layout, not the file's.
  EXPECT_EQ(Seen().find("glzp/layout/"), std::string::npos) << Seen();

  // One plain line per event: no colours or cursor moves, no carriage returns, each line
  // ended; the start and the end among them.
  const std::string log = Log();
  EXPECT_EQ(log.find_first_of("\x1b\r"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("\n")) << log;
  EXPECT_EQ(log.find("\n\n"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string("started on layout ") + kOptionLayout), std::string::npos) << log;
  EXPECT_NE(log.find("ending: K1 sent\n"), std::string::npos) << log;
  // The shipped settings keep a history, and it opened.
  EXPECT_EQ(log.find("history:"), std::string::npos) << log;
  std::error_code missing;
  EXPECT_GT(fs::file_size(HistoryPath(), missing), 0U) << missing.message();
}

}  // namespace
}  // namespace glzp::integration
