#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "test_support.h"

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
  test::WriteFile(platform::NativePathText(dir.path() / FolderLock::kFileName), {});
  EXPECT_EQ(FolderLock(dir.path()).Status(), State::Held);
}

TEST(FolderLock, NoFolderNoLock) {
  test::ScratchDir dir;
  EXPECT_EQ(FolderLock(dir.path() / "missing").Status(), State::Unavailable);
}

// Whatever stands at an output path is replaced by a new file: a planted link is never
// written through.
TEST(FileCreation, ALinkAtTheOutputPathIsReplacedNotFollowed) {
  test::ScratchDir dir;
  if (!test::CanMakeLinks(dir.path()))
    GTEST_SKIP() << "this system makes no links here (Windows without the privilege, Wine)";
  const fs::path victim = dir.path() / "victim";
  test::WriteFile(platform::NativePathText(victim), {1, 2, 3});
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling);
    const fs::path output = dir.path() / "out.dat";
    fs::remove(output);
    fs::create_symlink(dangling ? dir.path() / "nothing" : victim, output);
    WriteWholeFile(output, std::vector<uint8_t>{9, 9});
    EXPECT_FALSE(fs::is_symlink(output));
    EXPECT_EQ(test::ReadFile(platform::NativePathText(output)), (std::vector<uint8_t>{9, 9}));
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
  EXPECT_EQ(fs::status(dir.path() / "list.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(FileCreation, AFailedWriteLeavesNoFileBehind) {
  test::ScratchDir dir;
  FailWritesAfter(1);
  EXPECT_THROW(WriteWholeFile(dir.path() / "part.dat", std::vector<uint8_t>(100, 1)), std::runtime_error);
  FailWritesAfter(0);
  EXPECT_FALSE(fs::exists(dir.path() / "part.dat"));
}

}  // namespace
}  // namespace orvo::platform
