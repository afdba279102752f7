/*
 * Hands a broker message to the handler of the earliest added entry whose filter fits, comparing
 * filter and topic one level at a time.
 */
#include "daemon/OutsideTopics.h"

namespace glzp::daemon {

bool OutsideTopics::Take(const platform::broker::Message& message) const {
  for (const Entry& entry : entries) {
    if (Matches(entry.pattern, message.topic)) {
      entry.handler(message);
      return true;
    }
  }
  return false;
}

// Level by level: + stands for one level, a final # for any number of them.
bool Matches(std::string_view pattern, std::string_view topic) {
  for (;;) {
    const std::size_t patternEnd = pattern.find('/');
    const std::string_view level = pattern.substr(0, patternEnd);
    if (level == "#") return true;
    const std::size_t topicEnd = topic.find('/');
    if (level != "+" && level != topic.substr(0, topicEnd)) return false;
    if (patternEnd == std::string_view::npos || topicEnd == std::string_view::npos) {
      // One side has run out of levels: both ending together match, and so does a filter with just
      // # left, so a/# takes a itself, while a does not take a/b.
      return patternEnd == topicEnd || pattern.substr(patternEnd + 1) == "#";
    }
    pattern.remove_prefix(patternEnd + 1);
    topic.remove_prefix(topicEnd + 1);
  }
}

}  // namespace glzp::daemon
