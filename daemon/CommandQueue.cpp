/*
 * Keeps a deque of commands for each sender and a list of turns over the senders. A sender stands
 * in turns exactly once while its deque has commands and in neither container otherwise, and size
 * is the sum over the deques; every method that adds or removes commands has to keep these in
 * step.
 */
#include "daemon/CommandQueue.h"

#include <algorithm>

namespace glzp::daemon {

CommandQueue::Admission CommandQueue::Add(Command command,
                                          const std::vector<const Command*>& inFlight) {
  const Key key = command.sender.Key();
  const auto sendersInFlight = static_cast<std::size_t>(
      std::count_if(inFlight.begin(), inFlight.end(),
                    [&key](const Command* going) { return going->sender.Key() == key; }));
  // Capacity is tested before the share, so a sender over both limits hears that the queue is
  // full.
  if (size + inFlight.size() >= kCapacity) return Admission::kFull;
  auto found = bySender.find(key);
  const std::size_t waiting = found == bySender.end() ? 0 : found->second.size();
  if (waiting + sendersInFlight >= kShare) return Admission::kShareUsedUp;
  if (found == bySender.end()) {
    found = bySender.emplace(key, std::deque<Command>{}).first;
    // After A was served and still has commands, turns is B, A; a newcomer C goes in before A,
    // giving B, C, A. If the last one served has nothing waiting, the newcomer goes to the end.
    const auto served =
        lastServed ? std::find(turns.begin(), turns.end(), *lastServed) : turns.end();
    turns.insert(served, key);
  }
  command.order = ++arrivals;
  found->second.push_back(std::move(command));
  ++size;
  return Admission::kQueued;
}

std::optional<Command> CommandQueue::Next(platform::Millis now, std::vector<Command>& expired) {
  // Late commands leave first, so the sender at the front of turns has at least one command still
  // in time.
  for (Command& late : Expired(now)) expired.push_back(std::move(late));
  if (turns.empty()) return std::nullopt;
  // A copy, because pop_front destroys the element and the key is needed until the end.
  const Key key = turns.front();
  turns.pop_front();
  lastServed = key;
  std::deque<Command>& waiting = bySender[key];
  Command next = std::move(waiting.front());
  waiting.pop_front();
  --size;
  if (waiting.empty()) {
    bySender.erase(key);
  } else {
    turns.push_back(key);  // its next one after everyone else's
  }
  return next;
}

std::vector<Command> CommandQueue::Expired(platform::Millis now) {
  std::vector<Command> expired;
  for (auto sender = bySender.begin(); sender != bySender.end();) {
    std::deque<Command>& waiting = sender->second;
    // Stable, so a sender's remaining commands keep their order. A deadline equal to now counts as
    // passed.
    const auto late = std::stable_partition(waiting.begin(), waiting.end(),
                                            [now](const Command& c) { return c.deadline > now; });
    for (auto it = late; it != waiting.end(); ++it) expired.push_back(std::move(*it));
    size -= static_cast<std::size_t>(waiting.end() - late);
    waiting.erase(late, waiting.end());
    if (waiting.empty()) {
      turns.erase(std::remove(turns.begin(), turns.end(), sender->first), turns.end());
      sender = bySender.erase(sender);
    } else {
      ++sender;
    }
  }
  // The map is walked by key, so the order of arrival has to be restored across senders.
  std::sort(expired.begin(), expired.end(),
            [](const Command& a, const Command& b) { return a.order < b.order; });
  return expired;
}

std::vector<Command> CommandQueue::TakeAll() {
  std::vector<Command> all;
  for (auto& [key, waiting] : bySender) {
    for (Command& command : waiting) all.push_back(std::move(command));
  }
  std::sort(all.begin(), all.end(),
            [](const Command& a, const Command& b) { return a.order < b.order; });
  bySender.clear();
  turns.clear();
  size = 0;
  return all;
}

}  // namespace glzp::daemon
