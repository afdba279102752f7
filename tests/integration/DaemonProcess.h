// The real glzpd as a child process: on a device and a test broker, as the glzpd user,
// with its password in a private file and its log beside it. The destructor ends it
// (SIGTERM, then SIGKILL) and removes its files.
//   Start       starts it, with more options if given; false when it could not be spawned
//   StartTls    starts it on the broker's TLS listener, trusting the CA file
//   StartWith   starts it with these arguments alone (Directory for files to name)
//   Signal      sends it a signal
//   WaitForExit its exit status once it has ended, within the limit
//   Log         what it logged so far
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/Clock.h"

namespace glzp::integration {

class DaemonProcess {
 public:
  DaemonProcess(std::string device, int brokerPort, std::string layout);
  ~DaemonProcess();
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  bool Start(std::vector<std::string> more = {});
  bool StartTls(int tlsPort, const std::string& caFile);
  bool StartWith(std::vector<std::string> args);
  const std::string& Directory() const { return directory; }
  void Signal(int signal) const;
  // The status as waitpid gives it.
  std::optional<int> WaitForExit(platform::Millis limit);
  std::string Log() const;
  pid_t Pid() const { return pid; }

 private:
  bool StartOn(const std::string& brokerUrl, std::vector<std::string> more);

  std::string device;
  int brokerPort;
  std::string layout;
  std::string directory;
  pid_t pid = -1;
};

}  // namespace glzp::integration
