// The shared line as the kernel sees it: a real mosquitto on a free port of 127.0.0.1
// (the shipped ACL, the test accounts), glzp-sim as the central unit, glzpd on its line
// and two consoles on mqtt:// under pseudo-terminals of 80 x 25; beside them a console
// on a tty line of its own simulator, on the same traffic. Prints:
// - with the layout still (every report the same), over 20 s: wake-ups a second
//   (voluntary and involuntary context switches, /proc/PID/status), CPU
//   (/proc/PID/schedstat) and peak RSS of glzpd, the broker and both kinds of console;
// - for edits typed on one console (the stop time of controller 3): the time from Enter
//   to the command in the simulator's record, from the end of the report that carries
//   the new value on the line to the report on the broker, and from there to the new
//   value on the other console's screen; the same for the console on the tty;
// - with 20 consoles and 100 mosquitto_sub readers on a live line, over 20 s: glzpd's
//   and the broker's CPU and wake-ups, and the polls the line saw a second.
// - beside glzpd on the still layout, the floor of any relay of the line: a process of
//   this bench that only wakes once a second and publishes what glzpd publishes in such a
//   second (a report and a state document, QoS 0, in one segment), nothing else;
// Before the still layout is measured, glzpd is held for 2.3 s once, so its beat moves
// and the consoles must find it again.
// Every figure is printed, none is checked: a slow machine makes slow figures.
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bench/FigureText.h"
#include "bench/OwnedChild.h"
#include "bench/ProcessCounts.h"
#include "bench/PtyPane.h"
#include "bench/TimedText.h"
#include "platform/base/posix/PosixClock.h"
#include "platform/broker/posix/MosquittoClient.h"
#include "platform/trace/TraceFormat.h"
#include "platform/trace/TraceReader.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoadedMosquitto.h"
#include "tests/support/MosquittoProcess.h"
#include "tests/support/SimProcess.h"

namespace {

namespace broker = glzp::platform::broker;
using glzp::bench::Between;
using Child = glzp::bench::OwnedChild;
using glzp::bench::Counts;
using glzp::bench::FigureText;
using glzp::bench::Measure;
using glzp::bench::PtyPane;
using glzp::bench::Rates;
using glzp::bench::TimedText;
using glzp::platform::Millis;

constexpr const char* kLayout = "bench";
constexpr Millis kStartLimit = 15'000;
constexpr Millis kSettle = 4'000;
// Longer than two periods: glzpd's beat starts anew where it resumes, at another phase.
constexpr Millis kHeld = 2'300;
constexpr Millis kMeasure = 20'000;
constexpr Millis kStepLimit = 5'000;  // one prompt, one command, one value
constexpr int kEdits = 6;             // the first is not counted: it leaves the cell two digits
constexpr Millis kPhaseStep = 337;    // Enter comes at another point of the poll period each time
constexpr int kConsoles = 20;
constexpr int kReaders = 100;
constexpr Millis kRound = 100;  // the longest poll of the pump, so a condition is looked at

// Two stop times whose digits both differ, so a repaint writes both and the pair shows
// in the terminal's output; neither is a cursor position (80 x 25) nor a colour code.
constexpr const char* kValues[] = {"88", "99"};
constexpr const char* kStopKey = "H";
constexpr const char* kStopPrompt = "Halt [Sek.]";
constexpr const char* kControllerPrompt = "Regler";
constexpr const char* kMenuPrompt = "Auswahl:";

const glzp::platform::posix::PosixClock kClock;

std::vector<std::string> Environment() {
  return {"TERM=xterm-256color", "LC_ALL=C.UTF-8"};
}

// A folder of our own for the password files and logs; removed at the end.
class Folder {
 public:
  Folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "glzp-shared-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  // A file only its owner may read, holding the user's password.
  std::string PasswordFile(const std::string& user) const {
    std::string file = path + "/" + user + ".password";
    std::ofstream(file) << glzp::integration::BrokerPassword(user) << "\n";
    chmod(file.c_str(), 0600);
    return file;
  }
  std::string path;
};

// The simulator's record as it grows, read at every change of the file: what it
// received (the commands and polls) and what it sent (the reports), each byte with the
// time the simulator wrote it out, which it does before every wait.
class RecordWatch {
 public:
  explicit RecordWatch(std::string recordPath) : path(std::move(recordPath)) {
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0) inotify_add_watch(fd, path.c_str(), IN_MODIFY);
  }
  ~RecordWatch() {
    if (fd >= 0) close(fd);
  }
  RecordWatch(const RecordWatch&) = delete;
  RecordWatch& operator=(const RecordWatch&) = delete;

