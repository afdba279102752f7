#include "sim/Pacer.h"

#include <algorithm>

namespace glzp::sim {

void Pacer::Queue(std::string_view bytes, platform::Millis now) {
  if (bytes.empty()) return;
  // Bytes are taken only once sent, so with nothing waiting the line is idle: a new
  // burst starts now. A busy line sends on after what it has.
  if (waiting.empty()) {
    burstStart = now;
    burstSent = 0;
  }
  waiting.append(bytes);
}

std::string Pacer::TakeDue(platform::Millis now) {
  std::size_t due = 0;
  while (due < waiting.size() && SentAt(burstSent + static_cast<std::int64_t>(due)) <= now) {
    ++due;
  }
  std::string out = waiting.substr(0, due);
  waiting.erase(0, due);
  burstSent += static_cast<std::int64_t>(due);
  return out;
}

platform::Millis Pacer::NextDelivery() const {
  const auto batch = static_cast<std::int64_t>(std::min(kDelivery, waiting.size()));
  return SentAt(burstSent + batch - 1);
}

platform::Millis Pacer::SentAt(std::int64_t k) const {
  const std::int64_t bits = (k + 1) * kBitsPerCharacter * 1000;
  return burstStart + (bits + kBitsPerSecond - 1) / kBitsPerSecond;
}

}  // namespace glzp::sim
