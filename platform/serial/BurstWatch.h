// Whether a serial port should wake the console for received characters. A tty polled
// for input wakes the process for every few characters the driver receives, so while
// the line brings no more than it can carry at its speed the port is polled for hang-up
// and error only, and read when the console wakes anyway: before every tick and every
// key. A round (what one wake-up took) of more than a second's worth of the line is a
// burst (a faster device, a flood): then the port is polled for input until a round's
// first read finds nothing waiting.
//   NextRound     a wake-up: a new round begins
//   Took          what one read found, and when; 0 when nothing was waiting
//   Emptied       a read got less than it asked for, so it left the driver empty: as
//                 for a read that found nothing, the driver is not worth reading again
//                 for a character time, but a burst goes on
//   WantsInput    true while a burst lasts
//   WorthReading  false for one character time of the line (in whole milliseconds, at
//                 least one) after this round found the driver empty: the event loop
//                 looks again after each handler, and at the line's rate nothing can
//                 have come meanwhile
//   LineRate      characters a second at a speed and frame
#pragma once

#include <cstddef>

#include "platform/base/Clock.h"
#include "platform/serial/DeviceText.h"

namespace glzp::platform {

class BurstWatch {
 public:
  explicit BurstWatch(std::size_t charactersPerSecond);

  void NextRound();
  void Took(std::size_t characters, Millis now);
  void Emptied(Millis now);
  bool WantsInput() const { return burst; }
  bool WorthReading(Millis now) const { return !foundEmpty || now - emptyAt >= characterTime; }

  // A start bit, the data bits, a parity bit unless none, the stop bits.
  static std::size_t LineRate(const DeviceSettings& settings);

 private:
  std::size_t perSecond;
  Millis characterTime;   // ms, rounded up
  std::size_t round = 0;  // taken in this round
  bool read = false;      // this round has read at least once
  bool burst = false;
  bool foundEmpty = false;  // a read of this round found nothing, at emptyAt
  Millis emptyAt = 0;
};

}  // namespace glzp::platform
