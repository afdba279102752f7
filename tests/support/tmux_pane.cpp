/*
 * Drives a private tmux server through its command line: each action builds a quoted tmux command,
 * runs it in a shell and reads what it prints. The constructor starts the server with a
 * placeholder program and sets its options, and Start then puts the real program in the pane.
 * Screens come back as plain lines or, with escape sequences, as cells that ParseCapture builds by
 * carrying colours and attributes along. The waits poll such captures until a condition holds.
 * Every call names the server by the same socket name, which keeps panes apart.
 */
#include "tests/support/tmux_pane.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/base/CompilerQuirks.h"

namespace glzp::e2e {

namespace {

constexpr const char* kTarget = "e2e";
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// Only standard output comes back; the exit status is dropped, so a failing command is seen only
// as missing output. It throws only when no pipe could be opened.
std::string RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
  std::string output;
  std::array<char, 4096> buffer{};
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    output.append(buffer.data(), n);
  }
  pclose(pipe);
  return output;
}

// The first byte of a character tells its length: 0xE2 starts one of three bytes, ASCII gives 1.
std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Applies the parameters of one SGR sequence ("1;37;44") to the running attributes.
void ApplySgr(const std::string& parameters, PaneCell& attributes) {
  std::vector<int> codes;
  std::stringstream stream(parameters);
  for (std::string item; std::getline(stream, item, ';');) {
    // An empty parameter counts as 0, a reset, and so does an empty list. "1;37;44" gives bold,
    // foreground 7 and background 4.
    codes.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
  }
  if (codes.empty()) codes.push_back(0);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    if (code == 0) {
      attributes = PaneCell{};
    } else if (code == 1) {
      attributes.bold = true;
    } else if (code == 22) {
      attributes.bold = false;
    } else if (code == 5) {
      attributes.blink = true;
    } else if (code == 25) {
      attributes.blink = false;
    } else if (code >= 30 && code <= 37) {
      attributes.foreground = code - 30;
    } else if (code == 39) {
      attributes.foreground = -1;
    } else if (code >= 40 && code <= 47) {
      attributes.background = code - 40;
    } else if (code == 49) {
      attributes.background = -1;
    } else if (code >= 90 && code <= 97) {
      attributes.foreground = code - 90 + 8;
    } else if (code >= 100 && code <= 107) {
      attributes.background = code - 100 + 8;
    } else if ((code == 38 || code == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
      (code == 38 ? attributes.foreground : attributes.background) = codes[i + 2];
      // Steps over the 5 and the colour number, so "38;5;208" sets foreground 208. Without the
      // skip the 5 would be taken for blink.
      i += 2;
    }
  }
}

}  // namespace

const PaneCell& PaneCells::At(int row, int column) const {
  // Row and column count from 1. A 0 wraps round to a huge index, so at() throws for it as it does
  // for a position past the end.
  return rows.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1));
}

std::string PaneCells::Text(int row, int firstColumn, int lastColumn) const {
  std::string text;
  for (int c = firstColumn; c <= lastColumn; ++c) text += At(row, c).text;
  return text;
}

// Each character becomes a cell with the attributes in force, which are not reset at a line's end.
// A newline opens a new row, so a capture that ends in one yields a further row of blanks.
PaneCells ParseCapture(const std::string& capture, int columns) {
  std::vector<std::vector<PaneCell>> rows(1);
  PaneCell attributes;
  for (std::size_t i = 0; i < capture.size();) {
    const auto byte = static_cast<unsigned char>(capture[i]);
    if (byte == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
      // Searches for the letter that ends the sequence. Only those ending in m change attributes,
      // the others are skipped, and one cut off at the end stops the parsing.
      const std::size_t end = capture.find_first_of("ABCDEFGHJKSTfhlmnsu", i + 2);
      if (end == std::string::npos) break;
      if (capture[end] == 'm') ApplySgr(capture.substr(i + 2, end - i - 2), attributes);
      i = end + 1;
    } else if (byte == '\n') {
      rows.emplace_back();
      ++i;
    } else {
      PaneCell cell = attributes;
      cell.text = capture.substr(i, Utf8Length(byte));
      rows.back().push_back(cell);
      i += cell.text.size();
    }
  }
  // Short rows are filled with default blanks and long ones cut, so each row has exactly the given
  // number of cells.
  for (auto& row : rows) row.resize(static_cast<std::size_t>(columns));
  return PaneCells(std::move(rows));
}

