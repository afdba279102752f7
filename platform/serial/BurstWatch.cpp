/*
 * Weighs what each wake-up reads against one second of line capacity to tell whether a burst is
 * on, and notes when the driver was last found empty.
 */
#include "platform/serial/BurstWatch.h"

#include <algorithm>

namespace glzp::platform {

namespace {

// Milliseconds a character takes at the rate, rounded up; at least one.
Millis CharacterTime(std::size_t perSecond) {
  if (perSecond == 0) return 1;
  // Rounds up: 960 characters a second give 1959 / 960 = 2 ms.
  return std::max<Millis>(1, static_cast<Millis>((1000 + perSecond - 1) / perSecond));
}

}  // namespace

BurstWatch::BurstWatch(std::size_t charactersPerSecond)
    : perSecond(charactersPerSecond), characterTime(CharacterTime(charactersPerSecond)) {}

void BurstWatch::NextRound() {
  round = 0;
  read = false;
  foundEmpty = false;
}

void BurstWatch::Took(std::size_t characters, Millis now) {
  // Only an empty first read ends a burst; an empty read after data just shows that this round
  // drained the driver.
  if (!read && characters == 0) burst = false;
  read = true;
  foundEmpty = characters == 0;
  emptyAt = now;
  round += characters;
  if (round > perSecond) burst = true;
}

void BurstWatch::Emptied(Millis now) {
  foundEmpty = true;
  emptyAt = now;
}

std::size_t BurstWatch::LineRate(const DeviceSettings& settings) {
  // 9600 baud at 8N1 makes 1 + 8 + 0 + 1 = 10 bits, so 960 characters a second.
  const int bits = 1 + settings.dataBits + (settings.parity == 'N' ? 0 : 1) + settings.stopBits;
  return static_cast<std::size_t>(std::max(settings.baud, 0) / std::max(bits, 1));
}

}  // namespace glzp::platform
