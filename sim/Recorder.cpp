#include "sim/Recorder.h"

#include <utility>

namespace glzp::sim {

using platform::trace::Direction;

Recorder::~Recorder() {
  if (writer) writer->Finish();
}

platform::Outcome Recorder::Open(const std::string& path, const platform::Clock& clock) {
  auto opened = platform::trace::OpenTraceFile(path);
  if (!opened) return opened.Failure();
  // A record holds one run only; emptied only once the checks of the open have passed.
  if (platform::Outcome emptied = (*opened)->Empty(); !emptied.Ok()) return emptied;
  file = std::move(*opened);
  writer.emplace(clock, wall, *file);
  return {};
}

void Recorder::Received(std::string_view bytes) {
  if (writer) writer->Arrived(Direction::kTx, bytes);
}

void Recorder::Sent(std::string_view bytes) {
  if (writer) writer->Arrived(Direction::kRx, bytes);
}

void Recorder::Flush() {
  if (writer) writer->FlushNow();
}

}  // namespace glzp::sim
