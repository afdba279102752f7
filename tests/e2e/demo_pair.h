// The console wired to the simulator exactly as the demo script wires them, running in
// an 80 x 25 tmux pane, for end-to-end tests over a live line. The script gets a build
// folder of its own whose glzp-sim also keeps a record of what it received and listens
// on a control pipe; everything lives in one private folder, so every process of a run
// can be found by that folder's name and none outlives the run.
//   Pane          the tmux pane the demo runs in
//   Control       one command to the simulator ("silent", "speak", ...)
//   Received      every byte the simulator has received so far
//   Processes     the processes of this run that are still alive
//   LeftBehind    what the demo script left in its temporary folder
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run_processes.h"
#include "tests/support/tmux_pane.h"

namespace glzp::e2e {

class DemoPair {
 public:
  // Starts the demo in a fresh pane; Started() tells whether the folder could be made.
  DemoPair();
  // Stops the pane, then whatever of this run still runs, and removes the folder.
  ~DemoPair();
  DemoPair(const DemoPair&) = delete;
  DemoPair& operator=(const DemoPair&) = delete;

  bool Started() const { return pane != nullptr; }
  TmuxPane& Pane() { return *pane; }
  void Control(std::string_view command) const;
  std::string Received() const;
  std::vector<RunningProcess> Processes() const;
  std::vector<std::string> LeftBehind() const;

  // Waits until the central unit's report shows: the clock cell holds a time and the
  // status line is blank.
  bool WaitForLiveTable();
  // Text of row's columns first..last as the pane shows it now.
  std::string Cells(int row, int first, int last);
  // The whole pane, for failure messages.
  std::string Screen();

 private:
  std::string directory;
  std::unique_ptr<TmuxPane> pane;
};

// How often part stands in text.
int Count(std::string_view text, std::string_view part);

}  // namespace glzp::e2e
