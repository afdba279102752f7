// A child process a benchmark started, ended (SIGTERM, then SIGKILL) when this goes.
#pragma once

#include <sys/types.h>

#include "tests/support/ChildProcess.h"

namespace glzp::bench {

class OwnedChild {
 public:
  explicit OwnedChild(pid_t pid) : pid(pid) {}
  ~OwnedChild() { integration::EndChild(pid, 3'000); }
  OwnedChild(const OwnedChild&) = delete;
  OwnedChild& operator=(const OwnedChild&) = delete;
  pid_t pid;
};

}  // namespace glzp::bench
