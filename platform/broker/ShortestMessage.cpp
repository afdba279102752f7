#include "platform/broker/ShortestMessage.h"

#include <algorithm>

namespace glzp::platform::broker {

std::size_t ShortestTopic(std::string_view pattern) {
  std::size_t length = pattern.size();
  if (pattern == "#") return 1;
  if (pattern.ends_with("/#")) {
    length -= 2;
    pattern.remove_suffix(2);
  }
  // Each '+' is a whole level; matched by an empty one it adds nothing.
  length -= static_cast<std::size_t>(std::count(pattern.begin(), pattern.end(), '+'));
  return std::max<std::size_t>(length, 1);
}

// The fixed header's type byte and a one-byte remaining length, the topic's two-byte
// length, the topic; MQTT 5 adds a byte for the properties' length, which 3.1.1 lacks.
std::size_t ShortestMessage(const std::vector<std::string_view>& patterns) {
  constexpr std::size_t kFramed = 4;
  std::size_t shortest = 0;
  for (const std::string_view pattern : patterns) {
    const std::size_t bytes = kFramed + ShortestTopic(pattern);
    if (shortest == 0 || bytes < shortest) shortest = bytes;
  }
  return shortest;
}

}  // namespace glzp::platform::broker
