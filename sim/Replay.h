// A recorded central unit played back from a trace. A group is every RX record from one
// "TX S" up to the next (other TX records do not split it), each with its delay after
// that poll; what came before the first poll is the opening, played when the console
// is first heard. Each poll the console sends is answered with the next group, each
// line at its recorded delay after the console's poll; other lines the console sends
// advance nothing. A recorded poll without an answer is silence here too. After the
// last group the central unit is silent, or starts again from the first with loop.
// A recorded time is when the console had read the line, and the record before it
// (an earlier time) is a moment when it had not: so each line goes out a little after
// the one and, where it can, early enough to have been sent whole at 9600 baud a little
// before the other.
//   BuildReplay  the opening and the groups of a trace's records
//   SendTimes    when each line of a group starts to go out, after its poll
//   Replayer     hears the console, says each line when its time has come
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/trace/TraceReader.h"

namespace glzp::sim {

struct ReplayLine {
  platform::Millis delay = 0;  // after the poll it answers (or the start, for the opening)
  std::string bytes;
  platform::Millis after = 0;  // the time of the last earlier record, on the same scale
  bool operator==(const ReplayLine&) const = default;
};

struct ReplayScript {
  std::vector<ReplayLine> opening;
  std::vector<std::vector<ReplayLine>> groups;  // one per recorded poll, in order
};

ReplayScript BuildReplay(const std::vector<platform::trace::TraceRecord>& records);

// Milliseconds after the poll; lines due together go out back to back, in order.
std::vector<platform::Millis> SendTimes(const std::vector<ReplayLine>& lines);

class Replayer {
 public:
  Replayer(ReplayScript script, bool loop) : script(std::move(script)), loop(loop) {}

  // Bytes from the console, heard now.
  void Hear(std::string_view bytes, platform::Millis now);
  // The lines whose time has come, in order.
  std::vector<std::string> TakeDue(platform::Millis now);
  // When the next line is due, if one waits.
  std::optional<platform::Millis> NextDue() const;
  // The polls answered so far, for tests.
  std::size_t Polls() const { return polls; }

 private:
  void Schedule(const std::vector<ReplayLine>& lines, platform::Millis from);
  void Answer(platform::Millis now);

  ReplayScript script;
  bool loop;
  bool heard = false;
  std::string partial;   // the start of the console's line so far
  std::size_t next = 0;  // the group that answers the next poll
  std::size_t polls = 0;
  std::multimap<platform::Millis, std::string> due;  // equal times keep their order
};

}  // namespace glzp::sim
