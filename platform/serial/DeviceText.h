// The serial device text, "COM1:9600,N,8,1,BIN,,,,,,RB1024": which port and with which
// line settings. Pure parsing; the serial port maps the result onto its device.
//   ParseDeviceText  the port number, speed, frame and the options in force
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glzp::platform {

struct DeviceSettings {
  int port = 0;  // the n of COMn
  int baud = 0;
  char parity = 'N';  // N, E, O, M or S
  int dataBits = 8;   // 5..8
  int stopBits = 1;   // 1 or 2
  // The options up to the first empty field; anything behind that field is not read.
  std::vector<std::string> options;
  bool binary = false;                  // BIN among the options (ASC turns it off)
  std::size_t receiveQueueSize = 512;   // RB<n> among the options
  std::size_t transmitQueueSize = 512;  // TB<n> among the options
};

// The settings named by the text, or nothing when it is not a device text: it must
// start with "COM" and a port number and give speed, parity, data bits and stop bits
// (letters in either case).
std::optional<DeviceSettings> ParseDeviceText(std::string_view text);

}  // namespace glzp::platform
