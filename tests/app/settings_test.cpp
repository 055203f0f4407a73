/*
 * Checks the settings' free accessors with GoogleTest: the start values of both output folders,
 * the target kind and the JPK password; the default password taken from an environment value; that
 * a TJpkLib copies the current password when it is built; and that the output folders resolve
 * below the working folder.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "imagelib/jpk_library.h"
#include "test_support.h"

namespace orvo {
namespace {

TEST(Settings, StartValues) {
  EXPECT_EQ(ChangeLibDir(), ".\\ChangeLib");
  EXPECT_EQ(WClientdatDir(), ".\\WClientdat");
  EXPECT_EQ(TargetKind(), kTargetNone);
  EXPECT_EQ(CurrentJpkPassword(), DefaultJpkPassword());
  // When the variable is set the default comes from it, so the shipped value is only checked when
  // it is unset.
  if (std::getenv("ORVO_DEFAULT_JPK_PASSWORD") == nullptr) {
    EXPECT_EQ(DefaultJpkPassword(), "418K7.QXV");
  }
}

TEST(Settings, DefaultJpkPasswordFromTheEnvironment) {
  const struct {
    const char* name;
    const char* value;
    std::string password;
  } rows[] = {
      {"unset: shipped value", nullptr, "418K7.QXV"},
      {"empty: shipped value", "", "418K7.QXV"},
      {"ASCII value", "s3cret", "s3cret"},
      {"UTF-8 value becomes GBK", "\xe5\xaf\x86\xe7\xa0\x81", "\xc3\xdc\xc2\xeb"},
      {"value without a GBK form: shipped value", "\xf0\x9f\x98\x80", "418K7.QXV"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // DefaultJpkPasswordFrom takes the value itself, so no row changes the process environment.
    EXPECT_EQ(DefaultJpkPasswordFrom(row.value), row.password);
  }
}

TEST(Settings, NewJpkLibraryTakesTheCurrentPassword) {
  const std::string saved = CurrentJpkPassword();
  CurrentJpkPassword() = "changed";
  TJpkLib library;
  // Restored at once, so the library must have copied "changed" when it was built.
  CurrentJpkPassword() = saved;
  EXPECT_EQ(library.Password, "changed");
}

TEST(Settings, OutputFoldersLieBelowTheWorkingFolder) {
  test::ScratchDir scratch;
  std::filesystem::create_directories(scratch.path() / "ChangeLib");
  std::filesystem::create_directories(scratch.path() / "WClientdat");
  test::WorkingDir working(scratch.path());
  EXPECT_TRUE(std::filesystem::equivalent(FolderPath(ChangeLibDir()), scratch.path() / "ChangeLib"));
  EXPECT_TRUE(std::filesystem::equivalent(FolderPath(WClientdatDir()), scratch.path() / "WClientdat"));
}

}  // namespace
}  // namespace orvo
