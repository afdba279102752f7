// A running process as the kernel counts it, for the benchmarks that measure real
// programs: CPU time from /proc/PID/schedstat (stat where that is missing), context
// switches and the peak resident set from status, read and write calls and the bytes
// written towards the disk from io.
//   Measure   the counts of one process now; zeros for one that is gone
//   Between   the rates over a stretch between two counts of the same process
#pragma once

#include <sys/types.h>

namespace glzp::bench {

struct Counts {
  double cpuSeconds = 0;  // user and system
  long voluntarySwitches = 0;
  long involuntarySwitches = 0;
  long readCalls = 0;
  long writeCalls = 0;
  long writeBytes = 0;  // towards the storage layer, not to sockets and pipes
  long peakRssKb = 0;
};

struct Rates {
  double cpuShare = 0;              // of one core, in per cent
  double switchesPerSecond = 0;     // voluntary: the process slept and was woken
  double allSwitchesPerSecond = 0;  // voluntary and involuntary
  double callsPerSecond = 0;        // read and write calls
  double writeBytesPerSecond = 0;   // towards the disk
  long peakRssKb = 0;               // at the end of the stretch
};

Counts Measure(pid_t pid);
Rates Between(const Counts& before, const Counts& after, double seconds);

}  // namespace glzp::bench
