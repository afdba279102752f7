// Name lookup for a network line. A numeric address is read at once; a host name is
// looked up on a thread of its own, since the resolver may block for seconds, so the
// caller can bound its wait (start-up) or not wait at all (later tries).
//   Start    begins a lookup of host and port unless one is running or done
//   WaitFor  waits up to a limit for the running lookup; true once it is done
//   Take     the addresses found once the lookup is done (empty: none), and forgets them
//   Running  a lookup has begun and is not yet taken
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Clock.h"

namespace glzp::platform::posix {

struct SocketAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};

class AddressLookup {
 public:
  void Start(const std::string& host, std::uint16_t port);
  bool WaitFor(Millis limit);
  // Nothing while no lookup has finished.
  std::optional<std::vector<SocketAddress>> Take();
  bool Running() const { return job != nullptr; }

 private:
  struct Job;
  std::shared_ptr<Job> job;  // shared with the lookup's thread, which may outlive us
};

// Every address of a numeric host at once, or nothing when host is a name.
std::optional<std::vector<SocketAddress>> NumericAddresses(const std::string& host,
                                                           std::uint16_t port);

}  // namespace glzp::platform::posix
