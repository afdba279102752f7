/*
 * Reads the host's wall clock, as UTC text and as Unix milliseconds, and writes changes of the
 * link's status line to the log, with known console messages put into English.
 */
#include "daemon/DaemonLog.h"

#include <array>
#include <ctime>

namespace glzp::daemon {

namespace {

struct InEnglish {
  std::string_view shown;  // as the console's screen shows it
  std::string_view logged;
};
// Every message the link shows.
constexpr std::array<InEnglish, 2> kInEnglish{{
    {link::kNoConnection, "no connection to the central unit"},
    {link::kNotPermitted, "input not permitted"},
}};

std::string Logged(std::string_view text) {
  for (const InEnglish& message : kInEnglish) {
    if (message.shown == text) return std::string(message.logged);
  }
  // A text the table does not hold, compared whole, goes to the log as it came.
  return std::string(text);
}

}  // namespace

std::string SystemUtcClock::Now() const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  std::array<char, 32> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
  return {text.data(), length};
}

std::int64_t SystemUtcClock::UnixMillis() const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

void LogStatusLine::ShowStatus(std::string_view text) {
  // Set before the comparison, because SetMessageShowing can have changed the flag while the text
  // stayed the same.
  showing = !text.empty();
  if (text == shown) return;
  shown = text;
  log.Line(text.empty() ? "status line cleared" : "status line: " + Logged(shown));
}

}  // namespace glzp::daemon
