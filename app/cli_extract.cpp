// `orvo extract LIBRARY OUTDIR [--password P] [--jobs N]` and
// `orvo pack --to wzl|jpk [--password P] [--bits 8|16|32] SRC_DIR OUT_LIBRARY`.
#include <iostream>
#include <string>

#include "app/cli_progress.h"
#include "app/cli_registry.h"
#include "app/settings.h"
#include "convert/library_images.h"
#include "imagelib/jpk_password_list.h"
#include "imagelib/library_factory.h"
#include "platform/codepage.h"

namespace orvo::cli {
namespace {

// Option values of the extract subcommand, written by CLI11 while parsing and read by RunExtract.
struct ExtractCommand {
  std::string library;
  std::string folder;
  std::string password;
  bool passwordGiven = false;
  int jobs = 0;
} extract;

// Option values of the pack subcommand; bits stays 0 when --bits is absent, which RunPack turns
// into PackBits::Automatic.
struct PackCommand {
  std::string to;
  std::string password;
  bool passwordGiven = false;
  int bits = 0;
  std::string folder;
  std::string library;
} pack;

// The typed password in GBK, or for a JPK library the list's entry for its name, or the
// built-in password.
std::optional<std::string> PasswordFor(const std::string& library, const std::string& typed, bool given) {
  // A typed password wins for every kind of library; an empty optional means it has no GBK form,
  // and the caller stops with exit code 2.
  if (given) return platform::Utf8ToGbk(typed);
  // Only JPK libraries consult the password list, which is loaded here before the lookup.
  if (LibraryKindOfPath(library) == kLibraryJpk) {
    LoadJpkPasswordList();
    // The list is looked up by GBK names, so a base name with no GBK form skips the lookup and
    // falls through to the built-in password.
    if (auto name = platform::Utf8ToGbk(ExtractBaseName(library))) {
      std::string found = LookupJpkPassword(*name);
      // An empty entry counts as no entry.
      if (!found.empty()) return found;
    }
  }
  return DefaultJpkPassword();
}

int RunExtract() {
  // A non-JPK library without --password still gets the built-in password.
  auto password = PasswordFor(extract.library, extract.password, extract.passwordGiven);
  if (!password) {
    std::cerr << "the password has characters that the client's code page cannot hold\n";
    return 2;
  }
  // The bars draw only when standard error is a terminal; the items bar stays at 0 of 1 because a
  // single library is handled.
  ProgressBars bars(ProgressBars::StandardErrorIsTerminal());
  bars.SetItems(0, 1);
  ExtractOptions options;
  options.password = *password;
  options.jobs = extract.jobs;
  // bars is captured by reference and outlives options and the ExtractLibrary call.
  options.progress = [&bars](int done, int count) { bars.SetImages(done, count); };
  const int count = ExtractLibrary(extract.library, extract.folder, options);
  // The bars are removed before the summary line is printed, so the line does not mix with them.
  bars.Clear();
  std::cout << count << " images of " << extract.library << " written to " << extract.folder << '\n';
  return 0;
}

int RunPack() {
  // Pack does not consult the password list: without --password the built-in password is used for
  // either target kind.
  auto password = pack.passwordGiven ? platform::Utf8ToGbk(pack.password) : std::optional(DefaultJpkPassword());
  if (!password) {
    std::cerr << "the password has characters that the client's code page cannot hold\n";
    return 2;
  }
  PackOptions options;
  options.targetKind = pack.to == "jpk" ? kTargetJpk : kTargetWzl;
  options.password = *password;
  // Any other value, such as the 0 left when --bits is absent, gives Automatic; the --bits check
  // admits only 8, 16 and 32.
  options.bits = pack.bits == 8    ? PackBits::Eight
                 : pack.bits == 16 ? PackBits::Sixteen
                 : pack.bits == 32 ? PackBits::ThirtyTwo
                                   : PackBits::Automatic;
  // CLI11 checks each option alone, so this pair is checked here: --bits 32 --to wzl is refused
  // with exit code 2 before any file is written.
  if (options.bits == PackBits::ThirtyTwo && options.targetKind != kTargetJpk) {
    std::cerr << "--bits 32 needs --to jpk: WZL libraries hold 8 and 16 bits per pixel\n";
    return 2;
  }
  // As in RunExtract, a single library means the items bar stays at 0 of 1 while the images bar
  // follows PackLibrary's progress callback.
  ProgressBars bars(ProgressBars::StandardErrorIsTerminal());
  bars.SetItems(0, 1);
  options.progress = [&bars](int done, int count) { bars.SetImages(done, count); };
  const int count = PackLibrary(pack.folder, pack.library, options);
  bars.Clear();
  std::cout << count << " images packed into " << pack.library << '\n';
  return 0;
}

// Constructing this static object appends the command to Commands(); RegisterCommands later turns
// it into a subcommand.
const CommandRegistration kExtract(
    [](CLI::App& app) {
      CLI::App* command = app.add_subcommand("extract", "Write every image of a library as a PNG file with its placement");
      command->add_option("LIBRARY", extract.library, "Library to read")->required();
      command->add_option("OUTDIR", extract.folder, "Folder for %.5d.png and placements.csv")->required();
      // A callback instead of a bound option, so that an empty --password still counts as given.
      command->add_option_function<std::string>(
          "--password",
          [](const std::string& value) {
            extract.password = value;
            extract.passwordGiven = true;
          },
          "Password of a JPK library (default: the password list's entry, else the built-in one)");
      command->add_option("--jobs", extract.jobs, "Threads (default: the number of cores)")->check(CLI::Range(1, 256));
      return command;
    },
    RunExtract);

const CommandRegistration kPack(
    [](CLI::App& app) {
      CLI::App* command = app.add_subcommand("pack", "Build a library from a folder that extract wrote");
      command->add_option("--to", pack.to, "Target kind")->required()->check(CLI::IsMember({"wzl", "jpk"}));
      command->add_option_function<std::string>(
          "--password",
          [](const std::string& value) {
            pack.password = value;
            pack.passwordGiven = true;
          },
          "Password of a JPK target (default: the built-in one)");
      command->add_option("--bits", pack.bits, "8, 16, or 32 (JPK only); default: 8 for palette colours, else 16")
          ->check(CLI::IsMember({8, 16, 32}));
      command->add_option("SRC_DIR", pack.folder, "Folder with placements.csv and %.5d.png files")->required();
      command->add_option("OUT_LIBRARY", pack.library, "Library to write (replaced when it exists)")->required();
      return command;
    },
    RunPack);

}  // namespace
}  // namespace orvo::cli
