// The real glzp-history as a user runs it: --help on stdout, a usage error and a file it
// cannot read as one line on stderr with status 2 and 1, and the rows of a real file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/history/HistoryFile.h"

namespace glzp::history {
namespace {

// Runs the built glzp-history as a child process and compares what it leaves behind. RunHistory
// sends the child's two output streams to files in the test's folder, waits for its end and then
// reads them back into one Finished. A status of -1 remains when the child could not be started or
// did not exit normally, so it matches no expected status. The rows come from HistoryFile's own
// connection, which stays open while the child reads the same path.
struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

Finished RunHistory(const tests::TempTree& tree, std::vector<std::string> args) {
  // The first argument doubles as the file to execute; posix_spawn does not search PATH for it.
  args.insert(args.begin(), GLZP_HISTORY_BINARY);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // argv points into the strings of args, so args must not change from here until the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string out = tree.Path("out").string();
  const std::string err = tree.Path("err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads its input gets end of file instead of waiting on the terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Runs in one tree share these two files; truncating keeps an earlier run's longer output from
  // showing behind a shorter one.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The child's entire environment, so no setting of the person running the tests reaches it. It
  // is the rule CentralZone uses, which lets these tests expect CET without holding one.
  char tz[] = "TZ=CET-1CEST,M3.5.0,M10.5.0/3";
  char* environment[] = {tz, nullptr};
  pid_t pid = -1;
  Finished finished;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment) == 0) {
    int status = 0;
    // A child killed by a signal has no exit status and keeps the -1.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) finished.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  finished.out = Read(out);
  finished.err = Read(err);
  return finished;
}

TEST(HistoryCommandLine, HelpUsageErrorsAndFilesItCannotRead) {
  HistoryFile file;
  const std::string text = file.tree.File("notes.txt", "just some text, no database\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;  // on stdout for 0, on stderr (one line) otherwise
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: glzp-history"},
      {{"-V"}, 0, "glzp-history "},
      {{"--since", "half past eight"}, 2, "--since: 'half past eight' is no time"},
      {{"--at", "20:00", "--csv"}, 2, "--at gives text or --json"},
      {{"--db", file.tree.Path("none.sqlite")}, 1, "none.sqlite: no such file"},
      {{"--db", text}, 1, "notes.txt: file is not a database"},
  };
  for (const Case& c : cases) {
    const Finished run = RunHistory(file.tree, c.args);
    EXPECT_EQ(run.status, c.status) << c.says;
    if (c.status == 0) {
      EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
      EXPECT_TRUE(run.err.empty()) << run.err;
    } else {
      EXPECT_TRUE(run.out.empty()) << run.out;
      EXPECT_TRUE(run.err.starts_with("glzp-history: ")) << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      // The first newline must be the last character, hence exactly one line. On empty output both
      // sides would equal npos; the prefix check above catches that case.
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
  }
  // SQLite can create a database on opening, so this makes sure that asking for a missing one left
  // nothing behind.
  EXPECT_FALSE(std::filesystem::exists(file.tree.Path("none.sqlite")));
}

TEST(HistoryCommandLine, ListsARealFileWhileItsWriterHoldsItOpen) {
  HistoryFile file;
  file.Command(kNow, 7, "anna", "console-1", "R3, G77", "sent", std::nullopt, 12);
  file.Change(kNow + 900, 3, "G", "70", "77");
  file.Change(kNow + 900, 4, "G", "10", "11");
  // Takes the write lock now, not at the first insert, so both runs below have to read past it.
  ASSERT_TRUE(file.db->Exec("BEGIN IMMEDIATE").Ok());
  file.Change(kNow + 1'900, 3, "G", "77", "78");  // not committed: not seen

  // Controller 4's change is filtered out, while the command stays because its text names R3.
  const Finished json = RunHistory(file.tree, {"--db", file.path, "--json", "--controller", "3"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            R"({"time":"2026-12-31T19:30:00.000Z","kind":"command","number":7,"controller":3,)"
            R"("user":"anna","client":"console-1","command":"R3, G77","outcome":"sent","poll":12})"
            "\n"
            R"({"time":"2026-12-31T19:30:00.900Z","kind":"change","controller":3,"parameter":"G",)"
            R"("from":"70","to":"77"})"
            "\n");
  // 20:30:02 CET is kNow + 2000, later than the uncommitted change at kNow + 1900. G must still
  // show 77, not 78, which proves the open transaction is not seen.
  const Finished table = RunHistory(file.tree, {"--db", file.path, "--at", "2026-12-31T20:30:02"});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("The table at 2026-12-31 20:30:02.000 CET\n"), std::string::npos)
      << table.out;
  EXPECT_NE(table.out.find("\n3  -  77  -  -  -  -  -  -  -\n4  -  11  -"), std::string::npos)
      << table.out;
  ASSERT_TRUE(file.db->Exec("COMMIT").Ok());
}

}  // namespace
}  // namespace glzp::history
