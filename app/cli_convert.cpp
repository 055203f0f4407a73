// `orvo convert --to wzl|jpk [--password P] [--out DIR] [--jobs N] [--quiet] PATH...`
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/cli_progress.h"
#include "app/cli_registry.h"
#include "app/settings.h"
#include "convert/conversion_driver.h"
#include "platform/codepage.h"
#include "platform/file_lookup.h"

namespace orvo::cli {
namespace {

// Filled by CLI11 while parsing and read by RunConvert afterwards; the option callbacks and the
// run function share no other state.
struct ConvertOptions {
  std::string to;
  std::string password;
  // Raised by the --password callback, so that an empty typed password still replaces the current
  // one.
  bool passwordGiven = false;
  std::string out;
  // Stays 0 when --jobs is absent and is handed to ConvertLibraries as it is.
  int jobs = 0;
  bool quiet = false;
  std::vector<std::string> paths;
} options;

// The log goes to standard output, the bars to standard error.
class TerminalConversionSink : public TerminalSink<ConversionSink> {
 public:
  using TerminalSink::TerminalSink;
  void PumpMessages() override {}
};

int RunConvert() {
  // Any value but "jpk" gives WZL; the --to check admits only wzl and jpk.
  TargetKind() = options.to == "jpk" ? kTargetJpk : kTargetWzl;
  if (options.passwordGiven) {
    // The typed password is UTF-8 while the libraries take GBK bytes; a password GBK cannot write
    // ends the run with exit code 2 before any file is touched.
    auto gbk = platform::Utf8ToGbk(options.password);
    if (!gbk) {
      std::cerr << "the password has characters that the client's code page cannot hold\n";
      return 2;
    }
    CurrentJpkPassword() = *gbk;
  }
  // Without --out the output folder setting keeps the value it already had.
  if (!options.out.empty()) ChangeLibDir() = options.out;
  std::error_code error;
  // The error-code form keeps a failure to create the folder from throwing; such a failure is not
  // reported here.
  std::filesystem::create_directories(FolderPath(ChangeLibDir()), error);

  TerminalConversionSink sink(options.quiet);
  const ConversionOutcome outcome = ConvertLibraries(options.paths, sink, {.jobs = options.jobs});
  // Finish runs before the outcome is checked, so it comes before any reason printed below.
  sink.Finish();
  if (!outcome.completed) {
    std::cerr << "conversion ended early: " << outcome.reason << '\n';
    return 1;
  }
  return 0;
}

const CommandRegistration kConvert(
    [](CLI::App& app) {
      CLI::App* convert = app.add_subcommand("convert", "Convert WIL, WIS, WZL and JPK libraries into WZL or JPK");
      convert->add_option("--to", options.to, "Target kind")->required()->check(CLI::IsMember({"wzl", "jpk"}));
      // A callback instead of a bound option, so that giving --password also raises passwordGiven.
      convert->add_option_function<std::string>(
          "--password",
          [](const std::string& value) {
            options.password = value;
            options.passwordGiven = true;
          },
          "JPK password for sources and targets (default: the built-in one)");
      convert->add_option("--out", options.out, "Output folder (default: ChangeLib in the working folder)");
      convert->add_option("--jobs", options.jobs, "Threads for the per-image work (default: the number of cores)")
          ->check(CLI::Range(1, 256));
      convert->add_flag("--quiet", options.quiet, "Print no log lines and no progress");
      convert->add_option("PATH", options.paths, "Libraries to convert, in order")->required();
      return convert;
    },
    RunConvert);

}  // namespace
}  // namespace orvo::cli
