// `orvo extract LIBRARY OUTDIR [--password P] [--password-list FILE] [--jobs N] [--skip-damaged]` and
// `orvo pack --to wzl|jpk [--password P] [--password-list FILE] [--bits 8|16|24|32] SRC_DIR OUT_LIBRARY`.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/passwords.h"
#include "cli/progress.h"
#include "images/extract_pack.h"
#include "platform/file_lookup.h"
#include "platform/path_text.h"

namespace orvo::cli {
namespace {

struct ExtractCommandOptions {
  std::string library;
  std::string folder;
  PasswordOptions passwords;
  int jobs = 0;
  bool skipDamaged = false;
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
  options.skipDamaged = extract.skipDamaged;
  // Ctrl+C stops before the next image; placements.csv names the images written before it.
  options.stopRequested = [] { return Interrupted(); };
  ExtractResult result;
  {
    const InterruptStopsRun interrupt;
    try {
      result = ExtractLibrary(extract.library, platform::PathFromText(extract.folder), options);
    } catch (...) {
      bars.Clear();
      throw;
    }
  }
  bars.Clear();
  if (result.stopped) {
    std::cerr << "stopped: " << Grouped(result.placed) << " of " << Grouped(result.images) << " images of "
              << platform::FileNameOfPath(extract.library) << " extracted; placements.csv names them\n";
    return StoppedExitCode();
  }
  std::cout << result.images << " images of " << extract.library << " written to " << extract.folder << '\n';
  if (result.damaged > 0) std::cerr << result.damaged << " damaged images kept as empty slots\n";
  return result.damaged > 0 || result.countDamaged ? 1 : 0;
}

int RunPack(const PackCommandOptions& pack) {
  CommandPasswords passwords(pack.passwords);
  auto problem = passwords.Check();
  if (!problem && pack.to == "jpk") problem = passwords.CheckForWriting();
  if (problem) {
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
        command->add_flag("--skip-damaged", options->skipDamaged,
                          "Place an image whose entry is damaged as an empty slot, name it on standard error and go "
                          "on (exit code 1 at the end)");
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
