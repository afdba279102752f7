// A show's two brokers as the shipped examples make them (scripts/example-bridge): the
// layout's broker with the bridge, the far broker that faces the public, both real
// mosquittos on free ports of 127.0.0.1; the simulator as the central unit and glzpd on
// the layout's broker. What the test changes on the far broker is said where it does it:
// its visitors' listener speaks plain MQTT here (same rules), so mosquitto_sub reads it,
// and operator1, an account that may write on the layout's broker, gets an account on
// the far broker too that may write anything there. The destructor ends every process.
//   Start           the brokers, the bridge connected, the simulator; false says why in Log
//   StartDaemon     glzpd; KillDaemon ends it at once with SIGKILL
//   Read            a mosquitto_sub on a broker, each message a line "TOPIC PAYLOAD" in a
//                   file of its own; its text so far with Seen
//   Publish         one mosquitto_pub there, as an account (the password in a file) and
//                   client id, at QoS 1
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/SimProcess.h"

namespace glzp::e2e {

inline constexpr const char* kShowLayout = "show";

enum class Side { Layout, FarVisitors, FarBridge };

class BridgedShow {
 public:
  BridgedShow();
  ~BridgedShow();
  BridgedShow(const BridgedShow&) = delete;
  BridgedShow& operator=(const BridgedShow&) = delete;

  bool Start();
  bool StartDaemon();
  void KillDaemon();
  integration::SimProcess& Sim() { return sim; }

  // user empty: anonymous. Returns the reader's number for Seen.
  int Read(Side side, const std::string& user, const std::vector<std::string>& topics);
  std::string Seen(int reader) const;
  bool Publish(Side side, const std::string& user, const std::string& client,
               const std::string& topic, const std::string& payload);

  std::string Log() const;

 private:
  std::vector<std::string> ClientArgs(const std::string& tool, Side side,
                                      const std::string& user) const;
  bool StartBroker(const std::string& name, const std::vector<int>& ports);

  std::string directory;
  int layoutPort = 0;
  int bridgePort = 0;
  int webPort = 0;
  std::vector<pid_t> brokers;
  integration::SimProcess sim;
  pid_t daemon = -1;
  std::vector<pid_t> readers;
};

}  // namespace glzp::e2e
