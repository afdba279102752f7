// ser2net as a child process for the network-line tests: one accepter on a free port
// of 127.0.0.1 (telnet with the com-port option, or raw TCP) in front of a device,
// from a configuration file the test writes, as the README gives it: a new connection
// takes the line from an old one (kickolduser), unless told otherwise. It can be
// stopped and started again on the same port; the destructor stops it and removes its
// files.
#pragma once

#include <sys/types.h>

#include <string>

namespace glzp::integration {

// The ser2net program, or empty when it is not installed.
std::string Ser2netBinary();

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreePort();

// Whether something listens on the TCP port of 127.0.0.1.
bool Listening(int port);

class Ser2netProcess {
 public:
  // rfc2217: a telnet(rfc2217) accepter, else a raw tcp one; on port, or a free one.
  // kickOldUser false: a second connection is turned away while one is there.
  Ser2netProcess(const std::string& device, bool rfc2217, int fixedPort = 0,
                 bool kickOldUser = true);
  ~Ser2netProcess();
  Ser2netProcess(const Ser2netProcess&) = delete;
  Ser2netProcess& operator=(const Ser2netProcess&) = delete;

  // Starts it and waits until it listens; false when it does not within seconds.
  bool Start();
  void Stop();
  int Port() const { return port; }
  // The device name a console uses: rfc2217://127.0.0.1:PORT or tcp://...
  std::string Url() const;
  // What ser2net wrote (its log).
  std::string Log() const;

 private:
  std::string directory;
  int port = 0;
  bool rfc2217;
  pid_t pid = -1;
};

}  // namespace glzp::integration
