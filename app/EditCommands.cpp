#include "app/EditCommands.h"

#include <array>
#include <string>
#include <utility>

#include "app/Console.h"
#include "model/DecimalConversion.h"

namespace glzp::app {

namespace {

constexpr ui::ScreenPos kControllerPromptPos = 1914;
constexpr ui::ScreenPos kLabelPos = 1934;
constexpr const char* kControllerPrompt = "  Regler Nr.: ";
using model::kControllerFormat;
using model::kFirstController;
using model::kLastController;
using model::kLatestTime;
using model::kTimeFormat;

// Prints a prompt in yellow on blue; the field then begins where the prompt ends.
void Prompt(Console& console, ui::ScreenPos pos, std::string_view text) {
  console.ui.YellowOnBlue(true);
  console.ui.PrintAt(pos, text);
}

// Edits a field at the cursor; true when a value was accepted, which the field text
// holds. Escape and a request to end both end the edit.
bool Ask(Console& console, std::string defaultText, std::int16_t format, std::int16_t minimum,
         std::int16_t maximum, bool timeCheck) {
  ui::FieldEditor& editor = console.editor;
  editor.fieldText = std::move(defaultText);
  editor.fieldMinimum = minimum;
  editor.fieldMaximum = maximum;
  editor.EditField(format, timeCheck);
  return console.ui.inputResult == ui::InputResult::kNormal;
}

bool AskCatalogueField(Console& console, int index, std::string defaultText) {
  const model::CatalogueEntry& entry = console.catalogue[index];
  Prompt(console, kLabelPos, entry.label);
  return Ask(console, std::move(defaultText), entry.FieldFormat(), entry.Minimum(), entry.maximum,
             false);
}

// The controller prompt. An Escape here ends the whole edit, so no command ever goes
// out without a controller.
bool AskController(Console& console) {
  Prompt(console, kControllerPromptPos, kControllerPrompt);
  if (!Ask(console, console.memory.rememberedController, kControllerFormat, kFirstController,
           kLastController, false)) {
    return false;
  }
  console.memory.rememberedController = console.editor.fieldText;
  console.memory.commandPrefix = "R" + console.editor.fieldText;
  return true;
}

// A, G, M, F, H and U share one remembered value.
void EditControllerParameter(Console& console, int index, char tag) {
  if (!AskController(console)) return;
  if (!AskCatalogueField(console, index, console.memory.rememberedValue)) return;
  const std::string& value = console.editor.fieldText;
  console.memory.rememberedValue = value;
  console.link.pendingCommand = console.memory.commandPrefix + ", " + tag + value;
}

// The default is the departure time shown for the chosen controller when the prompt opens.
void EditDepartureTime(Console& console, int index, char tag) {
  if (!AskController(console)) return;
  int controller = model::DecimalToInt16(console.memory.rememberedController);
  if (controller < kFirstController || controller > kLastController) controller = 0;
  Prompt(console, kLabelPos, console.catalogue[index].label);
  const std::string shown = console.cells.shownDeparture[static_cast<std::size_t>(controller)];
  if (!Ask(console, shown, kTimeFormat, 0, kLatestTime, true)) return;
  const std::string& value = console.editor.fieldText;
  console.memory.rememberedTime = value;
  console.link.pendingCommand = console.memory.commandPrefix + ", " + tag + value;
}

// The central unit's clock; the seconds always go out as 00.
void EditClock(Console& console, int index, char tag) {
  Prompt(console, kLabelPos, console.catalogue[index].label);
  if (!Ask(console, console.memory.rememberedTime, kTimeFormat, 0, kLatestTime, true)) return;
  const std::string& value = console.editor.fieldText;
  console.memory.rememberedTime = value;
  console.link.pendingCommand = tag + value + ":00";
}

void EditTurnout(Console& console, int index, char tag) {
  if (!AskCatalogueField(console, index, console.memory.rememberedTurnout)) return;
  const std::string& value = console.editor.fieldText;
  console.memory.rememberedTurnout = value;
  console.link.pendingCommand = tag + value;
}

using EditAction = void (*)(Console&, int, char);

// By catalogue index 1..11 ("AGMelFHUYZW"); E and L cannot be changed from here.
constexpr std::array<EditAction, model::kCatalogueSize + 1> kEditOfIndex{
    nullptr,
    &EditControllerParameter,
    &EditControllerParameter,
    &EditControllerParameter,
    nullptr,
    nullptr,
    &EditControllerParameter,
    &EditControllerParameter,
    &EditControllerParameter,
    &EditDepartureTime,
    &EditClock,
    &EditTurnout,
};

}  // namespace

void DispatchEdit(Console& console, std::string_view key) {
  const link::CentralUnitLink& connection = console.link;
  if (connection.connectionState != link::ConnectionState::kUp) {
    console.platform.events.Report(platform::LineEvent::kEditRefused,
                                   std::string(key) + " line down");
    return;
  }
  if (connection.EditsRefused()) {
    console.platform.events.Report(platform::LineEvent::kEditRefused,
                                   std::string(key) + " no answer");
    return;
  }
  if (key.size() != 1) return;
  const std::string_view tags = model::kDispatchTags;
  const std::size_t position = tags.find(key[0]);
  if (position == std::string_view::npos) return;
  const int index = static_cast<int>(position) + 1;
  const EditAction action = kEditOfIndex[static_cast<std::size_t>(index)];
  if (action == nullptr) return;
  action(console, index, key[0]);
  if (console.ui.inputResult == ui::InputResult::kEnding) return;
  console.link.SendRelayedEdit();
}

}  // namespace glzp::app
