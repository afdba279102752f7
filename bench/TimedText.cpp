/*
 * Appends all pieces to one string and keeps each piece's end offset with its time, so a search
 * can span pieces and an offset still leads back to a time.
 */
#include "bench/TimedText.h"

#include <algorithm>

namespace glzp::bench {

using platform::Millis;

void TimedText::Append(std::string_view piece, Millis time) {
  if (piece.empty()) return;
  text += piece;
  pieces.push_back({time, text.size()});
}

Millis TimedText::ShownAt(std::string_view part, std::size_t from) const {
  const std::size_t at = text.find(part, from);
  if (at == std::string::npos) return -1;
  const std::size_t end = at + part.size();
  // With ends 3 and 8, a match at offset 2 of length 3 ends at 5, so the second piece's time is
  // returned.
  const auto piece =
      std::find_if(pieces.begin(), pieces.end(), [end](const Piece& p) { return p.end >= end; });
  return piece == pieces.end() ? -1 : piece->time;
}

std::size_t TimedText::BytesSince(Millis time) const {
  std::size_t total = 0;
  std::size_t start = 0;
  for (const Piece& piece : pieces) {
    if (piece.time >= time) total += piece.end - start;
    start = piece.end;
  }
  return total;
}

std::size_t TimedText::FirstRunSince(Millis time, Millis gap) const {
  std::size_t total = 0;
  std::size_t start = 0;
  Millis last = -1;
  for (const Piece& piece : pieces) {
    const std::size_t bytes = piece.end - start;
    start = piece.end;
    if (piece.time < time) continue;
    // Measured from the last counted piece: with gap 200, pieces at 1000, 1150 and 1400 count the
    // first two.
    if (last >= 0 && piece.time - last > gap) break;
    total += bytes;
    last = piece.time;
  }
  return total;
}

}  // namespace glzp::bench
