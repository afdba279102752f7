// A central unit of the drill's own on a pseudo-terminal behind a stable path: it
// floods the line with random bytes first, as fast as the console takes them, and
// plays the simulator's central unit from then on (every poll answered with a report,
// every command applied), so a drill can see the console come through the flood.
//   StartFlood   this many random bytes, then the central unit answers
//   Flooded      how many of them the console has taken so far
//   Heard        every byte the console sent
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "sim/CentralUnit.h"
#include "sim/LineProtocol.h"
#include "sim/PseudoTerminal.h"

namespace glzp::drill {

class FloodUnit {
 public:
  // Answers from the start; Created() tells whether the pseudo-terminal could be made.
  explicit FloodUnit(const std::string& path);
  ~FloodUnit();
  FloodUnit(const FloodUnit&) = delete;
  FloodUnit& operator=(const FloodUnit&) = delete;

  bool Created() const { return created; }
  void StartFlood(std::size_t bytes, unsigned seed);
  std::size_t Flooded() const { return flooded; }
  bool FloodDone() const { return floodLeft == 0; }
  std::string Heard();

 private:
  void Run();

  sim::PseudoTerminal pty;
  sim::CentralUnit unit;
  sim::LineProtocol protocol{unit};
  bool created = false;
  std::atomic<std::size_t> floodLeft{0};
  std::atomic<std::size_t> flooded{0};
  std::atomic<unsigned> floodSeed{0};
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::string heard;
  std::thread runner;
};

}  // namespace glzp::drill
