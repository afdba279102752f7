/*
 * Lists the checks under their target names in one fixed table, handed out as a view.
 */
#include <array>

#include "fuzz/checks/Checks.h"

namespace glzp::fuzz {

std::span<const Target> Targets() {
  // Static, since the returned span only points at it; a size above the entries given would leave
  // empty targets at the end.
  static constexpr std::array<Target, 8> kTargets{{
      {"status_parser", CheckStatusParser},
      {"device_text", CheckDeviceText},
      {"key_map", CheckKeyMap},
      {"field_editor", CheckFieldEditor},
      {"comport_codec", CheckComPortCodec},
      {"trace_reader", CheckTraceReader},
      {"command_parser", CheckCommandParser},
      {"daemon_settings", CheckDaemonSettings},
  }};
  return kTargets;
}

}  // namespace glzp::fuzz
