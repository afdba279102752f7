// What happens on the line besides its bytes: the port's open and its waits, a device
// that goes and comes back, and what the link notices about the central unit. Ports,
// the link and the console report here; the trace writes it down, and main remembers
// why an open failed. Details are plain text (a device, settings, a reason, bytes).
//   LineEvent     the kinds of event, each with the detail it carries
//   LineEvents    where events are reported
//   NoLineEvents  a sink that forgets them
#pragma once

#include <string_view>

namespace glzp::platform {

enum class LineEvent {
  kOpened,       // device and settings: "/dev/ttyUSB0 9600 8N1"
  kOpenFailed,   // device and the system's reason: "/dev/ttyUSB0 Device or resource busy: ..."
  kDsrWait,      // the open waits for DSR; the device
  kDsrOn,        // DSR came on during that wait
  kDsrGaveUp,    // DSR stayed off until the wait ended
  kDropped,      // bytes not sent: which line stayed off (or no room), then the bytes
  kVanished,     // the device went away; the device
  kReattached,   // it is back and open again; the device
  kSubDropped,   // the server's subnegotiations too long to keep; the line and how many
  kResent,       // bytes sent again: the connection that carried them went unconfirmed
  kSilent,       // the central unit has not answered; how many ticks since it last did
  kAnswering,    // it is heard again after a silent spell
  kEditRefused,  // an edit was refused; the menu key and why
  kQuit,         // the console ends; whether K1 went out
  kTooLong,      // received data dropped whole, too long for the receive queue; the line and size
  kNotServed,    // at the end: the relay the line goes through never served it; the line and why
};

class LineEvents {
 public:
  virtual ~LineEvents() = default;
  virtual void Report(LineEvent event, std::string_view detail) = 0;
};

class NoLineEvents final : public LineEvents {
 public:
  void Report(LineEvent /*event*/, std::string_view /*detail*/) override {}
};

}  // namespace glzp::platform
