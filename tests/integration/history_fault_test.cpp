// glzpd's history against the faults it survives, the real glzpd between the simulator
// and a real mosquitto: a write lock another process holds delays the rows and nothing
// else; a file that is not its database is left as it was and the line served without
// a history; a SIGKILL in a busy second leaves a sound database missing at most that
// second; a full disk stops the history alone, which resumes once there is room.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/database/Database.h"
#include "tests/integration/BrokerWatch.h"
#include "tests/integration/DaemonProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MosquittoProcess.h"
#include "tests/support/SimProcess.h"

namespace glzp::integration {
namespace {

using nlohmann::json;
using platform::database::Database;
using platform::database::OpenMode;

constexpr platform::Millis kPatience = 30'000;
constexpr const char* kOwnCommands = "glzp/it/command/operator1/console-1";

std::string Topic(const std::string& name) {
  return "glzp/it/" + name;
}

std::string Bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// One number a query gives, read as glzp-history would: read-only, beside the writer.
std::int64_t Number(const std::string& path, const std::string& query) {
  auto db = Database::Open(path, OpenMode::kReadOnly);
  if (!db) return -1;
  auto statement = db->Prepare(query);
  if (!statement) return -1;
  auto row = statement->Step();
  return row && *row ? statement->Int(0) : -1;
}

// The sqlite3 shell in an exclusive transaction, held while its stdin stays open.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) : marker(path + ".held") {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(fds[0], STDIN_FILENO);
      close(fds[0]);
      close(fds[1]);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      execlp("sqlite3", "sqlite3", path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[0]);
    input = fdopen(fds[1], "w");
    // glzpd may be in its second's transaction: the shell waits for it, then says it holds
    // the lock in a file of its own.
    const std::string script =
        ".timeout 10000\nBEGIN EXCLUSIVE;\nSELECT count(*) FROM changes;\n"
        ".output " +
        marker + "\nSELECT 'held';\n.output stdout\n";
    std::fputs(script.c_str(), input);
    std::fflush(input);
  }
  // Whether the shell has begun its exclusive transaction.
  bool Held() const {
    std::ifstream in(marker);
    std::string word;
    return static_cast<bool>(in >> word) && word == "held";
  }
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // The shell ends at the end of its input, and its transaction with it.
  void Release() {
    if (input != nullptr) std::fclose(input);
    input = nullptr;
    if (pid > 0) (void)WaitChild(pid, 10'000);
    pid = -1;
  }

 private:
  std::string marker;
  pid_t pid = -1;
  std::FILE* input = nullptr;
};

// True while a writer cannot begin: the lock is held.
bool Locked(const std::string& path) {
  auto db = Database::Open(path, OpenMode::kReadWrite);
  return db && db->SetBusyTimeout(0).Ok() && !db->Exec("BEGIN IMMEDIATE").Ok() && db->LastWasBusy();
}

// A small tmpfs of the test's own, in a mount namespace of its own (glzpd, started
// after, shares it), filled to the last page on demand.
class SmallDisk {
 public:
  explicit SmallDisk(std::string folder) : folder(std::move(folder)) {
    if (unshare(CLONE_NEWNS) != 0) {
      refusal = std::string("unshare: ") + std::strerror(errno);
      return;
    }
    // Nothing mounted here reaches the machine's own namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mkdir(this->folder.c_str(), 0755) != 0 ||
        mount("glzp-small", this->folder.c_str(), "tmpfs", 0, "size=2m") != 0) {
      refusal = std::string("mount: ") + std::strerror(errno);
      return;
    }
    mounted = true;
  }
  ~SmallDisk() {
    if (mounted) umount2(folder.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Written full: true once a write found no room.
  bool Fill() const {
    const int fd = open(Filler().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    close(fd);
    return full;
  }
  void Free() const { unlink(Filler().c_str()); }

  bool mounted = false;
  std::string refusal;
  std::string folder;

 private:
  std::string Filler() const { return folder + "/filler"; }
};

class HistoryFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/sqlite3", X_OK) != 0) GTEST_SKIP() << "the sqlite3 shell is missing";
    ASSERT_TRUE(broker.Start()) << broker.Log();
    ASSERT_TRUE(sim.Started());
    daemon = std::make_unique<DaemonProcess>(sim.Device(), broker.Port(), "it");
    watch = std::make_unique<BrokerWatch>(broker.Port());
    path = daemon->Directory() + "/history.sqlite";
  }

  // glzpd started with the history, online and answering, and operator1 watching (what
  // an earlier glzpd left retained does not count).
  void StartServing() {
    operator1 = &watch->Open("operator1", "console-1", {"glzp/it/#"});
    ASSERT_TRUE(Until([&] { return operator1->up; }));
    Until([] { return false; }, 300);  // the retained messages in
    const std::size_t statusSeen = operator1->Payloads(Topic("status")).size();
    ASSERT_TRUE(daemon->Start({"--history", path}));
    ASSERT_TRUE(Until([&] {
      const std::vector<std::string> status = operator1->Payloads(Topic("status"));
      return status.size() > statusSeen && status.back() == "online" &&
             operator1->Last(Topic("line")) == "answering";
    })) << daemon->Log();
  }

  bool Until(const std::function<bool()>& done, platform::Millis patience = kPatience) {
    return watch->Until(done, patience);
  }

  void Publish(const std::string& payload) {
    const auto outcome = operator1->client->Publish(kOwnCommands, payload, 1, false);
    ASSERT_TRUE(outcome.Ok()) << outcome.refusal;
  }

  // An edit goes out, its report is published and the line goes on polling.
  void ServedMeanwhile() {
    Publish("W2");
    ASSERT_TRUE(Until([&] { return operator1->Last(Topic("turnout")) == "2"; })) << daemon->Log();
    const int polls = Count(sim.ReceivedText(), "S\r");
    ASSERT_TRUE(Until([&] { return Count(sim.ReceivedText(), "S\r") >= polls + 3; }))
        << daemon->Log();
    EXPECT_EQ(operator1->Last(Topic("line")), "answering");
  }

  std::size_t Sent() const {
    std::size_t sent = 0;
    for (const std::string& payload : operator1->Payloads(Topic("audit"))) {
      const json event = json::parse(payload, nullptr, false);
      sent += event.is_object() && event["outcome"] == "sent" ? 1 : 0;
    }
    return sent;
  }

  // The history's events on the event topic, stopped or resumed.
  std::size_t HistoryEvents(const std::string& which) const {
    std::size_t seen = 0;
    for (const std::string& payload : operator1->Payloads(Topic("event"))) {
      const json event = json::parse(payload, nullptr, false);
      seen += event.is_object() && event.value("type", "") == "history" &&
                      event.value("event", "") == which
                  ? 1
                  : 0;
    }
    return seen;
  }

  std::int64_t TurnoutRows(int turnout) const {
    return Number(path, "SELECT count(*) FROM changes WHERE parameter = 'W' AND new = '" +
                            std::to_string(turnout) + "'");
  }

  MosquittoProcess broker{MosquittoOptions{GLZP_MOSQUITTO_ACL, false, {}}};
  SimProcess sim{{"--keep"}};
  std::unique_ptr<DaemonProcess> daemon;
  std::unique_ptr<BrokerWatch> watch;
  WatchedSession* operator1 = nullptr;
  std::string path;
};

TEST_F(HistoryFaultTest, ALockHeldElsewhereDelaysTheRowsAndNothingElse) {
  StartServing();
  ASSERT_TRUE(Until([&] { return Number(path, "SELECT count(*) FROM changes") > 0; }))
      << daemon->Log();
  LockHolder holder(path);
  ASSERT_TRUE(Until([&] { return holder.Held() && Locked(path); }, 10'000));

  ASSERT_NO_FATAL_FAILURE(ServedMeanwhile());
  EXPECT_EQ(TurnoutRows(2), 0);
  EXPECT_EQ(daemon->Log().find("history: stopped"), std::string::npos) << daemon->Log();

  holder.Release();
  EXPECT_TRUE(Until([&] { return TurnoutRows(2) == 1; })) << daemon->Log();
  EXPECT_EQ(Number(path,
                   "SELECT count(*) FROM commands WHERE command = 'W2' AND user = "
                   "'operator1' AND outcome = 'sent'"),
            1);
}

// Each is left byte for byte as it was, and said naming the file.
TEST_F(HistoryFaultTest, AFileThatIsNotItsDatabaseIsLeftAsItIsAndTheLineServed) {
  struct Case {
    const char* name;
    std::string make;  // the sqlite3 shell's input; empty: plain text written instead
    int turnout;       // set by an edit, to see the line served
  };
  const Case cases[] = {
      {"not a database", "", 3},
      {"a newer schema", "CREATE TABLE changes(id INTEGER PRIMARY KEY); PRAGMA user_version = 3;",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh glzpd and file for each.
    daemon = std::make_unique<DaemonProcess>(sim.Device(), broker.Port(), "it");
    watch = std::make_unique<BrokerWatch>(broker.Port());
    path = daemon->Directory() + "/history.sqlite";
    if (c.make.empty()) {
      std::ofstream(path) << std::string(8192, 'x') << "\nno database at all\n";
    } else {
      ASSERT_TRUE(RunLogged({"sqlite3", path, c.make}, daemon->Directory() + "/sqlite3.log"));
    }
    const std::string before = Bytes(path);
    StartServing();
    const std::string turnout = std::to_string(c.turnout);
    Publish("W" + turnout);
    ASSERT_TRUE(Until([&] { return operator1->Last(Topic("turnout")) == turnout; }))
        << daemon->Log();
    daemon->Signal(SIGTERM);
    const auto status = daemon->WaitForExit(10'000);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << daemon->Log();
    EXPECT_NE(daemon->Log().find("history: off, the file is left as it is: "), std::string::npos)
        << daemon->Log();
    EXPECT_NE(daemon->Log().find(path), std::string::npos) << daemon->Log();
    EXPECT_EQ(Bytes(path), before);
    EXPECT_NE(access((path + "-wal").c_str(), F_OK), 0);
  }
}

TEST_F(HistoryFaultTest, KilledInABusySecondTheDatabaseIsSoundAndMissesAtMostThatSecond) {
  StartServing();
  // One edit a poll, each sent before the next, the last killed in its second.
  constexpr std::size_t kCommands = 6;
  for (std::size_t i = 1; i <= kCommands; ++i) {
    Publish("W" + std::to_string(1 + i % 3));
    ASSERT_TRUE(Until([&] { return Sent() >= i; })) << daemon->Log();
  }
  const std::size_t sentBeforeKill = Sent();
  daemon->Signal(SIGKILL);
  ASSERT_TRUE(daemon->WaitForExit(10'000).has_value());

  auto db = Database::Open(path, OpenMode::kReadOnly);
  ASSERT_TRUE(db.Ok()) << db.Failure().Text();
  auto check = db->Prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.Ok()) << check.Failure().Text();
  ASSERT_TRUE(check->Step().Ok());
  EXPECT_EQ(check->Text(0), "ok");
  // One command a poll, one poll a second: the last second holds at most two (a late tick
  // is caught up once).
  const std::int64_t sentRows =
      Number(path, "SELECT count(*) FROM commands WHERE outcome = 'sent'");
  EXPECT_GE(sentRows + 2, static_cast<std::int64_t>(sentBeforeKill)) << daemon->Log();
  EXPECT_GT(Number(path, "SELECT count(*) FROM changes WHERE old IS NULL"), 0);
}

// The history stops with one line and one event; the line, the broker and the table go
// on; with room again it resumes by itself, the rows of the full seconds with it.
TEST_F(HistoryFaultTest, AFullDiskStopsTheHistoryAloneUntilThereIsRoomAgain) {
  const SmallDisk disk(daemon->Directory() + "/small");
  if (!disk.mounted) GTEST_SKIP() << "no tmpfs of the test's own here (" << disk.refusal << ")";
  path = disk.folder + "/history.sqlite";
  StartServing();
  ASSERT_TRUE(Until([&] { return Number(path, "SELECT count(*) FROM changes") > 0; }))
      << daemon->Log();

  ASSERT_TRUE(disk.Fill());
  ASSERT_TRUE(Until([&] { return HistoryEvents("stopped") == 1; })) << daemon->Log();
  EXPECT_NE(daemon->Log().find("history: stopped"), std::string::npos) << daemon->Log();
  // Full for a while.
  ASSERT_NO_FATAL_FAILURE(ServedMeanwhile());
  EXPECT_EQ(operator1->Last(Topic("status")), "online");
  EXPECT_EQ(Count(daemon->Log(), "history: stopped"), 1) << daemon->Log();
  EXPECT_EQ(HistoryEvents("stopped"), 1U);
  EXPECT_EQ(HistoryEvents("resumed"), 0U);

  disk.Free();
  ASSERT_TRUE(Until([&] { return HistoryEvents("resumed") == 1; })) << daemon->Log();
  EXPECT_NE(daemon->Log().find("history: writing again to " + path), std::string::npos)
      << daemon->Log();
  EXPECT_TRUE(Until([&] { return TurnoutRows(2) == 1; })) << daemon->Log();
  const std::int64_t rows = Number(path, "SELECT count(*) FROM changes");
  EXPECT_TRUE(Until([&] { return Number(path, "SELECT count(*) FROM changes") > rows; }))
      << daemon->Log();
  EXPECT_EQ(Count(daemon->Log(), "history: stopped"), 1) << daemon->Log();
  EXPECT_EQ(HistoryEvents("stopped"), 1U);
}

}  // namespace
}  // namespace glzp::integration
