// The commands of `orvo`. Each gives the two halves of a subcommand: adding it with its
// options to the app, and running it after a successful parse. The options write into state
// that the two halves share.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace orvo::cli {

struct Command {
  std::function<CLI::App*(CLI::App&)> add;
  // Gives the exit code: 0 done, 1 failed, 2 refused.
  std::function<int()> run;
};

// --jobs N: a whole number from 1 to 256 ("--jobs: 'abc' is not a number").
CLI::Validator JobsValidator();

// The target kinds of --to, in any letter case.
CLI::Validator TargetKindValidator();

Command ConvertCommand();
Command ScanCommand();
Command ExportCommand();
Command VerifyWdatCommand();
Command ExtractCommand();
Command PackCommand();
Command InfoCommand();
Command SampleCommand();

}  // namespace orvo::cli
