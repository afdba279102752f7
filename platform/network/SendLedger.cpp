/*
 * Tracks assured lines by their end position in the stream, so a count of unconfirmed bytes tells
 * which have arrived. Keep stamps a line with the current total, so its bytes must be counted by
 * Wrote first.
 */
#include "platform/network/SendLedger.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace glzp::platform {

void SendLedger::Keep(std::string bytes, bool again) {
  if (kept.size() == kKeptLimit) kept.pop_front();
  kept.push_back(Kept{written, std::move(bytes), again});
}

void SendLedger::Confirmed(std::size_t unconfirmed) {
  // With 100 written and 30 unconfirmed, reached is 70: a line ending at 70 is done, one ending at
  // 71 stays. The min stops a larger count from wrapping below zero.
  const std::uint64_t reached = written - std::min<std::uint64_t>(unconfirmed, written);
  while (!kept.empty() && kept.front().end <= reached) kept.pop_front();
}

std::vector<std::string> SendLedger::Lost(std::size_t unconfirmed) {
  Confirmed(unconfirmed);
  std::vector<std::string> givenUp;
  for (Kept& line : kept) {
    (line.again ? givenUp : toSendAgain).push_back(std::move(line.bytes));
  }
  kept.clear();
  if (toSendAgain.size() > kKeptLimit) {
    toSendAgain.erase(toSendAgain.begin(), toSendAgain.end() - kKeptLimit);
  }
  written = 0;
  return givenUp;
}

std::vector<std::string> SendLedger::TakeAgain() {
  return std::exchange(toSendAgain, {});
}

void SendLedger::PutBack(std::vector<std::string> lines) {
  // In front, since these lines are older than those already waiting.
  toSendAgain.insert(toSendAgain.begin(), std::make_move_iterator(lines.begin()),
                     std::make_move_iterator(lines.end()));
}

void SendLedger::Clear() {
  written = 0;
  kept.clear();
  toSendAgain.clear();
}

}  // namespace glzp::platform
