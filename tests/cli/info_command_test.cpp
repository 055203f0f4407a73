/*
 * Runs `orvo info` on a generated sample client and checks its output and exit codes. The first
 * test reads the output line by line: three header lines for kind, image count and bits, then one
 * line per image with exactly six fields, numbered from 0. The second test shows that a missing
 * file exits with 1 and a message naming the path, while usage errors exit with 2.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "imagelib/jpk_passwords.h"
#include "sample/sample_client.h"
#include "test_support.h"

namespace orvo {
namespace {

using test::RunOrvo;
using test::ScratchDir;

TEST(CliInfo, PrintsKindCountBitsAndOneLinePerImage) {
  ScratchDir dir;
  WriteSampleClient(dir.path(), {12, 7, DefaultJpkPasswordFromEnvironment()});
  const auto result = RunOrvo("info --images '" + (dir / "data/hum.wzl") + "'");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "type WZL");
  std::getline(lines, line);
  EXPECT_EQ(line, "images 12");
  std::getline(lines, line);
  EXPECT_EQ(line, "bits 16");
  int count = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int index = -1;
    std::string width, height, bits, px, py, extra;
    // An image line without alpha or damage marks has six words: index, width, height, bits and
    // the two offsets.
    fields >> index >> width >> height >> bits >> px >> py;
    EXPECT_EQ(index, count) << line;
    EXPECT_FALSE(py.empty()) << line;
    // A seventh word, such as "alpha" or "damaged", would make this read succeed.
    EXPECT_FALSE(fields >> extra) << line;
    ++count;
  }
  EXPECT_EQ(count, 12);
}

TEST(CliInfo, ExitCodes) {
  ScratchDir dir;
  const auto missing = RunOrvo("info '" + (dir / "none.wzl") + "'");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "orvo: no such file or folder: " + (dir / "none.wzl") + "\n");
  // Usage errors (no path, too many words, an unknown command) exit with 2, not 1.
  EXPECT_EQ(RunOrvo("info").exitCode, 2);
  EXPECT_EQ(RunOrvo("info a b c").exitCode, 2);
  EXPECT_EQ(RunOrvo("frobnicate").exitCode, 2);
}

}  // namespace
}  // namespace orvo
