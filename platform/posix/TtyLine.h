// The tty calls behind the serial port, each one bounded in time: opening a device for
// this program alone with the line settings, the modem lines, a write that waits for
// room only so long, and a drain with a deadline. The port decides when to use them.
//   OpenLine         open, refuse non-terminals, lock, configure, DTR and RTS on
//   ReadModemLines   the modem-status bits, or that the device has none, or is gone
//   SetDtrRts        raise or drop both lines
//   WriteWithin      write bytes, waiting for room up to a time limit
//   DrainWithin      wait until the transmit queue is empty, up to a time limit
//   CloseLine        give up exclusive use and close
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/DeviceText.h"

namespace glzp::platform::posix {

// Characters the driver collects before poll() reports the line readable. The event
// loop reads what has arrived before every tick and every key anyway, so a short text
// is never seen late; this only spares a wake-up per UART delivery.
inline constexpr int kReceiveBatch = 255;

struct OpenedLine {
  int fd = -1;              // -1: the open failed
  bool modemLines = false;  // false for devices without modem-status lines (ptys)
};

// Opens path non-blocking and never as the controlling terminal; refuses anything
// that is not a terminal and a device already taken (flock, and TIOCEXCL); sets the
// line to the settings (raw, no flow control by the driver), flushes both queues and
// raises DTR and RTS. Fails for settings the device cannot take.
OpenedLine OpenLine(const std::string& path, const DeviceSettings& settings);

enum class LineStatus { kRead, kNoModemLines, kGone };
struct ModemLines {
  LineStatus status = LineStatus::kGone;
  int bits = 0;  // TIOCM_* bits when status is kRead
};
ModemLines ReadModemLines(int fd);

// Errors are ignored: a device without modem lines has nothing to set.
void SetDtrRts(int fd, bool on);

enum class WriteResult { kWritten, kNoRoom, kGone };
// Writes all bytes, waiting for room in the driver at most limit ms in all.
WriteResult WriteWithin(int fd, std::string_view bytes, Millis limit);

// Waits until the driver's transmit queue is empty, at most limit ms.
void DrainWithin(int fd, Millis limit);

// Gives the device back for others (TIOCNXCL) and closes it, which drops the lock.
void CloseLine(int fd);

// Sleeps for ms milliseconds (the waits above poll the device at this pace).
void Pause(Millis ms);

}  // namespace glzp::platform::posix
