/*
 * Reads the controller from a command's first three characters, so "R3," gives 3 and "R9," gives
 * none.
 */
#include "history/HistoryRow.h"

namespace glzp::history {

std::optional<int> CommandController(std::string_view command) {
  if (command.size() < 3 || command[0] != 'R' || command[2] != ',') return std::nullopt;
  const int controller = command[1] - '0';
  if (controller < 1 || controller > kControllers) return std::nullopt;
  return controller;
}

}  // namespace glzp::history
