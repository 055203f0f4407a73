#include "cli/passwords.h"

#include <iostream>

#include "imagelib/jpk_passwords.h"
#include "imagelib/library_factory.h"
#include "platform/codepage.h"

namespace orvo::cli {

std::optional<std::string> TypedOrDefaultPassword(const std::optional<std::string>& typed) {
  if (typed) return platform::Utf8ToGbk(*typed);
  return DefaultJpkPasswordFromEnvironment();
}

std::optional<std::string> TypedOrListedPassword(const std::optional<std::string>& typed, const std::string& library) {
  if (typed) return platform::Utf8ToGbk(*typed);
  // Only a JPK library reads the list, so only a JPK library creates a missing list file.
  const std::optional<LibraryFile> file = FindLibraryFile(library);
  if (!file || file->kind != kLibraryJpk) return std::string();
  JpkPasswords passwords{DefaultJpkPasswordFromEnvironment(), {}};
  passwords.List = WorkingFolderPasswordList(passwords.DefaultPassword);
  return ResolveJpkPassword(passwords, library);
}

JpkPasswordList WorkingFolderPasswordList(const std::string& defaultPassword) {
  try {
    return LoadJpkPasswordList(defaultPassword);
  } catch (const std::exception& error) {
    std::cerr << "the password list cannot be read or made (" << error.what() << "); the built-in password is used\n";
    return {};
  }
}

}  // namespace orvo::cli
