// Invariant checks of the decoders of outside input, one per decoder: each feeds one
// input through its decoder and returns the first invariant it finds broken, or an
// empty text. The fuzz targets abort on a break; the unit tests replay the committed
// corpus and regression inputs through the same checks.
//   CheckStatusParser    central unit text into the controller table
//   CheckDeviceText      device texts and network device names into line settings
//   CheckKeyMap          terminal input (function-key codes, characters) into PC keys
//   CheckFieldEditor     key sequences into the field editor
//   CheckComPortCodec    a telnet com-port server's bytes into data, answers and report
//   CheckTraceReader     a line trace's text into its records, and those into a replay
//   CheckCommandParser   an operator's command line or set value into glzpd's line to send
//   CheckDaemonSettings  glzpd's settings file (and command line) into its settings
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace glzp::fuzz {

using Input = std::span<const std::uint8_t>;
using Check = std::string (*)(Input input);

std::string CheckStatusParser(Input input);
std::string CheckDeviceText(Input input);
std::string CheckKeyMap(Input input);
std::string CheckFieldEditor(Input input);
std::string CheckComPortCodec(Input input);
std::string CheckTraceReader(Input input);
std::string CheckCommandParser(Input input);
std::string CheckDaemonSettings(Input input);

// Each fuzz target's name (also its folder under fuzz/corpus and fuzz/regressions).
struct Target {
  const char* name;
  Check check;
};
std::span<const Target> Targets();

}  // namespace glzp::fuzz
