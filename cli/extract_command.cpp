// `orvo extract LIBRARY [-o] OUTDIR [--password P] [--password-list FILE] [-j N] [-q|-v] [--skip-damaged]`
// and `orvo pack -t wzl|jpk [--password P] [--password-list FILE] [--bits 8|16|24|32] [-j N] [-q|-v] SRC_DIR
// [-o] OUT_LIBRARY`. The output may come as the last argument or with -o.
#include <chrono>
#include <filesystem>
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
#include "platform/jobs.h"
#include "platform/path_text.h"

namespace orvo::cli {
namespace {

// Filled by the CLI11 options that ExtractCommand binds to it, then read once by RunExtract after
// parsing.
struct ExtractCommandOptions {
  std::string library;
  std::string folder;  // the output, as the last argument or with -o
  PasswordOptions passwords;
  // Passed unchanged to ExtractOptions. It also goes to platform::EffectiveJobs, but only for the
  // verbose thread count.
  int jobs = 0;
  Verbosity verbosity;
  bool skipDamaged = false;
};

struct PackCommandOptions {
  std::string to;
  PasswordOptions passwords;
  // Stays 0 when --bits is not given, and RunPack maps 0 to PackBits::Automatic. When given, the
  // IsMember check admits only 8, 16, 24 or 32.
  int bits = 0;
  int jobs = 0;
  Verbosity verbosity;
  std::string folder;
  std::string library;  // the output, as the last argument or with -o
};

// The output of a command that takes it as its last argument (the older form) or with -o, not
// both: adds both and refuses a command line with neither.
void AddOutput(CLI::App& command, std::string& output, const char* name, const std::string& help,
               const char* valueName) {
  // The positional option and -o write into the same string, so whichever is given fills output.
  // excludes makes CLI11 reject a command line that gives both.
  CLI::Option* last = command.add_option(name, output, help + " (or with -o)")->type_name(valueName);
  CLI::Option* out = AddOutOption(command, output, help)->type_name(valueName);
  out->excludes(last);
  // Neither option is marked required, so this callback, run after parsing, raises the
  // missing-argument error when both counts are 0.
  command.callback([last, out, name] {
    if (last->count() == 0 && out->count() == 0) throw CLI::RequiredError(std::string(name) + " (or -o/--out)");
  });
}

// Checks the passwords first, so a bad password option returns its own exit code before the
// library is touched. Gives StoppedExitCode() after Ctrl+C, 1 when any image or the count is
// damaged, else 0.
int RunExtract(const ExtractCommandOptions& extract) {
  CommandPasswords passwords(extract.passwords);
  if (const auto problem = passwords.Check()) {
    Diagnose(problem->text);
    return problem->exitCode;
  }
  if (extract.verbosity.verbose) {
    Diagnose("extracting " + extract.library + " into " + extract.folder + " on " +
             Counted(platform::EffectiveJobs(extract.jobs), "thread", "threads"));
  }
  const auto start = std::chrono::steady_clock::now();
  // Bars are drawn only when not quiet and CanDraw allows it. Otherwise the callbacks below still
  // run, but nothing is drawn.
  ProgressBars bars(!extract.verbosity.quiet && ProgressBars::CanDraw(), nullptr);
  ExtractOptions options;
  // The password is chosen for this library's path, so a password-list entry matching its name
  // applies.
  options.password = passwords.For(extract.library);
  options.jobs = extract.jobs;
  options.progress = [&bars](int done, int count) { bars.SetImages(done, count); };
  options.warn = [&bars](const std::string& text) {
    // Clears the bars before the warning so the message does not land on top of a half-drawn bar
    // line.
    bars.Clear();
    Diagnose(text);
  };
  options.skipDamaged = extract.skipDamaged;
  // Ctrl+C stops before the next image; placements.csv names the images written before it.
  options.stopRequested = [] { return Interrupted(); };
  ExtractResult result;
  {
    // Its scope is this inner block only, so the interrupt guard covers just the ExtractLibrary
    // call and is gone before the results are reported.
    const InterruptStopsRun interrupt;
    try {
      result = ExtractLibrary(extract.library, platform::PathFromText(extract.folder), options);
    } catch (...) {
      // Clears the bars before rethrowing, so whatever the caller prints about the error starts on
      // a clean line.
      bars.Clear();
      throw;
    }
  }
  bars.Clear();
  // A stopped run reports placed against the library's image count and returns before the normal
  // summary and the damage line.
  if (result.stopped) {
    Diagnose("stopped: " + Grouped(result.placed) + " of " + Grouped(result.images) + " images of " +
             platform::FileNameOfPath(extract.library) + " extracted; placements.csv names them");
    return StoppedExitCode();
  }
  if (!extract.verbosity.quiet) {
    std::cout << result.images << " images of " << extract.library << " written to " << extract.folder << '\n';
  }
  if (result.damaged > 0) Diagnose(DamagedImagesLine(result.damaged));
  if (extract.verbosity.verbose) Diagnose("done in " + Seconds(std::chrono::steady_clock::now() - start));
  // Damage does not stop extraction, but it still makes the exit code 1, even though the other
  // images were written.
  return result.damaged > 0 || result.countDamaged ? 1 : 0;
}

// The PNG pictures of a folder, "%.5d.png" or any other name.
int PicturesIn(const std::filesystem::path& folder) {
  // Counts files whose extension matches ".png" ignoring ASCII case; "A.PNG" counts, and the bool
  // adds 1 per match. An iteration error ends the loop and returns the count so far, 0 when the
  // folder cannot be opened.
  int count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error); !error && it != std::filesystem::directory_iterator();
       it.increment(error)) {
    count += platform::EqualsIgnoringAsciiCase(platform::FileExtension(platform::FileNameText(it->path())), ".png");
  }
  return count;
}

