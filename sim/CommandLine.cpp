/*
 * Describes the simulator's options in one table and leaves the parsing to platform::ParseOptions.
 * Each row ties an option's name, argument placeholder and help text to a setter, which writes its
 * one field of SimulatorOptions.
 */
#include "sim/CommandLine.h"

#include <array>

#include "platform/base/Version.h"

namespace glzp::sim {

namespace {

using platform::Option;

// The control commands are spelled out here by hand, while ParseControl goes by its own table, so
// a new verb has to be added in both places.
constexpr platform::ProgramInfo kProgram{
    "glzp-sim", platform::kVersion, "[OPTION]...",
    "A central unit simulator on a pseudo-terminal; prints the device path for the console.",
    "Control commands, one a line: silent, speak, send TEXT, vanish [SECONDS], hold, run,\n"
    "quit.\n"};

// With the member as a template argument, each path option gets a plain function of its own for
// the constexpr table. The path is stored as given, without a look at the file system.
template <std::string SimulatorOptions::*member>
platform::Outcome SetPath(SimulatorOptions& options, std::string_view path) {
  options.*member = path;
  return {};
}

platform::Outcome SetKeep(SimulatorOptions& options, std::string_view /*unused*/) {
  options.keep = true;
  return {};
}

platform::Outcome SetLoop(SimulatorOptions& options, std::string_view /*argument*/) {
  options.loop = true;
  return {};
}

// The count is part of the type: one more row without raising it does not compile.
constexpr std::array<Option<SimulatorOptions>, 6> kOptions{{
    {"link", "PATH", "a symbolic link to the device, kept pointing at it after a vanish",
     SetPath<&SimulatorOptions::linkPath>},
    {"record", "FILE", "a trace of the line as the console would write it (received is TX)",
     SetPath<&SimulatorOptions::recordPath>},
    {"replay", "FILE", "play the central unit of a trace: each poll gets the next recorded answer",
     SetPath<&SimulatorOptions::replayPath>},
    {"loop", "", "with --replay: start the trace again at its end instead of falling silent",
     SetLoop},
    {"control", "FIFO", "a named pipe of control commands",
     SetPath<&SimulatorOptions::controlPath>},
    {"keep", "", "stay up when the line is closed, for the next console (behind a serial server)",
     SetKeep},
}};

}  // namespace

std::variant<SimulatorOptions, platform::EarlyExit> ParseCommandLine(
    const std::vector<std::string>& args) {
  return platform::ParseOptions<SimulatorOptions>(kProgram, kOptions, args, {});
}

}  // namespace glzp::sim
