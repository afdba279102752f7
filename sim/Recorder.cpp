#include "sim/Recorder.h"

#include <utility>
#include <variant>

namespace glzp::sim {

using platform::trace::Direction;

Recorder::~Recorder() {
  if (writer) writer->Finish();
}

bool Recorder::Open(const std::string& path, const platform::Clock& clock) {
  auto opened = platform::trace::OpenTraceFile(path);
  auto* openedFile = std::get_if<std::unique_ptr<platform::trace::TraceFile>>(&opened);
  // A record holds one run only; emptied only once the checks of the open have passed.
  if (openedFile == nullptr || (*openedFile)->Empty()) return false;
  file = std::move(*openedFile);
  writer.emplace(clock, wall, *file);
  return true;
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