  int Fd() const { return fd; }
  void Take(Millis now) {
    char events[4096];
    while (read(fd, events, sizeof events) > 0) {
    }
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(taken));
    const std::string more{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::size_t lastEnd = more.rfind('\n');
    if (lastEnd == std::string::npos) return;
    std::string lines = more.substr(0, lastEnd + 1);
    taken += lines.size();
    if (header.empty()) {
      header = lines.substr(0, lines.find('\n') + 1);
      lines.erase(0, header.size());
    }
    const auto read = glzp::platform::trace::ReadTrace(header + lines);
    const auto* records = std::get_if<std::vector<glzp::platform::trace::TraceRecord>>(&read);
    if (records == nullptr) return;
    for (const auto& record : *records) {
      if (record.kind == glzp::platform::trace::kTx) received.Append(record.text, now);
      if (record.kind == glzp::platform::trace::kRx) sent.Append(record.text, now);
    }
  }

  TimedText received;
  TimedText sent;

 private:
  std::string path;
  int fd = -1;
  std::size_t taken = 0;
  std::string header;
};

// A reader of the layout's topics, as a page or a script would be: when each report and
// status came.
class TopicWatch final : public broker::BrokerEvents {
 public:
  explicit TopicWatch(int port) {
    broker::ConnectSettings settings;
    settings.host = "127.0.0.1";
    settings.port = static_cast<std::uint16_t>(port);
    settings.clientId = "glzp-bench-watch";
    client = std::make_unique<broker::posix::MosquittoClient>(*library, settings, *this);
    ok = client->Subscribe(Topic("report"), 0).Ok() && client->Subscribe(Topic("status"), 1).Ok() &&
         client->Connect().Ok();
  }
  static std::string Topic(const std::string& leaf) {
    return std::string("glzp/") + kLayout + "/" + leaf;
  }
  int Fd() const { return client->Poll().fd; }
  short Events() const { return client->Poll().events; }
  Millis Due() const { return client->Due(); }
  void Service(short revents) { client->Service(revents, kClock.Now()); }

  void Connected(const broker::Reason& /*connack*/) override {}
  void Disconnected(const broker::Reason& /*why*/) override {}
  void MessageReceived(const broker::Message& message) override {
    if (message.topic == Topic("report")) reports.Append(message.payload, kClock.Now());
    if (message.topic == Topic("status")) status = message.payload;
  }
  void PublishAcknowledged(int /*messageId*/) override {}
  void PublishRefused(int /*messageId*/, const broker::Reason& /*why*/) override {}

  bool ok = false;
  TimedText reports;
  std::string status;

 private:
  std::unique_ptr<broker::posix::MosquittoLibrary> library = glzp::integration::LoadedMosquitto();
  std::unique_ptr<broker::posix::MosquittoClient> client;
};

// Reads every terminal, record and topic the bench watches in one poll loop, so none of
// the programs blocks on a full terminal and every arrival gets its time.
class Pump {
 public:
  std::vector<PtyPane*> panes;
  std::vector<RecordWatch*> records;
  TopicWatch* topics = nullptr;

  bool Until(const std::function<bool()>& condition, Millis limit) {
    const Millis deadline = kClock.Now() + limit;
    while (!condition()) {
      const Millis now = kClock.Now();
      if (now >= deadline) return false;
      Round(std::min(deadline - now, kRound));
    }
    return true;
  }
  void For(Millis ms) {
    Until([] { return false; }, ms);
  }

 private:
  void Round(Millis limit) {
    std::vector<pollfd> fds;
    for (PtyPane* pane : panes) fds.push_back({pane->Fd(), POLLIN, 0});
    for (RecordWatch* record : records) fds.push_back({record->Fd(), POLLIN, 0});
    Millis timeout = limit;
    if (topics != nullptr) {
      fds.push_back({topics->Fd(), topics->Events(), 0});
      const Millis due = topics->Due();
      if (due != broker::BrokerClient::kNotDue) {
        timeout = std::clamp<Millis>(due - kClock.Now(), 0, timeout);
      }
    }
    poll(fds.data(), fds.size(), static_cast<int>(timeout));
    const Millis now = kClock.Now();
    std::size_t i = 0;
    for (PtyPane* pane : panes) {
      if (fds[i++].revents != 0) pane->TakeOutput();
    }
    for (RecordWatch* record : records) {
      if (fds[i++].revents != 0) record->Take(now);
    }
    if (topics != nullptr) topics->Service(fds[i].revents);
  }
};

