// The shortest message a subscription can bring: the floor under which the broker's
// acknowledgements may wait without holding back any message.
#include "platform/broker/ShortestMessage.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace glzp::platform::broker {
namespace {

TEST(ShortestMessage, TheShortestTopicAPatternMatchesAndItsPublish) {
  struct Case {
    std::string_view pattern;
    std::size_t topic;
  };
  constexpr Case kCases[] = {
      {"glzp/club/command", 17},
      {"glzp/club/command/+/+", 19},         // "glzp/club/command//"
      {"glzp/club/controller/+/+/set", 26},  // empty levels match '+'
      {"glzp/club/#", 9},                    // "glzp/club" itself
      {"+", 1},                              // a topic has a character at least
      {"#", 1},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ShortestTopic(c.pattern), c.topic) << c.pattern;
    EXPECT_EQ(ShortestMessage({c.pattern}), c.topic + 4) << c.pattern;
  }
  EXPECT_EQ(ShortestMessage({"glzp/club/command", "glzp/club/line", "homeassistant/status"}),
            4U + 14U);
  EXPECT_EQ(ShortestMessage({}), 0U);
}

}  // namespace
}  // namespace glzp::platform::broker
