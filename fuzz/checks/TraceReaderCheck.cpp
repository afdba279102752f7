// The trace reader on any text: records come in line order after the header, with a
// time in range, a kind word, and bytes for every TX and RX record; the records written
// out again read back the same; line ends of another system change nothing; and a
// refused text is refused at a line of its own, with every line before it readable; no
// line longer than the writer writes is read, and a stream read a piece at a time gives
// what the whole text gives.
// The simulator's replay of what reads: every RX record's bytes are in the script once,
// in order, one group per recorded poll, no delay negative, each group's lines going
// out in order; polled at the recorded times, the replayer says every line once and
// then falls silent, or starts again from the first group when it loops.
#include <algorithm>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/checks/Checks.h"
#include "platform/trace/TraceFormat.h"
#include "platform/trace/TraceReader.h"
#include "sim/Replay.h"

namespace glzp::fuzz {

namespace {

namespace trace = platform::trace;
using Records = std::vector<trace::TraceRecord>;

constexpr platform::Millis kLongestTime = 1'000'000'000'000;

bool IsKindWord(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word) {
    if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '-') return false;
  }
  return true;
}

bool Carries(std::string_view kind) {
  return kind == trace::kTx || kind == trace::kRx;
}

// Same records, line numbers aside.
bool SameRecords(const Records& a, const Records& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].sinceStart != b[i].sinceStart || a[i].kind != b[i].kind || a[i].text != b[i].text) {
      return false;
    }
  }
  return true;
}

std::string Written(const Records& records) {
  std::string text = std::string(trace::kHeader) + "\n";
  for (const trace::TraceRecord& r : records) {
    const std::string rest = Carries(r.kind) ? trace::Escape(r.text) : r.text;
    text += "2026-12-31T07:12:03.483+01:00 " + trace::FormatSeconds(r.sinceStart) + " " + r.kind;
    if (!rest.empty()) text += " " + rest;
    // Other kinds keep their text unread, a CR at its end too; a CR LF line end keeps it.
    text += !rest.empty() && rest.back() == '\r' ? "\r\n" : "\n";
  }
  return text;
}

// The length of the longest line, a CR before its newline not counted.
std::size_t LongestLine(std::string_view text) {
  std::size_t longest = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    longest = std::max(longest, line.size());
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return longest;
}

bool SameResult(const std::variant<Records, trace::TraceError>& a,
                const std::variant<Records, trace::TraceError>& b) {
  if (a.index() != b.index()) return false;
  if (const auto* records = std::get_if<Records>(&a)) {
    return SameRecords(*records, std::get<Records>(b));
  }
  return std::get<trace::TraceError>(a).line == std::get<trace::TraceError>(b).line &&
         std::get<trace::TraceError>(a).reason == std::get<trace::TraceError>(b).reason;
}

std::string CheckRecords(const Records& records, int lines) {
  int last = 1;
  for (const trace::TraceRecord& r : records) {
    if (r.line <= last || r.line > lines) return "record lines out of order";
    last = r.line;
    if (r.sinceStart < 0 || r.sinceStart > kLongestTime) return "time out of range";
    if (!IsKindWord(r.kind)) return "kind \"" + r.kind + "\" is no kind word";
    if (Carries(r.kind) && r.text.empty()) return "a TX or RX record without bytes";
  }
  const std::string written = Written(records);
  // A record written again may be longer than it was read (a shorter wall-clock or time
  // field); past the longest line it is refused, as it should be.
  if (LongestLine(written) > trace::kLongestLine) return {};
  const auto again = trace::ReadTrace(written);
  if (!std::holds_alternative<Records>(again) || !SameRecords(records, std::get<Records>(again))) {
    return "the records written out again read back differently";
  }
  return {};
}

constexpr std::string_view kPoll = "S\r";

std::string Joined(const std::vector<sim::ReplayLine>& lines) {
  std::string all;
  for (const sim::ReplayLine& line : lines) all += line.bytes;
  return all;
}

std::string CheckScript(const sim::ReplayScript& script, const Records& records) {
  std::string received;
  std::size_t polls = 0;
  for (const trace::TraceRecord& r : records) {
    if (r.kind == trace::kRx) received += r.text;
    if (r.kind == trace::kTx && r.text == kPoll) ++polls;
  }
  if (script.groups.size() != polls) return "not one replay group per recorded poll";
  std::string played = Joined(script.opening);
  for (const auto& group : script.groups) played += Joined(group);
  if (played != received) return "the replay script lost, added or moved received bytes";
  const auto checkLines = [](const std::vector<sim::ReplayLine>& lines) {
    for (const sim::ReplayLine& line : lines) {
      if (line.delay < 0 || line.after < 0) return false;
    }
    const std::vector<platform::Millis> starts = sim::SendTimes(lines);
    return starts.size() == lines.size() && std::is_sorted(starts.begin(), starts.end()) &&
           (starts.empty() || starts.front() >= 0);
  };
  if (!checkLines(script.opening) ||
      !std::all_of(script.groups.begin(), script.groups.end(), checkLines)) {
    return "a replay line with a negative delay or out of order";
  }
  return {};
}

