/*
 * Checks the JSON helpers against tables of rows. IsUtf8 tells whether bytes are well-formed
 * UTF-8. JsonString quotes and escapes text, and replaces each byte that is not part of a
 * well-formed sequence with U+FFFD, so its result always passes IsUtf8. Base64 encodes raw name
 * bytes with '=' padding.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/json.h"

namespace orvo::cli {
namespace {

// Every JSON string is valid UTF-8, whatever bytes a name held.
TEST(JsonString, EscapesAndReplacesWhatIsNotUtf8) {
  struct Row {
    const char* name;
    std::string text;
    bool utf8;
    std::string json;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // Each bad byte gets its own U+FFFD, so overlong C0 AF becomes two. A cut sequence keeps the
  // bytes before it, and a stray lead byte does not swallow the quote that follows it.
  const std::vector<Row> rows = {
      {"ASCII", "client/data/hum.wzl", true, "\"client/data/hum.wzl\""},
      {"Chinese in UTF-8 passes as it is", "data/宝物.wzl", true, "\"data/宝物.wzl\""},
      {"four-byte sequence", "\xF0\x9F\x98\x80", true, "\"\xF0\x9F\x98\x80\""},
      {"quotes, backslashes and control characters", "a\"b\\c\n\t\x01", true, "\"a\\\"b\\\\c\\n\\t\\u0001\""},
      {"GBK name: each stray byte", "\xB1\xA6\xCE\xEF.wzl", false, "\"" + fffd + fffd + fffd + fffd + ".wzl\""},
      {"overlong slash", "\xC0\xAF", false, "\"" + fffd + fffd + "\""},
      {"overlong three-byte form", "\xE0\x80\xAF", false, "\"" + fffd + fffd + fffd + "\""},
      {"surrogate", "\xED\xA0\x80", false, "\"" + fffd + fffd + fffd + "\""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, "\"" + fffd + fffd + fffd + fffd + "\""},
      {"sequence cut at the end", "a\xE5\xAE", false, "\"a" + fffd + fffd + "\""},
      {"lead byte before a quote", "\xC3\"", false, "\"" + fffd + "\\\"\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsUtf8(row.text), row.utf8);
    EXPECT_EQ(JsonString(row.text), row.json);
    // Replacement and escaping together must give valid UTF-8, even from invalid input.
    EXPECT_TRUE(IsUtf8(JsonString(row.text)));
  }
}

TEST(JsonString, Base64OfRawNames) {
  const struct {
    std::string bytes;
    std::string base64;
  } rows[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xB1\xA6\xFF", "sab/"}};
  for (const auto& row : rows) EXPECT_EQ(Base64(row.bytes), row.base64) << row.base64;
}

}  // namespace
}  // namespace orvo::cli
