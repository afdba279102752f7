/*
 * Checks TERM against terminfo before curses starts, throwing std::runtime_error when the type is
 * unset, unknown or unable to address the cursor.
 */
#include "platform/posix/TerminalType.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/posix/Terminfo.h"

namespace glzp::platform::posix {

void RefuseUnfitTerminal(int outputFd) {
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') throw std::runtime_error("TERM is not set");
  const std::string named = std::string("TERM=") + type;
  int status = 0;
  // Given a status pointer, setupterm returns an error instead of printing one and exiting.
  if (setupterm(type, outputFd, &status) != OK) {
    throw std::runtime_error(named + " is not known to terminfo");
  }
  const bool addressable =
      TerminfoString("cup") != nullptr && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
  // Only after the lookups, which read this entry, and before the throw, so both outcomes free it.
  del_curterm(cur_term);
  if (!addressable) throw std::runtime_error(named + " cannot place the cursor");
}

}  // namespace glzp::platform::posix
