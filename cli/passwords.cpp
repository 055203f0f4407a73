/*
 * Puts the JPK password rule behind one object. The options that AddPasswordOptions fills go into
 * CommandPasswords, and a command calls Check, and CheckForWriting when it writes, before its run.
 * For then gives each library its password: the typed one, else for a JPK library what the list or
 * the built-in password resolves to, else empty. The list is loaded at most once, on the first JPK
 * library or on a direct call to Loaded.
 */
#include "cli/passwords.h"

#include <iostream>
#include <utility>

#include "cli/messages.h"
#include "imagelib/library_factory.h"
#include "platform/codepage.h"
#include "platform/file_lookup.h"

namespace orvo::cli {

void AddPasswordOptions(CLI::App& command, PasswordOptions& options, const std::string& passwordHelp) {
  command.add_option_function<std::string>(
      "--password", [&options](const std::string& value) { options.typed = value; }, passwordHelp);
  command
      .add_option("--password-list", options.listFile,
                  "JPK password list of name,password lines (default: OrvoJpkList.txt in the working folder)")
      ->type_name("FILE");
}

CommandPasswords::CommandPasswords(PasswordOptions options) : m_options(std::move(options)) {
  // The built-in password is taken from the environment once, at construction.
  m_passwords.DefaultPassword = DefaultJpkPasswordFromEnvironment();
}

std::optional<CommandPasswords::Problem> CommandPasswords::Check() const {
  // A typed password is checked first, so its exit code 2 wins over any list problem. A named list
  // is tested for a problem before it is tested for existence.
  if (m_options.typed && !platform::Utf8ToGbk(*m_options.typed)) return Problem{kPasswordHasNoGbkForm, 2};
  if (!m_options.listFile.empty()) {
    if (auto problem = JpkPasswordListProblem(m_options.listFile)) return Problem{std::move(*problem), 1};
    if (!platform::FileExists(m_options.listFile)) return Problem{"no such file or folder: " + m_options.listFile, 1};
  }
  return std::nullopt;
}

std::optional<CommandPasswords::Problem> CommandPasswords::CheckForWriting() const {
  if (m_options.typed && m_options.typed->empty()) {
    return Problem{"--password: a JPK library cannot be written with an empty password (nothing would be enciphered)",
                   2};
  }
  return std::nullopt;
}

std::optional<std::string> CommandPasswords::Typed() const {
  if (!m_options.typed) return std::nullopt;
  // A password with no GBK form comes out empty here; Check reports that case as a problem.
  return platform::Utf8ToGbk(*m_options.typed).value_or(std::string());
}

const JpkPasswords& CommandPasswords::Loaded() {
  if (m_listLoaded) return m_passwords;
  // Marked before the read, so a failed load is not tried again and its diagnostic is said only
  // once.
  m_listLoaded = true;
  if (!m_options.listFile.empty()) {
    // A list named on the command line is read, never made.
    if (platform::FileExists(m_options.listFile)) m_passwords.List = ReadJpkPasswordListFile(m_options.listFile);
    return m_passwords;
  }
  try {
    m_passwords.List = LoadJpkPasswordList(m_passwords.DefaultPassword);
  } catch (const std::exception& error) {
    // A read-only working folder: every library takes the built-in password.
    Diagnose(std::string("the password list cannot be read or made (") + error.what() +
             "); the built-in password is used");
  }
  return m_passwords;
}

std::string CommandPasswords::For(const std::string& path) {
  if (const auto typed = Typed()) return *typed;
  const std::optional<LibraryFile> file = FindLibraryFile(path);
  // The kind comes from the file found, else from the path, so a library still to be created is
  // judged by its name.
  const std::optional<LibraryTypeCode> kind = file ? std::optional(file->kind) : LibraryKindOfPath(path);
  // Only a JPK library reads the list, so only a JPK library makes a missing list file.
  if (kind != kLibraryJpk) return {};
  return ResolveJpkPassword(Loaded(), path);
}

std::string PasswordRefusedLine(const std::string& library) {
  return library + ": the password does not open this library";
}

}  // namespace orvo::cli
