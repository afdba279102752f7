#include "platform/terminal/posix/KeyReader.h"

#include <curses.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "platform/terminal/posix/KeyMap.h"
#include "platform/terminal/posix/Terminfo.h"

namespace glzp::platform::posix {

namespace {

// How far past KEY_MAX to look for a free code for a key we define ourselves.
constexpr int kFreeCodeSearch = 512;

bool CodeIsFree(int code) {
  char* bound = keybound(code, 0);
  if (bound == nullptr) return true;
  std::free(bound);  // NOLINT: keybound hands over malloc'd memory
  return false;
}

// The code ncurses gives for a terminfo key capability, or 0.
int CapabilityCode(const char* capability) {
  if (capability == nullptr) return 0;
  const char* sequence = TerminfoString(capability);
  return sequence == nullptr ? 0 : std::max(key_defined(sequence), 0);
}

// The code ncurses gives for a sequence, bound to a free code where nothing knows it
// yet; 0 where it cannot be had (it would clash with a longer sequence).
int SequenceCode(const char* sequence) {
  const int known = key_defined(sequence);
  if (known != 0) return std::max(known, 0);
  for (int code = KEY_MAX + 1; code <= KEY_MAX + kFreeCodeSearch; ++code) {
    if (CodeIsFree(code)) return define_key(sequence, code) == OK ? code : 0;
  }
  return 0;
}

// The one piece of process-wide state here: a signal handler can reach nothing else.
// Set by a window size change, which ncurses handles too (its handler is called on):
// one that comes outside the wait is then not missed while no key is read.
volatile std::sig_atomic_t windowChanged = 0;  // NOLINT
struct sigaction previousWindowChange {};      // NOLINT

void OnWindowChange(int signal, siginfo_t* info, void* context) {
  windowChanged = 1;
  const struct sigaction& previous = previousWindowChange;
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  }
}

}  // namespace

struct KeyReader::State {
  std::function<void()> onResize;
  KeyMap map;
  // Keys are read from a pad that is never drawn to: reading from a touched window
  // would make ncurses refresh it over the screen.
  WINDOW* input = nullptr;
  std::function<WakeCounts()> wakeCounts;
  KeyboardQuiet quiet;
};

KeyReader::KeyReader(std::function<void()> onResize) : state(std::make_unique<State>()) {
  state->onResize = std::move(onResize);
  state->input = newpad(1, 1);
  if (state->input == nullptr) throw std::runtime_error("cannot create the keyboard window");
  keypad(state->input, TRUE);
  nodelay(state->input, TRUE);
  for (const SequenceKey& key : SequenceKeys()) {
    for (const int code : {CapabilityCode(key.capability), SequenceCode(key.sequence)}) {
      if (code > 0) state->map.Bind(code, key.scanCode);
    }
  }
  // After ncurses, which installs its own handler for the signal.
  struct sigaction action {};
  sigaction(SIGWINCH, nullptr, &previousWindowChange);
  action.sa_sigaction = OnWindowChange;
  action.sa_mask = previousWindowChange.sa_mask;
  action.sa_flags = previousWindowChange.sa_flags | SA_SIGINFO;
  sigaction(SIGWINCH, &action, nullptr);
}

KeyReader::~KeyReader() {
  sigaction(SIGWINCH, &previousWindowChange, nullptr);
  if (state->input != nullptr) delwin(state->input);
}

void KeyReader::SetWakeCounts(std::function<WakeCounts()> counts) {
  state->wakeCounts = std::move(counts);
}

std::string KeyReader::ReadKey() {
  if (state->wakeCounts) {
    if (state->quiet.CanSkip(state->wakeCounts(), windowChanged != 0)) return {};
    windowChanged = 0;
  }
  const auto asked = [this](bool foundNothing) {
    if (state->wakeCounts) state->quiet.Asked(state->wakeCounts(), foundNothing);
  };
  for (;;) {
    wint_t input = 0;
    const int kind = wget_wch(state->input, &input);
    if (kind == ERR) {
      asked(true);
      return {};
    }
    std::string key;
    if (kind == KEY_CODE_YES) {
      if (input == KEY_RESIZE) {
        if (state->onResize) state->onResize();
        continue;
      }
      key = state->map.FromKeyCode(static_cast<int>(input));
    } else {
      key = KeyMap::FromCharacter(static_cast<char32_t>(input));
    }
    if (!key.empty()) {
      asked(false);
      return key;
    }
  }
}

}  // namespace glzp::platform::posix
