// The fewest bytes a message from the broker can take on the wire, for the patterns a
// client subscribes: a PUBLISH of the shortest topic any of them matches, at QoS 0, with
// no properties and an empty payload. Any message the broker sends is at least this long;
// the acknowledgements of what the client sent are a few bytes each.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace glzp::platform::broker {

// The shortest topic the pattern matches ('+' an empty level, a trailing "#" no level at
// all, as in "a/#" matching "a"); a topic has one character at least.
std::size_t ShortestTopic(std::string_view pattern);

// A PUBLISH of the shortest topic the patterns match; 0 without patterns (no message).
std::size_t ShortestMessage(const std::vector<std::string_view>& patterns);

}  // namespace glzp::platform::broker
