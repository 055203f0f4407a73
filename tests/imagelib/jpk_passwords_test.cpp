/*
 * Tests how the password for a JPK library is chosen. DefaultJpkPasswordFrom takes an environment
 * value and converts it from UTF-8 to GBK. It falls back to the shipped value when the value is
 * unset, empty or has no GBK form. ResolveJpkPassword uses the list entry for the file's name,
 * else the answer of the prompt hook, else the default. The Asked helper records what the hook was
 * asked and returns a set answer, so each row checks both the password and whether a question was
 * put.
 */
#include "imagelib/jpk_passwords.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "imagelib/jpk_library.h"
#include "test_support.h"

namespace orvo {
namespace {

TEST(DefaultJpkPassword, FromTheEnvironmentOrAsShipped) {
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
    // A null pointer is the unset case, which is kept apart from an empty value.
    EXPECT_EQ(DefaultJpkPasswordFrom(row.value), row.password);
  }
}

TEST(DefaultJpkPassword, ANewJpkLibraryTakesThePasswordItIsGiven) {
  TJpkLib library("given");
  EXPECT_EQ(library.Password, "given");
}

// What a prompt was asked, and its answer.
struct Asked {
  std::optional<std::string> answer;  // nothing: cancelled
  std::vector<std::string> questions;

  // The lambda captures this, so the Asked object must outlive every call to the returned hook.
  // Each call replaces questions with the latest caption, prompt and preset.
  JpkPasswordPrompt Hook() {
    return [this](const std::string& caption, const std::string& prompt, const std::string& preset) {
      questions = {caption, prompt, preset};
      return answer;
    };
  }
};

TEST(ResolveJpkPassword, ListEntryElsePromptElseDefault) {
  test::ScratchDir scratch;
  test::WorkingDir working(scratch.path());
  // Every path the rows resolve exists in the working folder, and the bare name "Magic" has its
  // .JPK file beside it.
  for (const char* name : {"Magic.JPK", "hum.wzl", "Plain.JPK", "\xe5\xae\x9d\xe7\x89\xa9.jpk"}) {
    test::WriteFile(scratch / name, {});
  }
  // The default is "dflt". MAGIC matches the file Magic.JPK by case folding, which shows that the
  // lookup uses the name without its extension.
  const JpkPasswords passwords{"dflt", {{"MAGIC", "listed"}, {"\xb1\xa6\xce\xef", "treasure"}}};
  // An empty optional is the answer of a cancelled prompt.
  const std::optional<std::string> cancelled;
  const struct {
    const char* name;
    std::string path;
    bool withPrompt;
    std::optional<std::string> answer;
    std::string password;
    bool asked;
  } rows[] = {
      {"list entry in another case, no question", "Magic.JPK", true, "typed", "listed", false},
      {"a name without extension finds its JPK file", "Magic", true, "typed", "listed", false},
      {"a UTF-8 file name looks up its GBK entry", "\xe5\xae\x9d\xe7\x89\xa9.jpk", true, "typed", "treasure", false},
      {"not a JPK library: no password", "hum.wzl", true, "typed", "", false},
      {"no list entry, no prompt: the default", "Plain.JPK", false, "typed", "dflt", false},
      {"no list entry: the typed answer", "Plain.JPK", true, "typed", "typed", true},
      {"a UTF-8 answer becomes GBK", "Plain.JPK", true, "\xe5\xaf\x86\xe7\xa0\x81", "\xc3\xdc\xc2\xeb", true},
      {"a cancelled prompt: the default", "Plain.JPK", true, cancelled, "dflt", true},
      {"the preset confirmed: the default", "Plain.JPK", true, "dflt", "dflt", true},
      {"an answer without a GBK form opens nothing", "Plain.JPK", true, "\xf0\x9f\x98\x80", "", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Asked asked{row.answer, {}};
    const std::string password =
        ResolveJpkPassword(passwords, row.path, row.withPrompt ? asked.Hook() : JpkPasswordPrompt());
    EXPECT_EQ(password, row.password);
    if (row.asked) {
      // The prompt text carries the path as given, and the default is the preset. Confirming the
      // preset therefore gives the default.
      EXPECT_EQ(asked.questions, (std::vector<std::string>{"提示", row.path + " 输入JPK密码！", "dflt"}));
    } else {
      EXPECT_TRUE(asked.questions.empty());
    }
  }
}

}  // namespace
}  // namespace orvo
