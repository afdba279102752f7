// A network that has gone, for one TCP port of the loopback: an nftables table of the
// test's own drops every packet to or from the port where it arrives, so neither side
// hears an error, as when a cable is pulled somewhere between. The table belongs to
// an nft process that the hole keeps running (the table's owner flag): it goes on
// Close, in the destructor, and with that process when the test dies however it dies.
//   Unavailable  why the hole cannot be made here (not root, no nft), or empty
//   Open, Close  the network goes, and comes back
#pragma once

#include <sys/types.h>

#include <string>

namespace glzp::integration {

class BlackHole {
 public:
  explicit BlackHole(int port);
  ~BlackHole();
  BlackHole(const BlackHole&) = delete;
  BlackHole& operator=(const BlackHole&) = delete;

  static std::string Unavailable();
  // Returns once the rules are in force; false when nft did not make them.
  bool Open();
  void Close();

 private:
  int port;
  std::string table;  // "glzp_hole_PORT"
  pid_t nft = -1;     // the table's owner
  int commands = -1;  // its standard input
};

}  // namespace glzp::integration
