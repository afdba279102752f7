// The central unit simulator: plays the central unit on a pseudo-terminal. One loop
// polls the line, the control pipe and the stop descriptor with timeouts (never busy):
// it answers the console, paces its output at 9600 baud, runs the layout a second at a
// time, and follows the control commands. It ends when the console closes the line,
// on "quit", or when the stop descriptor turns readable.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/base/Clock.h"
#include "sim/CentralUnit.h"
#include "sim/ControlChannel.h"
#include "sim/LineProtocol.h"
#include "sim/Pacer.h"
#include "sim/PseudoTerminal.h"
#include "sim/Recorder.h"
#include "sim/Replay.h"

namespace glzp::sim {

struct SimulatorOptions {
  std::string linkPath;     // a stable path for the device; empty: the pts itself
  std::string recordPath;   // empty: nothing is recorded
  std::string controlPath;  // empty: no control pipe
  bool keep = false;        // stay up when the console closes the line, for the next one
  std::string replayPath;   // empty: the simulated central unit; else a trace to play
  bool loop = false;        // the replay starts again at the end of the trace
};

class Simulator {
 public:
  Simulator(SimulatorOptions options, const platform::Clock& clock, int stopFd);

  // Runs until the end; prints the device path (one line) on announce as soon as the
  // line is ready, and again after each vanish. Returns the exit code.
  int Run(std::FILE* announce);

 private:
  enum class Step { kGoOn, kEnd };
  Step HearLine();
  Step Obey(const std::string& line);
  void Transmit();
  void Say(std::string_view text);
  bool LoadReplay();
  void Replay();
  bool Renew();
  int Timeout() const;

  SimulatorOptions options;
  const platform::Clock& clock;
  int stopFd;
  std::FILE* announce = nullptr;
  CentralUnit unit;
  LineProtocol protocol{unit};
  Pacer pacer;
  PseudoTerminal line;
  Recorder recorder;
  ControlChannel control;
  std::unique_ptr<Replayer> replayer;  // only when replaying
  platform::Millis start = 0;
  platform::Millis nextSecond = 0;
  platform::Millis backAt = -1;  // while vanished: when the line comes back
  bool held = false;             // the layout stands still
};

}  // namespace glzp::sim
