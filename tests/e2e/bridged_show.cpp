/*
 * Runs a whole bridged show as child processes around one temporary directory, which holds the
 * configurations, passwords and ports and takes the processes' output. Start has the example
 * program fill that directory, reads the ports from it, alters the far broker's files and only
 * then starts the brokers. StartDaemon, Read and Publish use the ports and password files this
 * leaves, so Start has to succeed first. Read and Publish share ClientArgs for the account and
 * address, and Seen and Log simply reread the files the processes write.
 */
#include "tests/e2e/bridged_show.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "platform/base/posix/PosixClock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Ser2netProcess.h"

namespace glzp::e2e {

namespace {

constexpr const char* kMosquitto = "/usr/sbin/mosquitto";
constexpr platform::Millis kStartLimit = 20'000;
constexpr platform::Millis kEndLimit = 3'000;

// A file that is missing gives an empty string, so Seen and Log may be called before a process has
// written anything.
std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string FirstLine(const std::string& path) {
  std::string line;
  std::ifstream file(path);
  std::getline(file, line);
  return line;
}

// Looks for a line NAME=NUMBER: in "web=1234" the name and the "=" are skipped and 1234 is
// returned. Without such a line the result is 0.
int PortOf(const std::string& ports, const std::string& name) {
  std::istringstream lines(ports);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(name + "=")) return std::atoi(line.c_str() + name.size() + 1);
  }
  return 0;
}

// The condition is tried before the clock is read, so it runs at least once, and one slow try can
// overrun the limit.
bool WaitUntil(const std::function<bool()>& condition, platform::Millis limit) {
  const platform::posix::PosixClock clock;
  const platform::Millis deadline = clock.Now() + limit;
  while (!condition()) {
    if (clock.Now() >= deadline) return false;
    poll(nullptr, 0, 50);  // a listening socket or a log line cannot be waited for from outside
  }
  return true;
}

}  // namespace

BridgedShow::BridgedShow() : sim({"--keep"}) {
  std::string pattern = (std::filesystem::temp_directory_path() / "glzp-show-XXXXXX").string();
  // mkdtemp writes the final name into the pattern itself. On failure the directory stays empty,
  // which Start and the destructor check.
  if (mkdtemp(pattern.data()) != nullptr) directory = pattern;
}

