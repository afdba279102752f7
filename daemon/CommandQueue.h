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

#include "platform/base/Clock.h"
#include "platform/broker/BrokerClient.h"

namespace glzp::daemon {

// Who sent a command: as the broker knows the sender (the topic's last two levels, which
// the ACL holds to the account and its client id), and where to answer.
struct Sender {
  std::optional<std::string> user;
  std::optional<std::string> client;
  platform::broker::MessageProperties answer;  // empty topic: no answer asked for
  // The sender's key for shares and ids: user and client, empty for the plain topics.
  std::pair<std::string, std::string> Key() const {
    return {user.value_or(""), client.value_or("")};
  }
};

struct Command {
  std::string line;  // checked, without its carriage return
  Sender sender;
  std::string id;  // the sender's id of it (correlation data), may be empty
  platform::Millis deadline = 0;
  std::size_t order = 0;  // set by the queue: the order of arrival
};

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
