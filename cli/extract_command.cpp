// `orvo extract LIBRARY OUTDIR [--password P] [--password-list FILE] [--jobs N]` and
// `orvo pack --to wzl|jpk [--password P] [--password-list FILE] [--bits 8|16|24|32] SRC_DIR OUT_LIBRARY`.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/passwords.h"
#include "cli/progress.h"
#include "images/extract_pack.h"
#include "platform/file_lookup.h"

namespace orvo::cli {
namespace {

struct ExtractCommandOptions {
  std::string library;
  std::string folder;
  PasswordOptions passwords;
  int jobs = 0;
};

struct PackCommandOptions {
  std::string to;
  PasswordOptions passwords;
  int bits = 0;
  std::string folder;
  std::string library;
};

int RunExtract(const ExtractCommandOptions& extract) {
  CommandPasswords passwords(extract.passwords);
  if (const auto problem = passwords.Check()) {
    std::cerr << problem->text << '\n';
    return problem->exitCode;
  }
  ProgressBars bars(ProgressBars::StandardErrorIsTerminal());
  bars.SetItems(0, 1);
  ExtractOptions options;
  options.password = passwords.For(extract.library);
  options.jobs = extract.jobs;
  options.progress = [&bars](int done, int count) { bars.SetImages(done, count); };
  options.warn = [&bars](const std::string& text) {
    bars.Clear();
    std::cerr << text << '\n';
  };
  const int count = ExtractLibrary(extract.library, platform::PathFromText(extract.folder), options);
  bars.Clear();
  std::cout << count << " images of " << extract.library << " written to " << extract.folder << '\n';
  return 0;
}

int RunPack(const PackCommandOptions& pack) {
  CommandPasswords passwords(pack.passwords);
  if (const auto problem = passwords.Check()) {
    std::cerr << problem->text << '\n';
    return problem->exitCode;
  }
  if (!platform::FindDirectory(platform::PathFromText(pack.folder))) {
    std::cerr << "no such file or folder: " << pack.folder << '\n';
    return 1;
  }
  PackOptions options;
  options.targetKind = pack.to == "jpk" ? kLibraryJpk : kLibraryWzl;
  options.password = passwords.For(pack.library);
  options.bits = pack.bits == 8    ? PackBits::Eight
                 : pack.bits == 16 ? PackBits::Sixteen
                 : pack.bits == 24 ? PackBits::TwentyFour
                 : pack.bits == 32 ? PackBits::ThirtyTwo
                                   : PackBits::Automatic;
  if (pack.bits > 16 && options.targetKind != kLibraryJpk) {
    std::cerr << "--bits " << pack.bits << " needs --to jpk: WZL libraries hold 8 and 16 bits per pixel\n";
    return 2;
  }
  ProgressBars bars(ProgressBars::StandardErrorIsTerminal());
  bars.SetItems(0, 1);
  options.progress = [&bars](int done, int count) { bars.SetImages(done, count); };
  // Images that could not keep their bits are named, the first few of them.
  constexpr int kNamed = 20;
  int changed = 0;
  options.depthChanged = [&](int index, int placedBits, int storedBits) {
    if (++changed > kNamed) return;
    bars.Clear();
    if (storedBits > placedBits) {
      std::cerr << "image " << index << ": widened from " << placedBits << " to " << storedBits
                << " bits to keep its colours\n";
    } else if (storedBits < placedBits) {
      std::cerr << "image " << index << ": " << placedBits << "-bit colours rounded to " << storedBits
                << " bits: WZL libraries hold 8 and 16 bits per pixel\n";
    } else {
      std::cerr << "image " << index << ": colours rounded to the nearest " << storedBits << "-bit ones\n";
    }
  };
  const int count = PackLibrary(platform::PathFromText(pack.folder), pack.library, options);
  bars.Clear();
  if (changed > kNamed) std::cerr << "and " << (changed - kNamed) << " more images with other bits\n";
  std::cout << count << " images packed into " << pack.library << '\n';
  return 0;
}

}  // namespace

Command ExtractCommand() {
  auto options = std::make_shared<ExtractCommandOptions>();
  return {
      [options](CLI::App& app) {
        CLI::App* command =
            app.add_subcommand("extract", "Write every image of a library as a PNG file with its placement");
        command->add_option("LIBRARY", options->library, "Library to read")->required();
        command->add_option("OUTDIR", options->folder, "Folder for %.5d.png and placements.csv")->required();
        AddPasswordOptions(*command, options->passwords,
                           "Password of a JPK library (default: the password list's entry, else the built-in one)");
        command->add_option("--jobs", options->jobs, "Threads (default: the number of cores)")->check(JobsValidator());
        return command;
      },
      [options] { return RunExtract(*options); }};
}

Command PackCommand() {
  auto options = std::make_shared<PackCommandOptions>();
  return {
      [options](CLI::App& app) {
        CLI::App* command = app.add_subcommand("pack", "Build a library from a folder that extract wrote");
        command->add_option("--to", options->to, "Target kind: wzl or jpk")
            ->required()
            ->transform(TargetKindValidator());
        AddPasswordOptions(*command, options->passwords,
                           "Password of a JPK target (default: the password list's entry for the target's name, else "
                           "the built-in one)");
        command
            ->add_option("--bits", options->bits,
                         "8, 16, 24 or 32 (24 and 32 JPK only) for every image; default: each image's bits from "
                         "placements.csv, wider where its colours need it")
            ->check(CLI::IsMember({8, 16, 24, 32}));
        command->add_option("SRC_DIR", options->folder, "Folder with placements.csv and %.5d.png files")->required();
        command->add_option("OUT_LIBRARY", options->library, "Library to write (replaced when it exists)")->required();
        return command;
      },
      [options] { return RunPack(*options); }};
}

}  // namespace orvo::cli
