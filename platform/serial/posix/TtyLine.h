// The tty calls behind the serial port, each one bounded in time: opening a device for
// this program alone with the line settings, the modem lines, a write that waits for
// room only so long, and a drain with a deadline. The port decides when to use them,
// through TtyLine, the real TtyDevice.
//   OpenLine         open, refuse what is no line (LineRefusal.h), lock, configure,
//                    DTR and RTS on
//   ReadModemLines   the modem-status bits, or that the device has none, or is gone
//   SetDtrRts        raise or drop both lines
//   WriteWithin      write bytes, waiting for room up to a time limit
//   DrainWithin      wait until the transmit queue is empty, up to a time limit
//   ReadAvailable    take what has arrived, without waiting
//   RestoreLine      put back the line settings found at open
//   CloseLine        give up exclusive use and close
//   Pause            sleep, unless the process is asked to end
#pragma once

#include <termios.h>

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/Clock.h"
#include "platform/serial/DeviceText.h"
#include "platform/serial/posix/TtyDevice.h"

namespace glzp::platform::posix {

// Characters the driver collects before poll() reports the line readable. The line is
// polled for input only during a burst, so batching buys nothing; and with a larger
// minimum the kernel hands a read at most 64 characters, which made a report five reads.
inline constexpr int kReceiveBatch = 1;

// Opens path non-blocking and never as the controlling terminal; refuses what
// RefusalOf refuses (LineRefusal.h) and a device already taken (flock, and TIOCEXCL); keeps the
// line settings it finds in found, sets the line to the settings (raw, no flow control by the
// driver), flushes both queues and raises DTR and RTS. Fails for settings the device cannot take.
Result<OpenedLine> OpenLine(const std::string& path, const DeviceSettings& settings,
                            termios& found);

// Errors are ignored: a vanished device has nothing to put back.
void RestoreLine(int fd, const termios& found);

ModemLines ReadModemLines(int fd);

// Errors are ignored: a device without modem lines has nothing to set.
void SetDtrRts(int fd, bool on);

// Writes all bytes, waiting for room in the driver at most limit ms in all, and not at
// all once terminateFd is readable (TerminateWatch.h).
WriteResult WriteWithin(int fd, std::string_view bytes, Millis limit, int terminateFd = -1);

// Waits until the driver's transmit queue is empty, at most limit ms.
void DrainWithin(int fd, Millis limit);

// A non-blocking read: the count (0 when nothing waits), nullopt at end of file (hung
// up) or on an error.
std::optional<std::size_t> ReadAvailable(int fd, std::span<char> buffer);

// Gives the device back for others (TIOCNXCL) and closes it, which drops the lock.
void CloseLine(int fd);

// Sleeps for ms milliseconds (the waits above poll the device at this pace).
void Pause(Millis ms);

// The same, cut short (false) once terminateFd is readable.
bool PauseUnlessTerminated(Millis ms, int terminateFd);

// The real device: the calls above, on the host's ttys. Each line gets back the
// settings it had when it was opened as it is closed, as a serial terminal leaves it.
class TtyLine final : public TtyDevice {
 public:
  // terminateFd turns readable when the process is asked to end (Signals.h); the line
  // waits give up then. It is read at every wait, so it may be set later.
  explicit TtyLine(const int& terminateFd) : terminateFd(terminateFd) {}

  Result<OpenedLine> OpenLine(const std::string& path, const DeviceSettings& settings) override;
  ModemLines ReadModemLines(int fd) override { return posix::ReadModemLines(fd); }
  void SetDtrRts(int fd, bool on) override { posix::SetDtrRts(fd, on); }
  WriteResult WriteWithin(int fd, std::string_view bytes, Millis limit) override {
    return posix::WriteWithin(fd, bytes, limit, terminateFd);
  }
  void DrainWithin(int fd, Millis limit) override { posix::DrainWithin(fd, limit); }
  std::optional<std::size_t> ReadAvailable(int fd, std::span<char> buffer) override {
    return posix::ReadAvailable(fd, buffer);
  }
  void CloseLine(int fd) override;
  bool Pause(Millis ms) override { return PauseUnlessTerminated(ms, terminateFd); }

 private:
  const int& terminateFd;
  std::map<int, termios> foundSettings;  // by descriptor, while it is open
};

}  // namespace glzp::platform::posix
