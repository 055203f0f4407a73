// `orvo sample DIR [--images N] [--seed S] [-j N] [-q|-v]`: writes a deterministic sample client folder.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "imagelib/jpk_passwords.h"
#include "platform/jobs.h"
#include "platform/path_text.h"
#include "sample/sample_client.h"

namespace orvo::cli {
namespace {

// The most images per library: the 16-bit WIL library, which stores its pixels as they are,
// reaches its 32-bit positions' 2 GiB at some 75,000 of the sample's images.
constexpr int kMaxSampleImages = 60000;

struct SampleOptions {
  std::string folder;
  int images = 40;
  uint64_t seed = 1;
  int jobs = 0;
  Verbosity verbosity;
};

int RunSample(const SampleOptions& options) {
  // A sample written over a client would cut its index files and replace its maps.
  std::error_code error;
  const std::filesystem::path folder = platform::PathFromText(options.folder);
  if (std::filesystem::exists(folder, error) && !std::filesystem::is_empty(folder, error)) {
    Diagnose(options.folder + ": not empty; the sample is written only into a new or empty folder");
    return 1;
  }
  if (options.verbosity.verbose) {
    Diagnose("writing 5 libraries of " + Counted(options.images, "image", "images") + " into " + options.folder +
             " on " + Counted(platform::EffectiveJobs(options.jobs), "thread", "threads"));
  }
  const auto start = std::chrono::steady_clock::now();
  ProgressBars bars(!options.verbosity.quiet && ProgressBars::CanDraw(), nullptr);
  SampleClientOptions sample{options.images, options.seed, DefaultJpkPasswordFromEnvironment(), options.jobs};
  sample.progress = [&bars](int64_t made, int64_t total) {
    bars.SetImages(static_cast<int>(made), static_cast<int>(total));
  };
  WriteSampleClient(folder, sample);
  bars.Clear();
  if (!options.verbosity.quiet) std::cout << "sample client written to " << options.folder << '\n';
  if (options.verbosity.verbose) Diagnose("done in " + Seconds(std::chrono::steady_clock::now() - start));
  return 0;
}

}  // namespace

Command SampleCommand() {
  auto options = std::make_shared<SampleOptions>();
  return {[options](CLI::App& app) {
            CLI::App* sample = app.add_subcommand("sample", "Write a sample client folder with generated libraries");
            sample->add_option("DIR", options->folder, "Folder to write (created when missing)")
                ->required()
                ->type_name(kFolderValue);
            sample
                ->add_option("--images", options->images,
                             "Images per library, 0 to " + std::to_string(kMaxSampleImages) + " (default: 40)")
                ->type_name(kNumberValue)
                ->check(CLI::Range(0, kMaxSampleImages).description(""));
            sample->add_option("--seed", options->seed, "Seed of the drawings (default: 1)")->type_name(kNumberValue);
            AddJobsOption(*sample, options->jobs);
            AddVerbosityOptions(*sample, options->verbosity);
            return sample;
          },
          [options] { return RunSample(*options); }};
}

}  // namespace orvo::cli
