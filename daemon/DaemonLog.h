// Where the daemon says what happens, one line per event (stderr under systemd, where
// journald adds the time), and the two clocks' wall side: the time of a report in UTC.
//   Log            takes one line, without its line end
//   UtcClock       the wall time as ISO-8601 UTC, "2026-12-31T15:04:05Z"
//   SystemUtcClock the host's
//   LogStatusLine  the link's status line for a program without a screen: logs changes,
//                  the console's German messages in English
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/StatusLine.h"

namespace glzp::daemon {

class Log {
 public:
  virtual ~Log() = default;
  virtual void Line(std::string_view text) = 0;
};

class UtcClock {
 public:
  virtual ~UtcClock() = default;
  virtual std::string Now() const = 0;
  // Milliseconds since 1970-01-01 UTC.
  virtual std::int64_t UnixMillis() const = 0;
};

class SystemUtcClock final : public UtcClock {
 public:
  std::string Now() const override;
  std::int64_t UnixMillis() const override;
};

class LogStatusLine final : public link::StatusLine {
 public:
  explicit LogStatusLine(Log& log) : log(log) {}

  void ShowStatus(std::string_view text) override;
  bool MessageShowing() const override { return showing; }
  void SetMessageShowing(bool value) override { showing = value; }

 private:
  Log& log;
  std::string shown;
  bool showing = false;
};

}  // namespace glzp::daemon
