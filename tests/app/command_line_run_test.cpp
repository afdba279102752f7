// The real programs started with no terminal at all (a new session, stdin from
// /dev/null, stdout and stderr into pipes): what ends them before the screen starts
// ends them with the right status, nothing on stdout but what was asked for, and one
// line on stderr for a usage error.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempTree.h"

namespace glzp::app {
namespace {

struct Finished {
  int status = -1;  // the exit status, or -1 when the program did not exit
  std::string out;
  std::string err;
};

// Runs program with args and the environment given (nothing else), and collects both
// outputs until it ends.
Finished RunProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& environment) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return {};
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment;
  std::vector<char*> envp;
  envp.reserve(variables.size() + 1);
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  Finished run;
  std::array<pollfd, 2> fds{{{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}}};
  std::array<std::string*, 2> into{&run.out, &run.err};
  int open = 2;
  while (open > 0 && poll(fds.data(), fds.size(), 10'000) > 0) {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  return run;
}

bool OneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

TEST(CommandLineRun, EndsBeforeTheScreenWithTheRightStatus) {
  const tests::TempTree tree;
  const std::string file = tree.File("plain", "not a device");
  const std::string folder = tree.Folder("folder");
  const std::string fifo = tree.Fifo("fifo");
  // A password others may read is refused before the screen, as ssh refuses such a key.
  const std::string openPassword = tree.File("password", "hunter2\n");
  std::filesystem::permissions(openPassword, std::filesystem::perms(0644));
  const std::string operatorLine = "mqtt://operator1@127.0.0.1:1/layout";
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    int status;
    std::string out;  // its start; for an error exactly nothing
  };
  const Case cases[] = {
      {GLZP_BINARY, {"--help"}, {}, 0, "usage: glzp "},
      {GLZP_BINARY, {"--version"}, {}, 0, "glzp 2.5.0\n"},
      {GLZP_BINARY, {"-h"}, {}, 0, "usage: glzp "},
      {GLZP_BINARY, {"-V"}, {}, 0, "glzp 2.5.0\n"},
      {GLZP_BINARY, {"--list-devices"}, {}, 0, "/dev/"},
      {GLZP_BINARY, {"--bogus"}, {}, 2, ""},
      {GLZP_BINARY, {"--device"}, {}, 2, ""},
      {GLZP_BINARY, {"--help=1"}, {}, 2, ""},
      {GLZP_BINARY, {"stray"}, {}, 2, ""},
      {GLZP_BINARY, {"--device", file}, {}, 2, ""},
      {GLZP_BINARY, {"--device", folder}, {}, 2, ""},
      {GLZP_BINARY, {"--device", fifo}, {}, 2, ""},
      {GLZP_BINARY, {}, {"GLZP_COM1=" + file}, 2, ""},
      {GLZP_BINARY, {}, {"GLZP_COM1=/dev/null"}, 2, ""},
      {GLZP_BINARY, {"--device", file}, {"GLZP_COM1=/dev/null"}, 2, ""},
      {GLZP_BINARY, {"--device", "mqtt://"}, {}, 2, ""},
      {GLZP_BINARY, {"--device", "mqtt://operator1:hunter2@127.0.0.1/layout"}, {}, 2, ""},
      {GLZP_BINARY, {"--device", "mqtt://127.0.0.1/lay+out"}, {}, 2, ""},
      {GLZP_BINARY, {"--device", "mqtts://127.0.0.1/layout#"}, {}, 2, ""},
      {GLZP_BINARY, {"--device", "mqtt://127.0.0.1"}, {}, 2, ""},
      {GLZP_BINARY, {"--device", operatorLine, "--password-file", openPassword}, {}, 2, ""},
      {GLZP_BINARY, {"--device", operatorLine, "--password-file", folder}, {}, 2, ""},
      {GLZP_BINARY,
       {"--device", "mqtts://127.0.0.1/layout", "--ca-file", folder + "/none"},
       {},
       2,
       ""},
      // A CA file on a line without TLS would protect nothing.
      {GLZP_BINARY, {"--device", operatorLine, "--ca-file", file}, {}, 2, ""},
      {GLZP_SIM_BINARY, {"--help"}, {}, 0, "usage: glzp-sim "},
      {GLZP_SIM_BINARY, {"--version"}, {}, 0, "glzp-sim 2.5.0\n"},
      {GLZP_SIM_BINARY, {"-h"}, {}, 0, "usage: glzp-sim "},
      {GLZP_SIM_BINARY, {"-V"}, {}, 0, "glzp-sim 2.5.0\n"},
      {GLZP_SIM_BINARY, {"--link"}, {}, 2, ""},
      {GLZP_SIM_BINARY, {"--bogus"}, {}, 2, ""},
      {GLZP_SIM_BINARY, {"stray"}, {}, 2, ""},
  };
  for (const Case& c : cases) {
    const Finished run = RunProgram(c.program, c.args, c.environment);
    const std::string what = std::string(c.program) + " " + ::testing::PrintToString(c.args);
    EXPECT_EQ(run.status, c.status) << what << '\n' << run.err;
    if (c.status == 0) {
      EXPECT_TRUE(run.out.starts_with(c.out)) << what << '\n' << run.out;
      EXPECT_EQ(run.err, "") << what;
    } else {
      EXPECT_EQ(run.out, "") << what;
      EXPECT_TRUE(OneLine(run.err)) << what << '\n' << run.err;
    }
    EXPECT_EQ(run.err.find("hunter2"), std::string::npos) << what;
    // No curses start: no escape sequence reached either output.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << what;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << what;
  }
}

TEST(CommandLineRun, AMissingDeviceIsNoUsageError) {
  // Past the command line the console wants its terminal, and there is none here.
  const tests::TempTree tree;
  const Finished run = RunProgram(GLZP_BINARY, {"--device", tree.Path("not-yet").string()}, {});
  EXPECT_NE(run.status, 2) << run.err;
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace glzp::app
