/*
 * Tests the password list for JPK libraries. TakeToken splits one token off a line,
 * ParseJpkPasswordList turns lines into name and password entries, and LookupJpkPassword matches a
 * whole name, folding only ASCII letter case. LoadJpkPasswordList reads the list file from the
 * working folder and writes the default file when none is there. Each test walks a table of rows
 * traced by name. The load tests run in a scratch folder made the working folder, so the relative
 * list file name resolves there.
 */
#include "imagelib/jpk_password_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "test_support.h"

namespace orvo {
namespace {

// The four bytes that separate tokens in the list. As the first row shows, any run of them before
// a token is skipped, and only one is consumed after it, which leaves ",b" as the rest.
constexpr std::string_view kListSeparators = ",| \t";

TEST(PasswordListTakeToken, SplitsTheFirstTokenOff) {
  const struct {
    const char* name;
    std::string text;
    std::string token;
    std::string rest;
  } rows[] = {
      {"separators before and after the token", ",,a,,b", "a", ",b"},
      {"token to the end of the text", "abc", "abc", ""},
      {"separators only", ",,,", "", ""},
      {"empty text", "", "", ""},
      {"blank, tab and bar separate too", " \tname|pass", "name", "pass"},
      {"one separator is consumed", "a|", "a", ""},
      {"double-byte bytes are ordinary characters", "\xb1\xa6\xce\xef,x", "\xb1\xa6\xce\xef", "x"},
      {"longest text accepted", std::string(kMaxTokenText - 1, 'a'), std::string(kMaxTokenText - 1, 'a'), ""},
      {"text at the limit is refused", std::string(kMaxTokenText, 'a'), "", ""},
      {"long text refused even with a short token", "a," + std::string(kMaxTokenText, 'b'), "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Seeded with a value, so a row that expects an empty token proves TakeToken clears the output
    // rather than leaving it alone.
    std::string token = "stale";
    // The rest is a view into row.text, which stays alive for the whole iteration.
    const std::string_view rest = TakeToken(row.text, kListSeparators, token);
    EXPECT_EQ(token, row.token);
    EXPECT_EQ(std::string(rest), row.rest);
  }
}

// A comparable copy of a parsed entry, so a whole parse result can be checked with one EXPECT_EQ.
struct Entry {
  std::string name;
  std::string password;
  friend bool operator==(const Entry&, const Entry&) = default;
};

std::vector<Entry> Parsed(const std::string& text) {
  std::vector<Entry> out;
  for (const JpkPasswordEntry& entry : ParseJpkPasswordList(text)) out.push_back({entry.Name, entry.Password});
  return out;
}

// The rows show the rules. A ';' as the first byte of a line makes a comment. A line without a
// second token gives nothing. Tokens over 255 bytes are cut. A line whose text reaches
// kMaxTokenText is dropped whole, and parsing goes on with the next line.
TEST(PasswordListParse, LinesBecomeEntries) {
  // 300 bytes is beyond the 255 a token keeps, so the cut is checked for both the name and the
  // password.
  const std::string longName(300, 'n');
  const struct {
    const char* name;
    std::string text;
    std::vector<Entry> entries;
  } rows[] = {
      {"default file", ";OrvoJPK,PassWord\r\nOrvoGameUI,418K7.QXV\r\n", {{"OrvoGameUI", "418K7.QXV"}}},
      {"comment line only", ";OrvoJPK,PassWord\r\n", {}},
      {"empty file", "", {}},
      {"lines end at CR LF, CR and LF", "a,1\r\nb,2\rc,3\nd,4", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
      {"LF CR is two line ends", "a,1\n\rb,2", {{"a", "1"}, {"b", "2"}}},
      {"blank and comma between", "name , pass", {{"name", "pass"}}},
      {"third token ignored", "name|pass|more", {{"name", "pass"}}},
      {"tabs separate", "\tname\t\tpass\t", {{"name", "pass"}}},
      {"name alone gives nothing", "name\r\nname,", {}},
      {"only the first character makes a comment", " ;x,y\r\n;a,b", {{";x", "y"}}},
      {"empty lines skipped", "\r\n\r\n\na,1\r\n\r\n", {{"a", "1"}}},
      {"same name twice stays twice", "a,1\r\nA,2", {{"a", "1"}, {"A", "2"}}},
      {"GBK bytes kept as they are", "\xb1\xa6\xce\xef,\xc3\xdc\xc2\xeb", {{"\xb1\xa6\xce\xef", "\xc3\xdc\xc2\xeb"}}},
      {"long texts cut to 255", longName + "," + longName, {{std::string(255, 'n'), std::string(255, 'n')}}},
      {"line at the token limit gives nothing", "a," + std::string(kMaxTokenText, 'b') + "\r\nc,d", {{"c", "d"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Parsed(row.text), row.entries);
  }
}

// Folding applies to any byte in the ASCII letter range, even the second byte of a double-byte
// pair, so 0xb0 0x41 finds the entry 0xb0 0x61. Bytes above that range, such as 0xc1, are compared
// exactly.
TEST(PasswordListLookup, ComparesWholeNamesFoldingOnlyAsciiLetters) {
  // The first two names differ only in case, so list order decides which password a lookup
  // returns.
  const JpkPasswordList list = {
      {"OrvoGameUI", "first"},         {"orvogameui", "second"},         {"\xb0\x61", "trail byte a"},
      {"\xb0\xa1", "high trail byte"}, {"\xb1\xa6\xce\xef", "treasure"},
  };
  const struct {
    const char* name;
    std::string lookup;
    std::string password;
  } rows[] = {
      {"any mix of case, first line wins", "ORVOgameUi", "first"},
      {"part of a name finds nothing", "GameUI", ""},
      {"longer name finds nothing", "OrvoGameUIx", ""},
      {"empty name", "", ""},
      {"double-byte name with identical bytes", "\xb1\xa6\xce\xef", "treasure"},
      {"a trail byte in the letter range folds", "\xb0\x41", "trail byte a"},
      {"bytes above the ASCII letters do not fold", "\xb0\xc1", ""},
      {"lead byte differs", "\xb1\xa6\xce\xcf", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LookupJpkPassword(list, row.lookup), row.password);
  }
}

// In an empty folder the loader writes a comment line and one entry that gives OrvoGameUI the
// password passed in, each line ending in CR LF.
TEST(PasswordListLoad, MissingFileIsCreatedWithTheDefaultEntry) {
  test::ScratchDir scratch;
  test::WorkingDir working(scratch.path());
  const JpkPasswordList list = LoadJpkPasswordList("418K7.QXV");
  const std::string expected = ";OrvoJPK,PassWord\r\nOrvoGameUI,418K7.QXV\r\n";
  // The raw bytes are compared, so the line endings are checked as well as the text.
  EXPECT_EQ(test::ReadFile(scratch / "OrvoJpkList.txt"), std::vector<uint8_t>(expected.begin(), expected.end()));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(LookupJpkPassword(list, "orvoGAMEui"), "418K7.QXV");
  EXPECT_EQ(LookupJpkPassword(list, "stale"), "");
}

TEST(PasswordListLoad, ExistingFileIsReadAndNeverRewritten) {
  const struct {
    const char* name;
    const char* fileName;
    std::string text;
    std::string lookup;
    std::string password;
  } rows[] = {
      {"comment only: empty list", "OrvoJpkList.txt", ";OrvoJPK,PassWord\r\n", "OrvoGameUI", ""},
      {"entries read in order", "OrvoJpkList.txt", "hum|a\r\nHUM|b\r\n", "Hum", "a"},
      {"file name in another case", "orvojpklist.TXT", "x,y", "X", "y"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::ScratchDir scratch;
    test::WorkingDir working(scratch.path());
    const std::vector<uint8_t> bytes(row.text.begin(), row.text.end());
    test::WriteFile(scratch / row.fileName, bytes);
    const JpkPasswordList list = LoadJpkPasswordList("418K7.QXV");
    EXPECT_EQ(LookupJpkPassword(list, row.lookup), row.password);
    EXPECT_EQ(test::ReadFile(scratch / row.fileName), bytes);
    // Exactly one entry is left in the folder. The loader neither rewrote the file nor added one
    // whose name is in the expected case.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), std::filesystem::directory_iterator()),
              1)
        << "no second list file may be created";
  }
}

// Each row makes something at the list's path that is not a readable list. The problem check and
// both loaders must report the same text for it. The 16 MB row is the largest size that still
// reads.
TEST(PasswordListLoad, AFileThatCannotBeAListIsRefusedWithWhatItIs) {
  const struct {
    const char* name;
    std::function<bool()> make;  // false: this system cannot make it
    std::string error;           // empty: the list reads
  } rows[] = {
      {"a folder", [] { return std::filesystem::create_directory("OrvoJpkList.txt"); },
       platform::PlatformPathText(".\\OrvoJpkList.txt: not a regular file (a folder)")},
#ifndef _WIN32
      {"a FIFO, which would wait for a writer", [] { return mkfifo("OrvoJpkList.txt", 0600) == 0; },
       platform::PlatformPathText(".\\OrvoJpkList.txt: not a regular file (a FIFO)")},
#endif
      {"a file beyond 16 MB",
       [] {
         test::WriteFile("OrvoJpkList.txt", {});
         // The file is one byte over kMaxJpkPasswordListBytes, and the expected message reports it
         // as 17 MB.
         std::filesystem::resize_file("OrvoJpkList.txt", static_cast<uintmax_t>(kMaxJpkPasswordListBytes) + 1);
         return true;
       },
       platform::PlatformPathText(".\\OrvoJpkList.txt: 17 MB, more than a password list holds (16 MB at most)")},
      {"a file of 16 MB",
       [] {
         test::WriteFile("OrvoJpkList.txt", test::Bytes().text("x,y\r\n"));
         // resize_file pads the "x,y" line with zero bytes up to exactly the limit. The file must
         // still load, and x must still look up to y.
         std::filesystem::resize_file("OrvoJpkList.txt", static_cast<uintmax_t>(kMaxJpkPasswordListBytes));
         return true;
       },
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::ScratchDir scratch;
    test::WorkingDir working(scratch.path());
    // A kind of file this system cannot make skips its row instead of failing it.
    if (!row.make()) continue;
    if (row.error.empty()) {
      EXPECT_EQ(LookupJpkPassword(LoadJpkPasswordList("418K7.QXV"), "x"), "y");
      EXPECT_EQ(JpkPasswordListProblem(kJpkPasswordListFile), std::nullopt);
      continue;
    }
    EXPECT_EQ(JpkPasswordListProblem(kJpkPasswordListFile), row.error);
    // LoadJpkPasswordList and ReadJpkPasswordListFile must both throw runtime_error with the same
    // text as the problem check.
    for (const auto& load : std::vector<std::function<void()>>{[] { LoadJpkPasswordList("418K7.QXV"); },
                                                               [] { ReadJpkPasswordListFile(kJpkPasswordListFile); }}) {
      try {
        load();
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), row.error);
      }
    }
  }
}

}  // namespace
}  // namespace orvo
