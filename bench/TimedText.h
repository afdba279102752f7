// Text that arrives in pieces, each kept with the time it came: a terminal's output, a
// line's record, a topic's messages. Figures ask when a text first showed.
//   Append         a piece and its time
//   ShownAt        when the piece that completed the first showing of a text came
//   BytesSince     bytes that came at or after a time
//   FirstRunSince  the bytes of the first run after a time, runs apart by more than gap
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Clock.h"

namespace glzp::bench {

class TimedText {
 public:
  void Append(std::string_view piece, platform::Millis time);
  const std::string& Text() const { return text; }
  std::size_t Size() const { return text.size(); }
  bool Shows(std::string_view part, std::size_t from = 0) const {
    return text.find(part, from) != std::string::npos;
  }
  // -1 while the text has not shown at or after from.
  platform::Millis ShownAt(std::string_view part, std::size_t from) const;
  std::size_t BytesSince(platform::Millis time) const;
  std::size_t FirstRunSince(platform::Millis time, platform::Millis gap) const;

 private:
  struct Piece {
    platform::Millis time;
    std::size_t end;  // offset just past the piece
  };
  std::string text;
  std::vector<Piece> pieces;
};

}  // namespace glzp::bench
