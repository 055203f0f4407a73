// The JPK password rule of every command: the password typed with --password, else the password
// list's entry for the library's name (--password-list FILE, by default OrvoJpkList.txt in the
// working folder, read only when a JPK library needs it), else the built-in password.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "imagelib/jpk_passwords.h"

namespace orvo::cli {

// What the user gave on the command line.
struct PasswordOptions {
  std::optional<std::string> typed;  // UTF-8
  std::string listFile;              // empty: OrvoJpkList.txt in the working folder
};

// Adds --password and --password-list to a command.
void AddPasswordOptions(CLI::App& command, PasswordOptions& options, const std::string& passwordHelp);

class CommandPasswords {
 public:
  explicit CommandPasswords(PasswordOptions options);

  // What keeps the command from running, with its exit code: a typed password that GBK cannot
  // hold (2), a named list file that does not exist or cannot be a list (1).
  struct Problem {
    std::string text;
    int exitCode;
  };
  std::optional<Problem> Check() const;
  // What keeps a command that writes a JPK library from running: an empty typed password,
  // under which nothing can be enciphered (2).
  std::optional<Problem> CheckForWriting() const;

  // The password (GBK) of the library at path, one that exists or one to create.
  std::string For(const std::string& path);

  // The typed password in GBK, when one was typed.
  std::optional<std::string> Typed() const;
  // The built-in password and the list, which is loaded now.
  const JpkPasswords& Loaded();

 private:
  PasswordOptions m_options;
  JpkPasswords m_passwords;
  bool m_listLoaded = false;
};

// Said when a typed password has no GBK form.
inline constexpr const char* kPasswordHasNoGbkForm =
    "the password has characters that the client's code page cannot hold";

// Said for a JPK library whose password does not open it.
std::string PasswordRefusedLine(const std::string& library);

}  // namespace orvo::cli
