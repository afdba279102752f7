// The simulator's end of the line: a pseudo-terminal pair whose master side it reads and
// writes, raw both ways. Optionally a stable path (a symbolic link) names the slave, so
// a console can be pointed at a path that survives the pair being replaced.
//   Create         a new pair (and the link repointed at it)
//   Close          the pair goes; a console on it sees the device vanish
//   ReleaseHold    gives up the simulator's own slave descriptor
//   Hold           takes it again, to wait for the next console, and frees the line of
//                  one that died holding it exclusively
#pragma once

#include <string>

#include "platform/base/Outcome.h"

namespace glzp::sim {

class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Opens a pair and, when linkPath is not empty, points linkPath at its slave (the
  // switch is atomic); else the system's reason why not. The simulator holds a slave
  // descriptor of its own until ReleaseHold, so the master does not read as hung up
  // before a console opens it.
  platform::Outcome Create(const std::string& linkPath);
  void Close();
  // From now on the master reports a hang-up once the last console closes the slave.
  void ReleaseHold();
  // Takes a slave descriptor of its own again, after a console has closed the line.
  bool Hold();
  bool Holding() const { return holdFd >= 0; }
  // Removes the link (at the end of the run).
  void RemoveLink();

  int MasterFd() const { return masterFd; }
  // The path a console should open: the link when there is one, else the slave.
  const std::string& DevicePath() const { return linkPath.empty() ? slavePath : linkPath; }

 private:
  int masterFd = -1;
  int holdFd = -1;
  std::string slavePath;
  std::string linkPath;
};

}  // namespace glzp::sim
