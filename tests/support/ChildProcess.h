// Child processes for the tests that run real servers: started with their output in a
// log file, ended politely and then firmly.
//   SpawnLogged  starts a program with stdin from /dev/null and stdout and stderr appended
//                to a log; its pid, or -1
//   RunLogged    runs a program to its end; true when it exits with 0
//   WaitChild    reaps it once it has ended within the limit; its status as waitpid gives it
//   EndChild     SIGTERM, then SIGKILL once the limit has passed; reaps it
//   ArgvOf       the argument vector posix_spawn takes, pointing into args
//   ShellOutput  what a shell command wrote to its standard output, whole
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/Clock.h"

namespace glzp::integration {

pid_t SpawnLogged(std::vector<std::string> args, const std::string& log);
bool RunLogged(std::vector<std::string> args, const std::string& log);
std::optional<int> WaitChild(pid_t pid, platform::Millis limit);
void EndChild(pid_t pid, platform::Millis limit);
// The command is the test's own text: whatever it names must be quoted by the caller.
std::string ShellOutput(const std::string& command);

// Null-terminated; valid while args lives unchanged.
inline std::vector<char*> ArgvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace glzp::integration
