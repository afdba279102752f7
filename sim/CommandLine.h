// The simulator's command line, read into its options before anything starts.
//   ParseCommandLine   the options, or how the program ends at once
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/options/CommandOptions.h"
#include "sim/Simulator.h"

namespace glzp::sim {

// args are the arguments after the program name.
std::variant<SimulatorOptions, platform::EarlyExit> ParseCommandLine(
    const std::vector<std::string>& args);

}  // namespace glzp::sim
