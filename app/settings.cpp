#include "app/settings.h"

#include <cstdlib>

#include "platform/codepage.h"
#include "platform/file_lookup.h"

namespace orvo {
namespace {

constexpr const char* kShippedJpkPassword = "418K7.QXV";
constexpr const char* kDefaultPasswordVariable = "ORVO_DEFAULT_JPK_PASSWORD";

}  // namespace

std::string& ChangeLibDir() {
  static std::string folder = ".\\ChangeLib";
  return folder;
}

std::string& WClientdatDir() {
  static std::string folder = ".\\WClientdat";
  return folder;
}

int& TargetKind() {
  static int kind = kTargetNone;
  return kind;
}

std::filesystem::path FolderPath(const std::string& folderText) { return platform::PathFromText(folderText); }

std::string DefaultJpkPasswordFrom(const char* environmentValue) {
  if (environmentValue == nullptr || *environmentValue == '\0') return kShippedJpkPassword;
#ifdef _WIN32
  // The environment of a Windows program already holds ANSI code page bytes.
  return environmentValue;
#else
  return platform::Utf8ToGbk(environmentValue).value_or(kShippedJpkPassword);
#endif
}

const std::string& DefaultJpkPassword() {
  static const std::string password = DefaultJpkPasswordFrom(std::getenv(kDefaultPasswordVariable));
  return password;
}

std::string& CurrentJpkPassword() {
  static std::string password = DefaultJpkPassword();
  return password;
}

}  // namespace orvo
