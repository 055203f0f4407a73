// Shell completion for orvo, made from its command table: the commands, their options, and
// for each option what its value is (one of a few words, a folder, a file, or something to
// type), as the value names of the help give it.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace orvo::cli {

// The completion script for shell ("bash" or "zsh") of the commands below root.
std::string CompletionScript(const CLI::App& root, const std::string& shell);

}  // namespace orvo::cli
