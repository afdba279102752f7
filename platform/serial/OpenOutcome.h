// Remembers whether the serial port ever opened and why its last open failed, and
// whether the relay behind the line never served it, so that a console that never had
// its line can say why once it has ended. Every event is passed on to the next sink, if
// there is one.
//   Report       takes an event, remembers what an open came to, passes it on
//   NeverOpened  "DEVICE: REASON" when no open succeeded and one failed, else empty
//   NeverServed  "DEVICE: REASON" when the line opened but its relay never served it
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
  std::string NeverServed() const;

 private:
  LineEvents* next;
  bool opened = false;
  std::string lastFailure;  // the detail of the last failed open: device, space, reason
  std::string notServed;    // the same for a line whose relay never served it
};

}  // namespace glzp::platform
