// What the ports tell of their line, shared by the tty port and the network port: the
// sink their events go to, the hook they run before they block, and the failed open or
// try, told once until another one comes (a device or server that stays away is not
// reported again every second). Also what every port's open checks first, and the times
// both ports keep.
//   Report          an event, to the sink if there is one
//   Failed          a failed open or try of device, unless it failed as the last one did
//   ForgetFailure   the next failure is told whatever it is
//   Dropped         bytes a send gave up, and why
//   BeforeBlocking  runs the hook, if one is set
//   CheckPort       done for settings that name COM1, else "COMn" and "no such port"
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/base/Clock.h"
#include "platform/base/Outcome.h"
#include "platform/serial/DeviceText.h"
#include "platform/serial/LineEvents.h"

namespace glzp::platform {

// The release's bound for the last bytes to leave.
inline constexpr Millis kDrainLimit = 1'500;
// How long a send waits for CTS and DSR.
inline constexpr Millis kHandshakeWait = 1'000;
// Between two tries to bring a line back: a little under a second, so that a try falls
// due at every once-a-second wake-up, not every other one.
inline constexpr Millis kRetryEvery = 900;

class LineReports {
 public:
  void Report(LineEvent event, std::string_view detail) const;
  void Failed(std::string_view device, const std::string& why);
  void ForgetFailure() { lastFailure.clear(); }
  void Dropped(std::string_view why, std::string_view bytes) const;
  void BeforeBlocking() const;

  LineEvents* events = nullptr;  // must outlive the port; nullptr reports nowhere
  std::function<void()> beforeBlocking;

 private:
  std::string lastFailure;  // the failure reported last
};

Outcome CheckPort(const DeviceSettings& settings);

}  // namespace glzp::platform
