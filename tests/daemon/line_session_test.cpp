// glzpd's line session and its listeners: one added where glzpd is put together hears
// every line event, value change and command outcome of a run, in the order it
// happened, beside the listeners that publish.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/trace/TraceFormat.h"
#include "tests/daemon/DaemonRig.h"

namespace glzp::daemon {
namespace {

std::string Event(platform::LineEvent event, std::string_view detail = "") {
  return std::string(platform::trace::KindWord(event)) + " " + std::string(detail);
}

// Writes down each piece of news as one line.
class HeardListener final : public LineListener {
 public:
  void Started(bool lineUp) override { heard.push_back(lineUp ? "started, up" : "started, down"); }
  void LineReported(platform::LineEvent event, std::string_view detail) override {
    heard.push_back(Event(event, detail));
  }
  void LineChanged(std::string_view state) override {
    heard.push_back("line " + std::string(state));
  }
  void ValuesChanged(const model::ControllerTable& table) override {
    heard.push_back("turnout " + std::to_string(table.reportedTurnout));
  }
  void CommandChanged(const Command& command) override {
    std::string text = "#" + std::to_string(command.number) + " " + command.line + " " +
                       std::string(OutcomeWord(command.outcome));
    if (command.outcome == Outcome::kSent) text += " with poll " + std::to_string(command.poll);
    if (command.outcome == Outcome::kRefused) text += ": " + command.reason;
    heard.push_back(text);
  }
  void Ending(bool k1Sent) override { heard.push_back(k1Sent ? "ending, K1" : "ending"); }

  std::vector<std::string> heard;
};

TEST(LineSession, AListenerAddedHearsEveryValueCommandAndLineEventOfARun) {
  using platform::LineEvent;
  auto listener = std::make_unique<HeardListener>();
  const HeardListener& ears = *listener;
  DaemonRig rig(true, std::move(listener));
  rig.TickAnswered("W1\r");
  rig.Command("command", "W7");
  rig.TickAnswered("W7\r");
  rig.Command("command", "W70");  // the same value again: nothing changes
  rig.TickAnswered("W7\r");
  rig.Ticks(4);
  rig.Command("command", "W8");
  rig.Arrive("W7\r");
  rig.Command("command", "W9");
  rig.daemon.ShutDown();

  const std::vector<std::string> expected{
      "started, up",
      "line silent",
      "line answering",
      "turnout 1",
      "#1 W7 queued",
      "#1 W7 sent with poll 2",
      "turnout 7",
      "#2 W70 queued",
      "#2 W70 sent with poll 3",
      Event(LineEvent::kSilent, "4 ticks"),
      "line silent",
      "#3 W8 refused: line not answering",
      Event(LineEvent::kAnswering),
      "line answering",
      "#4 W9 queued",
      "ending, K1",
      "#4 W9 refused: ending",
  };
  EXPECT_EQ(ears.heard, expected);
}

// A line that cannot open, and one that goes and comes back, are told with their reasons.
TEST(LineSession, AListenerHearsTheLineGoAndComeBack) {
  using platform::LineEvent;
  auto listener = std::make_unique<HeardListener>();
  const HeardListener& ears = *listener;
  DaemonRig rig(false, std::move(listener));
  rig.daemon.Report(LineEvent::kOpenFailed, "/dev/ttyUSB0 No such file or directory");
  rig.Round([] {});
  rig.Command("command", "W1");
  rig.fake.serial.openSucceeds = true;
  rig.Ticks(11);  // the link tries again after ten ticks
  rig.daemon.Report(LineEvent::kOpened, "/dev/ttyUSB0");
  rig.Arrive("W2\r");
  rig.daemon.Report(LineEvent::kVanished, "/dev/ttyUSB0");
  rig.Round([] {});
  rig.daemon.Report(LineEvent::kReattached, "/dev/ttyUSB0");
  rig.Round([] {});
  rig.Arrive("W2\r");
  rig.daemon.ShutDown();

  const std::vector<std::string> expected{
      "started, down",
      "line down: not opened yet",
      Event(LineEvent::kOpenFailed, "/dev/ttyUSB0 No such file or directory"),
      "line down: /dev/ttyUSB0 No such file or directory",
      "#1 W1 refused: line down",
      "line silent",
      Event(LineEvent::kOpened, "/dev/ttyUSB0"),
      "line answering",
      "turnout 2",
      Event(LineEvent::kVanished, "/dev/ttyUSB0"),
      "line down: vanished /dev/ttyUSB0",
      Event(LineEvent::kReattached, "/dev/ttyUSB0"),
      "line silent",  // back, not yet heard
      "line answering",
      "ending, K1",
  };
  EXPECT_EQ(ears.heard, expected);
}

}  // namespace
}  // namespace glzp::daemon
