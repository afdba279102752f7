/*
 * Turns trace text into records, or into the number of the first unreadable line and the reason.
 * Both ReadTrace forms cut their input at newlines and hand the lines to a Reading, which checks
 * the header, passes over comments and blanks, and has ReadRecord split the rest. Reading holds
 * the line count, the records and the error; once Take returns false the caller must stop and
 * return End.
 */
#include "platform/trace/TraceReader.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/base/Outcome.h"
#include "platform/trace/TraceFormat.h"

namespace glzp::platform::trace {

namespace {

constexpr Millis kLongestTime = 1'000'000'000'000;  // about 30 years, in milliseconds

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// "12.345" (one to three decimals, or none) in milliseconds.
std::optional<Millis> ParseSeconds(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // The digit limit is checked before the arithmetic, so a long run of digits is refused before it
  // is multiplied up.
  if (whole.empty() || whole.size() > 9 || fraction.size() > 3) return std::nullopt;
  // "12" is a time, "12." is not.
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  Millis seconds = 0;
  for (const char c : whole) {
    if (!IsDigit(c)) return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  Millis millis = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    // Missing decimals count as zeros: "12.5" is read as 5, 0, 0, so 500 ms and 12500 in total.
    const char c = i < fraction.size() ? fraction[i] : '0';
    if (!IsDigit(c)) return std::nullopt;
    millis = millis * 10 + (c - '0');
  }
  const Millis total = seconds * 1000 + millis;
  if (total > kLongestTime) return std::nullopt;
  return total;
}

bool IsKindWord(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word) {
    if (!(c >= 'A' && c <= 'Z') && !IsDigit(c) && c != '-') return false;
  }
  return true;
}

// The next field up to a space; the view moves past the space.
std::string_view TakeField(std::string_view& rest) {
  const std::size_t space = rest.find(' ');
  const std::string_view field = rest.substr(0, space);
  // Only one space is skipped, so two in a row give an empty field, which the callers refuse.
  rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  return field;
}

// Splits off three fields and leaves the rest with its spaces. The wall-clock field must be there
// but is neither parsed nor kept.
Result<TraceRecord> ReadRecord(std::string_view line) {
  std::string_view rest = line;
  const std::string_view wall = TakeField(rest);
  if (wall.empty()) return Outcome{"no wall-clock time"};
  if (rest.empty()) return Outcome{"no seconds since the start"};
  const std::optional<Millis> seconds = ParseSeconds(TakeField(rest));
  if (!seconds) return Outcome{"the seconds since the start are not a number such as 1.389"};
  const std::string_view kind = TakeField(rest);
  if (!IsKindWord(kind)) return Outcome{"no kind word"};
  TraceRecord record{0, *seconds, std::string(kind), std::string(rest)};
  // Other kind words are not checked against a list: their rest is kept without unescaping.
  if (kind == kTx || kind == kRx) {
    Result<std::string> bytes = Unescape(rest);
    if (!bytes) return bytes.Failure();
    if (bytes->empty()) return Outcome{"a " + std::string(kind) + " line without bytes"};
    record.text = std::move(*bytes);
  }
  return record;
}

// The lines of a trace, one at a time, into records; stops at the first it refuses.
class Reading {
 public:
  // A line without its newline; false once the reading has been refused.
  bool Take(std::string_view line) {
    // Counted before any check, comments and blanks included, so errors and records carry the
    // line's place in the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // edited on another system
    // Measured without the CR, so a line of exactly kLongestLine characters may still have one.
    if (line.size() > kLongestLine) return Refuse(TooLong());
    if (number == 1) {
      if (line == kHeader) return true;
      if (line.starts_with("# glzp trace ")) {
        return Refuse("a trace version this program does not know");
      }
      return Refuse("not a glzp trace: the first line is not \"" + std::string(kHeader) + "\"");
    }
    // Comes after the header check: a trace that opens with a blank line or another comment is
    // refused.
    if (line.empty() || line.front() == '#') return true;
    Result<TraceRecord> read = ReadRecord(line);
    if (!read) return Refuse(read.Failure().refusal);
    read->line = number;
    records.push_back(std::move(*read));
    return true;
  }
  // A line that has grown too long without its end.
  void Overlong() {
    // This line never reaches Take, so it has to be counted here for the error to name it.
    ++number;
    Refuse(TooLong());
  }
  std::variant<std::vector<TraceRecord>, TraceError> End() {
    // An error wins: the records read before the refused line are dropped. Both results are moved
    // out, so call this once.
    if (error) return std::move(*error);
    if (number == 0) return TraceError{1, "empty: not a glzp trace"};
    return std::move(records);
  }

 private:
  static std::string TooLong() {
    return "longer than any trace line (" + std::to_string(kLongestLine) + " characters)";
  }
  bool Refuse(std::string reason) {
    error = TraceError{number, std::move(reason)};
    return false;
  }

  int number = 0;
  std::vector<TraceRecord> records;
  std::optional<TraceError> error;
};

}  // namespace

std::variant<std::vector<TraceRecord>, TraceError> ReadTrace(std::string_view text) {
  Reading reading;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (!reading.Take(text.substr(0, end))) break;
    // A newline at the very end leaves nothing, so it adds no blank line; a last line without one
    // is still taken.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return reading.End();
}

std::variant<std::vector<TraceRecord>, TraceError> ReadTrace(std::istream& in) {
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  Reading reading;
  std::string pending;  // the start of a line whose end has not been read yet
  std::string piece(kPiece, '\0');
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    // The last read usually comes up short and fails the stream, but gcount still tells how many
    // bytes arrived, and they are handled before the loop ends.
    std::string_view read(piece.data(), static_cast<std::size_t>(in.gcount()));
    for (std::size_t end = read.find('\n'); end != std::string_view::npos; end = read.find('\n')) {
      pending += read.substr(0, end);
      read.remove_prefix(end + 1);
      if (!reading.Take(pending)) return reading.End();
      pending.clear();
    }
    pending += read;
    // One more for a CR at its end.
    if (pending.size() > kLongestLine + 1) {
      // Without this stop, input that has no newline would pile up in pending; as it is, pending
      // exceeds the limit by one piece at most.
      reading.Overlong();
      return reading.End();
    }
  }
  if (!pending.empty()) reading.Take(pending);
  return reading.End();
}

}  // namespace glzp::platform::trace
