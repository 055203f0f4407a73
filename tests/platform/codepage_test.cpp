/*
 * Checks the conversion between UTF-8 and GBK in both directions. Each table row must turn into
 * its partner and back again, and text that has no form in the other encoding must give an empty
 * optional rather than a partial result.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvo::platform {
namespace {

TEST(CodepageConversion, Utf8AndGbkBothWays) {
  const struct {
    const char* name;
    std::string utf8;
    std::string gbk;
  } rows[] = {
      {"empty", "", ""},
      {"ASCII unchanged", "418K7.QXV", "418K7.QXV"},
      {"password", "\xe5\xaf\x86\xe7\xa0\x81", "\xc3\xdc\xc2\xeb"},
      {"mixed name", "hum\xe5\xae\x9d\xe7\x89\xa9", "hum\xb1\xa6\xce\xef"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row is checked in both directions, so a pair that converts one way but not back still
    // fails.
    EXPECT_EQ(Utf8ToGbk(row.utf8), std::optional<std::string>(row.gbk));
    EXPECT_EQ(GbkToUtf8(row.gbk), std::optional<std::string>(row.utf8));
  }
}

TEST(CodepageConversion, NothingForTextWithoutTheOtherForm) {
  const struct {
    const char* name;
    std::string text;
  } utf8Rows[] = {
      {"character GBK lacks", "\xf0\x9f\x98\x80"},
      {"invalid UTF-8", "a\xff"},
      {"UTF-8 sequence cut short", "\xe5\xaf"},
  };
  for (const auto& row : utf8Rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Utf8ToGbk(row.text), std::nullopt);
  }
  EXPECT_EQ(GbkToUtf8("a\xc3"), std::nullopt) << "lead byte without its trail byte";
}

}  // namespace
}  // namespace orvo::platform
