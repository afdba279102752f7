// The line trace's text format, shared by the console's trace, the simulator's record
// and its replay. One event a line, plain ASCII:
//   # glzp trace 1
//   2026-12-31T07:12:03.483+01:00 0.002 TX K0\r
// local wall-clock time (milliseconds, UTC offset), seconds since the start, a kind
// word, and the rest, with every byte outside printable ASCII escaped.
//   Escape / Unescape  bytes to trace text and back
//   FormatWallTime     the first field
//   FormatSeconds      the second field
//   KindWord           the kind word of a line event
//   FormatTraceLine    one whole line, newline included
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Clock.h"
#include "platform/base/Outcome.h"
#include "platform/serial/LineEvents.h"

namespace glzp::platform::trace {

inline constexpr std::string_view kHeader = "# glzp trace 1";
inline constexpr std::string_view kTx = "TX";  // a line the console sent
inline constexpr std::string_view kRx = "RX";  // what the console received

// The most bytes one record carries: a longer run is cut into records of this size.
inline constexpr std::size_t kLongestRecord = 4096;
// The longest line a trace has: the fields in front of the rest, and every byte of the
// longest record escaped as \xHH. A reader refuses a longer one.
inline constexpr std::size_t kLongestLine = 128 + 4 * kLongestRecord;

// Printable ASCII as is, backslash as \\, CR as \r, LF as \n, every other byte \xHH.
std::string Escape(std::string_view bytes);

// The bytes of an escaped text, or why it is not one.
Result<std::string> Unescape(std::string_view text);

// A moment of the local wall clock.
struct WallTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millis = 0;
  long utcOffsetSeconds = 0;  // east of UTC positive
};

// "2026-12-31T07:12:03.481+01:00"
std::string FormatWallTime(const WallTime& time);

// "1.389" for 1389 ms; negative times count as 0.
std::string FormatSeconds(Millis millis);

struct KindOfEvent {
  LineEvent event;
  std::string_view word;
};
inline constexpr std::array<KindOfEvent, 16> kEventKinds{{
    {LineEvent::kOpened, "OPEN"},
    {LineEvent::kOpenFailed, "OPEN-FAILED"},
    {LineEvent::kDsrWait, "DSR-WAIT"},
    {LineEvent::kDsrOn, "DSR-ON"},
    {LineEvent::kDsrGaveUp, "DSR-GAVE-UP"},
    {LineEvent::kDropped, "DROPPED"},
    {LineEvent::kVanished, "VANISHED"},
    {LineEvent::kReattached, "REATTACHED"},
    {LineEvent::kSubDropped, "SUB-DROPPED"},
    {LineEvent::kResent, "RESENT"},
    {LineEvent::kSilent, "SILENT"},
    {LineEvent::kAnswering, "ANSWERING"},
    {LineEvent::kEditRefused, "EDIT-REFUSED"},
    {LineEvent::kQuit, "QUIT"},
    {LineEvent::kTooLong, "TOO-LONG"},
    {LineEvent::kNotServed, "NOT-SERVED"},
}};

std::string_view KindWord(LineEvent event);

// One line of the trace: the fields, the rest escaped (left off when empty), a newline.
std::string FormatTraceLine(const WallTime& wall, Millis sinceStart, std::string_view kind,
                            std::string_view rest);

}  // namespace glzp::platform::trace
