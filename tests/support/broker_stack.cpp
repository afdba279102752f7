/*
 * Runs a whole line for end-to-end tests and takes it down again. The constructor writes the
 * password files and brings up the simulator and the broker, StartDaemon joins glzpd to both, and
 * each console added then runs in a tmux pane of its own. Logs, traces, stderr and passwords share
 * one temporary folder under fixed names or the console's index, which is how they are found again
 * later. The waits judge by what the panes show, not by the state of the processes. Callers check
 * Started() first, since the constructor reports a failure only there.
 */
#include "tests/support/broker_stack.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/ChildProcess.h"

namespace glzp::e2e {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLogTail = 4'000;    // of each log, in a failure message
constexpr std::size_t kTraceTail = 1'500;  // of each console's trace
constexpr int kClockFirst = 30;
constexpr int kClockLast = 37;
constexpr int kStatusRow = 25;

// A live line moves the clock: three seconds on are more than one late report brings.
constexpr int kLiveSeconds = 3;

// The central unit's clock in seconds of the day, or -1 while the cell holds none (the
// simulator's starts at 06:00:00, the console's table at 00:00:00).
int ClockSeconds(const std::string& text) {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  // The hour must be 06, which tells the simulator's time from the console's own 00:00:00. For
  // example, 06:01:05 gives (6 * 60 + 1) * 60 + 5 = 21665.
  if (text.size() != 8 || !text.starts_with("06:") ||
      std::sscanf(text.c_str(), "%2d:%2d:%2d", &hours, &minutes, &seconds) != 3) {
    return -1;
  }
  return (hours * 60 + minutes) * 60 + seconds;
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string Tail(const std::string& text, std::size_t length = kLogTail) {
  return text.size() <= length ? text : text.substr(text.size() - length);
}

int ShownClock(TmuxPane& pane) {
  return ClockSeconds(pane.Cells().Text(kClockRow, kClockFirst, kClockLast));
}

// Clock and status row come from one capture, so both belong to the same moment. With since at
// 21600 (06:00:00) the clock must reach 06:00:03. With since at -1, when no clock was shown, the
// first valid clock is enough.
bool ShowsLiveTable(TmuxPane& pane, int since) {
  const PaneCells cells = pane.Cells();
  const int clock = ClockSeconds(cells.Text(kClockRow, kClockFirst, kClockLast));
  return clock >= 0 && clock >= since + kLiveSeconds &&
         cells.Text(kStatusRow, 2, 79) == std::string(78, ' ');
}

}  // namespace

std::string PaneText(TmuxPane& pane) {
  std::string all;
  for (const std::string& line : pane.Lines()) all += line + "\n";
  return all;
}

BrokerStack::BrokerStack(bool tls, const std::string& alsoListenOn)
    : broker(integration::MosquittoOptions{GLZP_MOSQUITTO_ACL, tls, {}}, alsoListenOn),
      sim({"--keep"}) {
  std::string pattern = (fs::temp_directory_path() / "glzp-broker-e2e-XXXXXX").string();
  // mkdtemp replaces the X's in place. If it fails, started stays false and directory stays empty,
  // which keeps the destructor from removing anything.
  if (mkdtemp(pattern.data()) == nullptr) return;
  directory = pattern;
  for (const integration::BrokerUser& user : integration::kBrokerUsers) {
    const std::string path = PasswordFile(user.name);
    // The temporary stream closes at the end of this statement, so the password is on file before
    // the mode changes. Until then the folder, which mkdtemp makes for the owner alone, keeps
    // other users out.
    std::ofstream(path) << user.password << "\n";
    chmod(path.c_str(), 0600);
  }
  started = sim.Started() && broker.Start();
}

BrokerStack::~BrokerStack() {
  // Consoles go first, then the daemon, then the broker they talk to. The folder goes last because
  // the processes write their logs and traces into it.
  consoles.clear();  // each pane's server ends with its console
  KillDaemon();
  broker.Stop();
  if (!directory.empty()) {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }
}

std::string BrokerStack::PasswordFile(const std::string& user) const {
  return directory + "/" + user + ".password";
}

bool BrokerStack::StartDaemon(const std::vector<std::string>& extra) {
  // A second call while the daemon runs changes nothing, and its extra options are not applied.
  // Call KillDaemon first to start with others.
  if (daemon > 0) return true;
  std::vector<std::string> args{GLZPD_BINARY,
                                "--device",
                                sim.Device(),
                                "--broker",
                                "mqtt://glzpd@127.0.0.1:" + std::to_string(broker.Port()),
                                "--layout",
                                kLayout,
                                "--password-file",
                                PasswordFile("glzpd")};
  args.insert(args.end(), extra.begin(), extra.end());
  daemon = integration::SpawnLogged(args, directory + "/glzpd.log");
  // True says only that a process id came back, not that glzpd has reached the broker;
  // WaitForLiveTables shows that reports arrive.
  return daemon > 0;
}

void BrokerStack::KillDaemon() {
  if (daemon <= 0) return;
  kill(daemon, SIGKILL);
  // Reaps the child so that no zombie remains; the reset to -1 below lets StartDaemon run again.
  waitpid(daemon, nullptr, 0);
  daemon = -1;
}

std::string BrokerStack::DaemonLog() const {
  return ReadAll(directory + "/glzpd.log");
}

std::string BrokerStack::ConsoleDevice(const std::string& user, const std::string& host) const {
  return "mqtt://" + (user.empty() ? "" : user + "@") + host + ":" + std::to_string(broker.Port()) +
         "/" + kLayout;
}

TmuxPane& BrokerStack::AddConsole(const std::string& user, const std::string& caFile) {
  if (caFile.empty()) return AddConsoleThrough(user, "", "127.0.0.1");
  // The test certificate names localhost and 127.0.0.1.
  return Add(user, "",
             "mqtts://" + user + "@localhost:" + std::to_string(broker.TlsPort()) + "/" + kLayout,
             caFile);
}

TmuxPane& BrokerStack::AddConsoleThrough(const std::string& user, const std::string& prefix,
                                         const std::string& host) {
  return Add(user, prefix, ConsoleDevice(user, host), "");
}

// The prefix goes in unquoted because it may be several words of a command, while paths and the
// device are quoted. The trace and error files are numbered with consoles.size() before the pane
// is added, so the number equals its index for Trace and Errors. The returned reference survives
// later additions, since the vector holds pointers to the panes.
TmuxPane& BrokerStack::Add(const std::string& user, const std::string& prefix,
                           const std::string& device, const std::string& caFile) {
  auto pane = std::make_unique<TmuxPane>("tmux-256color");
  std::string command = (prefix.empty() ? "" : prefix + " ") + ShellQuoted(GLZP_BINARY) +
                        " --device " + ShellQuoted(device);
  if (!user.empty()) command += " --password-file " + ShellQuoted(PasswordFile(user));
  if (!caFile.empty()) command += " --ca-file " + ShellQuoted(caFile);
  // Its trace tells a failure what the console saw of the line.
  command += " --trace " + ShellQuoted(TracePath(consoles.size()));
  // Stderr goes to a file so that messages do not disturb the screen the tests read.
  command += " 2>" + ShellQuoted(ErrorsPath(consoles.size()));
  pane->Start(command);
  consoles.push_back(std::move(pane));
  return *consoles.back();
}

bool BrokerStack::WaitForLiveTables(std::chrono::milliseconds limit) {
  std::vector<int> since;
  // Each console gets its own starting clock, as they need not show the same second.
  for (const auto& pane : consoles) since.push_back(ShownClock(*pane));
  return TmuxPane::WaitFor(
      [&] {
        for (std::size_t i = 0; i < consoles.size(); ++i) {
          if (!ShowsLiveTable(*consoles[i], since[i])) return false;
        }
        return true;
      },
      limit);
}

bool BrokerStack::WaitForNoConnection(std::chrono::milliseconds limit) {
  return TmuxPane::WaitFor(
      [this] {
        // Without any console the loop finds nothing to object to, and the wait succeeds at once.
        for (const auto& pane : consoles) {
          if (PaneText(*pane).find(kNoConnection) == std::string::npos) return false;
        }
        return true;
      },
      limit);
}

std::string BrokerStack::TracePath(std::size_t console) const {
  return directory + "/console" + std::to_string(console) + ".trace";
}

std::string BrokerStack::Trace(std::size_t console) const {
  return ReadAll(TracePath(console));
}

std::string BrokerStack::ErrorsPath(std::size_t console) const {
  return directory + "/console" + std::to_string(console) + ".err";
}

std::string BrokerStack::Errors(std::size_t console) const {
  return ReadAll(ErrorsPath(console));
}

std::string BrokerStack::Screens() {
  std::string text;
  for (std::size_t i = 0; i < consoles.size(); ++i) {
    text += PaneText(*consoles[i]) + "trace:\n" + Tail(ReadAll(TracePath(i)), kTraceTail) +
            "stderr:\n" + Errors(i) + "----\n";
  }
  return text + "glzpd:\n" + Tail(DaemonLog()) + "mosquitto:\n" + Tail(broker.Log());
}

}  // namespace glzp::e2e
