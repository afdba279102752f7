/*
 * Scans a command line with getopt_long against a table of option rows and builds the help and
 * error texts. ScanOptions and Usage extend the caller's rows with the same common ones, so what
 * is accepted and what is printed agree. A row's index in that extended table, plus kFirstCode, is
 * its getopt code, which leads back from a result to its row. The scan applies no option: it stops
 * at the first problem, else hands back row indexes and arguments. It works through getopt's
 * global variables, so two scans must not overlap.
 */
#include "platform/options/CommandOptions.h"

#include <getopt.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace glzp::platform {

namespace {

constexpr int kFirstCode = 256;  // getopt_long codes of the rows, beyond every short option

// The rows every program has, after its own.
std::vector<OptionRow> WithCommonRows(std::span<const OptionRow> rows) {
  std::vector<OptionRow> all(rows.begin(), rows.end());
  all.push_back({"help", "", "print this help and exit", 'h'});
  all.push_back({"version", "", "print the version and exit", 'V'});
  return all;
}

// A problem line must stay one line whatever the user typed.
std::string Printable(std::string_view text) {
  // The cast to unsigned char keeps UTF-8 bytes, negative in a signed char, from being replaced as
  // control characters.
  std::string shown(text);
  std::replace_if(
      shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
  return "'" + shown + "'";
}

std::string Flag(std::string_view name) {
  return "'--" + std::string(name) + "'";
}

// Why getopt_long refused the word at hand: an unknown or ambiguous name.
std::string UnknownOption(std::span<const OptionRow> rows, std::string_view word) {
  if (word.starts_with("--")) {
    // Without an '=' the count is still huge after subtracting 2, and substr cuts it to the end of
    // the word.
    const std::string_view typed = word.substr(2, word.find('=') - 2);
    std::string matches;
    for (const OptionRow& row : rows) {
      if (!typed.empty() && row.name.starts_with(typed)) matches += " --" + std::string(row.name);
    }
    // Each match adds a leading space, so a space after index 0 means at least two matches, as in
    // " --delay --device".
    if (matches.find(' ', 1) != std::string::npos) {
      return "ambiguous option " + Printable(word) + " (could be" + matches + ")";
    }
  }
  return "unknown option " + Printable(word);
}

}  // namespace

OptionScan ScanOptions(std::span<const OptionRow> rows, const std::vector<std::string>& args) {
  const std::vector<OptionRow> all = WithCommonRows(rows);
  // The common rows follow the caller's: with three rows, codes 256 to 258 are theirs, help is 259
  // and version 260.
  const int helpCode = kFirstCode + static_cast<int>(rows.size());
  std::vector<option> longOptions;
  std::string shortOptions = ":";  // a missing argument is told apart from an unknown option
  for (std::size_t i = 0; i < all.size(); ++i) {
    // getopt_long needs a terminated name, which data() gives only because names are string
    // literals.
    longOptions.push_back({all[i].name.data(),
                           all[i].argument.empty() ? no_argument : required_argument, nullptr,
                           kFirstCode + static_cast<int>(i)});
    if (all[i].letter != 0) shortOptions.push_back(all[i].letter);
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // getopt takes the first word for the program name and skips it, so an empty one stands there.
  std::vector<std::string> words{""};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // These pointers reach into words, which must not change from here on.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  OptionScan scan;
  opterr = 0;  // the problem is reported once, in our words
  optind = 0;  // a fresh scan each time
  for (;;) {
    int code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    // Turns a short letter into its row's code, so -h and --help share one path below.
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].letter != 0 && code == all[i].letter) code = kFirstCode + static_cast<int>(i);
    }
    if (code == -1) break;
    const std::string_view word = argv[optind - 1];
    // An empty argument ("--device ''") names nothing, as a missing one.
    const bool empty = code >= kFirstCode && optarg != nullptr && *optarg == '\0';
    if (code == ':' || empty) {
      // For a missing argument getopt_long leaves the option's code in optopt.
      const OptionRow& row = all[static_cast<std::size_t>((empty ? code : optopt) - kFirstCode)];
      scan.problem =
          "option " + Flag(row.name) + " needs an argument (" + std::string(row.argument) + ")";
      return scan;
    }
    if (code == '?') {
      // A long option's code here means an argument was attached to one that takes none, as in
      // --help=x.
      if (optopt >= kFirstCode) {
        const OptionRow& row = all[static_cast<std::size_t>(optopt - kFirstCode)];
        scan.problem = "option " + Flag(row.name) + " takes no argument";
      } else if (optopt != 0) {
        scan.problem = "unknown option " + Printable(std::string("-") + static_cast<char>(optopt));
      } else {
        scan.problem = UnknownOption(rows, word);
      }
      return scan;
    }
    if (code == helpCode) {
      scan.help = true;
    } else if (code == helpCode + 1) {
      scan.version = true;
    } else {
      scan.found.emplace_back(static_cast<std::size_t>(code - kFirstCode),
                              optarg != nullptr ? optarg : "");
    }
  }
  // getopt_long leaves optind at the first word that is no option.
  if (optind < argc) scan.problem = "unexpected argument " + Printable(argv[optind]);
  return scan;
}

std::string Usage(const ProgramInfo& program, std::span<const OptionRow> rows) {
  const std::vector<OptionRow> all = WithCommonRows(rows);
  std::string text = "usage: ";
  text.append(program.name).append(" ").append(program.synopsis).append("\n");
  text.append(program.summary).append("\n\n");
  std::size_t width = 0;
  for (const OptionRow& row : all) width = std::max(width, row.name.size() + row.argument.size());
  for (const OptionRow& row : all) {
    std::string left = row.letter != 0 ? std::string{'-', row.letter, ',', ' '} : "    ";
    left.append("--").append(row.name);
    if (!row.argument.empty()) left.append(" ").append(row.argument);
    // The prefix, dashes and separating space take 7 columns, so width + 9 leaves two blanks after
    // the longest row: "device" with "PATH" fills 17 of 19.
    left.resize(width + 9, ' ');
    text.append("  ").append(left).append(row.help).append("\n");
  }
  if (!program.notes.empty()) text.append("\n").append(program.notes);
  return text;
}

int Report(const EarlyExit& exit) {
  std::fputs(exit.out.c_str(), stdout);
  std::fputs(exit.err.c_str(), stderr);
  return exit.status;
}

EarlyExit UsageError(const ProgramInfo& program, std::string_view problem) {
  const std::string name(program.name);
  return EarlyExit{
      kUsageError, {}, name + ": " + std::string(problem) + "; try '" + name + " --help'\n"};
}

}  // namespace glzp::platform
