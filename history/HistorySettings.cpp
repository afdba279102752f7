/*
 * Turns the arguments of glzp-history into a HistorySettings, or into the exit that ends the
 * program. The options first land as typed text in a GivenSettings, through the setters named in
 * the option table. Once parsing is through, the combinations, the times and the controller are
 * checked and converted, and the first failure becomes a usage error.
 */
#include "history/HistorySettings.h"

#include <array>
#include <charconv>

#include "platform/base/Version.h"

namespace glzp::history {

namespace {

using platform::Option;
using platform::Outcome;

constexpr platform::ProgramInfo kProgram{
    "glzp-history", platform::kVersion, "[OPTION]...",
    "Shows glzpd's record of the evening: the values changed, the commands, the events.",
    "WHEN is a local time: 2026-12-31T20:15 (or ending in Z for UTC), 20:15 (today),\n"
    "or -2h, -30m, -1d before now. The text table shows local time with its zone;\n"
    "--json and --csv give UTC.\n"};

// As typed; the times are read once all are in, against the same now.
struct GivenSettings {
  std::optional<std::string> database;
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::optional<std::string> at;
  std::optional<std::string> controller;
  std::optional<std::string> user;
  bool json = false;
  bool csv = false;
};

// The member is a template argument, so that each instantiation is a plain function of the one
// signature the option table holds. A second call for the same member replaces the earlier text.
template <std::optional<std::string> GivenSettings::*member>
Outcome Set(GivenSettings& given, std::string_view value) {
  given.*member = std::string(value);
  return {};
}
// Takes a value only to share Set's signature, and ignores it.
template <bool GivenSettings::*member>
Outcome Flag(GivenSettings& given, std::string_view) {
  given.*member = true;
  return {};
}

constexpr std::array<Option<GivenSettings>, 8> kOptions{{
    {"db", "PATH", "the history database (default /var/lib/glzpd/history.sqlite)",
     Set<&GivenSettings::database>},
    {"since", "WHEN", "rows from WHEN on", Set<&GivenSettings::since>},
    {"until", "WHEN", "rows up to WHEN", Set<&GivenSettings::until>},
    {"controller", "N", "controller N's changes and the commands that name it (1..8)",
     Set<&GivenSettings::controller>},
    {"user", "NAME", "the commands of the broker user NAME", Set<&GivenSettings::user>},
    {"json", "", "one JSON object a line, times in UTC", Flag<&GivenSettings::json>},
    {"csv", "", "CSV with a header row, times in UTC", Flag<&GivenSettings::csv>},
    {"at", "WHEN", "the whole table as it stood at WHEN", Set<&GivenSettings::at>},
}};

// The time an option names, or the usage error that names both.
Outcome ReadWhen(const std::optional<std::string>& text, std::string_view option, UtcMillis now,
                 std::optional<UtcMillis>& into) {
  if (!text) return {};
  const platform::Result<UtcMillis> time = ParseWhen(*text, now);
  if (!time) return Outcome("--" + std::string(option) + ": " + time.Failure().Text());
  into = *time;
  return {};
}

// from_chars skips no blanks and takes no plus sign, and stop must reach the end: "3" gives 3,
// while "3x", " 3", "0" and an empty text are refused.
Outcome ReadController(const std::optional<std::string>& text, std::optional<int>& into) {
  if (!text) return {};
  int controller = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, controller);
  if (error != std::errc() || stop != end || controller < 1 || controller > kControllers) {
    return Outcome("--controller: '" + *text + "' is no controller (1..8)");
  }
  into = controller;
  return {};
}

Outcome Combined(const GivenSettings& given) {
  if (given.json && given.csv) return Outcome("--json and --csv: one or the other");
  if (given.at && (given.since || given.until || given.controller || given.user)) {
    return Outcome(
        "--at shows the whole table at one time: no --since, --until, --controller or --user");
  }
  if (given.at && given.csv) return Outcome("--at gives text or --json, not --csv");
  return {};
}

}  // namespace

std::variant<HistorySettings, platform::EarlyExit> ParseHistorySettings(
    const std::vector<std::string>& args, UtcMillis now) {
  auto parsed = platform::ParseOptions<GivenSettings>(kProgram, kOptions, args, {});
  if (auto* exit = std::get_if<platform::EarlyExit>(&parsed)) return std::move(*exit);
  const GivenSettings& given = std::get<GivenSettings>(parsed);

  HistorySettings settings;
  settings.database = given.database.value_or(kDefaultDatabase);
  settings.filter.user = given.user;
  settings.form = given.json ? OutputForm::kJson : given.csv ? OutputForm::kCsv : OutputForm::kText;
  // The list runs all five calls, left to right, before the loop looks at the first result; the
  // readers fill settings as they go. Combined stands first, so --at with --since is reported as a
  // wrong pair even when one of the times is unreadable too.
  for (const Outcome& read :
       {Combined(given), ReadWhen(given.since, "since", now, settings.filter.since),
        ReadWhen(given.until, "until", now, settings.filter.until),
        ReadWhen(given.at, "at", now, settings.at),
        ReadController(given.controller, settings.filter.controller)}) {
    if (!read.Ok()) return platform::UsageError(kProgram, read.Text());
  }
  // Both ends are absolute by now, so their forms may be mixed. From -2h until -30m is now -
  // 7,200,000 to now - 1,800,000 and passes; swapped it is refused, while equal ends are let
  // through.
  if (settings.filter.since && settings.filter.until &&
      *settings.filter.since > *settings.filter.until) {
    return platform::UsageError(kProgram, "--since is after --until");
  }
  return settings;
}

}  // namespace glzp::history
