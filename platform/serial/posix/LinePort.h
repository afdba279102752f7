// The common ground of the ports on a real line (the tty, the network, the broker):
// where they report and what they run before they block, set once and kept in one
// LineReports, whether the link sees them open, what cuts their waits short, and the
// first steps of every open.
//   Open         releases the port, forgets the last failure, refuses another port
//                than COM1 (and reports it), then has the port open its line
//   OpenChecked  the port's own open, on a released port, for COM1
#pragma once

#include <functional>
#include <utility>

#include "platform/base/Outcome.h"
#include "platform/serial/DeviceText.h"
#include "platform/serial/LineReports.h"
#include "platform/serial/posix/PolledPort.h"

namespace glzp::platform::posix {

class LinePort : public PolledPort {
 public:
  LinePort() = default;
  LinePort(const LinePort&) = delete;
  LinePort& operator=(const LinePort&) = delete;

  // Run before the port's open blocks, so the screen is up to date meanwhile.
  void SetBeforeBlocking(std::function<void()> hook) final {
    reports.beforeBlocking = std::move(hook);
  }
  // Opens (and why one failed), waits, dropped bytes, a vanished line and its return.
  void SetLineEvents(LineEvents* sink) final { reports.events = sink; }
  // Readable once the process is asked to end: the port's waits give up then.
  void SetTerminateFd(int fd) final { terminateFd = fd; }
  // From a good Open up to Release, whether or not the line is there meanwhile.
  bool IsOpen() const final { return open; }
  bool Open(const DeviceSettings& settings) final {
    Release();
    reports.ForgetFailure();
    const Outcome port = CheckPort(settings);
    if (!port.Ok()) {
      reports.Report(LineEvent::kOpenFailed, port.Text(" "));
      return false;
    }
    return OpenChecked(settings);
  }

 protected:
  // What Open does once the settings name COM1 and the port is released.
  virtual bool OpenChecked(const DeviceSettings& settings) = 0;

  LineReports reports;
  bool open = false;     // what the link sees
  int terminateFd = -1;  // -1: no wait is cut short
};

}  // namespace glzp::platform::posix
