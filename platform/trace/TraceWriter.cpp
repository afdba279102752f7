/*
 * Collects trace lines in a buffer and passes them to the output in batches. Sent lines and events
 * are appended at once; received bytes wait in a fragment per direction until a CR, a full record,
 * a gap, or a later line or event ends them. WriteOut alone touches the output, and its first
 * failure sets stopped, after which the methods that take or flush data return at once. Call
 * Finish at the end, as destruction writes nothing.
 */
#include "platform/trace/TraceWriter.h"

#include <algorithm>
#include <optional>

namespace glzp::platform::trace {

namespace {

// The order must match Index.
constexpr std::array<std::string_view, 2> kKinds{kTx, kRx};

std::size_t Index(Direction direction) {
  return direction == Direction::kTx ? 0 : 1;
}

}  // namespace

// Clock, wall clock and output are kept by reference and must outlive the writer.
TraceWriter::TraceWriter(const Clock& clock, const WallClock& wall, TraceOutput& output,
                         std::uint64_t limitBytes)
    : clock(clock), wall(wall), output(output), limitBytes(limitBytes), start(clock.Now()) {}

TraceWriter::Stamp TraceWriter::Now() const {
  return Stamp{wall.Now(), clock.Now() - start};
}

void TraceWriter::Line(Direction direction, std::string_view bytes) {
  if (stopped || bytes.empty()) return;
  // What was received before this line is written before it, ended or not, so the
  // trace keeps the order in which the bytes went by.
  EndFragment(Direction::kTx);
  EndFragment(Direction::kRx);
  const Stamp now = Now();
  // A line longer than kLongestRecord becomes several records, which share one stamp.
  for (; !bytes.empty(); bytes.remove_prefix(std::min(bytes.size(), kLongestRecord))) {
    Append(now, kKinds[Index(direction)], bytes.substr(0, kLongestRecord));
  }
}

void TraceWriter::Arrived(Direction direction, std::string_view bytes) {
  if (stopped || bytes.empty()) return;
  const Stamp now = Now();
  // The gap is judged before the new bytes join: with the last byte at 500 ms, bytes at 599
  // continue the fragment and bytes at 600 start a new one.
  EndFragmentsBefore(now.since);
  Fragment& fragment = fragments[Index(direction)];
  while (!bytes.empty()) {
    if (fragment.bytes.empty()) fragment.first = now;
    fragment.last = now.since;
    // Never empty, because a full fragment is ended at once, so each pass takes something. "AB\rC"
    // gives the record "AB\r" and leaves "C" waiting.
    const std::string_view room = bytes.substr(0, kLongestRecord - fragment.bytes.size());
    const std::size_t cr = room.find('\r');
    const std::size_t taken = cr == std::string_view::npos ? room.size() : cr + 1;
    fragment.bytes += room.substr(0, taken);
    bytes.remove_prefix(taken);
    if (cr != std::string_view::npos || fragment.bytes.size() == kLongestRecord) {
      EndFragment(direction);
    }
  }
}

void TraceWriter::Event(LineEvent event, std::string_view detail) {
  if (stopped) return;
  EndFragment(Direction::kTx);
  EndFragment(Direction::kRx);
  // Unlike a sent line, a detail that is too long is cut, not continued in another record.
  Append(Now(), KindWord(event), detail.substr(0, kLongestRecord));
}

void TraceWriter::Flush() {
  if (stopped) return;
  const Millis now = clock.Now() - start;
  EndFragmentsBefore(now);
  if (buffer.empty()) return;
  // The first write does not wait. After one at 5000 ms, a flush at 5400 leaves the buffer alone
  // and one at 6000 writes it.
  if (!written || now - lastWrite >= kWriteEvery) WriteOut();
}

void TraceWriter::FlushNow() {
  if (stopped) return;
  EndFragmentsBefore(clock.Now() - start);
  // Before the first write this goes ahead even with nothing buffered, which puts the header in
  // the file.
  if (!buffer.empty() || !written) WriteOut();
}

void TraceWriter::Finish() {
  if (stopped) return;
  EndFragment(Direction::kTx);
  EndFragment(Direction::kRx);
  WriteOut();
}

void TraceWriter::Append(const Stamp& stamp, std::string_view kind, std::string_view rest) {
  buffer += FormatTraceLine(stamp.wall, stamp.since, kind, rest);
  if (buffer.size() >= kBufferLimit) WriteOut();
}

void TraceWriter::EndFragment(Direction direction) {
  Fragment& fragment = fragments[Index(direction)];
  if (fragment.bytes.empty()) return;
  const std::string bytes = std::move(fragment.bytes);
  // A moved-from string has no promised content, and an empty one is the sign that no fragment
  // waits.
  fragment.bytes.clear();
  Append(fragment.first, kKinds[Index(direction)], bytes);
}

void TraceWriter::EndFragmentsBefore(Millis now) {
  for (const Direction direction : {Direction::kTx, Direction::kRx}) {
    const Fragment& fragment = fragments[Index(direction)];
    if (!fragment.bytes.empty() && now - fragment.last >= kGap) EndFragment(direction);
  }
}

void TraceWriter::WriteOut() {
  if (stopped) return;
  const std::size_t headerSize = headerWritten ? 0 : kHeader.size() + 1;
  // An empty file is not rotated, so a batch larger than the limit is still written. With a limit
  // of 1000 and 900 in the file, 100 more fit and 101 rotate.
  if (output.Size() > 0 && output.Size() + headerSize + buffer.size() > limitBytes) {
    if (const Outcome rotated = output.Rotate(); !rotated.Ok()) return Stop(rotated.refusal);
    headerWritten = false;
  }
  std::string text;
  if (!headerWritten) text = std::string(kHeader) + '\n';
  text += buffer;
  buffer.clear();
  written = true;
  lastWrite = clock.Now() - start;
  if (text.empty()) return;
  if (const Outcome wrote = output.Write(text); !wrote.Ok()) return Stop(wrote.refusal);
  headerWritten = true;
}

void TraceWriter::Stop(const std::string& reason) {
  const Stamp now = Now();
  // What was still buffered is dropped, not tried again.
  stopped = true;
  buffer.clear();
  buffer.shrink_to_fit();
  stopNote = "stopped at " + FormatWallTime(now.wall) + " (" + FormatSeconds(now.since) +
             " s after the start): " + reason;
}

}  // namespace glzp::platform::trace
