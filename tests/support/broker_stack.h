// The shared line end to end: a real mosquitto with the shipped ACL and the test
// accounts, the simulator standing in for the central unit (it keeps a record of every
// byte it received), glzpd between them, and consoles on mqtt:// that read it, each in
// an 80 x 25 tmux pane of its own. Passwords go in files of the stack's private folder
// (mode 0600), never on a command line. The destructor ends every process it started.
//   StartDaemon / KillDaemon   glzpd up; gone at once with SIGKILL
//   DaemonPid                  glzpd's process while it runs, else -1
//   AddConsole                 a console in a pane of its own, as one of the test users,
//                              on the TLS listener when it is given a CA file; or started
//                              through a prefix (another namespace) and reaching the
//                              broker at another address
//   ConsoleDevice              the console's --device for a user (anonymous when empty)
//   Polls / Received           what reached the line, from the simulator's record
//   Trace                      what a console saw of its line (each runs with --trace)
//   Errors                     what a console wrote to stderr (kept in a file of its own)
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/MosquittoProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/tmux_pane.h"

namespace glzp::e2e {

inline constexpr const char* kLayout = "e2e";
inline constexpr const char* kNoConnection = "Keine Verbindung zum System !";
// The central unit's clock on the console: row 15, columns 30..37.
inline constexpr int kClockRow = 15;

class BrokerStack {
 public:
  // Starts the broker (with a TLS listener too when asked, and the plain one on one more
  // address when given) and the simulator; Started() says whether both came up.
  explicit BrokerStack(bool tls = false, const std::string& alsoListenOn = {});
  ~BrokerStack();
  BrokerStack(const BrokerStack&) = delete;
  BrokerStack& operator=(const BrokerStack&) = delete;

  bool Started() const { return started; }
  integration::MosquittoProcess& Broker() { return broker; }
  integration::SimProcess& Sim() { return sim; }
  int Port() const { return broker.Port(); }

  // extra: options glzpd takes besides its line, broker and layout (--history FILE, say).
  bool StartDaemon(const std::vector<std::string>& extra = {});
  // A path in the stack's private folder.
  std::string PathOf(const std::string& name) const { return directory + "/" + name; }
  void KillDaemon();
  pid_t DaemonPid() const { return daemon; }
  std::string DaemonLog() const;

  std::string ConsoleDevice(const std::string& user, const std::string& host = "127.0.0.1") const;
  // The file that holds the user's password.
  std::string PasswordFile(const std::string& user) const;
  TmuxPane& AddConsole(const std::string& user, const std::string& caFile = {});
  TmuxPane& AddConsoleThrough(const std::string& user, const std::string& prefix,
                              const std::string& host);

  int Polls() const { return integration::Count(sim.ReceivedText(), "S\r"); }
  std::string Received() const { return sim.ReceivedText(); }

  // Waits until every console shows a blank status line and a clock some seconds on
  // from the one it showed when the wait began: reports come in.
  bool WaitForLiveTables(std::chrono::milliseconds limit);
  // Waits until every console shows the no-connection message.
  bool WaitForNoConnection(std::chrono::milliseconds limit);
  // The trace of the console added so many consoles after the first.
  std::string Trace(std::size_t console) const;
  std::string Errors(std::size_t console) const;
  // Every pane with its console's trace, the daemon's log and the broker's, for a
  // failure message.
  std::string Screens();

 private:
  std::string TracePath(std::size_t console) const;
  std::string ErrorsPath(std::size_t console) const;
  TmuxPane& Add(const std::string& user, const std::string& prefix, const std::string& device,
                const std::string& caFile);

  std::string directory;
  integration::MosquittoProcess broker;
  integration::SimProcess sim;
  bool started = false;
  pid_t daemon = -1;
  std::vector<std::unique_ptr<TmuxPane>> consoles;
};

// The pane's rows joined by newlines.
std::string PaneText(TmuxPane& pane);

}  // namespace glzp::e2e
