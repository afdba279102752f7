// What a network line has sent that its far end has not yet confirmed: the assured
// lines (commands that must arrive) with where each ends in its connection's stream.
// When a connection goes, the lines it never confirmed are to go out once more on the
// next one; a line that is lost a second time is given up. The port says what it wrote
// and how much of it is unconfirmed; the ledger asks nothing itself.
//   Wrote      bytes put on the connection (into the socket or the port's own outbox)
//   Keep       the bytes just written make up one assured line
//   Waiting    a kept line is not yet confirmed: only then the port asks the socket
//   Confirmed  all but so many of the written bytes have reached the far end
//   Lost       the connection went with so many bytes unconfirmed; a new stream begins
//   TakeAgain  the lines to send once more, oldest first; PutBack returns unsent ones
//   Clear      forgets everything (the port is released)
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace glzp::platform {

class SendLedger {
 public:
  void Wrote(std::size_t count) { written += count; }
  // At most kKeptLimit lines are kept, and as many wait to go again; beyond that the
  // oldest is forgotten (a bound only: the link sends one line a tick at most).
  void Keep(std::string bytes, bool again);
  bool Waiting() const { return !kept.empty(); }
  void Confirmed(std::size_t unconfirmed);
  // Returns the lines given up: lost on their second going.
  std::vector<std::string> Lost(std::size_t unconfirmed);
  bool HasAgain() const { return !toSendAgain.empty(); }
  std::vector<std::string> TakeAgain();
  void PutBack(std::vector<std::string> lines);
  void Clear();
  // Bytes written on this connection so far.
  std::uint64_t Written() const { return written; }

  static constexpr std::size_t kKeptLimit = 64;

 private:
  struct Kept {
    std::uint64_t end;  // where the line ends in the stream
    std::string bytes;
    bool again;
  };
  std::uint64_t written = 0;
  std::deque<Kept> kept;
  std::vector<std::string> toSendAgain;
};

}  // namespace glzp::platform