int RunPack(const PackCommandOptions& pack) {
  CommandPasswords passwords(pack.passwords);
  auto problem = passwords.Check();
  // Only a jpk target runs the writing check on top of Check; a wzl target needs Check alone.
  if (!problem && pack.to == "jpk") problem = passwords.CheckForWriting();
  if (problem) {
    Diagnose(problem->text);
    return problem->exitCode;
  }
  // Every failure before the --bits check returns 1. So a missing folder or placements.csv is
  // reported before a --bits usage error.
  const auto folder = platform::FindDirectory(platform::PathFromText(pack.folder));
  if (!folder) {
    Diagnose("no such file or folder: " + pack.folder);
    return 1;
  }
  // What pack reads is what extract writes: the pictures and placements.csv, which gives each
  // its number and offset. Without one, or with one that names no image beside pictures, pack
  // would write an empty library.
  const std::string placements = platform::JoinPathText(pack.folder, "placements.csv");
  // The path is joined from the folder text as typed, not from the path FindDirectory returned.
  if (!platform::FileExists(placements)) {
    Diagnose(pack.folder +
             ": no placements.csv; pack reads a folder that orvo extract wrote, whose placements.csv "
             "gives each picture its number and drawing offset");
    return 1;
  }
  // An empty placements.csv with no PNG pictures beside it is not refused. Packing goes on and
  // writes a library of 0 images.
  if (ReadPlacements(*platform::FindFile(placements)).empty()) {
    if (const int pictures = PicturesIn(*folder); pictures > 0) {
      Diagnose(placements + ": names no image, but the folder holds " +
               Counted(pictures, "PNG picture", "PNG pictures") +
               "; pack takes the images that placements.csv names, one row each, as orvo extract writes it");
      return 1;
    }
  }
  PackOptions options;
  options.targetKind = pack.to == "jpk" ? kLibraryJpk : kLibraryWzl;
  options.password = passwords.For(pack.library);
  options.jobs = pack.jobs;
  // Any other value, in practice the default 0, selects Automatic.
  options.bits = pack.bits == 8    ? PackBits::Eight
                 : pack.bits == 16 ? PackBits::Sixteen
                 : pack.bits == 24 ? PackBits::TwentyFour
                 : pack.bits == 32 ? PackBits::ThirtyTwo
                                   : PackBits::Automatic;
  // 24 or 32 bits with a WZL target is treated as a usage error: exit 2 plus a help hint, checked
  // before any packing starts.
  if (pack.bits > 16 && options.targetKind != kLibraryJpk) {
    Diagnose("--bits " + std::to_string(pack.bits) + " needs --to jpk: WZL libraries hold 8 and 16 bits per pixel");
    std::cerr << "Try 'orvo pack --help' for more information.\n";
    return 2;
  }
  if (pack.verbosity.verbose) {
    Diagnose("packing " + pack.folder + " into " + pack.library + " on " +
             Counted(platform::EffectiveJobs(pack.jobs), "thread", "threads"));
  }
  const auto start = std::chrono::steady_clock::now();
  ProgressBars bars(!pack.verbosity.quiet && ProgressBars::CanDraw(), nullptr);
  options.progress = [&bars](int done, int count) { bars.SetImages(done, count); };
  // Images that could not keep their bits are named, the first few of them.
  constexpr int kNamed = 20;
  int changed = 0;
  options.depthChanged = [&](int index, int placedBits, int storedBits) {
    if (++changed > kNamed) return;
    bars.Clear();
    const std::string image = "image " + std::to_string(index) + ": ";
    // Stored above placed means widened; stored below means narrowed to a WZL depth; equal means
    // colours were rounded within the same depth.
    if (storedBits > placedBits) {
      Diagnose(image + "widened from " + std::to_string(placedBits) + " to " + std::to_string(storedBits) +
               " bits to keep its colours");
    } else if (storedBits < placedBits) {
      Diagnose(image + std::to_string(placedBits) + "-bit colours rounded to " + std::to_string(storedBits) +
               " bits: WZL libraries hold 8 and 16 bits per pixel");
    } else {
      Diagnose(image + "colours rounded to the nearest " + std::to_string(storedBits) + "-bit ones");
    }
  };
  const int count = PackLibrary(*folder, pack.library, options);
  bars.Clear();
  if (changed > kNamed) Diagnose("and " + std::to_string(changed - kNamed) + " more images with other bits");
  if (!pack.verbosity.quiet) std::cout << count << " images packed into " << pack.library << '\n';
  if (pack.verbosity.verbose) Diagnose("done in " + Seconds(std::chrono::steady_clock::now() - start));
  // Always 0 once PackLibrary returns; pack reports no damaged images.
  return 0;
}

}  // namespace

