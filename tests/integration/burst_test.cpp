// A burst over a pseudo-terminal, far more than the line could carry at its speed: the
// console's link stack takes all of it and shows the report that follows.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "display/StatusTable.h"
#include "sim/PseudoTerminal.h"
#include "tests/support/LinkStack.h"
#include "tests/support/WriteAll.h"

namespace glzp::integration {
namespace {

constexpr std::size_t kBurst = 1 << 20;
constexpr std::string_view kLine = "R1,A3,G4,M28,E0,L0,F0,H10,U1\r";
constexpr std::string_view kLastReport = "R2,A77\rZ12:34:56,W7\r";
constexpr platform::Millis kLimit = 60'000;  // generous: taken in seconds, not minutes

TEST(Burst, OneMebibyteIsTakenAndTheNextReportShows) {
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("glzp-burst-" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  sim::PseudoTerminal pty;
  ASSERT_TRUE(pty.Create((directory / "tty").string()).Ok());
  {
    LinkStack stack(pty.DevicePath());
    stack.link.refreshChanged = [&] {
      display::RefreshStatusTable(stack.ui, stack.table, stack.cells, false);
    };
    stack.Start();
    ASSERT_EQ(stack.link.connectionState, link::ConnectionState::kUp);

    std::string burst;
    while (burst.size() + kLine.size() <= kBurst) burst += kLine;
    burst += kLastReport;
    std::thread writer([&] { WriteAll(pty.MasterFd(), burst); });
    const bool shown = stack.RunUntil([&] { return stack.cells.shownClock == "12:34:56"; }, kLimit);
    writer.join();
    ASSERT_TRUE(shown);
    EXPECT_EQ(stack.table.reportedValue[2][1], 77);
    const platform::ScreenPos at = stack.cells.clockPos;
    EXPECT_EQ(stack.screen.Text(at / 100, at % 100, at % 100 + 7), "12:34:56");
    EXPECT_FALSE(stack.ShowsNoConnection());
  }
  pty.RemoveLink();
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace glzp::integration
