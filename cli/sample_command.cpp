// `orvo sample DIR [--images N] [--seed S] [--jobs N]`: writes a deterministic sample client folder.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/progress.h"
#include "imagelib/jpk_passwords.h"
#include "platform/path_text.h"
#include "sample/sample_client.h"

namespace orvo::cli {
namespace {

struct SampleOptions {
  std::string folder;
  int images = 40;
  uint64_t seed = 1;
  int jobs = 0;
};

int RunSample(const SampleOptions& options) {
  // A sample written over a client would cut its index files and replace its maps.
  std::error_code error;
  const std::filesystem::path folder = platform::PathFromText(options.folder);
  if (std::filesystem::exists(folder, error) && !std::filesystem::is_empty(folder, error)) {
    std::cerr << options.folder << ": not empty; the sample is written only into a new or empty folder\n";
    return 1;
  }
  ProgressBars bars(ProgressBars::StandardErrorIsTerminal(), "sample");
  bars.SetItems(0, 1);
  SampleClientOptions sample{options.images, options.seed, DefaultJpkPasswordFromEnvironment(), options.jobs};
  sample.progress = [&bars](int64_t made, int64_t total) {
    bars.SetImages(static_cast<int>(made), static_cast<int>(total));
  };
  WriteSampleClient(folder, sample);
  bars.Clear();
  std::cout << "sample client written to " << options.folder << '\n';
  return 0;
}

}  // namespace

Command SampleCommand() {
  auto options = std::make_shared<SampleOptions>();
  return {[options](CLI::App& app) {
            CLI::App* sample = app.add_subcommand("sample", "Write a sample client folder with generated libraries");
            sample->add_option("DIR", options->folder, "Folder to write (created when missing)")->required();
            sample->add_option("--images", options->images, "Images per library")->check(CLI::Range(0, 100000));
            sample->add_option("--seed", options->seed, "Seed of the drawings");
            sample->add_option("--jobs", options->jobs, "Libraries written side by side (default: the number of cores)")
                ->check(JobsValidator());
            return sample;
          },
          [options] { return RunSample(*options); }};
}

}  // namespace orvo::cli
