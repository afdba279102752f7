// The serial device text, "COM1:9600,N,8,1,BIN,,,,,,RB1024": which port and with which
// line settings. Pure parsing, done once by whoever holds the text; the ports take the
// settings and map them onto their device.
//   ParseDeviceText  the port number, speed and frame, or why the text is no device text
#pragma once

#include <string_view>

#include "platform/base/Outcome.h"

namespace glzp::platform {

struct DeviceSettings {
  int port = 0;  // the n of COMn
  int baud = 0;
  char parity = 'N';  // N, E, O, M or S
  int dataBits = 8;   // 5..8
  int stopBits = 1;   // 1 or 2

  bool operator==(const DeviceSettings&) const = default;
};

// The settings named by the text. Refused unless it starts with "COM" and a port number
// and gives speed, parity, data bits and stop bits (letters in either case). The options
// behind them up to the first empty field are checked (a queue size, RB<n> or TB<n>,
// must be a number above 0) but change nothing here: the queues keep their 512
// characters and the line is always binary. Fields behind an empty one are not read.
Result<DeviceSettings> ParseDeviceText(std::string_view text);

}  // namespace glzp::platform
