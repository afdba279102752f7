#include "app/EditCommands.h"

#include "app/Console.h"

namespace glzp::app {

void DispatchEdit(Console& console, std::string_view key) {
  (void)console;
  (void)key;  // the edits come with their own change
}

}  // namespace glzp::app
