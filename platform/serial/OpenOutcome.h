// Remembers whether the serial port ever opened and why its last open failed, so that
// a console that never had its line can say why once it has ended. Every event is
// passed on to the next sink, if there is one.
//   Report       takes an event, remembers what an open came to, passes it on
//   NeverOpened  "DEVICE: REASON" when no open succeeded and one failed, else empty
#pragma once

#include <string>
#include <string_view>

#include "platform/serial/LineEvents.h"

namespace glzp::platform {

class OpenOutcome final : public LineEvents {
 public:
  explicit OpenOutcome(LineEvents* next = nullptr) : next(next) {}

  void Report(LineEvent event, std::string_view detail) override;
  std::string NeverOpened() const;

 private:
  LineEvents* next;
  bool opened = false;
  std::string lastFailure;  // the detail of the last failed open: device, space, reason
};

}  // namespace glzp::platform
