// How much a network line reads in one round (one wake-up of the console): at most
// kRawLimit bytes as they came from the socket, whatever they decode to, so a peer that
// sends without pause (or sends only telnet commands) never keeps keys and ticks
// waiting; and nothing more after a read that got less than it asked for, since a
// socket hands over all it holds and a second read would only find nothing.
//   Begin  a new round: the whole limit again
//   Ask    how many bytes the next read may ask for, at most want; 0 ends the round
//   Took   what a read asked for and got
#pragma once

#include <cstddef>

namespace glzp::platform {

class ReceiveRound {
 public:
  static constexpr std::size_t kRawLimit = 8192;

  void Begin();
  std::size_t Ask(std::size_t want) const;
  void Took(std::size_t asked, std::size_t got);
  std::size_t Read() const { return read; }

 private:
  std::size_t read = 0;  // bytes this round has read
  bool emptied = false;  // a read of this round left the socket empty
};

}  // namespace glzp::platform
