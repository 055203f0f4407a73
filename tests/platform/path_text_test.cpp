#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "test_support.h"

namespace orvo::platform {
namespace {

TEST(ExtractBaseName, TakesTheNameUpToTheFirstOccurrenceOfItsExtension) {
  struct Row {
    const char* path;
    const char* expected;
  };
  for (const Row& row : std::vector<Row>{{"Tiles.wil", "Tiles"},
                                         {"a.wil.wil", "a"},
                                         {"Objects.WIL.wil", "Objects.WIL"},
                                         {"C:\\x\\y.z\\file", "file"},
                                         {"/data/y.z/file", "file"},
                                         {"D:\\Res\\Effect.WIL", "Effect"},
                                         {"noextension", "noextension"},
                                         {"/a/b/.hidden", ""}}) {
    EXPECT_EQ(ExtractBaseName(row.path), row.expected) << row.path;
  }
  EXPECT_EQ(ExtractFileDir("C:\\x\\y.wil"), "C:\\x\\");
  EXPECT_EQ(ExtractFileDir("y.wil"), "");
}

TEST(LowerAscii, LowersOnlyTheLettersAToZ) {
  EXPECT_EQ(LowerAscii("D:\\Res\\Effect.WIL"), "d:\\res\\effect.wil");
  EXPECT_EQ(LowerAscii("\xC3\xDC\x41"), "\xC3\xDC\x61");
  EXPECT_TRUE(EqualsIgnoringAsciiCase("OrvoGameUI", "orvogameui"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("GameUI", "OrvoGameUI"));
}

TEST(FileExtension, IsTheTextFromTheLastDotOfTheFileName) {
  const struct {
    const char* path;
    const char* extension;
  } rows[] = {
      {"hum.wzl", ".wzl"}, {"D:\\Res.d\\Effect.WIL", ".WIL"}, {"a/b.c/name", ""}, {"x.tar.gz", ".gz"}, {".wzl", ".wzl"},
      {"noextension", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(FileExtension(row.path), row.extension) << row.path;
}

TEST(JoinPathText, TheSeparatorFollowsTheFolderText) {
  const struct {
    const char* folder;
    const char* expected;
  } rows[] = {
      {".\\ChangeLib", ".\\ChangeLib\\x.wzl"},  // written for the original platform
      {"D:\\Client\\", "D:\\Client\\x.wzl"},    // a separator at the end is not doubled
      {"out/dir", "out/dir/x.wzl"},
      {"a\\b/c", "a\\b/c/x.wzl"},  // mixed: "/"
      {"out", "out/x.wzl"},
      {"", "x.wzl"},
  };
  for (const auto& row : rows) EXPECT_EQ(JoinPathText(row.folder, "x.wzl"), row.expected) << row.folder;
}

TEST(PathFromText, FolderTextsOfTheOriginalPlatformLieBelowTheWorkingFolder) {
  test::ScratchDir scratch;
  std::filesystem::create_directories(scratch.path() / "ChangeLib");
  test::WorkingDir working(scratch.path());
  EXPECT_TRUE(std::filesystem::equivalent(PathFromText(".\\ChangeLib"), scratch.path() / "ChangeLib"));
}

// Names are UTF-8 text inside the program on every system: a name made into a path names
// the file of that name on disk, and the file's name read back is the same text (Windows
// reads a narrow path in its ANSI code page unless told otherwise).
TEST(PathFromText, UnicodeNamesGoToDiskAndBackUnchanged) {
  test::ScratchDir scratch;
  const std::vector<std::string> names = {"宝物.jpk", "图片", "Zoë's €.wzl", "\xF0\x9F\x98\x80.wil"};
  for (const std::string& name : names) {
    WriteWholeFile(scratch.path() / PathFromText(name), std::vector<uint8_t>{1});
  }
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
    listed.push_back(FileNameText(entry.path()));
  }
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  // The text of a path made from text is that text, in both forms.
  EXPECT_EQ(TextFromPath(PathFromText("客户端/data/宝物.jpk")), "客户端/data/宝物.jpk");
  EXPECT_EQ(FileNameText(PathFromText("客户端/data/宝物.jpk")), "宝物.jpk");
  EXPECT_EQ(NativePathText(PathFromText("宝物.jpk")), "宝物.jpk");
}

}  // namespace
}  // namespace orvo::platform
