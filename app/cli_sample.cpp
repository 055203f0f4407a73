// `orvo sample DIR [--images N] [--seed S]`: writes a deterministic sample client folder.
#include <iostream>
#include <string>

#include "app/cli_registry.h"
#include "app/sample_client.h"

namespace orvo::cli {
namespace {

// With the defaults of 40 images and seed 1, two runs without options draw the same images.
struct SampleOptions {
  std::string folder;
  int images = 40;
  uint64_t seed = 1;
} options;

int RunSample() {
  WriteSampleClient(options.folder, {options.images, options.seed});
  std::cout << "sample client written to " << options.folder << '\n';
  return 0;
}

const CommandRegistration kSample(
    [](CLI::App& app) {
      CLI::App* sample = app.add_subcommand("sample", "Write a sample client folder with generated libraries");
      sample->add_option("DIR", options.folder, "Folder to write (created when missing)")->required();
      // Zero is allowed and leaves each library without images, since the fill loop then adds
      // nothing.
      sample->add_option("--images", options.images, "Images per library")->check(CLI::Range(0, 100000));
      // WriteSampleClient adds each library's bit count to this seed, so the two libraries differ
      // for one seed.
      sample->add_option("--seed", options.seed, "Seed of the drawings");
      return sample;
    },
    RunSample);

}  // namespace
}  // namespace orvo::cli
