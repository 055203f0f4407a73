#include "platform/file_stream.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace orvo::platform {
namespace {

namespace fs = std::filesystem;

// A file is read as written only when a regular file opens at the very path; anything else
// gives nothing and leaves the case-insensitive lookup to the caller.
TEST(ReadWholeFileAsWritten, ReadsOnlyARegularFileAtTheExactPath) {
  struct Row {
    const char* name;
    std::function<void(const fs::path& dir)> make;  // puts something at dir/"m1.map"
    std::optional<std::vector<uint8_t>> expected;
  };
  const std::vector<uint8_t> bytes{'m', 0, 1, 2, 0xFF};
  std::vector<Row> rows = {
      {"a plain file", [&](const fs::path& dir) { test::WriteFile((dir / "m1.map").string(), bytes); }, bytes},
      {"an empty file", [](const fs::path& dir) { test::WriteFile((dir / "m1.map").string(), {}); },
       std::vector<uint8_t>{}},
      {"nothing", [](const fs::path&) {}, std::nullopt},
      {"a folder", [](const fs::path& dir) { fs::create_directory(dir / "m1.map"); }, std::nullopt},
  };
#ifndef _WIN32
  // Links, pipes and names in another case are things of this system (Windows makes links
  // only with a privilege, has no such pipes and finds a name in any case).
  const std::vector<Row> posixRows = {
      {"a link to a file",
       [&](const fs::path& dir) {
         test::WriteFile((dir / "real.map").string(), bytes);
         fs::create_symlink("real.map", dir / "m1.map");
       },
       bytes},
      {"a dangling link", [](const fs::path& dir) { fs::create_symlink("gone.map", dir / "m1.map"); }, std::nullopt},
      {"the file in another case", [&](const fs::path& dir) { test::WriteFile((dir / "M1.MAP").string(), bytes); },
       std::nullopt},
      // A pipe nobody writes to would hold an open that waits for a writer.
      {"a pipe", [](const fs::path& dir) { ASSERT_EQ(mkfifo((dir / "m1.map").c_str(), 0600), 0); }, std::nullopt},
  };
  rows.insert(rows.end(), posixRows.begin(), posixRows.end());
#endif
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::ScratchDir dir;
    row.make(dir.path());
    EXPECT_EQ(ReadWholeFileAsWritten(dir.path() / "m1.map"), row.expected);
  }
}

// A duplicate reads the file its stream has open, with a position of its own, on another
// thread at the same time, even after another file is put in its place by name.
TEST(FileStreamDuplicate, ReadsTheOpenFileSideBySideWhateverIsPutInItsPlace) {
  test::ScratchDir dir;
  std::vector<uint8_t> first(1 << 20);
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
  const fs::path path = dir.path() / "lib.wzl";
  test::WriteFile(path.string(), first);
  FileStream stream(path, FileMode::Read);
  stream.Seek(100);
  const std::unique_ptr<FileStream> duplicate = stream.Duplicate();
  EXPECT_EQ(duplicate->Position(), 0);
  EXPECT_FALSE(duplicate->Writable());

#ifndef _WIN32
  // Windows does not put a file in the place of one that is open.
  test::WriteFile((dir.path() / "new.wzl").string(), std::vector<uint8_t>(first.size(), 0xEE));
  MoveReplacing(dir.path() / "new.wzl", path);
#endif

  // Both read the whole file in small pieces at once, each from its own position.
  const auto readAll = [&](FileStream& from, std::vector<uint8_t>& into) {
    from.Seek(0);
    into.assign(first.size(), 0);
    for (size_t at = 0; at < into.size(); at += 4096) from.Read(std::span(into).subspan(at, 4096));
  };
  std::vector<uint8_t> byStream;
  std::vector<uint8_t> byDuplicate;
  std::thread other([&] { readAll(*duplicate, byDuplicate); });
  readAll(stream, byStream);
  other.join();
  EXPECT_TRUE(byStream == first);
  EXPECT_TRUE(byDuplicate == first);
}

}  // namespace
}  // namespace orvo::platform
