// Topics outside the layout that a listener takes from the broker (Home Assistant's, say):
// each pattern is subscribed with glzpd's own at the start and after every reconnect,
// and a message it matches goes to the listener that asked for it, not to the layout's.
//   Add     a pattern, its options and who takes what it matches
//   Take    the message to the first pattern that matches it; false when none does
//   Matches whether an MQTT topic filter (with + and #) matches a topic
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/broker/BrokerClient.h"

namespace glzp::daemon {

class OutsideTopics {
 public:
  using Handler = std::function<void(const platform::broker::Message& message)>;
  struct Entry {
    std::string pattern;
    platform::broker::SubscribeOptions options;
    Handler handler;
  };

  void Add(std::string pattern, platform::broker::SubscribeOptions options, Handler handler) {
    entries.push_back({std::move(pattern), options, std::move(handler)});
  }
  const std::vector<Entry>& Entries() const { return entries; }
  bool Take(const platform::broker::Message& message) const;

 private:
  std::vector<Entry> entries;
};

bool Matches(std::string_view pattern, std::string_view topic);

}  // namespace glzp::daemon
