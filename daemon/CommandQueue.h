// The commands glzpd has accepted and not yet put on the line, shared fairly among their
// senders: each sender (user and client id; the plain topics count as one) may have at
// most kShare waiting, all of them together kCapacity, and the line takes them in turn,
// one sender after the other, so a sender that floods the queue delays another's edit
// by one poll at most: a sender that joins goes before the one whose command went last. Each
// command carries its deadline: one that could not go by then is handed back as expired, never sent
// late. Pure; the caller's clock.
//   Add       queues a command, or says why not
//   Next      the next command for the line, the expired ones taken out on the way
//   Expired   takes out every command whose deadline has passed
//   TakeAll   empties the queue, oldest first (at the end, to tell their senders)
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "daemon/Command.h"
#include "platform/base/Clock.h"

namespace glzp::daemon {

class CommandQueue {
 public:
  // One command goes with each poll, once a second: the queue holds what can go well
  // within a command's lifetime.
  static constexpr std::size_t kCapacity = 8;
  static constexpr std::size_t kShare = 3;

  enum class Admission { kQueued, kFull, kShareUsedUp };

  // inFlight: commands taken by Next that have not gone yet; they count against the
  // capacity and their sender's share.
  Admission Add(Command command, const std::vector<const Command*>& inFlight = {});
  std::optional<Command> Next(platform::Millis now, std::vector<Command>& expired);
  std::vector<Command> Expired(platform::Millis now);
  std::vector<Command> TakeAll();
  std::size_t Size() const { return size; }

 private:
  using Key = std::pair<std::string, std::string>;
  std::map<Key, std::deque<Command>> bySender;
  std::deque<Key> turns;  // senders with commands waiting, whose turn comes first
  std::optional<Key> lastServed;
  std::size_t size = 0;
  std::size_t arrivals = 0;
};

}  // namespace glzp::daemon