// A console on the broker as one of the operators.
std::unique_ptr<PtyPane> BrokerConsole(const Folder& folder, int port, const std::string& user) {
  const std::string url = "mqtt://" + user + "@127.0.0.1:" + std::to_string(port) + "/" + kLayout;
  return std::make_unique<PtyPane>(
      std::vector<std::string>{GLZP_BINARY, "--device", url, "--password-file",
                               folder.PasswordFile(user)},
      Environment());
}

// The figures of one edit; -1 where a step did not come.
struct EditTimes {
  Millis enterToLine = -1;     // Enter to the command in the record
  Millis lineToBroker = -1;    // the report's end on the line to the report on the broker
  Millis brokerToScreen = -1;  // the report on the broker to the other screen
  Millis lineToScreen = -1;    // the report's end on the line to the other screen
  Millis enterToScreen = -1;
};

// Types the stop time of controller 3 on one console and follows it: to the line, back
// in the report, (for a shared line) through the broker, onto the watching screen.
EditTimes Edit(Pump& pump, PtyPane& typist, PtyPane& watcher, RecordWatch& record,
               TopicWatch* topics, const std::string& value, Millis phase) {
  EditTimes times;
  const std::size_t menu = typist.Output().Size();
  typist.Type(kStopKey);
  if (!pump.Until([&] { return typist.Output().Shows(kControllerPrompt, menu); }, kStepLimit)) {
    return times;
  }
  const std::size_t prompt = typist.Output().Size();
  typist.Type("3");  // a one-digit field takes its digit without Enter
  if (!pump.Until([&] { return typist.Output().Shows(kStopPrompt, prompt); }, kStepLimit)) {
    return times;
  }
  typist.Type(value);
  pump.For(50 + phase);  // the digits echoed, so Enter is the last key
  const std::size_t watched = watcher.Output().Size();
  const std::size_t sentFrom = record.received.Size();
  const std::size_t reportFrom = record.sent.Size();
  const std::size_t topicFrom = topics != nullptr ? topics->reports.Size() : 0;
  const Millis enter = kClock.Now();
  typist.Type("\r");
  const std::string command = "R3, H" + value + "\r";
  const std::string reported = ",H" + value + ",";
  pump.Until([&] { return watcher.Output().Shows(value, watched); }, kStepLimit);
  const Millis onLine = record.received.ShownAt(command, sentFrom);
  const Millis reportEnd = record.sent.ShownAt(reported, reportFrom);
  const Millis relayed = topics != nullptr ? topics->reports.ShownAt(reported, topicFrom) : -1;
  const Millis shown = watcher.Output().ShownAt(value, watched);
  if (onLine >= 0) times.enterToLine = onLine - enter;
  if (reportEnd >= 0 && relayed >= 0) times.lineToBroker = relayed - reportEnd;
  if (relayed >= 0 && shown >= 0) times.brokerToScreen = shown - relayed;
  if (reportEnd >= 0 && shown >= 0) times.lineToScreen = shown - reportEnd;
  if (shown >= 0) times.enterToScreen = shown - enter;
  // Back at the menu before the next edit.
  pump.Until([&] { return typist.Output().Shows(kMenuPrompt, prompt); }, kStepLimit);
  return times;
}

struct Spread {
  Millis least = -1;
  Millis most = -1;
  double mean = -1;
};

Spread Over(const std::vector<EditTimes>& edits, Millis EditTimes::*figure) {
  Spread spread;
  double sum = 0;
  int count = 0;
  for (const EditTimes& edit : edits) {
    const Millis value = edit.*figure;
    if (value < 0) continue;
    spread.least = spread.least < 0 ? value : std::min(spread.least, value);
    spread.most = std::max(spread.most, value);
    sum += static_cast<double>(value);
    ++count;
  }
  if (count > 0) spread.mean = sum / count;
  return spread;
}

