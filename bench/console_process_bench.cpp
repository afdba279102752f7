// The whole console as the kernel sees it: the real glzp under a pseudo-terminal of
// 80 x 25, wired to glzp-sim, which answers every poll with a full report of eight
// controllers at 9600 baud, a few characters per delivery as a UART hands them over.
// Prints, over 20 s of that line: the CPU share (/proc/PID/schedstat), voluntary context
// switches a second (/proc/PID/status), read and write calls a second (/proc/PID/io);
// then, with the layout held still, the bytes to the terminal on a tick with no change
// and for one changed cell, the wake-ups from a key to its answer, and the peak RSS;
// then how long a 1 MiB burst from the line takes, and how soon a key is answered
// meanwhile. Where picocom is installed it runs on the same traffic, for comparison.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/ProcessCounts.h"
#include "bench/PtyPane.h"
#include "platform/base/posix/PosixClock.h"
#include "sim/CentralUnit.h"
#include "sim/PseudoTerminal.h"
#include "tests/support/SimProcess.h"
#include "tests/support/WriteAll.h"

namespace {

using glzp::bench::Counts;
using glzp::bench::Measure;
using glzp::bench::Rates;
using glzp::integration::WriteAll;
using Pane = glzp::bench::PtyPane;
using glzp::platform::Millis;

constexpr Millis kSettle = 4'000;
constexpr Millis kMeasure = 20'000;
constexpr Millis kStillTicks = 10;
constexpr std::size_t kBurst = 1 << 20;
constexpr Millis kBurstLimit = 60'000;
constexpr std::string_view kBurstEnd = "Z12:34:56,W7\r";
constexpr std::string_view kAnswerToA = "Regler";  // the controller prompt
constexpr Millis kEscapeSettle = 300;              // past the terminal's Escape delay
constexpr Millis kBackAsleep = 30;                 // the console blocks again after answering

const glzp::platform::posix::PosixClock kClock;

std::vector<std::string> ConsoleEnvironment(const std::string& device) {
  return {"GLZP_COM1=" + device, "TERM=xterm-256color", "LC_ALL=C.UTF-8"};
}

Rates MeasureWhile(Pane& pane, Millis ms) {
  const Counts before = Measure(pane.Pid());
  const Millis start = kClock.Now();
  pane.Pump(ms);
  return Between(before, Measure(pane.Pid()), static_cast<double>(kClock.Now() - start) / 1000.0);
}

// picocom on the same traffic: a poll typed every second, answered by its own simulator.
std::optional<Rates> PicocomRates() {
  if (std::system("command -v picocom >/dev/null 2>&1") != 0) return std::nullopt;
  glzp::integration::SimProcess sim;
  if (!sim.Started()) return std::nullopt;
  Pane pane({"picocom", "-q", "-b", "9600", sim.Device()}, {"TERM=xterm-256color"});
  if (!pane.Running()) return std::nullopt;
  const auto pollEverySecond = [&](Millis ms) {
    Rates sum;
    const int seconds = static_cast<int>(ms / 1000);
    for (int i = 0; i < seconds; ++i) {
      pane.Type("S\r");
      const Rates one = MeasureWhile(pane, 1000);
      sum.cpuShare += one.cpuShare / seconds;
      sum.switchesPerSecond += one.switchesPerSecond / seconds;
      sum.callsPerSecond += one.callsPerSecond / seconds;
      sum.peakRssKb = one.peakRssKb;
    }
    return sum;
  };
  pollEverySecond(kSettle);
  return pollEverySecond(kMeasure);
}

struct BurstFigures {
  double seconds = -1;      // until the report after the burst shows
  double keyAnswerMs = -1;  // from a key typed during the burst to its answer
};

// A console on a line of our own, flooded with 1 MiB of reports faster than any
// line at 9600 baud could bring them, then one more report that changes the clock.
BurstFigures Burst() {
  BurstFigures figures;
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("glzp-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  glzp::sim::PseudoTerminal line;
  if (!line.Create((directory / "tty").string()).Ok()) return figures;
  {
    Pane pane({GLZP_BINARY}, ConsoleEnvironment(line.DevicePath()));
    const std::string report = glzp::sim::CentralUnit().Report();
    WriteAll(line.MasterFd(), report);  // the console hears the central unit
    pane.Pump(1'500);
    std::string burst;
    while (burst.size() + report.size() <= kBurst) burst += report;
    burst += kBurstEnd;
    const std::size_t before = pane.Output().Size();
    const Millis start = kClock.Now();
    std::thread writer([&] { WriteAll(line.MasterFd(), burst); });
    pane.Pump(50);
    const Millis typed = kClock.Now();
    pane.Type("A");
    if (pane.PumpUntil([&] { return pane.Output().Shows(kAnswerToA, before); }, kBurstLimit)) {
      figures.keyAnswerMs = static_cast<double>(kClock.Now() - typed);
    }
    if (pane.PumpUntil([&] { return pane.Output().Shows("12:34", before); }, kBurstLimit)) {
      figures.seconds = static_cast<double>(kClock.Now() - start) / 1000.0;
    }
    writer.join();
    pane.Type("\x1b");
    pane.Pump(kEscapeSettle);
  }
  line.RemoveLink();
  std::filesystem::remove_all(directory);
  return figures;
}

void Row(const char* figure, const std::string& ours, const char* target,
         const std::string& picocom) {
  std::printf("  %-46s %12s %10s %10s\n", figure, ours.c_str(), target, picocom.c_str());
}

std::string Number(double value, int decimals, const char* unit = "") {
  if (value < 0) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f%s", decimals, value, unit);
  return text;
}

}  // namespace

int main() {
  glzp::integration::SimProcess sim;
  if (!sim.Started()) {
    std::fputs("console_process_bench: glzp-sim did not start\n", stderr);
    return 1;
  }
  std::optional<Rates> live;
  std::optional<Rates> still;
  double stillBytesPerTick = -1;
  double oneCellBytes = -1;
  long keyWakeUps = -1;
  long peakRssKb = -1;
  {
    Pane pane({GLZP_BINARY}, ConsoleEnvironment(sim.Device()));
    if (!pane.Running()) {
      std::fputs("console_process_bench: glzp did not start\n", stderr);
      return 1;
    }
    pane.Pump(kSettle);
    live = MeasureWhile(pane, kMeasure);

    // The layout held still: every report is the same as the one before.
    sim.Control("hold");
    pane.Pump(2'500);
    const Millis stillFrom = kClock.Now();
    still = MeasureWhile(pane, kStillTicks * 1000);
    stillBytesPerTick = static_cast<double>(pane.Output().BytesSince(stillFrom)) / kStillTicks;

    // One cell told otherwise; the next report sets it back.
    const Millis told = kClock.Now();
    sim.Control("send R1,A12\\r");
    pane.Pump(1'500);
    oneCellBytes = static_cast<double>(pane.Output().FirstRunSince(told, 200));

    // A key and its answer: the wake-ups between, the fewest of three tries.
    for (int i = 0; i < 3; ++i) {
      const std::size_t before = pane.Output().Size();
      const long switches = Measure(pane.Pid()).voluntarySwitches;
      pane.Type("A");
      if (!pane.PumpUntil([&] { return pane.Output().Shows(kAnswerToA, before); }, 2'000)) continue;
      pane.Pump(kBackAsleep);
      const long taken = Measure(pane.Pid()).voluntarySwitches - switches;
      keyWakeUps = keyWakeUps < 0 ? taken : std::min(keyWakeUps, taken);
      pane.Type("\x1b");
      pane.Pump(kEscapeSettle);
    }
    peakRssKb = Measure(pane.Pid()).peakRssKb;
  }
  const BurstFigures burst = Burst();
  const std::optional<Rates> picocom = PicocomRates();
  const auto theirs = [&](double Rates::*figure, int decimals) {
    return picocom ? Number((*picocom).*figure, decimals) : std::string("-");
  };

  std::printf(
      "console_process_bench: glzp on a pty at 80 x 25 against glzp-sim, 9600 baud, "
      "a full report every second, %lld s measured%s\n",
      static_cast<long long>(kMeasure / 1000), picocom ? "" : " (picocom not installed)");
  Row("figure", "glzp", "target", "picocom");
  Row("voluntary context switches per second", Number(live->switchesPerSecond, 2), "<= 1.2",
      theirs(&Rates::switchesPerSecond, 2));
  Row("CPU, share of one core (%)", Number(live->cpuShare, 4), "<= 0.03",
      theirs(&Rates::cpuShare, 4));
  Row("  the same with the layout standing still", Number(still->cpuShare, 4), "", "-");
  Row("read + write calls per second", Number(live->callsPerSecond, 2), "<= 8",
      theirs(&Rates::callsPerSecond, 2));
  Row("bytes to the terminal, tick with no change", Number(stillBytesPerTick, 0), "0", "-");
  Row("bytes to the terminal, one changed cell", Number(oneCellBytes, 0), "-", "-");
  Row("wake-ups from a key to its answer", Number(static_cast<double>(keyWakeUps), 0), "1", "-");
  Row("peak RSS (MB)", Number(static_cast<double>(peakRssKb) / 1024.0, 2), "<= 4",
      picocom ? Number(static_cast<double>(picocom->peakRssKb) / 1024.0, 2) : "-");
  Row("1 MiB burst from the line, until the next report shows (s)", Number(burst.seconds, 2),
      "<= 5", "-");
  Row("a key typed during the burst, answered after (ms)", Number(burst.keyAnswerMs, 0), "-", "-");
  return 0;
}
