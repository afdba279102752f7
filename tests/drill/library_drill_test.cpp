// A console on a tty line against the simulator, polling and drawn, has neither the
// MQTT library nor OpenSSL mapped: only a broker line loads them.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/drill/SimConsole.h"
#include "tests/support/ProcessFigures.h"

namespace glzp::drill {
namespace {

using LibraryDrill = SimConsole;

TEST_F(LibraryDrill, AConsoleOnATtyLineMapsNoMqttOrTlsLibrary) {
  Start();
  ASSERT_TRUE(WaitForPolls(2));
  EXPECT_EQ(MappedOf(console->Pid(), kBrokerLibraries), std::set<std::string>{});
  ASSERT_EQ(kill(console->Pid(), SIGTERM), 0);
  ExpectOrderlyEnd("TERM");
}

}  // namespace
}  // namespace glzp::drill
