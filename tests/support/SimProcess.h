// glzp-sim as a child process for integration tests: started in a private directory
// with a stable device path, a record of what it received and a control pipe; stopped
// and cleaned up by the destructor.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Clock.h"
#include "tests/support/TestHooks.h"

namespace glzp::integration {

// One received byte of the simulator's record.
using ReceivedByte = sim::RecordedByte;

class SimProcess {
 public:
  // extraArgs go on the simulator's command line ("--keep").
  explicit SimProcess(const std::vector<std::string>& extraArgs = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // True once the simulator has announced its device.
  bool Started() const { return started; }
  // The stable path for COM1.
  const std::string& Device() const { return device; }
  // Sends one control command ("silent", "speak", "send <text>", "vanish", "quit").
  void Control(std::string_view command) const;
  std::vector<ReceivedByte> Record() const;
  // Every byte received so far, joined.
  std::string ReceivedText() const;
  // The record's path, a trace of the line.
  std::string RecordPath() const { return directory + "/record"; }
  // Waits up to limit ms for the process to end; its exit status when it did.
  std::optional<int> WaitForExit(platform::Millis limit);

 private:
  std::string directory;
  std::string device;
  pid_t pid = -1;
  bool started = false;
};

// Counts the occurrences of a text in another.
int Count(std::string_view text, std::string_view part);

}  // namespace glzp::integration
