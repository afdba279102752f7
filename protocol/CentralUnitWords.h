// The lines a console sends the central unit that are not edits: the poll once a
// second, and the greeting and the farewell around a session on the line. glzpd sends
// them for every console behind the broker, so the broker line keeps them to itself.
//   IsPoll  one of them, with or without its carriage return
#pragma once

#include <string_view>

namespace glzp::protocol {

inline constexpr std::string_view kPoll = "S";
inline constexpr std::string_view kGreeting = "K0";
inline constexpr std::string_view kFarewell = "K1";

constexpr bool IsPoll(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line == kPoll || line == kGreeting || line == kFarewell;
}

}  // namespace glzp::protocol
