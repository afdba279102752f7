#include "tests/e2e/demo_pair.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/TestHooks.h"

namespace glzp::e2e {

namespace {

namespace fs = std::filesystem;

constexpr auto kStopLimit = std::chrono::seconds(5);
constexpr int kStatusFirst = 2;  // the status line: row 25, columns 2..79
constexpr int kStatusLast = 79;

// "06:00:01": the form of the central unit's clock.
bool IsClockText(const std::string& text) {
  if (text.size() != 8) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool separator = i % 3 == 2;
    if (separator ? text[i] != ':' : std::isdigit(static_cast<unsigned char>(text[i])) == 0) {
      return false;
    }
  }
  return true;
}

// The simulator as the demo starts it, with a record and a control pipe added.
std::string SimulatorWrapper(const std::string& directory) {
  return "#!/bin/sh\nexec " + ShellQuoted(GLZP_SIM_BINARY) + " --record " +
         ShellQuoted(directory + "/record") + " --control " + ShellQuoted(directory + "/control") +
         " \"$@\"\n";
}

bool MakeBuildFolder(const std::string& directory) {
  std::error_code error;
  fs::create_directories(directory + "/bin", error);
  fs::create_directories(directory + "/tmp", error);
  fs::create_symlink(GLZP_BINARY, directory + "/bin/glzp", error);
  if (error) return false;
  const std::string wrapper = directory + "/bin/glzp-sim";
  std::ofstream(wrapper) << SimulatorWrapper(directory);
  fs::permissions(wrapper, fs::perms::owner_all, error);
  return !error;
}

}  // namespace

DemoPair::DemoPair() {
  std::string pattern = (fs::temp_directory_path() / "glzp-e2e-demo-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return;
  directory = pattern;
  if (!MakeBuildFolder(directory)) return;
  pane = std::make_unique<TmuxPane>("tmux-256color");
  // The demo's own temporary folder goes inside ours, where the test can look at it.
  // A job of a shell with job control, as from a prompt: in the pane's own process group
  // (an orphaned one) the kernel would drop the console's stop. The exit keeps the shell
  // from handing its process over to the demo.
  pane->Start("set -m; env TMPDIR=" + ShellQuoted(directory + "/tmp") + " " +
              ShellQuoted(GLZP_DEMO_SCRIPT) + " " + ShellQuoted(directory + "/bin") + "; exit $?");
}

DemoPair::~DemoPair() {
  // Ending the tmux server hangs up the pane: the demo stops the console and the
  // simulator itself. Whatever does not stop is ended here.
  pane.reset();
  // A test may have held a process; a held one would not see its signals.
  for (const RunningProcess& process : Processes()) kill(process.pid, SIGCONT);
  if (!TmuxPane::WaitFor([this] { return Processes().empty(); }, kStopLimit)) {
    for (const int signal : {SIGTERM, SIGKILL}) {
      for (const RunningProcess& process : Processes()) kill(process.pid, signal);
      if (TmuxPane::WaitFor([this] { return Processes().empty(); }, kStopLimit)) break;
    }
  }
  if (!directory.empty()) {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }
}

void DemoPair::Control(std::string_view command) const {
  sim::SendControl(directory + "/control", command);
}

std::string DemoPair::Received() const {
  std::string text;
  for (const sim::RecordedByte& b : sim::ReadRecord(directory + "/record")) text.push_back(b.byte);
  return text;
}

std::vector<RunningProcess> DemoPair::Processes() const {
  return ProcessesNaming(directory);
}

std::vector<std::string> DemoPair::LeftBehind() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory + "/tmp", error)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

bool DemoPair::WaitForLiveTable() {
  return TmuxPane::WaitFor([this] {
    const PaneCells cells = pane->Cells();
    return IsClockText(cells.Text(15, 30, 37)) &&
           cells.Text(25, kStatusFirst, kStatusLast) == std::string(kStatusLast - 1, ' ');
  });
}

std::string DemoPair::Cells(int row, int first, int last) {
  return pane->Cells().Text(row, first, last);
}

std::string DemoPair::Screen() {
  std::string all;
  for (const std::string& line : pane->Lines()) all += line + "\n";
  all += "received: ";
  for (const char c : Received()) all += c == '\r' ? std::string("\\r") : std::string(1, c);
  return all + "\n";
}

int Count(std::string_view text, std::string_view part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace glzp::e2e
