// The ids of commands glzpd has taken, with the latest answer to each: a sender that
// heard no answer sends the same id again, and gets the answer again instead of a second
// command on the line. Kept for a minute (a console gives up after ten seconds), and at
// most kKept of them, the oldest forgotten first.
//   Find      the latest answer to the sender's id, if it was taken
//   Remember  takes an id, or a newer answer to one taken
//   Forget    drops what is older than a minute
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "platform/base/Clock.h"

namespace glzp::daemon {

class AnsweredIds {
 public:
  static constexpr std::size_t kKept = 1024;
  static constexpr platform::Millis kKeptFor = 60'000;
  using Key = std::tuple<std::string, std::string, std::string>;  // user, client, id

  const std::string* Find(const Key& key) const {
    const auto found = answers.find(key);
    return found == answers.end() ? nullptr : &found->second.answer;
  }
  void Remember(const Key& key, std::string answer, platform::Millis now) {
    if (const auto found = answers.find(key); found != answers.end()) {
      found->second.answer = std::move(answer);
      return;
    }
    answers.emplace(key, Entry{std::move(answer), now});
    order.push_back(key);
    if (order.size() > kKept) Drop();
  }
  void Forget(platform::Millis now) {
    while (!order.empty() && answers.at(order.front()).taken + kKeptFor <= now) Drop();
  }

 private:
  struct Entry {
    std::string answer;
    platform::Millis taken = 0;
  };
  void Drop() {
    answers.erase(order.front());
    order.pop_front();
  }
  std::map<Key, Entry> answers;
  std::deque<Key> order;
};

}  // namespace glzp::daemon
