/*
 * Turns trace events into lines of printable ASCII and escaped text back into bytes.
 * FormatTraceLine joins the wall time, the seconds since the start and the kind word with single
 * spaces, then adds the rest through Escape. Unescape reverses Escape and stops at the first
 * malformed spot with a message instead of bytes.
 */
#include "platform/trace/TraceFormat.h"

#include <cstdio>
#include <cstdlib>

namespace glzp::platform::trace {

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

std::optional<int> HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

// A plain string would be a successful result, so the message is wrapped in Outcome.
Result<std::string> Fail(std::string error) {
  return Outcome{std::move(error)};
}

}  // namespace

std::string Escape(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    // char may be signed; unsigned, a byte such as 0xE4 gives the digit indexes 14 and 4 and is
    // written \xE4.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (byte >= 0x20 && byte <= 0x7E) {
      text += c;
    } else {
      text += "\\x";
      text += kHexDigits[byte >> 4];
      text += kHexDigits[byte & 0x0F];
    }
  }
  return text;
}

Result<std::string> Unescape(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte > 0x7E) return Fail("a byte outside printable ASCII, not escaped");
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    if (++i == text.size()) return Fail("a backslash at the end of the line");
    switch (text[i]) {
      case '\\':
        bytes += '\\';
        break;
      case 'r':
        bytes += '\r';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 'x': {
        // Both digits are bounds-checked first, so a text ending in \x4 is refused without reading
        // past its end. Lower-case digits are accepted too, though Escape writes upper case.
        const std::optional<int> high = i + 1 < text.size() ? HexValue(text[i + 1]) : std::nullopt;
        const std::optional<int> low = i + 2 < text.size() ? HexValue(text[i + 2]) : std::nullopt;
        if (!high || !low) return Fail("\\x without two hex digits");
        bytes += static_cast<char>(*high * 16 + *low);
        // Steps onto the second digit; the loop's own increment then moves past it.
        i += 2;
        break;
      }
      default:
        return Fail(std::string("an unknown escape \\") + text[i]);
    }
  }
  return bytes;
}

std::string FormatWallTime(const WallTime& time) {
  // The sign is printed separately, so the offset is split as a positive number: -12600 seconds
  // are 210 minutes, shown as -03:30.
  const long offsetMinutes = std::labs(time.utcOffsetSeconds) / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", time.year,
                time.month, time.day, time.hour, time.minute, time.second, time.millis,
                time.utcOffsetSeconds < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
  return text;
}

std::string FormatSeconds(Millis millis) {
  if (millis < 0) millis = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(millis / 1000),
                static_cast<long long>(millis % 1000));
  return text;
}

std::string_view KindWord(LineEvent event) {
  for (const KindOfEvent& kind : kEventKinds) {
    if (kind.event == event) return kind.word;
  }
  // Reached only for a value that kEventKinds does not list.
  return "EVENT";
}

std::string FormatTraceLine(const WallTime& wall, Millis sinceStart, std::string_view kind,
                            std::string_view rest) {
  std::string line = FormatWallTime(wall);
  line += ' ';
  line += FormatSeconds(sinceStart);
  line += ' ';
  line += kind;
  if (!rest.empty()) {
    line += ' ';
    // Escaping turns a CR or LF in the rest into visible text, so the newline added below is the
    // only one this part of the line can have. The kind is written as it is.
    line += Escape(rest);
  }
  line += '\n';
  return line;
}

}  // namespace glzp::platform::trace
