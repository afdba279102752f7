// A real mosquitto as a child process for the broker tests: a plain listener on a free
// port of 127.0.0.1, the test users in a password file made by mosquitto_passwd, the ACL
// the test names (the shipped example), and, when asked, a TLS listener with a throw-away
// CA and server certificate (openssl), two more whose certificates the CA signed but a
// client must refuse (expired, made for another name), and a WebSockets listener serving
// a folder. Its files live in a private folder; it logs there. The destructor stops it
// and removes them.
//   Start     starts it and waits until every listener accepts connections
//   Stop      SIGTERM, then SIGKILL after a bound
//   Restart   Stop and Start on the same ports, as a broker restarted in place; or with
//             SIGKILL, as a broker that crashed
//   Port, TlsPort, ExpiredTlsPort, ElsewhereTlsPort, WebSocketsPort, CaFile, WrongCaFile, Log
#pragma once

#include <sys/types.h>

#include <string>

namespace glzp::integration {

struct BrokerUser {
  const char* name;
  const char* password;
};

// The accounts in every test broker's password file; the last one the shipped ACL names
// nowhere, as an operator whose ACL block was forgotten.
inline constexpr BrokerUser kBrokerUsers[] = {
    {"glzpd", "daemon-secret"},        {"operator1", "operator1-secret"},
    {"operator2", "operator2-secret"}, {"home", "home-secret"},
    {"visitor", "visitor-secret"},     {"unlisted", "unlisted-secret"},
};

// The password of a test user, or empty for an unknown one.
std::string BrokerPassword(const std::string& user);

struct MosquittoOptions {
  std::string aclFile;  // required
  bool tls = false;
  std::string httpDir;     // not empty: a WebSockets listener serving this folder
  bool faultyTls = false;  // with tls: the listeners with an expired and a misnamed certificate
};

class MosquittoProcess {
 public:
  // alsoListenOn, when given: the plain listener's port on this address too (a network
  // namespace's way to this one).
  explicit MosquittoProcess(MosquittoOptions options, std::string alsoListenOn = {});
  ~MosquittoProcess();
  MosquittoProcess(const MosquittoProcess&) = delete;
  MosquittoProcess& operator=(const MosquittoProcess&) = delete;

  // False when it is not installed, its files could not be made, or it does not listen
  // within seconds (Log says why).
  bool Start();
  void Stop();
  bool Restart(bool killed = false);

  int Port() const { return port; }
  int TlsPort() const { return tlsPort; }
  // The CA signed these certificates for 127.0.0.1 and localhost, one that has expired;
  // for elsewhere.invalid alone, the other.
  int ExpiredTlsPort() const { return expiredTlsPort; }
  int ElsewhereTlsPort() const { return elsewhereTlsPort; }
  int WebSocketsPort() const { return webSocketsPort; }
  // The CA that signed the server's certificate (for 127.0.0.1 and localhost), and one
  // that did not.
  std::string CaFile() const { return directory + "/ca.crt"; }
  std::string WrongCaFile() const { return directory + "/wrong-ca.crt"; }
  std::string Log() const;
  pid_t Pid() const { return pid; }

 private:
  bool Prepare();

  MosquittoOptions options;
  std::string alsoListenOn;
  std::string directory;
  int port = 0;
  int tlsPort = 0;
  int expiredTlsPort = 0;
  int elsewhereTlsPort = 0;
  int webSocketsPort = 0;
  bool prepared = false;
  pid_t pid = -1;
};

}  // namespace glzp::integration
