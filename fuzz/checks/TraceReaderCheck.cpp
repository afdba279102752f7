// The trace reader on any text: records come in line order after the header, with a
// time in range, a kind word, and bytes for every TX and RX record; the records written
// out again read back the same; line ends of another system change nothing; and a
// refused text is refused at a line of its own, with every line before it readable.
#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/checks/Checks.h"
#include "platform/trace/TraceFormat.h"
#include "platform/trace/TraceReader.h"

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

std::string CheckRecords(const Records& records, int lines) {
  int last = 1;
  for (const trace::TraceRecord& r : records) {
    if (r.line <= last || r.line > lines) return "record lines out of order";
    last = r.line;
    if (r.sinceStart < 0 || r.sinceStart > kLongestTime) return "time out of range";
    if (!IsKindWord(r.kind)) return "kind \"" + r.kind + "\" is no kind word";
    if (Carries(r.kind) && r.text.empty()) return "a TX or RX record without bytes";
  }
  const auto again = trace::ReadTrace(Written(records));
  if (!std::holds_alternative<Records>(again) || !SameRecords(records, std::get<Records>(again))) {
    return "the records written out again read back differently";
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

  if (const auto* records = std::get_if<Records>(&read)) return CheckRecords(*records, lines);
  const trace::TraceError& error = std::get<trace::TraceError>(read);
  if (error.reason.empty()) return "refused without a reason";
  if (error.line < 1 || error.line > std::max(lines, 1))
    return "refused at a line it does not have";
  if (error.line > 1 &&
      !std::holds_alternative<Records>(trace::ReadTrace(LinesBefore(text, error.line)))) {
    return "the lines before the refused one do not read";
  }
  return {};
}

}  // namespace glzp::fuzz
