// The commands of `orvo`. Each gives the two halves of a subcommand: adding it with its
// options to the app, and running it after a successful parse. The options write into state
// that the two halves share.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

#include "cli/messages.h"

namespace orvo::cli {

struct Command {
  std::function<CLI::App*(CLI::App&)> add;
  // Gives the exit code: 0 done, 1 failed, 2 refused.
  std::function<int()> run;
};

// The options that mean one thing in every command that takes them, each with one name, one
// short name where it has one, and one help text.

// -o/--out: where the command writes. A command that also takes it as its last argument (the
// older form) says so in what.
CLI::Option* AddOutOption(CLI::App& command, std::string& out, const std::string& what);
// -j/--jobs N: threads, a whole number from 1 to 256 ("--jobs: 'abc' is not a number").
CLI::Option* AddJobsOption(CLI::App& command, int& jobs);
// -t/--to wzl|jpk, in any letter case, required.
CLI::Option* AddTargetKindOption(CLI::App& command, std::string& to);
// --skip-damaged, with what becomes of a damaged image in this command.
CLI::Option* AddSkipDamagedOption(CLI::App& command, bool& skip, const std::string& what);
// -q/--quiet and -v/--verbose, which exclude each other.
void AddVerbosityOptions(CLI::App& command, Verbosity& verbosity);
// -v/--verbose alone, for a command whose output is what it is run for.
CLI::Option* AddVerboseOption(CLI::App& command, Verbosity& verbosity);

// The name the user gives a value of each kind, which the help shows and from which the shell
// completion knows what to offer: a folder, a file, or one of the words between bars.
inline constexpr const char* kFolderValue = "DIR";
inline constexpr const char* kFileValue = "FILE";
inline constexpr const char* kNumberValue = "N";

// The target kinds of --to, in any letter case.
CLI::Validator TargetKindValidator();

Command ConvertCommand();
Command ScanCommand();
Command ExportCommand();
Command VerifyWdatCommand();
Command ExtractCommand();
Command PackCommand();
Command EditCommand();
Command InfoCommand();
Command SampleCommand();

// Parses the arguments and runs the command they name; gives the exit code. Usage errors are
// said on standard error with the command's --help to run, and give 2.
int RunCommandLine(int argc, char** argv);

}  // namespace orvo::cli
