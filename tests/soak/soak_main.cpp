// glzp-soak: the real console against the simulator for a long time (SOAK_SECONDS,
// default an hour), under a pseudo-terminal of its own. A random edit every few
// seconds, a line fault every minute (SOAK_FAULT_SECONDS: silence, garbage, the device
// vanishing), and every few minutes (SOAK_REPORT_SECONDS) a line with the console's resident
// memory, descriptors and CPU time as the kernel counts them. Fails when memory or descriptors grow
// beyond a small bound, when CPU time grows faster than a small share of the run, when the line
// does not come back after a fault, or when the console ends.
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/base/CompilerQuirks.h"
#include "tests/support/ConsoleRun.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/SimProcess.h"

namespace {

using glzp::drill::ConsoleOptions;
using glzp::drill::ConsoleRun;
using glzp::integration::Count;
using glzp::integration::SimProcess;
using Clock = std::chrono::steady_clock;

constexpr long kMemorySlackKb = 1024;  // over the figure after the first minute
constexpr double kCpuShare = 0.02;     // of the time run
constexpr int kEditEvery = 4;          // seconds
constexpr int kSilence = 10;           // seconds a silent central unit keeps quiet
constexpr int kWarmUp = 60;            // seconds before the figures to hold to are taken

long Setting(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtol(value, nullptr, 10) : fallback;
}

// The keys of one edit: a controller's address (0..80), its speed change (1..99), or the
// layout clock; the console sends each as one command line.
// g++ only: its false -Wrestrict in std::string (see CompilerQuirks.h).
GLZP_STRING_RESTRICT_QUIET_BEGIN
std::string RandomEdit(std::mt19937& random) {
  const int controller = std::uniform_int_distribution<int>(1, 8)(random);
  switch (std::uniform_int_distribution<int>(0, 2)(random)) {
    case 0:
      return "A" + std::to_string(controller) +
             std::to_string(std::uniform_int_distribution<int>(0, 80)(random)) + "\r";
    case 1:
      return "G" + std::to_string(controller) + "\r" +
             std::to_string(std::uniform_int_distribution<int>(1, 99)(random)) + "\r";
    default: {
      const int hour = std::uniform_int_distribution<int>(0, 23)(random);
      const int minute = std::uniform_int_distribution<int>(0, 59)(random);
      char time[8];
      std::snprintf(time, sizeof time, "%02d%02d", hour, minute);
      return std::string("Z") + time + "\r";
    }
  }
}
GLZP_STRING_RESTRICT_QUIET_END

std::string Garbage(std::mt19937& random) {
  std::string text = "send ";
  const int length = std::uniform_int_distribution<int>(50, 400)(random);
  for (int i = 0; i < length; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", std::uniform_int_distribution<int>(0, 255)(random));
    text += hex;
  }
  return text;
}

struct Figures {
  long residentKb;
  int descriptors;
  double cpuSeconds;
};

Figures Measure(pid_t pid) {
  return {glzp::drill::ResidentKb(pid), glzp::drill::Descriptors(pid),
          glzp::drill::CpuSeconds(pid)};
}

}  // namespace

// g++ only: its false -Wrestrict in std::string (see CompilerQuirks.h).
GLZP_STRING_RESTRICT_QUIET_BEGIN
int main() {
  const long seconds = Setting("SOAK_SECONDS", 3600);
  const long reportEvery = Setting("SOAK_REPORT_SECONDS", 300);
  const long faultEvery = Setting("SOAK_FAULT_SECONDS", 60);
  const auto seed = static_cast<unsigned>(Setting("SOAK_SEED", std::random_device{}()));
  std::mt19937 random(seed);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("soak: %ld s, a report every %ld s, a fault every %ld s, seed %u\n", seconds,
              reportEvery, faultEvery, seed);

  SimProcess sim;
  if (!sim.Started()) {
    std::puts("soak: FAIL: the simulator did not start");
    return 1;
  }
  ConsoleOptions options;
  options.device = sim.Device();
  ConsoleRun console(options);
  if (!console.Started()) {
    std::puts("soak: FAIL: the console did not start");
    return 1;
  }
  const pid_t pid = console.Pid();
  const auto start = Clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };

  Figures held{};
  int edits = 0;
  int faults = 0;
  int pollsAtReport = 0;
  bool silent = false;
  long speakAt = 0;
  long nextReport = kWarmUp;
  const char* failure = nullptr;
  for (long second = 1; second <= seconds && failure == nullptr; ++second) {
    // On the second, measured from the start, so the run does not drift.
    const auto due = start + std::chrono::seconds(second);
    while (Clock::now() < due) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
      poll(nullptr, 0, static_cast<int>(left.count()) + 1);
    }
    console.DropOutput();
    if (console.WaitForExit(std::chrono::milliseconds(0))) {
      failure = "the console ended";
      break;
    }
    if (second % kEditEvery == 0 && !silent) {
      console.Type(RandomEdit(random));
      ++edits;
    }
    if (second % faultEvery == faultEvery / 2) {
      switch (faults++ % 3) {
        case 0:
          sim.Control("silent");
          silent = true;
          speakAt = second + kSilence;
          break;
        case 1:
          sim.Control(Garbage(random));
          break;
        default:
          sim.Control("vanish");
          break;
      }
    }
    if (silent && second >= speakAt) {
      sim.Control("speak");
      silent = false;
    }
    if (second == std::min<long>(kWarmUp, seconds)) held = Measure(pid);
    if (second == nextReport || second == seconds) {
      nextReport += reportEvery;
      const Figures now = Measure(pid);
      const std::string received = sim.ReceivedText();
      const int polls = Count(received, "S\r");
      std::printf(
          "soak: %6.0f s  rss %ld kB  fds %d  cpu %.2f s  polls %d  edits typed %d  "
          "edits received %d  faults %d\n",
          elapsed(), now.residentKb, now.descriptors, now.cpuSeconds, polls, edits,
          Count(received, "\rR") + Count(received, "\rZ"), faults);
      if (now.residentKb > held.residentKb + kMemorySlackKb) failure = "resident memory grew";
      if (now.descriptors > held.descriptors) failure = "descriptors grew";
      if (now.cpuSeconds > kCpuShare * elapsed()) failure = "CPU time grew too fast";
      if (second > kWarmUp && polls <= pollsAtReport) failure = "the line did not come back";
      pollsAtReport = polls;
    }
  }
  if (failure == nullptr) {
    kill(pid, SIGTERM);
    const auto status = console.WaitForExit(std::chrono::seconds(10));
    if (!status || *status != 0) failure = "the console did not end in order";
  }
  if (failure != nullptr) {
    std::printf("soak: FAIL after %.0f s: %s\n", elapsed(), failure);
    return 1;
  }
  std::printf("soak: PASS after %.0f s\n", elapsed());
  return 0;
}
GLZP_STRING_RESTRICT_QUIET_END
