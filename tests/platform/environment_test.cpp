#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "platform/codepage.h"
#endif

namespace orvo::platform {
namespace {

void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  SetEnvironmentVariableW(WideFromUtf8(name).c_str(), WideFromUtf8(value).c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void UnsetVariable(const char* name) {
#ifdef _WIN32
  SetEnvironmentVariableW(WideFromUtf8(name).c_str(), nullptr);
#else
  unsetenv(name);
#endif
}

// A password given through the environment reaches the program as the UTF-8 text it was set
// as, whatever the system's own code page.
TEST(EnvironmentText, IsTheVariablesValueAsUtf8) {
  constexpr const char* kName = "ORVO_ENVIRONMENT_TEST";
  const struct {
    const char* name;
    std::string value;
  } rows[] = {
      {"ASCII", "418K7.QXV"},
      {"Chinese", "密码"},
      {"outside the basic plane", "\xF0\x9F\x98\x80"},
      {"empty", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetVariable(kName, row.value);
    EXPECT_EQ(EnvironmentText(kName), row.value);
  }
  UnsetVariable(kName);
  EXPECT_EQ(EnvironmentText(kName), std::nullopt);
}

}  // namespace
}  // namespace orvo::platform
