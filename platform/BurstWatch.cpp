/*
 * Counts the characters taken in a round and keeps a burst flag that rises once the count passes
 * perSecond and falls when a round's first read is empty.
 */
#include "platform/BurstWatch.h"

#include <algorithm>

namespace glzp::platform {

void BurstWatch::NextRound() {
  round = 0;
  read = false;
  foundEmpty = false;
}

void BurstWatch::Took(std::size_t characters, Millis now) {
  if (!read && characters == 0) burst = false;
  read = true;
  foundEmpty = characters == 0;
  emptyAt = now;
  round += characters;
  if (round > perSecond) burst = true;
}

std::size_t BurstWatch::LineRate(const DeviceSettings& settings) {
  // 8 data bits, parity N and 1 stop bit make 10 bits, so 9600 baud gives 960 characters.
  const int bits = 1 + settings.dataBits + (settings.parity == 'N' ? 0 : 1) + settings.stopBits;
  return static_cast<std::size_t>(std::max(settings.baud, 0) / std::max(bits, 1));
}

}  // namespace glzp::platform
