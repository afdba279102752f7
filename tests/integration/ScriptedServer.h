// A TCP server on a free port of 127.0.0.1 for the network port's tests, run on a
// thread of its own: it takes connections one after another, sends each a script of
// (delay, bytes) steps, and records everything it receives. It plays servers that
// ser2net is not (one that refuses the com-port option, one with real modem lines, one
// that floods the line, one that turns the client away).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/Clock.h"

namespace glzp::integration {

// What a step does once its bytes are out.
enum class StepEnd {
  kNext,   // the next step
  kClose,  // an orderly close
  kReset,  // a reset (RST)
};

struct ScriptStep {
  platform::Millis after;  // ms after the previous step (the first: after the accept)
  std::string bytes;
  platform::Millis repeatFor = 0;  // sent again and again, as fast as it is taken, so long
  StepEnd end = StepEnd::kNext;
};

class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<ScriptStep> script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int Port() const { return port; }
  // Everything received so far, over every connection.
  std::string Received();
  int Connections() const { return connections; }
  // Waits up to limit ms for the client to close its connection.
  bool AwaitClosed(platform::Millis limit);

 private:
  void Serve();

  std::vector<ScriptStep> script;
  int listenFd = -1;
  int port = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> connections{0};
  std::atomic<bool> closed{false};
  std::mutex mutex;
  std::string received;
  std::thread thread;
};

}  // namespace glzp::integration
