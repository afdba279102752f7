#include "tests/integration/BlackHole.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "platform/base/posix/PosixClock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WriteAll.h"

extern char** environ;

namespace glzp::integration {

namespace {

constexpr platform::Millis kRulesLimit = 3'000;

// The nft program, or empty.
std::string NftBinary() {
  for (const char* candidate : {"/usr/sbin/nft", "/sbin/nft", "/usr/bin/nft"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

// Runs nft with the arguments and no shell between, its output to /dev/null, stdin
// from the descriptor given (else /dev/null, and stderr too); the process, or -1.
pid_t SpawnNft(std::vector<std::string> args, int input) {
  const std::string binary = NftBinary();
  if (binary.empty()) return -1;
  args.insert(args.begin(), binary);
  std::vector<char*> argv = ArgvOf(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) {
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // A look that finds nothing yet says so on stderr; the commands' errors stay shown.
  if (input < 0) posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

bool Succeeds(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace

BlackHole::BlackHole(int port) : port(port), table("glzp_hole_" + std::to_string(port)) {}

BlackHole::~BlackHole() {
  Close();
}

std::string BlackHole::Unavailable() {
  if (geteuid() != 0) return "the network drop needs root (nftables)";
  if (NftBinary().empty()) return "nft is not installed: run scripts/ensure-deps";
  return {};
}

bool BlackHole::Open() {
  if (nft > 0) return true;
  std::array<int, 2> ends{};
  if (pipe2(ends.data(), O_CLOEXEC) != 0) return false;
  nft = SpawnNft({"-i"}, ends[0]);
  close(ends[0]);
  commands = ends[1];
  if (nft < 0) {
    Close();
    return false;
  }
  const std::string p = std::to_string(port);
  const std::string in = " inet " + table + " input ";
  // At input only: a packet dropped on its way out would tell its sender at once. nft
  // takes the lines in order: once the last chain is there, the rules are in force.
  WriteAll(commands, "add table inet " + table + " { flags owner; }\n" + "add chain" + in +
                         "{ type filter hook input priority -300; policy accept; }\n" + "add rule" +
                         in + "tcp dport " + p + " drop\n" + "add rule" + in + "tcp sport " + p +
                         " drop\n" + "add chain inet " + table + " ready\n");
  const platform::posix::PosixClock clock;
  const platform::Millis deadline = clock.Now() + kRulesLimit;
  while (clock.Now() < deadline) {
    if (Succeeds(SpawnNft({"list", "chain", "inet", table, "ready"}, -1))) return true;
    poll(nullptr, 0, 20);
  }
  Close();
  return false;
}

void BlackHole::Close() {
  if (commands >= 0) {
    WriteAll(commands, "delete table inet " + table + "\n");
    close(commands);  // nft ends at the end of its input; the table with it
    commands = -1;
  }
  if (nft > 0) waitpid(nft, nullptr, 0);
  nft = -1;
}

}  // namespace glzp::integration