TmuxPane::TmuxPane(const std::string& terminalType) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  // The process id separates test programs running at once, and the clock separates panes within
  // one.
  socket = "glzp-e2e-" + std::to_string(getpid()) + "-" + std::to_string(now);
  // A placeholder command until the options are in place for the real one.
  Tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", kTarget, "cat"});
  Tmux({"set-option", "-g", "status", "off"});
  Tmux({"set-option", "-s", "escape-time", "10"});
  // Keeps the pane after its program ends, so that its last screen and exit status can still be
  // read.
  Tmux({"set-option", "-g", "remain-on-exit", "on"});
  // Applies to programs started from now on, so it has to be set before Start.
  Tmux({"set-option", "-g", "default-terminal", terminalType});
  Resize(80, 25);
  // Asked while the server runs, because the destructor needs the path after killing it.
  socketPath = Format("#{socket_path}");
}

TmuxPane::~TmuxPane() {
  try {
    Tmux({"kill-server"});
  } catch (...) {
    // No tmux to stop if it could not even be run.
  }
  // The server leaves its socket file behind when it is killed.
  if (!socketPath.empty()) unlink(socketPath.c_str());
}

bool TmuxPane::Available() {
  return std::system("tmux -V >/dev/null 2>&1") == 0;
}

// g++ only: its false -Wrestrict in std::string (see CompilerQuirks.h).
GLZP_STRING_RESTRICT_QUIET_BEGIN
std::string TmuxPane::Tmux(const std::vector<std::string>& arguments) {
  // C.UTF-8 for the server, so the pane's programs and tmux itself speak UTF-8.
  std::string command = "env -u TMUX LC_ALL=C.UTF-8 tmux -L " + socket + " -f /dev/null";
  for (const auto& argument : arguments) command += " " + ShellQuoted(argument);
  return RunCommand(command + " 2>/dev/null");
}
GLZP_STRING_RESTRICT_QUIET_END

void TmuxPane::Start(const std::string& commandLine) {
  // Without -k tmux refuses to replace a program that still runs. The command line travels as one
  // quoted argument and is then parsed by a shell in the pane, so quotes inside it keep their
  // meaning.
  Tmux({"respawn-pane", "-k", "-t", kTarget, commandLine});
}

void TmuxPane::SendKeys(std::initializer_list<std::string> keys) {
  std::vector<std::string> arguments{"send-keys", "-t", kTarget};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Tmux(arguments);
}

void TmuxPane::Type(const std::string& text) {
  // With -l a text such as "Enter" is typed as five letters instead of pressing the key.
  Tmux({"send-keys", "-t", kTarget, "-l", text});
}

void TmuxPane::Resize(int columns, int rows) {
  Tmux({"resize-window", "-t", kTarget, "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::vector<std::string> TmuxPane::Lines() {
  std::vector<std::string> lines;
  // -N keeps trailing blanks, which capture-pane would otherwise drop.
  std::stringstream stream(Tmux({"capture-pane", "-p", "-N", "-t", kTarget}));
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

PaneCells TmuxPane::Cells() {
  return ParseCapture(Tmux({"capture-pane", "-p", "-e", "-N", "-t", kTarget}), 80);
}

std::string TmuxPane::EscapedCapture() {
  return Tmux({"capture-pane", "-p", "-e", "-N", "-t", kTarget});
}

std::string TmuxPane::Format(const std::string& format) {
  std::string value = Tmux({"display-message", "-p", "-t", kTarget, format});
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

std::string TmuxPane::ExitStatus() {
  std::string status = Format("#{pane_dead_status}");
  // An empty status can mean that the program still runs or that it has ended with its status not
  // collected; pane_dead tells the two apart.
  if (status.empty() && Format("#{pane_dead}") == "1") {
    // tmux 3.3 now and then misses the SIGCHLD of a pane's program and leaves it a
    // zombie; a job of its own ending makes it reap every child that has ended.
    Tmux({"run-shell", "true"});
    status = Format("#{pane_dead_status}");
  }
  return status;
}

bool TmuxPane::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // The condition is tested before the time, so even a deadline of zero tests it once. A slow
    // condition can make the wait run past its deadline.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxPane::WaitForText(const std::string& text) {
  return WaitFor([&] {
    for (const auto& line : Lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  });
}

// Only the row is trimmed, so a text that itself ends in a blank never matches.
bool TmuxPane::WaitForLine(const std::string& text) {
  return WaitFor([&] {
    for (std::string line : Lines()) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (line == text) return true;
    }
    return false;
  });
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so this closes them, adds an escaped
      // quote and opens them again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace glzp::e2e
