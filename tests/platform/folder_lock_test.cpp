/*
 * Checks FolderLock, which claims a folder through the file kFileName in it and reports Held, Busy
 * or Unavailable. It also checks how WriteWholeFile creates files. A held lock keeps its file
 * until the object is destroyed. On POSIX, the lock file must also go when the process dies by a
 * signal or exit(), while a forked child that dies leaves its parent's lock in place. The file
 * creation tests require that what stands at an output path is replaced, never written through,
 * that private files carry owner-only bits and that a failed write leaves no file.
 */
#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "test_support.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#endif

namespace orvo::platform {
namespace {

namespace fs = std::filesystem;
using State = FolderLock::State;

TEST(FolderLock, OneHolderAtATimeAndNoFileLeftBehind) {
  test::ScratchDir dir;
  auto first = std::make_unique<FolderLock>(dir.path());
  EXPECT_EQ(first->Status(), State::Held);
  EXPECT_TRUE(fs::exists(dir.path() / FolderLock::kFileName));
  // A second run, in this process or another, finds the folder held.
  EXPECT_EQ(FolderLock(dir.path()).Status(), State::Busy);
  first.reset();
  EXPECT_FALSE(fs::exists(dir.path() / FolderLock::kFileName));
  EXPECT_EQ(FolderLock(dir.path()).Status(), State::Held);
}

TEST(FolderLock, ALockFileLeftByAKilledRunIsTakenOver) {
  test::ScratchDir dir;
  // An empty lock file with no holder, as a killed run leaves, must not block: a new lock takes it
  // over and reports Held.
  test::WriteFile(platform::NativePathText(dir.path() / FolderLock::kFileName), {});
  EXPECT_EQ(FolderLock(dir.path()).Status(), State::Held);
}

// A process that ends without its destructors takes its lock files with it: by a signal left to
// its default action, or by exit(). A child forked while a folder is held leaves it alone.
TEST(FolderLock, TheLockFileGoesWithAProcessEndedByASignalOrExit) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows removes a lock file with its last handle, however the process ends";
#else
  struct Row {
    const char* name;
    int signal;  // 0: exit() instead
  };
  const Row rows[] = {{"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},   {"SIGQUIT", SIGQUIT}, {"SIGTERM", SIGTERM},
                      {"SIGPIPE", SIGPIPE}, {"SIGABRT", SIGABRT}, {"exit()", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::ScratchDir dir;
    std::fflush(nullptr);  // nothing buffered is written twice by the child's exit()
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit noCore{0, 0};
      // A core size of zero keeps the signals whose default action dumps core, SIGQUIT and SIGABRT
      // here, from leaving core files behind.
      setrlimit(RLIMIT_CORE, &noCore);
      // Allocated and never deleted, so no destructor can remove the lock file; only the end of
      // the process may.
      auto* lock = new FolderLock(dir.path());  // never released
      // Exit codes 3 and 4 mark a child that could not take the lock or outlived its signal;
      // either makes the parent's status check fail, and the status is printed.
      if (lock->Status() != State::Held) _exit(3);
      if (row.signal == 0) std::exit(0);
      raise(row.signal);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (row.signal == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << status;
    }
    // The lock file must be gone for every way of ending, even though no destructor ran in the
    // child.
    EXPECT_FALSE(fs::exists(dir.path() / FolderLock::kFileName));
  }

  test::ScratchDir dir;
  const FolderLock held(dir.path());
  ASSERT_EQ(held.Status(), State::Held);
  // The child inherits the parent's held lock and dies by SIGTERM; the parent's file must survive
  // that, and a new lock in the parent must still find the folder Busy.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    raise(SIGTERM);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(fs::exists(dir.path() / FolderLock::kFileName));
  EXPECT_EQ(FolderLock(dir.path()).Status(), State::Busy);
#endif
}

TEST(FolderLock, NoFolderNoLock) {
  test::ScratchDir dir;
  EXPECT_EQ(FolderLock(dir.path() / "missing").Status(), State::Unavailable);
}

// Whatever stands at an output path is replaced by a new file: a planted link or a second
// name of another file is never written through; a folder stays and the creation fails.
TEST(FileCreation, WhatStandsAtTheOutputPathIsReplacedNotWrittenThrough) {
  struct Row {
    const char* name;
    // make puts something at output, possibly tied to victim, before the write; created tells
    // whether the write must succeed.
    void (*make)(const fs::path& victim, const fs::path& output);
    bool created;
  };
  const Row rows[] = {
      {"nothing", [](const fs::path&, const fs::path&) {}, true},
      {"an older file",
       [](const fs::path&, const fs::path& output) {
         test::WriteFile(platform::NativePathText(output), {7, 7, 7, 7});
       },
       true},
      {"a link to a file", [](const fs::path& victim, const fs::path& output) { fs::create_symlink(victim, output); },
       true},
      {"a dangling link",
       [](const fs::path& victim, const fs::path& output) {
         fs::create_symlink(victim.parent_path() / "nothing", output);
       },
       true},
      {"a second name of a file",
       [](const fs::path& victim, const fs::path& output) { fs::create_hard_link(victim, output); }, true},
      {"a folder", [](const fs::path&, const fs::path& output) { fs::create_directory(output); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::ScratchDir dir;
    // Rows whose names mention a link or a second name need links; they are skipped where a probe
    // link cannot be made in this folder.
    if ((std::string(row.name).find("link") != std::string::npos ||
         std::string(row.name).find("second name") != std::string::npos) &&
        !test::CanMakeLinks(dir.path())) {
      continue;  // this system makes no links here (Windows without the privilege, Wine)
    }
    const fs::path victim = dir.path() / "victim";
    const fs::path output = dir.path() / "out.dat";
    test::WriteFile(platform::NativePathText(victim), {1, 2, 3});
    row.make(victim, output);
    if (row.created) {
      WriteWholeFile(output, std::vector<uint8_t>{9, 9});
      EXPECT_FALSE(fs::is_symlink(output));
      EXPECT_EQ(test::ReadFile(platform::NativePathText(output)), (std::vector<uint8_t>{9, 9}));
    } else {
      EXPECT_THROW(WriteWholeFile(output, std::vector<uint8_t>{9, 9}), std::runtime_error);
      EXPECT_TRUE(fs::is_directory(output));
    }
    // In every row the victim keeps its bytes, so nothing was written through a link or a hard
    // link to it; the dangling link's target must never have been created.
    EXPECT_EQ(test::ReadFile(platform::NativePathText(victim)), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(fs::exists(dir.path() / "nothing"));
  }
}

TEST(FileCreation, PrivateFilesAreForTheirOwnerOnly) {
  test::ScratchDir dir;
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no owner-only permission bits; a private file has its folder's rights";
#endif
  WriteWholeFile(dir.path() / "list.txt", std::vector<uint8_t>{1}, FileMode::CreatePrivate);
  // Masking with perms::all keeps only the nine read, write and execute bits, which must be
  // exactly owner read and owner write.
  EXPECT_EQ(fs::status(dir.path() / "list.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(FileCreation, AFailedWriteLeavesNoFileBehind) {
  test::ScratchDir dir;
  // The write is made to fail through FailWritesAfter, and the hook is called with 0 before the
  // check so later tests write normally.
  FailWritesAfter(1);
  EXPECT_THROW(WriteWholeFile(dir.path() / "part.dat", std::vector<uint8_t>(100, 1)), std::runtime_error);
  FailWritesAfter(0);
  EXPECT_FALSE(fs::exists(dir.path() / "part.dat"));
}

}  // namespace
}  // namespace orvo::platform