// The replayer polled as the trace was: the lines said, joined, sorted within each call.
std::string CheckReplayer(const sim::ReplayScript& script, const Records& records) {
  std::vector<platform::Millis> pollTimes;
  std::optional<platform::Millis> first;
  for (const trace::TraceRecord& r : records) {
    if (r.kind != trace::kTx) continue;
    if (!first) first = r.sinceStart;
    if (r.text == kPoll) pollTimes.push_back(r.sinceStart);
  }
  std::vector<std::string> once;
  const auto add = [](std::vector<std::string>& to, const std::vector<sim::ReplayLine>& lines) {
    for (const sim::ReplayLine& line : lines) to.push_back(line.bytes);
  };
  add(once, script.opening);
  for (const auto& group : script.groups) add(once, group);

  for (const bool loop : {false, true}) {
    sim::Replayer replayer(script, loop);
    std::vector<std::string> said;
    const auto take = [&](platform::Millis now) {
      for (std::string& line : replayer.TakeDue(now)) said.push_back(std::move(line));
    };
    const platform::Millis start = first.value_or(0);
    platform::Millis now = 0;
    replayer.Hear("K0\r", now);
    for (const platform::Millis poll : pollTimes) {
      now = std::max(now, poll - start);
      take(now);
      replayer.Hear(kPoll, now);
    }
    take(std::numeric_limits<platform::Millis>::max() / 4);
    replayer.Hear(kPoll, std::numeric_limits<platform::Millis>::max() / 4);
    take(std::numeric_limits<platform::Millis>::max() / 2);
    if (replayer.Polls() != pollTimes.size() + 1) return "the replayer miscounted the polls";
    // One poll more than recorded: silence, or the first group again.
    std::vector<std::string> want = once;
    if (loop && !script.groups.empty()) add(want, script.groups.front());
    std::sort(want.begin(), want.end());
    std::sort(said.begin(), said.end());
    if (said != want)
      return loop ? "the looping replay lost or added lines" : "the replay lost or added lines";
  }
  return {};
}

// The text up to the start of the given line (1-based).
std::string_view LinesBefore(std::string_view text, int line) {
  std::size_t at = 0;
  for (int n = 1; n < line && at != std::string_view::npos; ++n) {
    at = text.find('\n', at);
    if (at != std::string_view::npos) ++at;
  }
  return at == std::string_view::npos ? text : text.substr(0, at);
}

}  // namespace

std::string CheckTraceReader(Input input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  int lines = 0;
  for (std::size_t at = 0; at < text.size(); ++lines) {
    const std::size_t end = text.find('\n', at);
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
  const auto read = trace::ReadTrace(text);
  std::istringstream stream{std::string(text)};
  if (!SameResult(read, trace::ReadTrace(stream))) return "a stream read differently";

  if (text.find('\r') == std::string_view::npos) {
    std::string crlf;
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const auto again = trace::ReadTrace(crlf);
    const bool same =
        read.index() == again.index() &&
        (std::holds_alternative<Records>(read)
             ? SameRecords(std::get<Records>(read), std::get<Records>(again))
             : std::get<trace::TraceError>(read).line == std::get<trace::TraceError>(again).line);
    if (!same) return "CR LF line ends changed the result";
  }

  if (const auto* records = std::get_if<Records>(&read)) {
    if (LongestLine(text) > trace::kLongestLine)
      return "a line longer than the writer writes was read";
    if (std::string broken = CheckRecords(*records, lines); !broken.empty()) return broken;
    const sim::ReplayScript script = sim::BuildReplay(*records);
    if (std::string broken = CheckScript(script, *records); !broken.empty()) return broken;
    return CheckReplayer(script, *records);
  }
  const trace::TraceError& error = std::get<trace::TraceError>(read);
  if (error.reason.empty()) return "refused without a reason";
  if (error.line < 1 || error.line > std::max(lines, 1))
    return "refused at a line it does not have";
  if (error.line > 1 &&
      !std::holds_alternative<Records>(trace::ReadTrace(LinesBefore(text, error.line)))) {
    return "the lines before the refused one do not read";
  }
  if (LongestLine(LinesBefore(text, error.line)) > trace::kLongestLine) {
    return "a line longer than the writer writes was read before the refusal";
  }
  return {};
}

}  // namespace glzp::fuzz