// Both lambdas share one options object through the shared_ptr. The first registers the subcommand
// and binds its fields; the second runs RunExtract on what parsing stored there.
Command ExtractCommand() {
  auto options = std::make_shared<ExtractCommandOptions>();
  return {[options](CLI::App& app) {
            CLI::App* command =
                app.add_subcommand("extract", "Write every image of a library as a PNG file with its placement");
            // Defined before OUTDIR, so CLI11 fills LIBRARY first from the positional arguments.
            command->add_option("LIBRARY", options->library, "Library to read")->required();
            AddOutput(*command, options->folder, "OUTDIR", "Folder for %.5d.png and placements.csv", kFolderValue);
            AddPasswordOptions(*command, options->passwords,
                               "Password of a JPK library (default: the password list's entry, else the built-in "
                               "one)");
            AddJobsOption(*command, options->jobs);
            AddVerbosityOptions(*command, options->verbosity);
            AddSkipDamagedOption(*command, options->skipDamaged,
                                 "the image gets the row of an empty slot in placements.csv and no picture");
            return command;
          },
          [options] { return RunExtract(*options); }};
}

Command PackCommand() {
  auto options = std::make_shared<PackCommandOptions>();
  return {[options](CLI::App& app) {
            CLI::App* command = app.add_subcommand("pack", "Build a library from a folder that extract wrote");
            AddTargetKindOption(*command, options->to);
            AddPasswordOptions(*command, options->passwords,
                               "Password of a JPK target (default: the password list's entry for the target's name, "
                               "else the built-in one)");
            command
                ->add_option("--bits", options->bits,
                             "8, 16, 24 or 32 (24 and 32 JPK only) for every image; default: each image's bits from "
                             "placements.csv, wider where its colours need it")
                ->type_name("8|16|24|32")
                ->check(CLI::IsMember({8, 16, 24, 32}).description(""));
            AddJobsOption(*command, options->jobs);
            AddVerbosityOptions(*command, options->verbosity);
            command->add_option("SRC_DIR", options->folder, "Folder with placements.csv and %.5d.png files")
                ->required()
                ->type_name(kFolderValue);
            // Added after SRC_DIR, so the last positional argument, or -o, is the output library.
            AddOutput(*command, options->library, "OUT_LIBRARY", "Library to write (replaced when it exists)",
                      kFileValue);
            return command;
          },
          [options] { return RunPack(*options); }};
}

}  // namespace orvo::cli
