// The serial port on a line over the network: raw TCP (the bytes as on the line, modem
// lines count as on) or telnet with the com-port option, as ser2net serves a real port.
// An Open looks the name up, connects and waits for DSR, within 10 s the first time
// (the screen is shown first) and 2 s at a reopen while the line is down; it succeeds
// only with a connection. Once open nothing here blocks on the network: a lost
// connection reads as a vanished device, and Maintain connects again in the
// background, a try at a time (dropped after about a second), until the server is
// back. A wake-up reads at most 8 KiB from the socket, however little of it is data.
// A line sent with SendAssured counts as delivered only once the server's side has
// acknowledged its bytes; one still unacknowledged when its connection goes is sent
// once more, in front of the first send after the connection is back. Once the process
// is asked to end, the open's waits (name, connection, DSR), the send's wait for the
// lines and the release's wait for the socket to take the last bytes give up.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "platform/base/Clock.h"
#include "platform/network/NetworkName.h"
#include "platform/serial/posix/LinePort.h"

namespace glzp::platform::posix {

// Bytes written to a socket that its peer has not yet acknowledged, or nothing when
// the system cannot tell.
using UnacknowledgedCount = std::function<std::optional<std::size_t>(int fd)>;
// The kernel's count (SIOCOUTQ).
std::optional<std::size_t> SocketUnacknowledged(int fd);

class NetworkPort final : public LinePort {
 public:
  NetworkPort(const Clock& clock, NetworkName name,
              UnacknowledgedCount unacknowledged = SocketUnacknowledged);
  ~NetworkPort() override;

  // Sends what waits, drops DTR and RTS (when the server agreed to the com-port
  // option), then closes the connection; bounded in time.
  void Release() override;

  // The socket while connecting (polled for POLLOUT) or connected (POLLIN), else -1.
  int PollFd() const override;
  short PollEvents() const override;
  // Finishes or drops a connect, notices a lost connection, starts the next try.
  void Maintain(short pollEvents) override;

  std::size_t Send(std::string_view bytes) override;
  std::size_t SendAssured(std::string_view bytes) override;
  std::size_t Receive(ReceiveQueue& queue) override;
  bool TakeReattached() override;

 private:
  // Looks the name up, connects and waits for DSR, within the open's budget.
  bool OpenChecked(const DeviceSettings& settings) override;

  struct State;
  std::unique_ptr<State> state;
};

}  // namespace glzp::platform::posix
