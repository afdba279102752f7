// A network namespace of the test's own, joined to this one by a veth pair, so a program
// started in it reaches this namespace's servers by one address, and its path can be cut
// (nftables, inside the namespace: everything in and out is dropped) and healed while
// the rest of the machine goes on. Needs root; Ready() says whether it could be made.
// The destructor removes the namespace, its rules and the pair.
//   Prefix       what runs a command inside it ("ip netns exec NAME")
//   HostAddress  this namespace's end of the pair, where the inside reaches it
//   Cut / Heal   drop everything on the path, and stop doing so
#pragma once

#include <string>
#include <vector>

namespace glzp::e2e {

class NetNamespace {
 public:
  NetNamespace();
  ~NetNamespace();
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  bool Ready() const { return ready; }
  // Why it is not ready, the commands' output.
  std::string Log() const;
  std::string Prefix() const { return "ip netns exec " + name; }
  std::string HostAddress() const { return hostAddress; }
  bool Cut();
  bool Heal();

 private:
  bool Run(std::vector<std::string> args) const;
  bool Inside(std::vector<std::string> args) const;

  std::string name;
  std::string hostSide;  // the pair's end in this namespace
  std::string hostAddress;
  std::string log;
  bool ready = false;
};

}  // namespace glzp::e2e
