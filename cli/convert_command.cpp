// `orvo convert -t wzl|jpk [--password P] [--password-list FILE] [-o DIR] [-j N] [-q|-v] [--skip-damaged]
// PATH...`: PATH a library, or a folder of libraries.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/interrupt.h"
#include "cli/passwords.h"
#include "cli/progress.h"
#include "convert/conversion_driver.h"
#include "platform/jobs.h"
#include "platform/path_text.h"

namespace orvo::cli {
namespace {

// The values parsed for one convert run. The options added in ConvertCommand fill them, and
// RunConvert reads them once. Any `to` other than "jpk" gives a WZL target, and an empty `out`
// keeps the settings' own output folder.
struct ConvertOptions {
  std::string to;
  PasswordOptions passwords;
  std::string out;
  int jobs = 0;
  Verbosity verbosity;
  bool skipDamaged = false;
  std::vector<std::string> paths;
};

// The log goes to standard output, the bars to standard error.
class TerminalConversionSink : public TerminalSink<ConversionSink> {
 public:
  // m_stop refers to the flag that RunConvert declares before this sink, so the sink is destroyed
  // first and never holds a dangling reference.
  TerminalConversionSink(bool quiet, platform::StopFlag& stop) : TerminalSink(quiet), m_stop(stop) {}
  // A Ctrl+C becomes the run's stop request at the next image.
  void PumpMessages() override {
    // This only ever sets the flag and never clears it, so a single Ctrl+C keeps the rest of the
    // run stopping.
    if (Interrupted()) m_stop = true;
  }

 private:
  platform::StopFlag& m_stop;
};

int RunConvert(const ConvertOptions& options) {
  CommandPasswords passwords(options.passwords);
  auto problem = passwords.Check();
  // The writing check runs only when Check found nothing and the target is JPK. A WZL target is
  // written without a password.
  if (!problem && options.to == "jpk") problem = passwords.CheckForWriting();
  if (problem) {
    Diagnose(problem->text);
    return problem->exitCode;
  }
  // An empty list returns 1 before the output folder is created, so a run with nothing to convert
  // leaves nothing on disk.
  const LibraryInputs inputs = ExpandFolders(options.paths, options.verbosity);
  if (inputs.paths.empty()) {
    Diagnose("conversion ended early: nothing to convert");
    return 1;
  }
  ConversionSettings settings;
  settings.TargetKind = options.to == "jpk" ? kTargetJpk : kTargetWzl;
  // value_or evaluates its argument eagerly, so the environment default is read even when a
  // password was typed.
  settings.CurrentJpkPassword = passwords.Typed().value_or(DefaultJpkPasswordFromEnvironment());
  if (!options.out.empty()) settings.ChangeLibDir = options.out;
  std::error_code error;
  // The error_code form of create_directories does not throw, and its error is not read here.
  std::filesystem::create_directories(platform::PathFromText(settings.ChangeLibDir), error);
  if (options.verbosity.verbose) {
    Diagnose("converting " + Counted(static_cast<int64_t>(inputs.paths.size()), "path", "paths") + " into " +
             settings.ChangeLibDir + " on " + Counted(platform::EffectiveJobs(options.jobs), "thread", "threads"));
  }
  const auto start = std::chrono::steady_clock::now();

  // The sink sets this flag on Ctrl+C, and ConvertLibraries gets it through the `stop` pointer, so
  // both sides share one request.
  platform::StopFlag stop{false};
  TerminalConversionSink sink(options.verbosity.quiet, stop);
  ConversionOutcome outcome;
  {
    InterruptStopsRun interrupt;
    try {
      outcome = ConvertLibraries(inputs.paths, sink, settings,
                                 {.jobs = options.jobs,
                                  .stop = &stop,
                                  .skipDamaged = options.skipDamaged,
                                  .passwordFor = [&](const std::string& library) { return passwords.For(library); }});
    } catch (...) {
      // Finish runs before the rethrow so the bars are closed even when the conversion throws. The
      // normal path calls Finish below instead, so each path calls it once.
      sink.Finish();
      throw;
    }
  }
  sink.Finish();
  const int exitCode = ReportOutcome(outcome, static_cast<int>(inputs.paths.size()), "converted", "conversion");
  if (options.verbosity.verbose) Diagnose("done in " + Seconds(std::chrono::steady_clock::now() - start));
  // If one folder argument is empty and another gives 3 libraries that all convert, ReportOutcome
  // returns 0 and emptyFolders is 1, so the command returns 1. A nonzero code from ReportOutcome
  // is returned as it is.
  return inputs.emptyFolders > 0 && exitCode == 0 ? 1 : exitCode;
}

}  // namespace

Command ConvertCommand() {
  // Both lambdas share these options, so the values set while parsing are the ones the run lambda
  // reads.
  auto options = std::make_shared<ConvertOptions>();
  return {[options](CLI::App& app) {
            CLI::App* convert =
                app.add_subcommand("convert", "Convert WIL, WIS, WZL and JPK libraries into WZL or JPK");
            AddTargetKindOption(*convert, options->to);
            AddPasswordOptions(*convert, options->passwords,
                               "JPK password of every library, sources and targets (default: the password list's "
                               "entry for the library's name, else the built-in one)");
            AddOutOption(*convert, options->out, "Output folder (default: ChangeLib in the working folder)")
                ->type_name(kFolderValue);
            AddJobsOption(*convert, options->jobs);
            AddVerbosityOptions(*convert, options->verbosity);
            AddSkipDamagedOption(*convert, options->skipDamaged, "the image keeps its number as an empty slot");
            convert
                ->add_option("PATH", options->paths,
                             "Libraries to convert, in order; a folder gives the libraries in it (those of its data "
                             "folder for a client folder)")
                ->required();
            return convert;
          },
          [options] { return RunConvert(*options); }};
}

}  // namespace orvo::cli
