// A trace file: opened for appending with mode 0600 (the line may carry what the
// layout's owner would not share), rotated to FILE.1. The open never blocks and never
// writes into what is not ours: a regular file owned by the user, or a character
// device such as /dev/null; a FIFO or a socket is refused, and so is a symbolic link
// at the last component owned by another user. Writes never block either: one that
// would is a failed write.
//   OpenTraceFile  the file, or the reason it cannot be opened
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/Outcome.h"

#include "platform/trace/TraceOutput.h"

namespace glzp::platform::trace {

class TraceFile final : public TraceOutput {
 public:
  TraceFile(std::string path, int fd, std::uint64_t size);
  ~TraceFile() override;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  Outcome Write(std::string_view text) override;
  std::uint64_t Size() const override { return size; }
  Outcome Rotate() override;
  // Empties a regular file, for a trace that holds one run only.
  Outcome Empty();

 private:
  std::string path;
  int fd;
  std::uint64_t size;
};

Result<std::unique_ptr<TraceFile>> OpenTraceFile(const std::string& path);

}  // namespace glzp::platform::trace
