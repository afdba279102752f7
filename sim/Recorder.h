// The simulator's record of the line, in the console's trace format and named from the
// console's side: what the simulator receives is TX, what it sends is RX. Both are
// framed as the console's trace frames received bytes (up to a CR, or before a gap).
// The record is written before every wait, so a test that reads it sees what has come.
//   Open      creates (or empties) the file, or says why not; without one nothing is
//             recorded
//   Received  bytes the console sent
//   Sent      bytes the simulator sent
//   Flush     before a wait
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Clock.h"
#include "platform/base/Outcome.h"
#include "platform/trace/TraceWriter.h"
#include "platform/trace/WallClock.h"
#include "platform/trace/posix/TraceFile.h"

namespace glzp::sim {

class Recorder {
 public:
  Recorder() = default;
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // The record's time 0.000 is now on clock, which must outlive the recorder.
  platform::Outcome Open(const std::string& path, const platform::Clock& clock);
  void Received(std::string_view bytes);
  void Sent(std::string_view bytes);
  void Flush();

 private:
  platform::trace::LocalWallClock wall;
  std::unique_ptr<platform::trace::TraceFile> file;
  std::optional<platform::trace::TraceWriter> writer;
};

}  // namespace glzp::sim
