#include "platform/file_stream.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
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

}  // namespace
}  // namespace orvo::platform
