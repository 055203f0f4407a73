// `orvo convert --to wzl|jpk [--password P] [--out DIR] [--jobs N] [--quiet] PATH...`
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/passwords.h"
#include "cli/progress.h"
#include "convert/conversion_driver.h"
#include "platform/path_text.h"

namespace orvo::cli {
namespace {

struct ConvertOptions {
  std::string to;
  std::optional<std::string> password;
  std::string out;
  int jobs = 0;
  bool quiet = false;
  std::vector<std::string> paths;
};

// The log goes to standard output, the bars to standard error.
class TerminalConversionSink : public TerminalSink<ConversionSink> {
 public:
  using TerminalSink::TerminalSink;
  void PumpMessages() override {}
};

int RunConvert(const ConvertOptions& options) {
  ConversionSettings settings;
  settings.TargetKind = options.to == "jpk" ? kTargetJpk : kTargetWzl;
  const std::optional<std::string> password = TypedOrDefaultPassword(options.password);
  if (!password) {
    std::cerr << kPasswordHasNoGbkForm << '\n';
    return 2;
  }
  settings.CurrentJpkPassword = *password;
  if (!options.out.empty()) settings.ChangeLibDir = options.out;
  std::error_code error;
  std::filesystem::create_directories(platform::PathFromText(settings.ChangeLibDir), error);

  TerminalConversionSink sink(options.quiet);
  const ConversionOutcome outcome = ConvertLibraries(options.paths, sink, settings, {.jobs = options.jobs});
  sink.Finish();
  if (!outcome.completed) {
    std::cerr << "conversion ended early: " << outcome.reason << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

Command ConvertCommand() {
  auto options = std::make_shared<ConvertOptions>();
  return {
      [options](CLI::App& app) {
        CLI::App* convert = app.add_subcommand("convert", "Convert WIL, WIS, WZL and JPK libraries into WZL or JPK");
        convert->add_option("--to", options->to, "Target kind")->required()->check(CLI::IsMember({"wzl", "jpk"}));
        convert->add_option_function<std::string>(
            "--password", [options](const std::string& value) { options->password = value; },
            "JPK password for sources and targets (default: the built-in one)");
        convert->add_option("--out", options->out, "Output folder (default: ChangeLib in the working folder)");
        convert->add_option("--jobs", options->jobs, "Threads for the per-image work (default: the number of cores)")
            ->check(CLI::Range(1, 256));
        convert->add_flag("--quiet", options->quiet, "Print no log lines and no progress");
        convert->add_option("PATH", options->paths, "Libraries to convert, in order")->required();
        return convert;
      },
      [options] { return RunConvert(*options); }};
}

}  // namespace orvo::cli
