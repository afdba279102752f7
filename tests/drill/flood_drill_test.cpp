// Drill: ten megabytes of random bytes at pseudo-terminal speed, then valid reports,
// into the real console in an 80 x 25 tmux pane. Keys are answered during the flood;
// the edit typed then goes out (or the line is shown down); the first valid reports
// after it show, the edit's value among them; descriptors and memory are where they
// were; and the quit still ends it in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/drill/FloodUnit.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/tmux_pane.h"

namespace glzp::drill {
namespace {

namespace fs = std::filesystem;
using e2e::TmuxPane;
using std::chrono::seconds;

constexpr std::size_t kFloodBytes = std::size_t{10} * 1024 * 1024;
constexpr unsigned kSeed = 20261231;
constexpr long kMemorySlackKb = 1024;
constexpr const char* kNoConnection = "Keine Verbindung zum System !";
constexpr int kInputRow = 19;
constexpr int kStatusRow = 25;
// The flood goes as fast as the console reads; a slow machine gets minutes.
constexpr auto kFloodLimit = seconds(240);
constexpr auto kLimit = seconds(15);

bool IsClockText(const std::string& text) {
  return text.size() == 8 && text[2] == ':' && text[5] == ':';
}

struct FloodDrill : ::testing::Test {
  void SetUp() override {
    if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
    directory = fs::temp_directory_path() / ("glzp-flood-" + std::to_string(getpid()));
    fs::create_directories(directory);
    unit = std::make_unique<FloodUnit>((directory / "tty").string());
    ASSERT_TRUE(unit->Created());
    pane = std::make_unique<TmuxPane>("tmux-256color");
    pane->Start("exec env GLZP_COM1=" + e2e::ShellQuoted((directory / "tty").string()) + " " +
                e2e::ShellQuoted(GLZP_BINARY));
  }
  void TearDown() override {
    pane.reset();
    unit.reset();
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }

  std::string Row(int row, int first, int last) { return pane->Cells().Text(row, first, last); }
  bool RowShows(int row, const std::string& text) {
    return Row(row, 1, 80).find(text) != std::string::npos;
  }
  bool StatusBlank() { return Row(kStatusRow, 2, 79) == std::string(78, ' '); }
  bool LiveTable() { return IsClockText(Row(15, 30, 37)) && StatusBlank(); }

  fs::path directory;
  std::unique_ptr<FloodUnit> unit;
  std::unique_ptr<TmuxPane> pane;
};

TEST_F(FloodDrill, TenMegabytesOfNoiseThenReports) {
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return LiveTable(); }, kLimit));
  const pid_t pid = std::stoi(pane->Format("#{pane_pid}"));
  const int descriptors = Descriptors(pid);
  const long resident = ResidentKb(pid);
  const double cpu = CpuSeconds(pid);

  const auto start = std::chrono::steady_clock::now();
  unit->StartFlood(kFloodBytes, kSeed);
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return unit->Flooded() > 0; }, kLimit));
  pane->SendKeys({"A"});
  bool promptShown = TmuxPane::WaitFor([&] { return RowShows(kInputRow, "Regler Nr.:"); }, kLimit);
  const bool answeredDuringFlood = promptShown && !unit->FloodDone();
  pane->Type("3");
  promptShown = promptShown && TmuxPane::WaitFor([&] { return RowShows(kInputRow, "0..80"); });
  pane->Type("12");
  pane->SendKeys({"Enter"});
  const auto wentOut = [&] { return unit->Heard().find("R3, A12\r") != std::string::npos; };
  const bool shownDown =
      TmuxPane::WaitFor([&] { return wentOut() || RowShows(kStatusRow, kNoConnection); }, kLimit);

  ASSERT_TRUE(TmuxPane::WaitFor([&] { return unit->FloodDone(); }, kFloodLimit))
      << unit->Flooded() << " bytes taken";
  const double floodSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("flood: %zu bytes taken in about %.1f s, %.2f s of CPU; the edit %s\n",
              unit->Flooded(), floodSeconds, CpuSeconds(pid) - cpu,
              wentOut() ? "went out" : "was refused");
  EXPECT_TRUE(answeredDuringFlood) << "the prompt came only after the flood";
  EXPECT_TRUE(promptShown);
  EXPECT_TRUE(shownDown);

  // The reports after the flood show: a clock, a blank status line, and the address
  // typed during the flood once it went out.
  EXPECT_TRUE(TmuxPane::WaitFor([&] { return LiveTable(); }, kLimit));
  if (wentOut()) {
    EXPECT_TRUE(TmuxPane::WaitFor([&] { return Row(6, 45, 46) == "12"; }, kLimit));
  }
  EXPECT_EQ(Descriptors(pid), descriptors);
  EXPECT_LE(ResidentKb(pid), resident + kMemorySlackKb);

  pane->SendKeys({"Escape"});
  ASSERT_TRUE(
      TmuxPane::WaitFor([&] { return RowShows(kInputRow, "Programm wirklich beenden"); }, kLimit));
  pane->SendKeys({"J"});
  EXPECT_TRUE(TmuxPane::WaitFor([&] { return unit->Heard().ends_with("K1\r"); }, kLimit));
  EXPECT_TRUE(TmuxPane::WaitFor([&] { return pane->ExitStatus() == "0"; }, kLimit));
}

}  // namespace
}  // namespace glzp::drill
