// The trace file on the real file system: mode 0600, appending, rotation to FILE.1,
// the system's reasons for a file that cannot be opened or written, and what a trace
// may be: FIFOs, sockets and what other users own are refused at once.
#include "platform/trace/posix/TraceFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/TempTree.h"

namespace glzp::platform::trace {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct TraceFileTest : ::testing::Test {
  void SetUp() override {
    directory = std::filesystem::temp_directory_path() /
                ("glzp-trace-file-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory);
    path = (directory / "line.trace").string();
  }
  void TearDown() override { std::filesystem::remove_all(directory); }
  std::unique_ptr<TraceFile> Open() {
    auto opened = OpenTraceFile(path);
    if (!opened) {
      ADD_FAILURE() << opened.Failure().refusal;
      return nullptr;
    }
    return std::move(*opened);
  }

  std::filesystem::path directory;
  std::string path;
};

TEST_F(TraceFileTest, IsCreatedForTheOwnerAloneAndAppendedTo) {
  const mode_t before = umask(0);
  auto file = Open();
  umask(before);
  ASSERT_TRUE(file);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  EXPECT_TRUE(file->Write("one\n").Ok());
  file.reset();
  file = Open();
  EXPECT_EQ(file->Size(), 4U);
  EXPECT_TRUE(file->Write("two\n").Ok());
  EXPECT_EQ(Slurp(path), "one\ntwo\n");
}

TEST_F(TraceFileTest, RotationKeepsTheOldFileAsDotOneReplacingAnOlderOne) {
  std::ofstream(path + ".1") << "older\n";
  auto file = Open();
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->Write("first\n").Ok());
  EXPECT_TRUE(file->Rotate().Ok());
  EXPECT_EQ(file->Size(), 0U);
  EXPECT_TRUE(file->Write("second\n").Ok());
  EXPECT_EQ(Slurp(path + ".1"), "first\n");
  EXPECT_EQ(Slurp(path), "second\n");
}

TEST_F(TraceFileTest, SaysWhyItCannotBeOpenedOrWritten) {
  auto missing = OpenTraceFile((directory / "no" / "such" / "dir").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.Failure().refusal, "No such file or directory");
  auto full = OpenTraceFile("/dev/full");
  ASSERT_TRUE(full);
  auto& device = *full;
  EXPECT_EQ(device->Write("S\r\n").refusal, "No space left on device");
  EXPECT_TRUE(device->Rotate().Ok());  // a device is never renamed
}

TEST_F(TraceFileTest, AnExistingFileOfOursIsMadeOwnerOnlyAndAppendedTo) {
  std::ofstream(path) << "kept\n";
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  auto file = Open();
  ASSERT_TRUE(file);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  EXPECT_EQ(file->Size(), 5U);
  EXPECT_TRUE(file->Write("more\n").Ok());
  EXPECT_EQ(Slurp(path), "kept\nmore\n");
}

TEST_F(TraceFileTest, EmptyingKeepsTheFileAndBeginsAnew) {
  std::ofstream(path) << "an earlier run\n";
  auto file = Open();
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->Empty().Ok());
  EXPECT_EQ(file->Size(), 0U);
  EXPECT_TRUE(file->Write("this run\n").Ok());
  EXPECT_EQ(Slurp(path), "this run\n");
}

// A FIFO, with or without a reader, and a socket are refused at once: the open must
// neither block nor leave a descriptor that a write could block on.
TEST_F(TraceFileTest, AFifoOrASocketIsRefusedWithoutBlocking) {
  const tests::TempTree tree;
  const std::string fifo = tree.Fifo("fifo");
  const std::string socketPath = tree.Path("socket");
  const int listener = tree.Socket("socket");
  ASSERT_GE(listener, 0);

  const std::string fifoReason = "a FIFO, not a regular file";
  EXPECT_EQ(OpenTraceFile(fifo).Failure().refusal, fifoReason);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // never reads
  ASSERT_GE(reader, 0);
  EXPECT_EQ(OpenTraceFile(fifo).Failure().refusal, fifoReason);
  EXPECT_EQ(OpenTraceFile(socketPath).Failure().refusal, "a socket, not a regular file");
  close(reader);
  close(listener);
  EXPECT_TRUE(OpenTraceFile("/dev/null"));
}

// A device nobody drains (a terminal whose other side never reads) fills up: the write
// that would then block fails instead, and the trace stops rather than the console.
TEST_F(TraceFileTest, AWriteThatWouldBlockFails) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  auto opened = OpenTraceFile(ptsname(master));
  ASSERT_TRUE(opened);
  auto& device = *opened;
  const std::string text(std::size_t{64} * 1024, 'x');
  Outcome failed;
  for (int i = 0; i < 64 && failed.Ok(); ++i) failed = device->Write(text);
  EXPECT_EQ(failed.refusal, "the write would have blocked");
  close(master);
}

TEST_F(TraceFileTest, ALinkOfOursIsFollowedToAFileOfOurs) {
  const std::string target = (directory / "target").string();
  std::ofstream(target) << "old\n";
  ASSERT_EQ(symlink("target", path.c_str()), 0);
  auto file = Open();
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->Write("new\n").Ok());
  EXPECT_EQ(Slurp(target), "old\nnew\n");
}

// As root, the other user is nobody: a file of theirs, behind a link of ours or named
// itself, and a link of theirs to a file of ours are all refused untouched.
TEST_F(TraceFileTest, WhatAnotherUserOwnsIsRefusedUntouched) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  const std::string theirs = (directory / "theirs").string();
  std::ofstream(theirs) << "theirs\n";
  ASSERT_EQ(chmod(theirs.c_str(), 0644), 0);
  ASSERT_EQ(chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::string ours = (directory / "ours").string();
  std::ofstream(ours) << "ours\n";
  const std::string toTheirs = (directory / "to-theirs").string();
  ASSERT_EQ(symlink(theirs.c_str(), toTheirs.c_str()), 0);
  const std::string theirLink = (directory / "their-link").string();
  ASSERT_EQ(symlink(ours.c_str(), theirLink.c_str()), 0);
  ASSERT_EQ(lchown(theirLink.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

  struct Case {
    std::string path;
    std::string reason;
  };
  for (const Case& refused :
       {Case{theirs, "owned by another user"}, Case{toTheirs, "owned by another user"},
        Case{theirLink, "a symbolic link owned by another user"}}) {
    auto opened = OpenTraceFile(refused.path);
    ASSERT_FALSE(opened) << refused.path;
    EXPECT_EQ(opened.Failure().refusal, refused.reason) << refused.path;
  }
  struct stat st {};
  ASSERT_EQ(stat(theirs.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644U);
  EXPECT_EQ(Slurp(theirs), "theirs\n");
  EXPECT_EQ(Slurp(ours), "ours\n");
}

// Rotation begins a fresh file of its own: a link that stood at the name goes to
// FILE.1 with the old file, and the new one is no link.
TEST_F(TraceFileTest, RotationBeginsARegularFileOfItsOwn) {
  const std::string target = (directory / "target").string();
  ASSERT_EQ(symlink("target", path.c_str()), 0);
  auto file = Open();
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->Write("first\n").Ok());
  EXPECT_TRUE(file->Rotate().Ok());
  EXPECT_TRUE(file->Write("second\n").Ok());
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  EXPECT_EQ(Slurp(path), "second\n");
  EXPECT_EQ(Slurp(path + ".1"), "first\n");
  EXPECT_EQ(Slurp(target), "first\n");
}

}  // namespace
}  // namespace glzp::platform::trace
