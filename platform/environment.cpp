#include "platform/environment.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include <vector>

#include "platform/codepage.h"
#endif

namespace orvo::platform {

std::optional<std::string> EnvironmentText(const char* name) {
#ifdef _WIN32
  // The narrow environment is in the ANSI code page; the wide one holds every character.
  const std::wstring wideName = WideFromUtf8(name);
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (length == 0) return std::nullopt;
  std::vector<wchar_t> value(length);
  const DWORD written = GetEnvironmentVariableW(wideName.c_str(), value.data(), length);
  if (written >= length) return std::nullopt;
  return Utf8FromWide(std::wstring_view(value.data(), written));
#else
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
#endif
}

}  // namespace orvo::platform
