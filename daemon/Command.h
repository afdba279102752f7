// A command as glzpd carries it from its topic to the line and to the event that answers
// it: who sent it, what, when it came, by when it must go, and what became of it.
//   Sender   who sent it, as the broker knows the sender, and where to answer
//   Command  the command itself, with glzpd's own number and the sender's id
//   Outcome  what became of it: queued, sent with a poll, or refused and why
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/Clock.h"
#include "platform/broker/BrokerClient.h"
#include "protocol/AnswerWords.h"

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

enum class Outcome { kTaken, kQueued, kSent, kRefused };

// The word the events use for an outcome.
constexpr std::string_view OutcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::kQueued:
      return protocol::kQueued;
    case Outcome::kSent:
      return protocol::kSent;
    case Outcome::kRefused:
      return protocol::kRefused;
    case Outcome::kTaken:
      break;
  }
  return "taken";
}

struct Command {
  // glzpd's own id, one for every command taken, counting from 1: the sender's id may be
  // empty and need not be unique across senders.
  std::uint64_t number = 0;
  std::string id;  // the sender's id of it (correlation data), may be empty
  Sender sender;
  // Checked, without its carriage return; a command refused by the check as it came,
  // made printable and bounded.
  std::string line;
  platform::Millis received = 0;
  platform::Millis deadline = 0;
  Outcome outcome = Outcome::kTaken;
  std::string reason;     // with kRefused
  long poll = 0;          // with kSent: the poll it went in front of
  std::size_t order = 0;  // set by the queue: the order of arrival
};

}  // namespace glzp::daemon
