/*
 * Strips the layout's prefix from a topic, which must match byte for byte.
 */
#include "protocol/LayoutTopics.h"

namespace glzp::protocol {

std::optional<std::string_view> LayoutTopics::Under(std::string_view topic) const {
  if (topic.substr(0, base.size()) != base) return std::nullopt;
  return topic.substr(base.size());
}

}  // namespace glzp::protocol
