// Writes the line trace: lines sent, bytes received (framed into records), and line
// events, each stamped with the wall clock and the seconds since the start. Text is
// kept in a bounded buffer and written only at Flush (the points where the program
// blocks anyway), at most once a second, or at once when the buffer is full. A write
// that fails stops the trace for good; the program goes on.
//   Line      one record of bytes exactly as sent
//   Arrived   bytes as they came: a record up to and including each CR, or what came
//             before a gap of 100 ms or more without one, or before a line or an
//             event (so the records keep the order in which things happened)
//   Event     one line event
//   Flush     at a blocking point: closes fragments a gap has ended, maybe writes
//   FlushNow  the same, and writes whatever waits
//   Finish    writes everything, waiting fragments too
//   StopNote  when and why the trace stopped, empty while it runs
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Clock.h"
#include "platform/serial/LineEvents.h"
#include "platform/trace/TraceFormat.h"
#include "platform/trace/TraceOutput.h"
#include "platform/trace/WallClock.h"

namespace glzp::platform::trace {

enum class Direction { kTx, kRx };

class TraceWriter {
 public:
  static constexpr std::size_t kBufferLimit = std::size_t{64} * 1024;
  static constexpr Millis kGap = 100;
  static constexpr Millis kWriteEvery = 1000;
  static constexpr std::uint64_t kMegabyte = std::uint64_t{1024} * 1024;
  static constexpr std::uint64_t kDefaultLimit = 64 * kMegabyte;

  // The start, time 0.000, is now. A file that would grow past limitBytes is rotated.
  TraceWriter(const Clock& clock, const WallClock& wall, TraceOutput& output,
              std::uint64_t limitBytes = kDefaultLimit);

  void Line(Direction direction, std::string_view bytes);
  void Arrived(Direction direction, std::string_view bytes);
  void Event(LineEvent event, std::string_view detail);
  void Flush();
  // As Flush, but writes even within a second of the last write: before a long block.
  void FlushNow();
  void Finish();
  const std::string& StopNote() const { return stopNote; }

 private:
  struct Stamp {
    WallTime wall;
    Millis since = 0;
  };
  // Received bytes not yet ended by a CR or a gap.
  struct Fragment {
    std::string bytes;
    Stamp first;      // when the first of them came
    Millis last = 0;  // when the last of them came
  };
  Stamp Now() const;
  void Append(const Stamp& stamp, std::string_view kind, std::string_view rest);
  void EndFragment(Direction direction);
  void EndFragmentsBefore(Millis now);
  void WriteOut();
  void Stop(const std::string& reason);

  const Clock& clock;
  const WallClock& wall;
  TraceOutput& output;
  std::uint64_t limitBytes;
  Millis start;
  std::string buffer;
  std::array<Fragment, 2> fragments;
  bool headerWritten = false;
  bool written = false;  // the first write has happened
  Millis lastWrite = 0;
  bool stopped = false;
  std::string stopNote;
};

}  // namespace glzp::platform::trace
