// Drills on the real key reader under a pseudo-terminal: bytes arrive with gaps longer
// than the Escape delay, and what comes out must be exactly the PC keys the bytes
// mean. A partial escape sequence gives its bytes as keys once the delay has passed and
// never swallows what follows; a whole sequence written at once is one key.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace glzp::drill {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Well beyond the reader's Escape delay of some tens of milliseconds.
constexpr auto kGap = 300ms;
constexpr auto kLimit = 15s;  // for anything to show, however loaded the machine

// The test-only reader program on a pseudo-terminal of its own, its keys coming back
// one line each on a pipe.
class KeyEcho {
 public:
  explicit KeyEcho(const char* terminalType) {
    std::array<int, 2> channel{};
    if (pipe(channel.data()) != 0) return;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      close(channel[0]);
      setenv("TERM", terminalType, 1);
      const std::string fd = std::to_string(channel[1]);
      execl(GLZP_KEY_ECHO, GLZP_KEY_ECHO, fd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(channel[1]);
    report = channel[0];
  }
  ~KeyEcho() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (report >= 0) close(report);
  }
  KeyEcho(const KeyEcho&) = delete;
  KeyEcho& operator=(const KeyEcho&) = delete;

  void Type(const std::string& bytes) const {
    // One write: a sequence meant whole arrives whole.
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Collects report lines (and drains the screen) until count lines are there or the
  // limit passes; the lines so far.
  const std::vector<std::string>& WaitForLines(std::size_t count, Clock::duration limit) {
    const auto end = Clock::now() + limit;
    while (lines.size() < count && Clock::now() < end) {
      std::array<pollfd, 2> fds{{{report, POLLIN, 0}, {master, POLLIN, 0}}};
      if (poll(fds.data(), fds.size(), 50) <= 0) continue;
      std::array<char, 512> buffer{};
      if ((fds[1].revents & POLLIN) != 0 && read(master, buffer.data(), buffer.size()) < 0) {
        fds[1].fd = -1;
      }
      if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
        const ssize_t got = read(report, buffer.data(), buffer.size());
        if (got <= 0) break;
        partial.append(buffer.data(), static_cast<std::size_t>(got));
        for (std::size_t at = partial.find('\n'); at != std::string::npos;
             at = partial.find('\n')) {
          lines.push_back(partial.substr(0, at));
          partial.erase(0, at + 1);
        }
      }
    }
    return lines;
  }

 private:
  pid_t pid = -1;
  int master = -1;
  int report = -1;
  std::string partial;
  std::vector<std::string> lines;
};

// Bytes written at once, and the keys (hex bytes, as the reader reports them) that
// must have come out of them before the next step is written.
struct Step {
  std::string bytes;
  std::vector<std::string> keys;
};

struct KeyCase {
  const char* name;
  std::vector<Step> steps;
};

const std::string kEscape = "1b";
const std::string kLeft = "00 4b";
const std::string kUp = "00 48";
const std::string kDown = "00 50";
const std::string kCtrlLeft = "00 73";
const std::string kCtrlRight = "00 74";
const std::string kDelete = "00 53";
const std::string kF1 = "00 3b";

const std::vector<KeyCase>& Cases() {
  static const std::vector<KeyCase> cases{
      {"lone Escape, then a letter", {{"\x1b", {kEscape}}, {"a", {"61"}}}},
      {"a letter and Escape at once", {{"a\x1b", {"61", kEscape}}, {"b", {"62"}}}},
      {"Escape [ cut off, then x", {{"\x1b[", {kEscape, "5b"}}, {"x", {"78"}}}},
      {"Escape O cut off, then A", {{"\x1bO", {kEscape, "4f"}}, {"A", {"41"}}}},
      {"Ctrl+Left cut off, then D",
       {{"\x1b[1;5", {kEscape, "5b", "31", "3b", "35"}}, {"D", {"44"}}}},
      {"Escape [ cut off, then a whole Ctrl+Right",
       {{"\x1b[", {kEscape, "5b"}}, {"\x1b[1;5C", {kCtrlRight}}}},
      {"lone Escape, then a whole Up", {{"\x1b", {kEscape}}, {"\x1bOA", {kUp}}}},
      {"whole keys, one write each",
       {{"\x1bOD", {kLeft}},
        {"\x1b[D", {kLeft}},
        {"\x1b[1;5D", {kCtrlLeft}},
        {"\x1b[3~", {kDelete}},
        {"\x1bOP", {kF1}}}},
      {"two whole keys in one write", {{"\x1bOA\x1bOB", {kUp, kDown}}}},
  };
  return cases;
}

std::string Joined(const std::vector<std::string>& keys) {
  std::ostringstream text;
  for (const std::string& key : keys) text << '[' << key << ']';
  return text.str();
}

class KeySequenceDrill : public testing::TestWithParam<const char*> {};

TEST_P(KeySequenceDrill, APartialSequenceGivesItsBytesAndNeverSwallowsTheNextKey) {
  for (const KeyCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    KeyEcho echo(GetParam());
    const std::vector<std::string>& ready = echo.WaitForLines(1, kLimit);
    ASSERT_EQ(ready, std::vector<std::string>{"ready"});
    std::vector<std::string> expected{"ready"};
    for (const Step& step : c.steps) {
      echo.Type(step.bytes);
      expected.insert(expected.end(), step.keys.begin(), step.keys.end());
      // The step's keys must come out on their own, before anything more is written;
      // the gap then gives a swallowed or late key time to show.
      echo.WaitForLines(expected.size(), kLimit);
      std::this_thread::sleep_for(kGap);
    }
    echo.Type("\x11");
    expected.emplace_back("end");
    EXPECT_EQ(Joined(echo.WaitForLines(expected.size(), kLimit)), Joined(expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeySequenceDrill,
                         testing::Values("xterm-256color", "tmux-256color", "screen"));

}  // namespace
}  // namespace glzp::drill
