// The central unit's side of the line: collects the console's bytes into lines (each
// ends in a carriage return), answers every poll "S" with a report, greets "K0", lets
// "K1" pass (the console closes the line next), and hands every other line to the
// central unit as a command.
//   Hear       received bytes in, the text to send back out
//   Announce   a report sent unasked, which is what brings a console back from silence
#pragma once

#include <string>
#include <string_view>

#include "sim/CentralUnit.h"

namespace glzp::sim {

class LineProtocol {
 public:
  // Longer lines than any command are cut; the rest up to the carriage return is lost.
  static constexpr std::size_t kMaxLine = 128;
  // Every this many polls the report starts with a comment line.
  static constexpr int kCommentEvery = 30;

  explicit LineProtocol(CentralUnit& unit) : unit(unit) {}

  // Returns what the central unit says in reply (empty while silent).
  std::string Hear(std::string_view bytes);
  std::string Announce() const { return unit.Report(); }
  // Forgets a half-received line (the line was replaced).
  void Reset() { line.clear(); }

  bool silent = false;  // commands are still applied, but nothing is answered
  int polls = 0;

 private:
  std::string Answer(std::string_view command);

  CentralUnit& unit;
  std::string line;
};

}  // namespace glzp::sim
