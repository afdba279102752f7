// A program on a pseudo-terminal of 80 x 25 for the benchmarks that run real consoles:
// what it writes to its terminal is kept with the time it was read, so a figure can say
// when a text first showed. The destructor ends the program (SIGTERM, then SIGKILL).
//   Type          writes keys to the program
//   Pump          reads the terminal for a while, or until a condition holds
//   TakeOutput    reads what is waiting now, for callers that poll Fd with others
//   Output        what it wrote, and when
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/TimedText.h"
#include "platform/base/Clock.h"

namespace glzp::bench {

class PtyPane {
 public:
  // environment: NAME=VALUE settings added to the program's.
  PtyPane(std::vector<std::string> argv, const std::vector<std::string>& environment);
  ~PtyPane();
  PtyPane(const PtyPane&) = delete;
  PtyPane& operator=(const PtyPane&) = delete;

  bool Running() const { return pid > 0 && master >= 0; }
  pid_t Pid() const { return pid; }
  int Fd() const { return master; }
  void Type(std::string_view keys) const;
  // Reads the terminal for ms milliseconds.
  void Pump(platform::Millis ms);
  // Reads the terminal until the condition holds (true) or limit ms have passed.
  bool PumpUntil(const std::function<bool()>& condition, platform::Millis limit);
  // Reads what is waiting without blocking; false once the terminal has closed.
  bool TakeOutput();

  const TimedText& Output() const { return output; }

 private:
  pid_t pid = -1;
  int master = -1;
  TimedText output;
};

}  // namespace glzp::bench
