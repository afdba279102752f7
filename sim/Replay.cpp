#include "sim/Replay.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/trace/TraceFormat.h"
#include "sim/Pacer.h"

namespace glzp::sim {

namespace {

constexpr std::string_view kPoll = "S\r";
// How much sooner than its recorded delay a line has been sent whole: the console's
// read at that time must find it there, whatever the wake-up latency of either side.
constexpr platform::Millis kLead = 30;

// How long the bytes take on the line at 9600 baud, rounded up.
platform::Millis Duration(std::size_t bytes) {
  const auto bits = static_cast<platform::Millis>(bytes) * Pacer::kBitsPerCharacter * 1000;
  return (bits + Pacer::kBitsPerSecond - 1) / Pacer::kBitsPerSecond;
}

}  // namespace

ReplayScript BuildReplay(const std::vector<platform::trace::TraceRecord>& records) {
  ReplayScript script;
  // The opening counts from the console's first line; the groups from their poll.
  std::optional<platform::Millis> anchor;
  std::vector<ReplayLine>* current = &script.opening;
  platform::Millis lastTime = 0;     // of the latest record so far
  platform::Millis earlierTime = 0;  // of the latest record before lastTime
  for (const platform::trace::TraceRecord& record : records) {
    if (record.sinceStart > lastTime) {
      earlierTime = lastTime;
      lastTime = record.sinceStart;
    }
    const platform::Millis before = record.sinceStart < lastTime ? record.sinceStart : earlierTime;
    if (record.kind == platform::trace::kTx) {
      if (record.text == kPoll) {
        script.groups.emplace_back();
        current = &script.groups.back();
        anchor = record.sinceStart;
      } else if (!anchor) {
        anchor = record.sinceStart;
      }
    } else if (record.kind == platform::trace::kRx) {
      const platform::Millis from = anchor.value_or(0);
      current->push_back(ReplayLine{std::max<platform::Millis>(0, record.sinceStart - from),
                                    record.text, std::max<platform::Millis>(0, before - from)});
    }
  }
  return script;
}

std::vector<platform::Millis> SendTimes(const std::vector<ReplayLine>& lines) {
  std::vector<platform::Millis> starts(lines.size());
  platform::Millis next = std::numeric_limits<platform::Millis>::max();  // the next line's start
  for (std::size_t i = lines.size(); i-- > 0;) {
    const platform::Millis end = std::min(lines[i].delay - kLead, next);
    starts[i] = std::max<platform::Millis>(0, end - Duration(lines[i].bytes.size()));
    next = starts[i];
  }
  // Never before the console's earlier look that did not find the line, nor before the
  // line in front of it.
  platform::Millis previous = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].after > 0) starts[i] = std::max(starts[i], lines[i].after + kLead);
    starts[i] = std::max(starts[i], previous);
    previous = starts[i];
  }
  return starts;
}

void Replayer::Hear(std::string_view bytes, platform::Millis now) {
  if (!heard) {
    heard = true;
    Schedule(script.opening, now);
  }
  for (const char c : bytes) {
    if (c == '\r') {
      if (partial == kPoll.substr(0, 1)) Answer(now);
      partial.clear();
    } else if (partial.size() < kPoll.size()) {
      partial += c;  // a longer line is no poll: its start is enough to tell
    }
  }
}

void Replayer::Answer(platform::Millis now) {
  ++polls;
  if (next == script.groups.size() && loop) next = 0;
  if (next == script.groups.size()) return;  // the trace has ended: silence
  Schedule(script.groups[next++], now);
}

void Replayer::Schedule(const std::vector<ReplayLine>& lines, platform::Millis from) {
  const std::vector<platform::Millis> starts = SendTimes(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) due.emplace(from + starts[i], lines[i].bytes);
}

std::vector<std::string> Replayer::TakeDue(platform::Millis now) {
  std::vector<std::string> lines;
  while (!due.empty() && due.begin()->first <= now) {
    lines.push_back(std::move(due.begin()->second));
    due.erase(due.begin());
  }
  return lines;
}

std::optional<platform::Millis> Replayer::NextDue() const {
  if (due.empty()) return std::nullopt;
  return due.begin()->first;
}

}  // namespace glzp::sim
