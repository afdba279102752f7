/*
 * Reads a process's counters from its files under /proc and turns two such readings into rates.
 * Measure takes one reading; Between subtracts the earlier from the later and divides by the
 * seconds the caller passes. The counters run from the start of the process, so a single reading
 * says nothing about a stretch.
 */
#include "bench/ProcessCounts.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace glzp::bench {

namespace {

// A file that cannot be opened gives an empty string, which is how Measure notices that schedstat
// is missing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The number after a field's name, or -1 when the field is missing.
long Field(const std::string& text, std::string_view name) {
  std::size_t at = text.find(name);
  // "voluntary_ctxt_switches:" is also the tail of "nonvoluntary_ctxt_switches:".
  while (at != std::string::npos && at > 0 && text[at - 1] != '\n') at = text.find(name, at + 1);
  if (at == std::string::npos) return -1;
  return std::strtol(text.c_str() + at + name.size(), nullptr, 10);
}

}  // namespace

Counts Measure(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  Counts counts;
  const std::string schedstat = ReadFile(proc + "/schedstat");
  if (!schedstat.empty()) {
    // The first number is the time on the CPU in nanoseconds; strtod stops at the blank after it.
    counts.cpuSeconds = std::strtod(schedstat.c_str(), nullptr) / 1e9;
  } else {
    // Fields 14 and 15 of stat, after the command name in parentheses.
    const std::string stat = ReadFile(proc + "/stat");
    // The name may itself hold blanks and parentheses, so the last one is searched for; 2
    // characters skip it and the blank, and the next word is field 3.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i >= 14) ticks += std::strtod(field.c_str(), nullptr);
    }
    // Ticks to seconds: 250 user and 50 system ticks at 100 a second make 3.
    counts.cpuSeconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  const std::string status = ReadFile(proc + "/status");
  counts.voluntarySwitches = Field(status, "voluntary_ctxt_switches:");
  counts.involuntarySwitches = Field(status, "nonvoluntary_ctxt_switches:");
  counts.peakRssKb = Field(status, "VmHWM:");
  const std::string io = ReadFile(proc + "/io");
  counts.readCalls = Field(io, "syscr:");
  counts.writeCalls = Field(io, "syscw:");
  counts.writeBytes = Field(io, "write_bytes:");
  return counts;
}

Rates Between(const Counts& before, const Counts& after, double seconds) {
  Rates rates;
  // An empty stretch gives zero rates instead of a division by zero.
  if (seconds <= 0) return rates;
  rates.cpuShare = 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds;
  const long voluntary = after.voluntarySwitches - before.voluntarySwitches;
  const long involuntary = after.involuntarySwitches - before.involuntarySwitches;
  rates.switchesPerSecond = static_cast<double>(voluntary) / seconds;
  rates.allSwitchesPerSecond = static_cast<double>(voluntary + involuntary) / seconds;
  rates.callsPerSecond = static_cast<double>(after.readCalls + after.writeCalls - before.readCalls -
                                             before.writeCalls) /
                         seconds;
  rates.writeBytesPerSecond = static_cast<double>(after.writeBytes - before.writeBytes) / seconds;
  // A high-water mark, not a counter, so no difference is taken.
  rates.peakRssKb = after.peakRssKb;
  return rates;
}

}  // namespace glzp::bench
