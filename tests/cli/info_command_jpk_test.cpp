// `orvo info` on JPK libraries: where the password comes from, and the alpha field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagelib/jpk_fixture.h"
#include "test_support.h"

namespace orvo {
namespace {

using test::Bytes;
using test::JpkFileBuilder;

const std::string kGbkPassword = "\xc3\xdc\xc2\xeb";           // 密码 in GBK
const std::string kUtf8Password = "\xe5\xaf\x86\xe7\xa0\x81";  // the same in UTF-8
const std::string kUtf8Name = "\xe5\xae\x9d\xe7\x89\xa9";      // 宝物 in UTF-8
const std::string kGbkName = "\xb1\xa6\xce\xef";               // the same in GBK

// Two images: a 16-bit one without and a 24-bit one with an alpha plane.
std::vector<uint8_t> TwoImageLibrary(const std::string& password) {
  JpkFileBuilder file(password);
  const int32_t first = file.Entry({16, 0, 2, 2, -3, 7, 0, 0}, std::vector<uint8_t>(8, 0x11));
  const int32_t second = file.Entry({24, 1, 3, 2, 5, -9, 0, 1}, test::Zlib(std::vector<uint8_t>(24 + 8, 0x22)));
  return file.Build({first, second});
}

constexpr const char* kOpened = "type JPK\nimages 2\nbits 32\n0 2 2 16 -3 7\n1 3 2 24 5 -9 alpha\n";
constexpr const char* kNotOpened = "type JPK\nimages 0\nbits 32\n";

TEST(JpkCliInfo, PasswordFromTheCommandLineOrTheList) {
  const struct {
    const char* name;
    std::string fileName;  // UTF-8, as on disk
    std::string writtenWith;
    std::string listFile;  // empty: no list file
    std::string arguments;
    const char* out;
  } rows[] = {
      {"typed password converted to GBK", "a.jpk", kGbkPassword, "", "--password '" + kUtf8Password + "'", kOpened},
      {"wrong typed password", "a.jpk", kGbkPassword, "", "--password nope", kNotOpened},
      // A word that starts with "/" is a value (or a path) on every system, never an option.
      {"typed password starting with a slash", "a.jpk", "/418K7", "", "--password /418K7", kOpened},
      {"empty typed password", "a.jpk", test::kShippedPassword, "", "--password ''", kNotOpened},
      {"list entry for the GBK form of the name", kUtf8Name + ".jpk", kGbkPassword,
       kGbkName + "," + kGbkPassword + "\r\n", "", kOpened},
      {"list entry found without the extension", kUtf8Name + ".jpk", kGbkPassword,
       kGbkName + "," + kGbkPassword + "\r\n", "NOEXT", kOpened},
      {"no list entry: the default password", "other.jpk", test::kShippedPassword, kGbkName + ",x\r\n", "", kOpened},
      {"no list file: created, default password", "other.jpk", test::kShippedPassword, "", "", kOpened},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::ScratchDir scratch;
    test::WorkingDir working(scratch.path());
    test::WriteFile(scratch / row.fileName, TwoImageLibrary(row.writtenWith));
    if (!row.listFile.empty()) test::WriteFile(scratch / "OrvoJpkList.txt", Bytes().text(row.listFile));
    std::string path = scratch / row.fileName;
    std::string arguments = row.arguments;
    if (arguments == "NOEXT") {
      path = path.substr(0, path.size() - 4);
      arguments.clear();
    }
    const test::CommandResult result = test::RunOrvo("info --images '" + path + "' " + arguments);
    // A password that does not open the library is named, and the command fails.
    const bool opened = std::string(row.out) == kOpened;
    EXPECT_EQ(result.exitCode, opened ? 0 : 1) << result.err;
    EXPECT_EQ(result.out, opened ? row.out : "");
    if (!opened) {
      EXPECT_EQ(result.err, "orvo: " + path + ": the password does not open this library\n");
    }
    for (const std::string& secret : {std::string(test::kShippedPassword), kGbkPassword, kUtf8Password}) {
      EXPECT_EQ(result.out.find(secret), std::string::npos) << "a password was printed";
      EXPECT_EQ(result.err.find(secret), std::string::npos) << "a password was printed";
    }
    if (row.listFile.empty()) {
      // The list is read, and created when missing, only when no password is typed.
      EXPECT_EQ(std::filesystem::exists(scratch.path() / "OrvoJpkList.txt"), row.arguments.empty());
    }
  }
}

TEST(JpkCliInfo, TypedPasswordWithoutGbkFormIsRefused) {
  test::ScratchDir scratch;
  test::WriteFile(scratch / "a.jpk", TwoImageLibrary(test::kShippedPassword));
  const test::CommandResult result = test::RunOrvo("info '" + (scratch / "a.jpk") + "' --password '\xf0\x9f\x98\x80'");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace orvo
