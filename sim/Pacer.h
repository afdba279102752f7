// The simulator's transmitter: holds what the central unit says and lets it out at the
// line rate of 9600 baud (ten bits a character, about 1.04 ms), a few characters per
// delivery as a UART's FIFO would hand them over.
//   Queue         bytes to send, after those already waiting
//   TakeDue       the bytes whose transmission has ended by now
//   NextDelivery  when the next few bytes will have been sent
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Clock.h"

namespace glzp::sim {

class Pacer {
 public:
  static constexpr std::int64_t kBitsPerSecond = 9600;
  static constexpr std::int64_t kBitsPerCharacter = 10;  // start, 8 data, stop
  static constexpr std::size_t kDelivery = 8;            // characters per delivery

  void Queue(std::string_view bytes, platform::Millis now);
  std::string TakeDue(platform::Millis now);
  bool Pending() const { return !waiting.empty(); }
  // The time at which the next delivery is complete; only while Pending.
  platform::Millis NextDelivery() const;
  void Clear() { waiting.clear(); }

 private:
  // When character k of the current burst has been sent.
  platform::Millis SentAt(std::int64_t k) const;

  std::string waiting;
  platform::Millis burstStart = 0;
  std::int64_t burstSent = 0;  // characters of the burst already taken
};

}  // namespace glzp::sim
