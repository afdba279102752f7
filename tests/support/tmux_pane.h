// A tmux server of its own (private socket, no config, no status line) with one
// 80 x 25 pane, for end-to-end tests of the real program: start commands in the pane,
// type with send-keys, read the text and the colours back, and wait for a condition
// with a deadline instead of sleeping.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace glzp::e2e {

// One cell as capture-pane -e reports it: ANSI colour numbers (0..255, -1 the default).
struct PaneCell {
  std::string text = " ";  // one UTF-8 character
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool blink = false;
};

// ANSI colour numbers, as tmux reports them.
inline constexpr int kBlack = 0;
inline constexpr int kRed = 1;
inline constexpr int kGreen = 2;
inline constexpr int kBlue = 4;
inline constexpr int kCyan = 6;
inline constexpr int kWhite = 7;
inline constexpr int kBrightWhite = 15;

// Bright white either as colour 15 or, on an 8-colour terminal, as bold white.
inline bool BrightWhiteOn(const PaneCell& cell, int background) {
  const bool bright = cell.foreground == kBrightWhite || (cell.foreground == kWhite && cell.bold);
  return bright && cell.background == background;
}

// The cells of the pane, rows and columns counted from 1 as on the console.
class PaneCells {
 public:
  explicit PaneCells(std::vector<std::vector<PaneCell>> rows) : rows(std::move(rows)) {}
  const PaneCell& At(int row, int column) const;
  // The characters of a row from first to last column, as UTF-8.
  std::string Text(int row, int firstColumn, int lastColumn) const;

 private:
  std::vector<std::vector<PaneCell>> rows;
};

// Parses capture-pane -e -p output; attributes carry on from one line to the next.
PaneCells ParseCapture(const std::string& capture, int columns);

class TmuxPane {
 public:
  // terminalType becomes TERM in the pane (tmux's default-terminal).
  explicit TmuxPane(const std::string& terminalType);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // True when tmux can be run at all.
  static bool Available();

  // Replaces whatever runs in the pane by a shell command line.
  void Start(const std::string& commandLine);
  // send-keys with each argument as one key name ("Escape", "Enter", "J").
  void SendKeys(std::initializer_list<std::string> keys);
  // Types the text literally.
  void Type(const std::string& text);
  void Resize(int columns, int rows);
  // The pane's rows as text (UTF-8), row 1 first.
  std::vector<std::string> Lines();
  PaneCells Cells();
  // capture-pane -p -e as tmux gives it: text with the escape sequences of the cells.
  std::string EscapedCapture();
  // A tmux format expanded for the pane, e.g. "#{cursor_x}".
  std::string Format(const std::string& format);
  // The exit status of the pane's program once it has ended, else an empty text.
  std::string ExitStatus();

  // Polls the condition until it holds or the deadline passes; returns the last result.
  static bool WaitFor(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::seconds(30));
  // Waits until some row of the pane contains the text.
  bool WaitForText(const std::string& text);
  // Waits until some row of the pane is exactly the text (trailing blanks aside).
  bool WaitForLine(const std::string& text);

 private:
  // Runs tmux on this server with the arguments; returns its standard output.
  std::string Tmux(const std::vector<std::string>& arguments);
  std::string socket;
  std::string socketPath;  // the socket file, as the server reports it
};

// Quotes a text for sh.
std::string ShellQuoted(const std::string& text);

}  // namespace glzp::e2e
