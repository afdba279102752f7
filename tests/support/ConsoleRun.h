// The real glzp on pseudo-terminals the test holds the other ends of, for fault drills:
// started with a chosen TERM and line, its screen output collected all the time (so it
// never blocks on a full terminal), keys typed, the terminal closed or resized under
// it, and its end awaited. The screen's terminal is normally its controlling terminal;
// a drill may give it a keyboard on a terminal of its own instead, or no controlling
// terminal at all, so that closing one of them sends no hang-up.
//   Type / Resize          keys in; a window size change
//   WaitForOutput          polls the collected output for a text, with a deadline
//   CloseScreen / CloseKeyboard   the terminal goes away under the console
//   WaitForExit            the wait status once it has ended
//   ScreenSettingsKept     the screen terminal's settings are those it was started with
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace glzp::drill {

using std::chrono::milliseconds;

struct ConsoleOptions {
  std::string terminalType = "xterm-256color";  // TERM
  std::string device;                           // GLZP_COM1
  std::vector<std::string> environment;         // more NAME=value settings
  bool separateKeyboard = false;                // standard input on a terminal of its own
  bool controllingTerminal = true;              // the screen's terminal is the controlling one
  bool lineOnScreen = false;                    // GLZP_COM1 names the screen's own terminal
  int openFiles = 0;  // its RLIMIT_NOFILE, when above 0, with only 0, 1 and 2 open
};

class ConsoleRun {
 public:
  explicit ConsoleRun(const ConsoleOptions& options);
  // Ends the console (SIGKILL) if it still runs.
  ~ConsoleRun();
  ConsoleRun(const ConsoleRun&) = delete;
  ConsoleRun& operator=(const ConsoleRun&) = delete;

  bool Started() const { return consolePid > 0; }
  // The console's own process (the one to signal and to measure).
  pid_t Pid() const { return consolePid; }

  void Type(std::string_view keys) const;
  void Resize(int columns, int rows) const;
  void CloseScreen();
  void CloseKeyboard();

  // Everything the console has written to its screen so far (since DropOutput).
  std::string Output();
  // Forgets the output collected so far, for long runs.
  void DropOutput();
  // Polls the output from offset on for text until it shows or the limit passes.
  bool WaitForOutput(std::string_view text, milliseconds limit, std::size_t offset = 0);
  // What it wrote to standard error (a pipe), once it has ended.
  std::string Errors();
  // The wait status of the shell, which exits as the console did (128 + the signal
  // when a signal ended it), once its output and errors are all collected.
  std::optional<int> WaitForExit(milliseconds limit);
  bool ScreenSettingsKept() const;

 private:
  void Collect();
  void WaitUntilCollected(std::chrono::steady_clock::time_point deadline);

  pid_t pid = -1;         // the child that plays the shell
  pid_t consolePid = -1;  // its job, glzp
  int screenMaster = -1;
  int keyboardMaster = -1;  // the same as screenMaster unless separate
  int errorPipe = -1;
  termios startSettings{};
  std::mutex lock;
  std::string output;
  std::string errors;
  std::atomic<bool> stop{false};
  std::atomic<bool> screenEnded{false};  // a read found the screen's terminal hung up
  std::atomic<bool> errorsEnded{false};  // a read found the error pipe at its end
  std::thread collector;
};

// xterm's sequences that enter and leave the alternate screen.
inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";

// Whether the output leaves the alternate screen after it last entered it, that is,
// the console gave the terminal back.
bool LeftAlternateScreen(const std::string& output);

}  // namespace glzp::drill
