// The link to the central unit: opens the serial port (and reopens it while down),
// frames every text as one line, arms the receive and tick handlers, and supervises
// the central unit with a poll once a second. Both programs start it the same way
// (Start) and refuse an edit by the same rule (EditsRefused).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "link/StatusLine.h"
#include "link/StatusParser.h"
#include "model/ControllerTable.h"
#include "platform/runtime/EventLoop.h"
#include "platform/serial/DeviceText.h"
#include "platform/serial/LineEvents.h"
#include "platform/serial/SerialPort.h"
#include "protocol/EditRelay.h"

namespace glzp::link {

// Up while the port is open; once up it stays up.
enum class ConnectionState { kDown, kUp };

class CentralUnitLink {
 public:
  // Ticks without a character from the central unit after which it counts as silent:
  // edits are refused from then on, and the tick after shows the no-connection message.
  static constexpr std::int16_t kSilentTicks = 3;

  CentralUnitLink(platform::SerialPort& serial, platform::EventLoop& loop, StatusLine& statusLine,
                  model::ControllerTable& table);

  // The start-up: nothing pending, port 1 with its separators, the port opened, the
  // handlers armed, and K0 to the central unit when the port is up.
  void Start();
  // Opens the port named by the deviceText; leaves the result in connectionState and,
  // on failure, the no-connection message on the status line.
  void OpenLink();
  // From now on the status parser runs whenever characters arrived on the port.
  void ArmReceiveHandler();
  // From now on OnTick runs once per period (whole seconds), first one period from now.
  void ArmTick(std::int16_t seconds);
  // Sends the text's bytes unchanged and one carriage return; returns how many went.
  std::size_t SendLine(std::string_view text);
  // The farewell K1 as both programs end, when the line is up; nothing when it is down.
  void Farewell();
  // The relaying side of a line whose far end polls the central unit itself (null: a
  // line straight to it, as at first); on such a line the tick follows the relayed
  // reports. relay must outlive the link.
  void SetRelay(protocol::EditRelay* relay);
  // On a line that relays edits, sends the pending command now; elsewhere, and when it
  // cannot go, it stays for the next polling tick.
  void SendRelayedEdit();
  // The one-second tick: reopen while down, else poll and supervise.
  void OnTick();

  // Whether the central unit has been silent too long to take an edit.
  bool EditsRefused() const { return noAnswerCount >= kSilentTicks; }

  // The oldest received characters that lie together in the queue, left in it until
  // DropReceived removes them; empty when the queue is.
  std::string_view ReceivedRun();
  void DropReceived(std::size_t count);

  // Rewrites the status cells that changed; set by whoever owns the display.
  std::function<void()> refreshChanged;
  // Sees every received run, exactly as it came, just before the parser handles it; may
  // stay empty (the daemon relays the bytes).
  std::function<void(std::string_view)> receivedText;
  // Told each time the pending command went onto the line (and was cleared); may stay
  // empty.
  std::function<void()> commandSent;
  // Told when the central unit falls silent and when it is heard again; may stay null.
  platform::LineEvents* lineEvents = nullptr;

  std::string serialPortText = "1";
  // Built from serialPortText at an open; parsed into deviceSettings when it changes.
  std::string deviceText;
  platform::Result<platform::DeviceSettings> deviceSettings{
      platform::Refused("", "not parsed yet")};
  ConnectionState connectionState = ConnectionState::kDown;
  std::int16_t reopenCount = 0;
  std::int16_t noAnswerCount = 0;
  std::string pendingCommand;
  StatusParser parser;

 private:
  void CommandWent();
  void Report(platform::LineEvent event, std::string_view detail);
  // What the relay has to tell since the last tick: the far end gone, an edit refused.
  void TakeRelayNews();
  // Whether the refusal the link last showed still stands on the status line.
  bool RefusalStanding();

  platform::SerialPort& serial;
  platform::EventLoop& loop;
  StatusLine& statusLine;
  protocol::EditRelay* relay = nullptr;
  bool silentReported = false;  // the silent spell has been reported, not yet its end
  bool refusalShown = false;    // a refusal was shown; it stands while the message flag does
};

}  // namespace glzp::link
