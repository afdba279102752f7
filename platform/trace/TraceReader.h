// Reads a line trace back: the header, then one record a line. TX and RX records carry
// their bytes (unescaped); the other kinds keep their rest as written. Lines starting
// with "#" after the header and empty lines are passed over. A line longer than any the
// writer writes (kLongestLine) is refused, so a file without line ends is never read
// whole into memory. On a text, a pure function, so a fuzzer can feed it anything.
//   ReadTrace  the records, or the first line that cannot be read and why
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/Clock.h"

namespace glzp::platform::trace {

struct TraceRecord {
  int line = 0;           // 1 is the header
  Millis sinceStart = 0;  // the second field, in milliseconds
  std::string kind;
  std::string text;  // TX, RX: the bytes; other kinds: the rest as written
};

struct TraceError {
  int line = 0;
  std::string reason;
};

std::variant<std::vector<TraceRecord>, TraceError> ReadTrace(std::string_view text);
// The same from a stream, read a piece at a time: the same result as on its whole text,
// holding no more than one line of it at a time beside the records.
std::variant<std::vector<TraceRecord>, TraceError> ReadTrace(std::istream& in);

}  // namespace glzp::platform::trace
