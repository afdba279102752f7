/*
 * Reads figures about a process from its entries under /proc, given only its pid. Every call opens
 * the entry afresh and keeps nothing, so a result is a figure of that moment and calls may come in
 * any order. An entry that cannot be opened gives a marker value (-1, 0 or an empty set).
 */
#include "tests/support/ProcessFigures.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace glzp::drill {

namespace {

std::string ProcPath(pid_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

// A figure in kB from /proc/PID/status, by its field name with the colon.
long StatusKb(pid_t pid, std::string_view field) {
  // stol skips the padding and stops at the unit: "VmRSS:   5120 kB" gives 5120. A process that
  // has ended but is not yet reaped has no memory lines, so it gives -1 too.
  std::ifstream status(ProcPath(pid, "status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  return -1;
}

}  // namespace

long ResidentKb(pid_t pid) {
  return StatusKb(pid, "VmRSS:");
}

long PeakResidentKb(pid_t pid) {
  return StatusKb(pid, "VmHWM:");
}

int Descriptors(pid_t pid) {
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it(ProcPath(pid, "fd"), error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  // An error after some entries were counted keeps that count; -1 needs an error with nothing
  // counted.
  return error && count == 0 ? -1 : count;
}

double CpuSeconds(pid_t pid) {
  std::ifstream stat(ProcPath(pid, "stat"));
  std::string line;
  if (!std::getline(stat, line)) return -1;
  // The fields after the command name: state is the third, utime and stime the 14th
  // and 15th.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  // The command name may itself hold spaces and brackets, so counting starts behind the last ')'.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number >= 14) ticks += std::stod(field);
  }
  // The kernel counts in clock ticks: 250 ticks at 100 a second are 2.5 seconds.
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace glzp::drill

namespace glzp::drill {

std::set<std::string> MappedOf(pid_t pid, const std::vector<std::string>& prefixes) {
  std::set<std::string> found;
  std::ifstream maps(ProcPath(pid, "maps"));
  std::string line;
  while (std::getline(maps, line)) {
    const std::size_t path = line.find('/');
    if (path == std::string::npos) continue;
    const std::string name = std::filesystem::path(line.substr(path)).filename().string();
    for (const std::string& prefix : prefixes) {
      // The prefix is stored, not the file name: libssl.so.3 is reported as libssl.so, and once
      // however many of its segments are mapped.
      if (name.starts_with(prefix)) found.insert(prefix);
    }
  }
  return found;
}

char RunState(pid_t pid) {
  std::ifstream stat(ProcPath(pid, "stat"));
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return 0;
  const std::size_t state = line.rfind(')') + 2;
  return state < line.size() ? line[state] : '\0';
}

}  // namespace glzp::drill
