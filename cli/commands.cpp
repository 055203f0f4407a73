/*
 * Registers the options that several commands share on a CLI11 subcommand, each helper binding the
 * option to a variable the caller owns. Each helper except AddVerbosityOptions returns the option,
 * so the caller can chain more settings onto it. Values are checked during the parse: the job
 * count by a parser written here, and the target kind by a member check that ignores letter case.
 * AddVerbosityOptions adds quiet first so that verbose can then be told to exclude it.
 */
#include "cli/commands.h"

#include <string>

namespace orvo::cli {
namespace {

// Accepts only text that is entirely a base-ten number. For example, '12x' fails because used (2)
// differs from the size (3). Text that stol cannot read, or that is too big for a long, throws and
// is reported with used reset to 0. Returning an empty string tells CLI11 the value is accepted.
CLI::Validator JobsValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        size_t used = 0;
        long value = 0;
        try {
          value = std::stol(text, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        if (used == 0 || used != text.size()) return "'" + text + "' is not a number";
        if (value < 1 || value > 256) return "'" + text + "' is not between 1 and 256";
        return {};
      },
      "");
}

}  // namespace

CLI::Option* AddOutOption(CLI::App& command, std::string& out, const std::string& what) {
  return command.add_option("-o,--out", out, what);
}

CLI::Option* AddJobsOption(CLI::App& command, int& jobs) {
  return command.add_option("-j,--jobs", jobs, "Threads, 1 to 256 (default: the number of cores)")
      ->type_name(kNumberValue)
      ->check(JobsValidator());
}

CLI::Option* AddTargetKindOption(CLI::App& command, std::string& to) {
  return command.add_option("-t,--to", to, "Target kind: wzl or jpk")
      ->required()
      ->type_name("wzl|jpk")
      ->transform(TargetKindValidator());
}

CLI::Option* AddSkipDamagedOption(CLI::App& command, bool& skip, const std::string& what) {
  return command.add_flag("--skip-damaged", skip,
                          "Go on past damaged images: " + what +
                              "; each is named on standard error and the exit "
                              "code is 1");
}

CLI::Option* AddVerboseOption(CLI::App& command, Verbosity& verbosity) {
  return command.add_flag("-v,--verbose", verbosity.verbose,
                          "Also say on standard error what the command decided: the files a folder gave and those it "
                          "skipped, the threads, the time taken");
}

void AddVerbosityOptions(CLI::App& command, Verbosity& verbosity) {
  CLI::Option* quiet =
      command.add_flag("-q,--quiet", verbosity.quiet,
                       "Print no log lines, results or progress bars; warnings and errors still go to standard error");
  AddVerboseOption(command, verbosity)->excludes(quiet);
}

CLI::Validator TargetKindValidator() {
  CLI::Validator kinds = CLI::IsMember({"wzl", "jpk"}, CLI::ignore_case);
  // The help names the kinds itself (wzl|jpk).
  kinds.description("");
  return kinds;
}

}  // namespace orvo::cli
