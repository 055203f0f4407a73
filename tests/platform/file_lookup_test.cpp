/*
 * Checks FindFile and ResolveForWriting. FindFile turns a path into an existing file, by its exact
 * name first and otherwise by matching its folders and name in any case, with backslashes accepted
 * as separators. ResolveForWriting takes a file that does not exist yet and maps its path onto
 * folders that already exist in another case.
 */
#include "platform/file_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace orvo::platform {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::WriteFile;

TEST(FindFile, ExactNameFirstThenAnyCase) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "Client" / "Data");
  WriteFile((dir.path() / "Client" / "Data" / "Hum.WIL").string(), {1});
  WriteFile((dir.path() / "Client" / "Data" / "hum.wix").string(), {2});

  struct Row {
    const char* name;
    const char* path;
    const char* found;  // nullptr: not found
  };
  for (const Row& row : std::vector<Row>{
           {"exact", "Client/Data/Hum.WIL", "Client/Data/Hum.WIL"},
           {"file name in another case", "Client/Data/hum.wil", "Client/Data/Hum.WIL"},
           {"lowered folders as a list holds them", "client/data/hum.wil", "Client/Data/Hum.WIL"},
           {"index in upper case", "Client/Data/Hum.WIX", "Client/Data/hum.wix"},
           {"backslashes", "Client\\Data\\HUM.wil", "Client/Data/Hum.WIL"},
           {"missing", "Client/Data/hum.wzl", nullptr},
           {"a folder is no file", "client/data", nullptr},
       }) {
    SCOPED_TRACE(row.name);
    // The row's path is added as plain text after the scratch folder and a trailing separator, so
    // backslashes reach FindFile unchanged; a found path must come back in its case on disk.
    const auto found = FindFile((dir.path() / "").string() + row.path);
    if (row.found == nullptr) {
      EXPECT_FALSE(found.has_value());
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, dir.path() / row.found);
    }
  }
}

TEST(FindFile, ExactMatchWinsOverOtherCases) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows folder holds one file per name whatever the case";
#endif
  ScratchDir dir;
  WriteFile(dir / "a.wzl", {1});
  WriteFile(dir / "A.WZL", {2});
  EXPECT_EQ(*FindFile(dir / "A.WZL"), dir.path() / "A.WZL");
  EXPECT_EQ(*FindFile(dir / "a.wzl"), dir.path() / "a.wzl");
  // Neither file matches exactly, so name order decides: "A.WZL" comes before "a.wzl" because 'A'
  // is byte 0x41 and 'a' is 0x61.
  EXPECT_EQ(*FindFile(dir / "A.wzl"), dir.path() / "A.WZL");  // the first in name order
}

TEST(FindFile, WritingResolvesTheExistingFolder) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "ChangeLib");
  // Only the existing folder takes its case on disk; the new file's name keeps the case given.
  EXPECT_EQ(ResolveForWriting(dir / "changelib/new.wzl"), dir.path() / "ChangeLib" / "new.wzl");
}

}  // namespace
}  // namespace orvo::platform
