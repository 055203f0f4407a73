/*
 * Decides the password a JPK library opens with. The built-in password comes from an environment
 * variable, converted to GBK, or else the shipped one. ResolveJpkPassword first looks the
 * library's GBK base name up in the password list, then asks the prompt. TypedJpkPassword turns
 * the prompt's UTF-8 answer back into GBK.
 */
#include "imagelib/jpk_passwords.h"

#include "imagelib/library_factory.h"
#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/path_text.h"

namespace orvo {

std::string DefaultJpkPasswordFrom(const char* environmentValue) {
  if (environmentValue == nullptr || *environmentValue == '\0') return kShippedJpkPassword;
  // A value that has no GBK form falls back to the shipped password rather than failing.
  return platform::Utf8ToGbk(environmentValue).value_or(kShippedJpkPassword);
}

std::string DefaultJpkPasswordFromEnvironment() {
  const std::optional<std::string> value = platform::EnvironmentText(kDefaultJpkPasswordVariable);
  return DefaultJpkPasswordFrom(value ? value->c_str() : nullptr);
}

std::optional<std::string> TypedJpkPassword(const JpkPasswords& passwords, const std::optional<std::string>& answer) {
  // The preset is compared in its UTF-8 form, as the prompt showed it; a match returns the GBK
  // default untouched.
  if (!answer || *answer == platform::GbkToUtf8(passwords.DefaultPassword)) return passwords.DefaultPassword;
  return platform::Utf8ToGbk(*answer);
}

std::string ResolveJpkPassword(const JpkPasswords& passwords, const std::string& path,
                               const JpkPasswordPrompt& prompt) {
  // A library that does not exist yet (a target) goes by its name.
  const std::optional<LibraryFile> file = FindLibraryFile(path);
  // An existing file's detected kind wins over its extension; only a path with no file is judged
  // by its name.
  const std::optional<LibraryTypeCode> kind = file ? std::optional(file->kind) : LibraryKindOfPath(path);
  if (kind != kLibraryJpk) return {};
  // File names are UTF-8 here and the list's names GBK; a name without a GBK form has no entry.
  if (const auto name = platform::Utf8ToGbk(platform::ExtractBaseName(file ? file->fileName : path))) {
    std::string listed = LookupJpkPassword(passwords.List, *name);
    if (!listed.empty()) return listed;
  }
  if (!prompt) return passwords.DefaultPassword;
  const std::string preset = platform::GbkToUtf8(passwords.DefaultPassword).value_or(std::string());
  // Without a GBK form the answer becomes the empty password.
  return TypedJpkPassword(passwords, prompt("提示", path + " 输入JPK密码！", preset)).value_or(std::string());
}

}  // namespace orvo
