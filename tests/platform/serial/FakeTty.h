// A tty device for the serial port's tests: modem lines scripted over the fake clock's
// time, writes recorded with their times, received bytes that arrive at scripted times,
// and a Pause that moves the clock on instead of sleeping, cut short from a scripted
// request to end on. Every call that reaches the
// device except a read is logged by name, in order; reads are counted.
#pragma once

#include <sys/ioctl.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/serial/posix/TtyDevice.h"
#include "tests/support/FakePlatform.h"

namespace glzp::platform {

inline constexpr int kCts = TIOCM_CTS;
inline constexpr int kDsr = TIOCM_DSR;

class FakeTty final : public posix::TtyDevice {
 public:
  static constexpr int kFd = 7;  // never reaches a system call
  // Fake time after which a wait is taken to be endless: the test fails instead of hanging.
  static constexpr Millis kWatchdog = 60'000;
  static constexpr Millis kNever = 1'000'000;

  explicit FakeTty(fake::FakeClock& clock) : clock(clock) {}

  Result<posix::OpenedLine> OpenLine(const std::string& /*path*/,
                                     const DeviceSettings& /*settings*/) override {
    calls.emplace_back("open");
    if (!openRefusal.empty()) return Outcome{openRefusal};
    fd = kFd;
    dtrRts = true;
    return posix::OpenedLine{fd, hasModemLines};
  }
  posix::ModemLines ReadModemLines(int line) override {
    if (line != fd || clock.now >= goneFrom) return {};
    if (!hasModemLines) return {posix::LineStatus::kNoModemLines, 0};
    return {posix::LineStatus::kRead, LinesAt(clock.now)};
  }
  void SetDtrRts(int line, bool on) override {
    calls.emplace_back(on ? "dtr-rts on" : "dtr-rts off");
    if (line == fd) dtrRts = on;
  }
  posix::WriteResult WriteWithin(int line, std::string_view bytes, Millis /*limit*/) override {
    calls.emplace_back("write");
    if (line != fd) return posix::WriteResult::kGone;
    written += bytes;
    clock.now += static_cast<Millis>(bytes.size());  // about 1 ms a character at 9600 baud
    return posix::WriteResult::kWritten;
  }
  void DrainWithin(int /*line*/, Millis limit) override {
    calls.emplace_back("drain");
    drainLimits.push_back(limit);
    clock.now += std::min(drainTakes, limit);
  }
  std::optional<std::size_t> ReadAvailable(int line, std::span<char> buffer) override {
    ++reads;
    if (line != fd) return std::nullopt;
    std::size_t got = 0;
    while (got < buffer.size() && !arrivals.empty() && arrivals.begin()->first <= clock.now) {
      std::string& bytes = arrivals.begin()->second;
      const std::size_t n = std::min(bytes.size(), buffer.size() - got);
      std::copy_n(bytes.begin(), n, buffer.begin() + static_cast<std::ptrdiff_t>(got));
      got += n;
      bytes.erase(0, n);
      if (bytes.empty()) arrivals.erase(arrivals.begin());
    }
    return got;
  }
  void CloseLine(int line) override {
    if (line < 0) return;
    calls.emplace_back("close");
    if (line == fd) fd = -1;
  }
  bool Pause(Millis ms) override {
    if (clock.now > kWatchdog) throw std::runtime_error("the port waits without end");
    if (clock.now + ms >= terminateFrom) {
      clock.now = std::max(clock.now, terminateFrom);
      return false;
    }
    clock.now += ms;
    return true;
  }

  // The modem-status bits in force at a time: those of the last change at or before it.
  int LinesAt(Millis time) const {
    const auto after = lines.upper_bound(time);
    return after == lines.begin() ? 0 : std::prev(after)->second;
  }

  // When the next byte not yet read has arrived or will arrive; kNever when none.
  Millis NextArrival() const { return arrivals.empty() ? kNever : arrivals.begin()->first; }

  // Changes of the CTS and DSR bits, by the time from which they hold.
  std::map<Millis, int> lines{{0, kCts | kDsr}};
  bool hasModemLines = true;
  Millis goneFrom = kNever;       // the device vanishes at this time
  std::string openRefusal;        // not empty: opens fail with this reason
  Millis drainTakes = 0;          // until the transmit queue would be empty
  Millis terminateFrom = kNever;  // the process is asked to end at this time
  int fd = -1;                    // the open descriptor, -1 when closed
  bool dtrRts = false;
  std::string written;
  std::multimap<Millis, std::string> arrivals;  // bytes by the time they reach the driver
  std::vector<Millis> drainLimits;
  std::vector<std::string> calls;
  int reads = 0;

 private:
  fake::FakeClock& clock;
};

}  // namespace glzp::platform
