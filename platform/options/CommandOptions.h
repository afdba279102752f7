// Command-line options in the getopt_long conventions, shared by the console and the
// simulator: each program gives a table of its options (name, argument, help line, and
// what the option does to the program's settings); --help and --version, and their
// short forms -h and -V, come with every table. The result is the settings, or how the program ends
// at once: an exit status and the text for stdout or stderr.
//   ParseOptions   apply a table to the arguments after the program name
//   Usage          the --help text of a table
//   Report         write an early exit's texts out and give its status
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/Outcome.h"

namespace glzp::platform {

inline constexpr int kUsageError = 2;  // exit status for a command line that is wrong

// A program that ends before it starts: status, and what goes to stdout and stderr.
struct EarlyExit {
  int status = 0;
  std::string out;
  std::string err;
};

// What a program says about itself in --help and --version.
struct ProgramInfo {
  std::string_view name;      // "glzp"
  std::string_view version;   // "2.5.0"
  std::string_view synopsis;  // the line after "usage: NAME "
  std::string_view summary;   // one line on what the program does
  std::string_view notes;     // lines after the options in --help; may be empty
};

// One option: --name, or --name ARGUMENT when argument is not empty (both string
// literals); an option's argument is never empty. apply is done, or refused with the
// problem with the argument (one line, without the program name).
template <typename Settings>
struct Option {
  std::string_view name;
  std::string_view argument;
  std::string_view help;
  Outcome (*apply)(Settings& settings, std::string_view argument);
};

// The table-independent part: the rows' names and arguments, the scan of args by
// getopt_long, and the texts.
struct OptionRow {
  std::string_view name;
  std::string_view argument;
  std::string_view help;
  char letter = 0;  // the short form, -letter; 0 for none
};
struct OptionScan {
  std::vector<std::pair<std::size_t, std::string>> found;  // row index and argument
  Outcome problem;                                         // the first usage error
  bool help = false;
  bool version = false;
};
OptionScan ScanOptions(std::span<const OptionRow> rows, const std::vector<std::string>& args);
std::string Usage(const ProgramInfo& program, std::span<const OptionRow> rows);
EarlyExit UsageError(const ProgramInfo& program, std::string_view problem);
// Writes exit.out to stdout and exit.err to stderr; returns exit.status.
int Report(const EarlyExit& exit);

// Applies the options in args (the arguments after the program name) to settings, in
// the order given. A usage error wins over --help, and --help over --version.
template <typename Settings>
std::variant<Settings, EarlyExit> ParseOptions(const ProgramInfo& program,
                                               std::span<const Option<Settings>> table,
                                               const std::vector<std::string>& args,
                                               Settings settings) {
  std::vector<OptionRow> rows;
  for (const Option<Settings>& option : table) {
    rows.push_back({option.name, option.argument, option.help});
  }
  const OptionScan scan = ScanOptions(rows, args);
  if (!scan.problem.Ok()) return UsageError(program, scan.problem.Text());
  if (scan.help) return EarlyExit{0, Usage(program, rows), {}};
  if (scan.version) {
    return EarlyExit{0, std::string(program.name) + " " + std::string(program.version) + "\n", {}};
  }
  for (const auto& [row, argument] : scan.found) {
    if (const Outcome applied = table[row].apply(settings, argument); !applied.Ok()) {
      return UsageError(program, applied.Text());
    }
  }
  return settings;
}

}  // namespace glzp::platform
