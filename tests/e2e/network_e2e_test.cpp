// End-to-end over the network: the real console in tmux, named a ser2net port where
// nobody listens yet. It shows the no-connection message at once, answers keys, and
// shows the live table once ser2net (in front of the simulator) is up.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/Ser2netProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/tmux_pane.h"

namespace glzp::e2e {
namespace {

using std::chrono::seconds;

constexpr const char* kNoConnection = "Keine Verbindung zum System !";
constexpr const char* kQuitQuestion = "Programm wirklich beenden ? : ";

bool IsClockText(const std::string& text) {
  return text.size() == 8 && text[2] == ':' && text[5] == ':' && text.substr(0, 2) == "06";
}

TEST(NetworkE2e, NobodyListeningKeysAreAnsweredAndTheTableComesWithTheServer) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_FALSE(integration::Ser2netBinary().empty())
      << "ser2net is not installed: run scripts/ensure-deps";
  integration::SimProcess sim({"--keep"});
  ASSERT_TRUE(sim.Started());
  const int port = integration::FreePort();
  integration::Ser2netProcess server(sim.Device(), true, port);

  TmuxPane pane("tmux-256color");
  pane.Start(ShellQuoted(GLZP_BINARY) + " --device " + ShellQuoted(server.Url()));
  const auto screen = [&pane] {
    std::string all;
    for (const std::string& line : pane.Lines()) all += line + "\n";
    return all;
  };
  // Refused: the message at once, not after a wait.
  ASSERT_TRUE(pane.WaitForText(kNoConnection)) << screen();
  // Keys are answered meanwhile (edits are refused while the line is down, the quit
  // question is not).
  const auto asked = [&] { return screen().find(kQuitQuestion) != std::string::npos; };
  pane.SendKeys({"Escape"});
  EXPECT_TRUE(TmuxPane::WaitFor(asked, seconds(2))) << screen();
  pane.SendKeys({"N"});
  EXPECT_TRUE(TmuxPane::WaitFor([&] { return !asked(); }, seconds(2))) << screen();

  ASSERT_TRUE(server.Start()) << server.Log();
  // The console opens again on its 11th second, then connects in the background.
  EXPECT_TRUE(TmuxPane::WaitFor(
      [&] {
        const PaneCells cells = pane.Cells();
        return IsClockText(cells.Text(15, 30, 37)) &&
               screen().find(kNoConnection) == std::string::npos;
      },
      seconds(25)))
      << screen();
  EXPECT_EQ(sim.ReceivedText().substr(0, 2), "S\r");  // no K0: the line came later
  pane.SendKeys({"Escape"});
  ASSERT_TRUE(TmuxPane::WaitFor(asked, seconds(5))) << screen();
  pane.SendKeys({"J"});
  EXPECT_TRUE(TmuxPane::WaitFor([&] { return pane.ExitStatus() == "0"; }, seconds(10))) << screen();
}

}  // namespace
}  // namespace glzp::e2e
