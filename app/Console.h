// The console program: all program-wide state in one object, start-up, the main menu
// loop and shutdown. main builds the real platform and calls Run; tests call it with
// the fake platform.
#pragma once

#include <cstdint>
#include <string>

#include "app/ScreenStatusLine.h"
#include "display/StatusCells.h"
#include "link/CentralUnitLink.h"
#include "model/ControllerTable.h"
#include "model/ParameterCatalogue.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/Platform.h"
#include "ui/FieldEditor.h"
#include "ui/Ui.h"

namespace glzp::app {

// The remembered answers of the edit commands and the command prefix.
struct EditMemory {
  std::string commandPrefix;
  std::string rememberedController = "1";
  std::string rememberedValue = "15";
  std::string rememberedTurnout = "  1";
  std::string rememberedTime = "00:00";
};

class Console {
 public:
  explicit Console(platform::Platform platform);

  // Start-up, the main loop until the quit is confirmed or the console is asked to end
  // (a signal, the terminal gone), shutdown. Returns the exit code.
  int Run();

  // The steps of Run, for tests that stop in between.
  void StartUp();
  // Runs the main loop; returns when the quit is confirmed or a wait says to end.
  void MainLoop();
  void ShutDown();

  platform::Platform platform;
  platform::EventLoop loop;
  ui::Ui ui;
  ui::FieldEditor editor;
  ScreenStatusLine statusLine{ui};
  model::ParameterCatalogue catalogue;
  model::ControllerTable table;
  display::StatusCells cells;
  link::CentralUnitLink link;
  EditMemory memory;
};

}  // namespace glzp::app
