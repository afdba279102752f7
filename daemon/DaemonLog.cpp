#include "daemon/DaemonLog.h"

#include <array>
#include <ctime>

namespace glzp::daemon {

std::string SystemUtcClock::Now() const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  std::array<char, 32> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
  return {text.data(), length};
}

void LogStatusLine::ShowStatus(std::string_view text) {
  showing = !text.empty();
  if (text == shown) return;
  shown = text;
  log.Line(text.empty() ? "status line cleared" : "status line: " + shown);
}

}  // namespace glzp::daemon