std::string Range(const Spread& spread) {
  if (spread.least < 0) return "-";
  return std::to_string(spread.least) + "-" + std::to_string(spread.most) + " (" +
         FigureText(spread.mean, 0) + ")";
}

void Row(const char* figure, const std::string& shared, const char* target,
         const std::string& tty) {
  std::printf("  %-52s %16s %10s %16s\n", figure, shared.c_str(), target, tty.c_str());
}

// Rates of several processes over one stretch of the pump.
std::vector<Rates> MeasureAll(Pump& pump, const std::vector<pid_t>& pids, Millis ms) {
  std::vector<Counts> before;
  before.reserve(pids.size());
  for (const pid_t pid : pids) before.push_back(Measure(pid));
  const Millis start = kClock.Now();
  pump.For(ms);
  const double seconds = static_cast<double>(kClock.Now() - start) / 1000.0;
  std::vector<Rates> rates;
  rates.reserve(pids.size());
  for (std::size_t i = 0; i < pids.size(); ++i) {
    rates.push_back(Between(before[i], Measure(pids[i]), seconds));
  }
  return rates;
}

// The floor: once a second, a report and a state document the size of glzpd's, published
// as glzpd publishes them on a still layout; run as "shared_line_bench --floor PORT FILE".
class FloorPublisher final : public broker::BrokerEvents {
 public:
  static constexpr std::size_t kReportBytes = 286;
  static constexpr std::size_t kStateBytes = 740;

  int Run(int port, const std::string& passwordFile) {
    std::ifstream file(passwordFile);
    broker::ConnectSettings settings;
    settings.host = "127.0.0.1";
    settings.port = static_cast<std::uint16_t>(port);
    settings.user = "glzpd";
    std::getline(file, settings.password);
    settings.clientId = "glzp-bench-floor";
    broker::posix::MosquittoClient client(*library, settings, *this);
    if (!client.Connect().Ok()) return 1;
    const std::string report(kReportBytes, 'R');
    const std::string state(kStateBytes, 'S');
    Millis tick = kClock.Now() + 1000;
    for (;;) {
      const broker::PollRequest request = client.Poll();
      pollfd fd{request.fd, request.events, 0};
      // As glzpd: with a session up the housekeeping waits for the tick.
      Millis wake = tick;
      if (const Millis due = client.Due(); !up && due != broker::BrokerClient::kNotDue) {
        wake = std::min(wake, due);
      }
      poll(&fd, request.fd < 0 ? 0 : 1, static_cast<int>(std::max<Millis>(wake - kClock.Now(), 0)));
      client.Service(fd.revents, kClock.Now());
      if (kClock.Now() < tick) continue;
      tick += 1000;
      client.HoldWrites();
      (void)client.Publish("glzp/floor/report", report, 0, false);
      (void)client.Publish("glzp/floor/state", state, 0, true);
      client.ReleaseWrites();
      client.Service(0, kClock.Now());
    }
  }

  void Connected(const broker::Reason& /*connack*/) override { up = true; }
  void Disconnected(const broker::Reason& /*why*/) override { up = false; }
  void MessageReceived(const broker::Message& /*message*/) override {}
  void PublishAcknowledged(int /*messageId*/) override {}
  void PublishRefused(int /*messageId*/, const broker::Reason& /*why*/) override {}

 private:
  std::unique_ptr<broker::posix::MosquittoLibrary> library = glzp::integration::LoadedMosquitto();
  bool up = false;
};

