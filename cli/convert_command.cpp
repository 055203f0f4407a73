// `orvo convert --to wzl|jpk [--password P] [--password-list FILE] [--out DIR] [--jobs N] [--quiet]
// [--skip-damaged] PATH...`
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/passwords.h"
#include "cli/progress.h"
#include "convert/conversion_driver.h"
#include "platform/path_text.h"

namespace orvo::cli {
namespace {

struct ConvertOptions {
  std::string to;
  PasswordOptions passwords;
  std::string out;
  int jobs = 0;
  bool quiet = false;
  bool skipDamaged = false;
  std::vector<std::string> paths;
};

// The log goes to standard output, the bars to standard error.
class TerminalConversionSink : public TerminalSink<ConversionSink> {
 public:
  TerminalConversionSink(bool quiet, platform::StopFlag& stop) : TerminalSink(quiet), m_stop(stop) {}
  // A Ctrl+C becomes the run's stop request at the next image.
  void PumpMessages() override {
    if (Interrupted()) m_stop = true;
  }

 private:
  platform::StopFlag& m_stop;
};

int RunConvert(const ConvertOptions& options) {
  CommandPasswords passwords(options.passwords);
  auto problem = passwords.Check();
  if (!problem && options.to == "jpk") problem = passwords.CheckForWriting();
  if (problem) {
    std::cerr << problem->text << '\n';
    return problem->exitCode;
  }
  ConversionSettings settings;
  settings.TargetKind = options.to == "jpk" ? kTargetJpk : kTargetWzl;
  settings.CurrentJpkPassword = passwords.Typed().value_or(DefaultJpkPasswordFromEnvironment());
  if (!options.out.empty()) settings.ChangeLibDir = options.out;
  std::error_code error;
  std::filesystem::create_directories(platform::PathFromText(settings.ChangeLibDir), error);

  platform::StopFlag stop{false};
  TerminalConversionSink sink(options.quiet, stop);
  ConversionOutcome outcome;
  {
    InterruptStopsRun interrupt;
    try {
      outcome = ConvertLibraries(options.paths, sink, settings,
                                 {.jobs = options.jobs,
                                  .stop = &stop,
                                  .skipDamaged = options.skipDamaged,
                                  .passwordFor = [&](const std::string& library) { return passwords.For(library); }});
    } catch (...) {
      sink.Finish();
      throw;
    }
  }
  sink.Finish();
  return ReportOutcome(outcome, static_cast<int>(options.paths.size()), "converted", "conversion");
}

}  // namespace

Command ConvertCommand() {
  auto options = std::make_shared<ConvertOptions>();
  return {
      [options](CLI::App& app) {
        CLI::App* convert = app.add_subcommand("convert", "Convert WIL, WIS, WZL and JPK libraries into WZL or JPK");
        convert->add_option("--to", options->to, "Target kind: wzl or jpk")
            ->required()
            ->transform(TargetKindValidator());
        AddPasswordOptions(*convert, options->passwords,
                           "JPK password of every library, sources and targets (default: the password list's entry "
                           "for the library's name, else the built-in one)");
        convert->add_option("--out", options->out, "Output folder (default: ChangeLib in the working folder)");
        convert->add_option("--jobs", options->jobs, "Threads for the per-image work (default: the number of cores)")
            ->check(JobsValidator());
        convert->add_flag("--quiet", options->quiet, "Print no log lines and no progress");
        convert->add_flag("--skip-damaged", options->skipDamaged,
                          "Keep the number of an image whose entry is damaged with an empty slot, name it on standard "
                          "error and go on (exit code 1 at the end)");
        convert->add_option("PATH", options->paths, "Libraries to convert, in order")->required();
        return convert;
      },
      [options] { return RunConvert(*options); }};
}

}  // namespace orvo::cli
