// glzp: the operator console. No arguments; COM1 is /dev/ttyS0 or what GLZP_COM1 names.
#include "app/Console.h"
#include "platform/posix/PosixPlatform.h"

int main() {
  glzp::platform::posix::PosixPlatform pc;
  glzp::app::Console console(pc.Get());
  return console.Run();
}
