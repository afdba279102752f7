#include "sim/Recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>
#include <variant>

namespace glzp::sim {

using platform::trace::Direction;

Recorder::~Recorder() {
  if (writer) writer->Finish();
}

bool Recorder::Open(const std::string& path, const platform::Clock& clock) {
  // A record holds one run only.
  const int emptied = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (emptied < 0) return false;
  close(emptied);
  auto opened = platform::trace::OpenTraceFile(path);
  auto* openedFile = std::get_if<std::unique_ptr<platform::trace::TraceFile>>(&opened);
  if (openedFile == nullptr) return false;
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
