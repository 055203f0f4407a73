/*
 * Turns path texts into filesystem paths and back, and splits, joins and compares them by plain
 * byte work. NameStart finds the byte after the last "\" or "/", and the name, folder and
 * extension functions all cut the text there, so both separators count on every platform. Case
 * folding touches only A-Z and a-z, so bytes of multibyte UTF-8 characters never change.
 */
#include "platform/path_text.h"

#include <algorithm>

namespace orvo::platform {
namespace {

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Gives 0 without a separator, so a bare name is all file name; "a/b.txt" gives 2.
size_t NameStart(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? 0 : slash + 1;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::filesystem::path PathFromText(const std::string& text) {
#ifdef _WIN32
  // Read as UTF-8, not in the ANSI code page.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
  // On POSIX a backslash would otherwise be an ordinary name character, so ".\ChangeLib" becomes
  // "./ChangeLib" before the path is built.
  std::string copy = text;
  std::replace(copy.begin(), copy.end(), '\\', '/');
  return std::filesystem::path(copy);
#endif
}

std::string TextFromPath(const std::filesystem::path& path) {
  // The char8_t text is copied byte by byte, since it does not convert to std::string by itself.
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

std::string NativePathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string FileNameText(const std::filesystem::path& path) { return NativePathText(path.filename()); }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

std::string LowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::string FileNameOfPath(const std::string& path) { return path.substr(NameStart(path)); }

std::string ExtractFileDir(const std::string& path) { return path.substr(0, NameStart(path)); }

std::string_view FileDirOfPath(std::string_view path) { return path.substr(0, NameStart(path)); }

std::string ExtractBaseName(const std::string& path) {
  const std::string name = FileNameOfPath(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  const std::string extension = name.substr(dot);
  // find takes the first match, case-sensitive: "a.b.b" gives "a", while ".WIL" does not match
  // ".wil".
  return name.substr(0, name.find(extension));
}

std::string_view FileExtension(std::string_view path) {
  const std::string_view name = path.substr(NameStart(path));
  const size_t dot = name.rfind('.');
  // The dot is kept: "a.tar.gz" gives ".gz".
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string PlatformPathText(std::string text) {
#ifdef _WIN32
  std::replace(text.begin(), text.end(), '/', '\\');
#else
  std::replace(text.begin(), text.end(), '\\', '/');
#endif
  return text;
}

std::string JoinPathText(const std::string& folder, const std::string& name) {
  // A folder with both separators, or none, gets "/"; an empty folder gets no separator at all.
  const bool backslashes = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
  std::string path = folder;
  if (!path.empty() && !IsSeparator(path.back())) path += backslashes ? '\\' : '/';
  return path + name;
}

}  // namespace orvo::platform