int Fail(const char* why) {
  std::fprintf(stderr, "shared_line_bench: %s\n", why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--floor") {
    return FloorPublisher().Run(std::atoi(argv[2]), argv[3]);
  }
  Folder folder;
  if (folder.path.empty()) return Fail("no temporary folder");
  glzp::integration::MosquittoOptions options;
  options.aclFile = GLZP_MOSQUITTO_ACL;
  glzp::integration::MosquittoProcess mosquitto(options);
  if (!mosquitto.Start()) {
    std::printf("shared_line_bench: skipped, mosquitto did not start\n%s", mosquitto.Log().c_str());
    return 0;
  }
  const int port = mosquitto.Port();
  glzp::integration::SimProcess sim;
  glzp::integration::SimProcess ttySim;
  if (!sim.Started() || !ttySim.Started()) return Fail("glzp-sim did not start");
  const Child daemon(
      glzp::integration::SpawnLogged({GLZP_DAEMON, "--device", sim.Device(), "--broker",
                                      "mqtt://glzpd@127.0.0.1:" + std::to_string(port), "--layout",
                                      kLayout, "--password-file", folder.PasswordFile("glzpd")},
                                     folder.path + "/glzpd.log"));
  TopicWatch topics(port);
  if (daemon.pid < 0 || !topics.ok) return Fail("glzpd or the topic reader did not start");
  RecordWatch record(sim.RecordPath());
  RecordWatch ttyRecord(ttySim.RecordPath());
  Pump pump;
  pump.topics = &topics;
  pump.records = {&record, &ttyRecord};
  if (!pump.Until([&] { return topics.status == "online" && topics.reports.Size() > 0; },
                  kStartLimit)) {
    return Fail("glzpd did not come online with reports");
  }

  const std::unique_ptr<PtyPane> first = BrokerConsole(folder, port, "operator1");
  const std::unique_ptr<PtyPane> second = BrokerConsole(folder, port, "operator2");
  PtyPane tty({GLZP_BINARY},
              {"GLZP_COM1=" + ttySim.Device(), "TERM=xterm-256color", "LC_ALL=C.UTF-8"});
  pump.panes = {first.get(), second.get(), &tty};
  if (!first->Running() || !second->Running() || !tty.Running()) {
    return Fail("a console did not start");
  }

  // The layout still: every report the same as the one before.
  sim.Control("hold");
  ttySim.Control("hold");
  auto floor = std::make_unique<Child>(glzp::integration::SpawnLogged(
      {"/proc/self/exe", "--floor", std::to_string(port), folder.PasswordFile("glzpd")},
      folder.path + "/floor.log"));
  pump.For(kSettle);
  // glzpd held up, as a busy machine holds it now and then: its reports come at another
  // point of the second afterwards, and each console must take the new beat rather than
  // wake for its own tick and for the report ever after.
  kill(daemon.pid, SIGSTOP);
  pump.For(kHeld);
  kill(daemon.pid, SIGCONT);
  pump.For(kSettle);
  const std::vector<Rates> quiet = MeasureAll(
      pump, {daemon.pid, mosquitto.Pid(), first->Pid(), second->Pid(), tty.Pid(), floor->pid},
      kMeasure);
  floor.reset();
  const Rates& daemonQuiet = quiet[0];
  const Rates& brokerQuiet = quiet[1];
  const Rates& consoleQuiet = quiet[2];
  const Rates& otherConsoleQuiet = quiet[3];
  const Rates& ttyQuiet = quiet[4];
  const Rates& floorQuiet = quiet[5];

  std::vector<EditTimes> shared;
  std::vector<EditTimes> alone;
  for (int i = 0; i < kEdits; ++i) {
    const std::string value = kValues[i % 2];
    const Millis phase = (i * kPhaseStep) % 1000;
    const EditTimes one = Edit(pump, *first, *second, record, &topics, value, phase);
    const EditTimes own = Edit(pump, tty, tty, ttyRecord, nullptr, value, phase);
    if (i == 0) continue;
    shared.push_back(one);
    alone.push_back(own);
  }

  // A crowd on a live line.
  sim.Control("run");
  std::vector<std::unique_ptr<PtyPane>> crowd;
  for (int i = 0; i < kConsoles; ++i) {
    crowd.push_back(BrokerConsole(folder, port, i % 2 == 0 ? "operator1" : "operator2"));
    pump.panes.push_back(crowd.back().get());
  }
  std::vector<std::unique_ptr<Child>> readers;
  readers.reserve(kReaders);
  for (int i = 0; i < kReaders; ++i) {
    readers.push_back(std::make_unique<Child>(glzp::integration::SpawnLogged(
        {"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-t",
         std::string("glzp/") + kLayout + "/#"},
        "/dev/null")));
  }
  pump.records = {};  // the record is not looked at here; its reads would cost the bench
  pump.For(kSettle);
  const std::size_t pollsFrom = sim.ReceivedText().size();
  const Millis crowdStart = kClock.Now();
  const std::vector<Rates> busy =
      MeasureAll(pump, {daemon.pid, mosquitto.Pid(), crowd.front()->Pid()}, kMeasure);
  const double crowdSeconds = static_cast<double>(kClock.Now() - crowdStart) / 1000.0;
  const int polls =
      glzp::integration::Count(std::string_view(sim.ReceivedText()).substr(pollsFrom), "S\r");

  std::printf(
      "shared_line_bench: glzpd on glzp-sim's line (9600 baud, a full report every second), "
      "mosquitto on 127.0.0.1, consoles on mqtt:// and one on a tty, at 80 x 25\n");
  std::printf("  the layout still, %lld s measured\n", static_cast<long long>(kMeasure / 1000));
  Row("figure", "shared line", "target", "tty console");
  Row("glzpd: wake-ups per second (all context switches)",
      FigureText(daemonQuiet.allSwitchesPerSecond, 2), "<= 1.2",
      FigureText(ttyQuiet.allSwitchesPerSecond, 2));
  Row("glzpd: CPU, share of one core (%)", FigureText(daemonQuiet.cpuShare, 4), "<= tty",
      FigureText(ttyQuiet.cpuShare, 4));
  Row("the floor: a relay's broker traffic alone, CPU (%)", FigureText(floorQuiet.cpuShare, 4), "",
      "");
  Row("glzpd: system calls (read, write) per second", FigureText(daemonQuiet.callsPerSecond, 1), "",
      FigureText(ttyQuiet.callsPerSecond, 1));
  Row("glzpd: peak RSS (MB)", FigureText(static_cast<double>(daemonQuiet.peakRssKb) / 1024.0, 2),
      "", "");
  Row("mosquitto: wake-ups per second", FigureText(brokerQuiet.allSwitchesPerSecond, 2), "", "");
  Row("mosquitto: CPU (%)", FigureText(brokerQuiet.cpuShare, 4), "", "");
  Row("console on mqtt://: wake-ups per second", FigureText(consoleQuiet.allSwitchesPerSecond, 2),
      "<= 1.2", FigureText(ttyQuiet.allSwitchesPerSecond, 2));
  Row("the other console on mqtt://: wake-ups per second",
      FigureText(otherConsoleQuiet.allSwitchesPerSecond, 2), "<= 1.2", "");
  Row("console on mqtt://: CPU (%)", FigureText(consoleQuiet.cpuShare, 4), "",
      FigureText(ttyQuiet.cpuShare, 4));
  Row("console on mqtt://: peak RSS (MB)",
      FigureText(static_cast<double>(consoleQuiet.peakRssKb) / 1024.0, 2), "",
      FigureText(static_cast<double>(ttyQuiet.peakRssKb) / 1024.0, 2));
  std::printf("  %d edits, least-most (mean) in ms\n", kEdits - 1);
  Row("Enter to the command on the line", Range(Over(shared, &EditTimes::enterToLine)), "<= 1050",
      Range(Over(alone, &EditTimes::enterToLine)));
  Row("the report on the line to the report on the broker",
      Range(Over(shared, &EditTimes::lineToBroker)), "", "-");
  Row("the report on the broker to the other screen",
      Range(Over(shared, &EditTimes::brokerToScreen)), "<= 50", "-");
  Row("the report on the line to the (other) screen", Range(Over(shared, &EditTimes::lineToScreen)),
      "", Range(Over(alone, &EditTimes::lineToScreen)));
  Row("Enter to the (other) screen", Range(Over(shared, &EditTimes::enterToScreen)), "",
      Range(Over(alone, &EditTimes::enterToScreen)));
  std::printf("  %d consoles on mqtt:// and %d mosquitto_sub readers, the layout live, %lld s\n",
              kConsoles, kReaders, static_cast<long long>(kMeasure / 1000));
  Row("glzpd: wake-ups per second", FigureText(busy[0].allSwitchesPerSecond, 2), "", "");
  Row("glzpd: CPU (%)", FigureText(busy[0].cpuShare, 4), "", "");
  Row("mosquitto: wake-ups per second", FigureText(busy[1].allSwitchesPerSecond, 2), "", "");
  Row("mosquitto: CPU (%)", FigureText(busy[1].cpuShare, 4), "", "");
  Row("one of the consoles: CPU (%)", FigureText(busy[2].cpuShare, 4), "", "");
  Row("polls on the line per second", FigureText(polls / crowdSeconds, 2), "1", "");
  return 0;
}
