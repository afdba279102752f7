// glzp: the operator console. No arguments; COM1 is /dev/ttyS0 or what GLZP_COM1 names.
// The platform gives the terminal back when it goes out of scope, which happens before
// any error is reported, however the console ends.
#include <cstdio>
#include <exception>

#include "app/Console.h"
#include "platform/Waiter.h"
#include "platform/posix/PosixPlatform.h"

int main() {
  try {
    glzp::platform::posix::PosixPlatform pc;
    glzp::app::Console console(pc.Get());
    return console.Run();
  } catch (const glzp::platform::TerminateRequest&) {
    return 0;  // asked to end before the main loop ran
  } catch (const std::exception& error) {
    std::fprintf(stderr, "glzp: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "glzp: unexpected error\n");
  }
  return 1;
}
