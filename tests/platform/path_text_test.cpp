#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace orvo::platform
