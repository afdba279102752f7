// The tty calls the serial port makes, as one narrow interface, so the port's handshake
// waits can run against a scripted device on a test clock. TtyLine is the real one.
//   OpenLine         open, refuse what is no line, lock, configure, DTR and RTS on
//   ReadModemLines   the modem-status bits, or that the device has none, or is gone
//   SetDtrRts        raise or drop both lines
//   WriteWithin      write bytes, waiting for room up to a time limit
//   DrainWithin      wait until the transmit queue is empty, up to a time limit
//   ReadAvailable    take what has arrived, without waiting
//   CloseLine        give up exclusive use and close
//   Pause            wait a while between two looks at the modem lines, unless the
//                    process is asked to end
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/Clock.h"
#include "platform/base/Outcome.h"
#include "platform/serial/DeviceText.h"

namespace glzp::platform::posix {

struct OpenedLine {
  int fd = -1;
  bool modemLines = false;  // false for devices without modem-status lines (ptys)
};

enum class LineStatus { kRead, kNoModemLines, kGone };
struct ModemLines {
  LineStatus status = LineStatus::kGone;
  int bits = 0;  // TIOCM_* bits when status is kRead
};

enum class WriteResult { kWritten, kNoRoom, kGone, kTerminated };

class TtyDevice {
 public:
  virtual ~TtyDevice() = default;
  // Opens path for this program alone with the settings, DTR and RTS on; else why not:
  // the system's reason and what it means here, as in "Device or resource busy: held by
  // another program".
  virtual Result<OpenedLine> OpenLine(const std::string& path, const DeviceSettings& settings) = 0;
  virtual ModemLines ReadModemLines(int fd) = 0;
  // Errors are ignored: a device without modem lines has nothing to set.
  virtual void SetDtrRts(int fd, bool on) = 0;
  // Writes all bytes, waiting for room in the driver at most limit ms in all;
  // kTerminated when a request to end cut that wait short.
  virtual WriteResult WriteWithin(int fd, std::string_view bytes, Millis limit) = 0;
  // Waits until the driver's transmit queue is empty, at most limit ms.
  virtual void DrainWithin(int fd, Millis limit) = 0;
  // Fills the front of buffer with what has arrived and returns how many (0: nothing
  // waits); nullopt when the device has hung up or failed.
  virtual std::optional<std::size_t> ReadAvailable(int fd, std::span<char> buffer) = 0;
  // Gives the device back for others and closes it; -1 is ignored.
  virtual void CloseLine(int fd) = 0;
  // Waits ms milliseconds; the port's clock has moved on by then. False when a request
  // to end cut the wait short (TerminateWatch.h): the port gives up what it waited for.
  virtual bool Pause(Millis ms) = 0;
};

}  // namespace glzp::platform::posix