// Clients end before the brokers they talk to, and the directory goes last because those processes
// write into it. The simulator, a member, outlives this body.
BridgedShow::~BridgedShow() {
  for (const pid_t reader : readers) integration::EndChild(reader, kEndLimit);
  KillDaemon();
  for (const pid_t broker : brokers) integration::EndChild(broker, kEndLimit);
  if (!directory.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
}

bool BridgedShow::StartBroker(const std::string& name, const std::vector<int>& ports) {
  const std::string folder = directory + "/" + name;
  const pid_t pid =
      integration::SpawnLogged({kMosquitto, "-c", folder + "/mosquitto.conf"}, folder + ".log");
  if (pid < 0) return false;
  // Noted before the wait, so the destructor also ends a broker that never comes to listen.
  brokers.push_back(pid);
  return WaitUntil(
      [&] {
        for (const int port : ports) {
          if (!integration::Listening(port)) return false;
        }
        return true;
      },
      kStartLimit);
}

bool BridgedShow::Start() {
  const std::string log = directory + "/setup.log";
  if (directory.empty() || !sim.Started() ||
      !integration::RunLogged({GLZP_EXAMPLE_BRIDGE, directory, kShowLayout}, log)) {
    return false;
  }
  const std::string ports = ReadText(directory + "/ports");
  layoutPort = PortOf(ports, "layout");
  bridgePort = PortOf(ports, "bridge");
  webPort = PortOf(ports, "web");
  const std::string pub = directory + "/public";
  // The visitors' listener with its rules as they stand, as plain MQTT for mosquitto_sub.
  if (!integration::RunLogged({"sed", "-i", "-e", "/^protocol websockets$/d", "-e", "/^http_dir /d",
                               pub + "/mosquitto.conf"},
                              log)) {
    return false;
  }
  // operator1 on the far broker, with the password it has at the layout and every right
  // on the bridge's listener: a far broker that lets a command in, so that only the
  // bridge stands between it and the line.
  const std::string password = FirstLine(directory + "/layout/operator1.password");
  // mosquitto_passwd asks for the password and then its repetition, hence two lines. The temporary
  // stream closes at the end of the statement, so the file is complete when it is read below.
  std::ofstream(pub + "/operator1.twice") << password << "\n" << password << "\n";
  std::ofstream(pub + "/glzp-public.acl", std::ios::app) << "user operator1\ntopic readwrite #\n";
  if (integration::ShellOutput("mosquitto_passwd '" + pub + "/passwd' operator1 < '" + pub +
                               "/operator1.twice' >/dev/null 2>&1 && echo made") != "made\n") {
    return false;
  }
  // The far broker listens before the layout's broker starts, so the bridge finds it at its first
  // attempt.
  if (!StartBroker("public", {bridgePort, webPort}) || !StartBroker("layout", {layoutPort})) {
    return false;
  }
  // Listening ports do not show that the bridge is through; the far broker's log does.
  return WaitUntil(
      [&] {
        return ReadText(directory + "/public.log").find("New bridge connected") !=
               std::string::npos;
      },
      kStartLimit);
}

// True means only that the process was spawned; callers wait for its effects themselves.
bool BridgedShow::StartDaemon() {
  daemon = integration::SpawnLogged(
      {GLZPD_BINARY, "--device", sim.Device(), "--broker",
       "mqtt://glzpd@127.0.0.1:" + std::to_string(layoutPort), "--layout", kShowLayout,
       "--password-file", directory + "/layout/glzpd.password"},
      directory + "/glzpd.log");
  return daemon > 0;
}

// Waiting reaps the child, and the reset to -1 makes a second call, such as the destructor's, do
// nothing.
void BridgedShow::KillDaemon() {
  if (daemon <= 0) return;
  kill(daemon, SIGKILL);
  waitpid(daemon, nullptr, 0);
  daemon = -1;
}

std::vector<std::string> BridgedShow::ClientArgs(const std::string& tool, Side side,
                                                 const std::string& user) const {
  // The password in the clients' options file, never in argv.
  const std::string options = directory + "/options-" + (user.empty() ? "anonymous" : user);
  // Made once per account and then reused on either broker. An anonymous client gets an empty
  // folder, which keeps it off the options of whoever runs the test.
  if (!std::filesystem::exists(options)) {
    std::filesystem::create_directory(options);
    // Closed to others before a password is written into it.
    chmod(options.c_str(), 0700);
    if (!user.empty()) {
      const std::string passwordFile =
          (user == "glzp-bridge" ? directory + "/public/" : directory + "/layout/") + user +
          ".password";
      for (const char* name : {"mosquitto_sub", "mosquitto_pub"}) {
        std::ofstream(options + "/" + name)
            << "-u " << user << "\n-P " << FirstLine(passwordFile) << "\n";
      }
    }
  }
  std::vector<std::string> args{"env", "XDG_CONFIG_HOME=" + options, tool, "-h"};
  switch (side) {
    case Side::Layout:
      args.insert(args.end(), {"127.0.0.1", "-p", std::to_string(layoutPort)});
      break;
    case Side::FarVisitors:
      args.insert(args.end(), {"127.0.0.1", "-p", std::to_string(webPort)});
      break;
    case Side::FarBridge:
      args.insert(args.end(), {"localhost", "-p", std::to_string(bridgePort), "--cafile",
                               directory + "/public/ca.crt"});
      break;
  }
  return args;
}

int BridgedShow::Read(Side side, const std::string& user, const std::vector<std::string>& topics) {
  std::vector<std::string> args = ClientArgs("mosquitto_sub", side, user);
  for (const std::string& topic : topics) args.insert(args.end(), {"-t", topic});
  args.insert(args.end(), {"-F", "%t %p"});
  // The index in readers is also the number in the file name: the first reader is 0 and writes
  // reader0.seen.
  const int reader = static_cast<int>(readers.size());
  readers.push_back(
      integration::SpawnLogged(args, directory + "/reader" + std::to_string(reader) + ".seen"));
  return reader;
}

std::string BridgedShow::Seen(int reader) const {
  return ReadText(directory + "/reader" + std::to_string(reader) + ".seen");
}

// At QoS 1 mosquitto_pub waits for the broker's acknowledgement. True does not mean the broker's
// rules let the message through, so a test has to look at what readers saw.
bool BridgedShow::Publish(Side side, const std::string& user, const std::string& client,
                          const std::string& topic, const std::string& payload) {
  std::vector<std::string> args = ClientArgs("mosquitto_pub", side, user);
  args.insert(args.end(), {"-i", client, "-q", "1", "-t", topic, "-m", payload});
  return integration::RunLogged(args, directory + "/publish.log");
}

std::string BridgedShow::Log() const {
  std::string text;
  for (const char* name : {"setup.log", "layout.log", "public.log", "glzpd.log", "publish.log"}) {
    text += std::string("--- ") + name + "\n" + ReadText(directory + "/" + name);
  }
  return text;
}

}  // namespace glzp::e2e
