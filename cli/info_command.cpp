// `orvo info LIBRARY [--images] [--json] [--password P] [--password-list FILE]`: what a library
// holds, readable by scripts.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/json.h"
#include "cli/passwords.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_factory.h"

namespace orvo::cli {
namespace {

struct InfoOptions {
  std::string library;
  PasswordOptions passwords;
  bool images = false;
  bool json = false;
};

// What one index holds.
struct IndexLine {
  bool damaged = false;
  ImageFacts facts;
};

// The facts of an index as GetImage would give them, read from the entry header; with
// checkData its stored bytes are also inflated (through a small buffer), which finds the
// entries whose bytes do not inflate and those that give no image after all.
IndexLine LineOf(TKovaImages& library, int32_t index, bool checkData, std::string& damage) {
  IndexLine line;
  try {
    line.facts = library.GetImageFacts(index);
    if (checkData && line.facts.image && !library.CheckImage(index)) line.facts = {};
  } catch (const DamagedEntryError& error) {
    line.damaged = true;
    damage = error.what();
  }
  return line;
}

// "index width height bits px py", " alpha" where it has an alpha plane, "-" in all five
// fields for an index without an image, "damaged" in their place for a damaged entry.
std::string TextLine(int32_t index, const IndexLine& line) {
  const std::string head = std::to_string(index);
  const ImageFacts& facts = line.facts;
  if (line.damaged) return head + " damaged";
  if (!facts.image) return head + " - - - - -";
  return head + " " + std::to_string(facts.width) + " " + std::to_string(facts.height) + " " +
         std::to_string(facts.bits) + " " + std::to_string(facts.px) + " " + std::to_string(facts.py) +
         (facts.alpha ? " alpha" : "");
}

std::string JsonImage(int32_t index, const IndexLine& line) {
  const ImageFacts& facts = line.facts;
  std::string text = "{\"index\": " + std::to_string(index);
  if (line.damaged) return text + ", \"damaged\": true}";
  if (!facts.image) return text + ", \"image\": false}";
  return text + ", \"image\": true, \"width\": " + std::to_string(facts.width) +
         ", \"height\": " + std::to_string(facts.height) + ", \"bits\": " + std::to_string(facts.bits) +
         ", \"px\": " + std::to_string(facts.px) + ", \"py\": " + std::to_string(facts.py) +
         ", \"alpha\": " + (facts.alpha ? "true" : "false") + "}";
}

void Flush(std::string& out) {
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  out.clear();
}

int RunInfo(const InfoOptions& options) {
  CommandPasswords passwords(options.passwords);
  if (const auto problem = passwords.Check()) {
    std::cerr << problem->text << '\n';
    return problem->exitCode;
  }
  auto library = OpenImageLibrary(options.library, passwords.For(options.library), true, FileAccess::ReadOnly);
  if (!library) {
    std::cerr << DescribeOpenFailure(options.library) << '\n';
    return 1;
  }
  if (PasswordRefused(*library)) {
    std::cerr << PasswordRefusedLine(options.library) << '\n';
    return 1;
  }
  // Damage counts images: those a damaged entry holds, and those the header names that the
  // index does not hold (at least one for a count that is damaged at all).
  int64_t damaged = 0;
  if (const auto damage = library->CountDamage()) {
    std::cerr << *damage << '\n';
    damaged += std::max<int64_t>(library->MissingImageCount(), 1);
  }
  std::string out;
  const std::string kind = LibraryKindTag(library->LibraryType);
  if (options.json) {
    out += "{\"kind\": " + JsonString(kind) + ", \"count\": " + std::to_string(library->ImageCount) +
           ", \"bits\": " + std::to_string(library->BitCount);
    if (library->CountDamage()) {
      out += ", \"claimed\": " + std::to_string(library->ClaimedImageCount);
    }
    if (options.images) out += ", \"images\": [";
  } else {
    out += "type " + kind + "\nimages " + std::to_string(library->ImageCount) + "\nbits " +
           std::to_string(library->BitCount) + "\n";
  }
  // Every entry header is read, so that entries beyond the file count without --images too;
  // --images also inflates every entry.
  std::optional<std::string> failure;
  try {
    for (int32_t index = 0; index < library->ImageCount; ++index) {
      std::string damage;
      const IndexLine line = LineOf(*library, index, options.images, damage);
      if (options.images && options.json) {
        out += (index == 0 ? "" : ", ") + JsonImage(index, line);
      } else if (options.images) {
        out += TextLine(index, line) + '\n';
      }
      if (line.damaged) {
        // The line says so; standard error says why.
        Flush(out);
        std::cerr << damage << '\n';
        ++damaged;
      }
      if (out.size() > 64 * 1024) Flush(out);
    }
  } catch (const std::exception& error) {
    // The JSON object stays whole: the error ends it as a field of its own.
    if (!options.json) {
      Flush(out);
      throw;
    }
    failure = error.what();
  }
  if (options.json) {
    if (options.images) out += "]";
    if (failure) out += ", \"error\": " + JsonString(*failure);
    out += ", \"damaged\": " + std::to_string(damaged) + "}\n";
  }
  Flush(out);
  if (failure) std::cerr << *failure << '\n';
  return damaged == 0 && !failure ? 0 : 1;
}

}  // namespace

Command InfoCommand() {
  auto options = std::make_shared<InfoOptions>();
  return {[options](CLI::App& app) {
            CLI::App* info = app.add_subcommand("info", "Show the kind, image count and bit count of a library");
            info->add_option("LIBRARY", options->library, "Path of a WIL, WZL, WIS or JPK library")->required();
            info->add_flag("--images", options->images,
                           "Also print one line per image: index width height bits px py ('-' for no image, "
                           "'damaged' for a damaged entry), and 'alpha' for an image with an alpha plane; every "
                           "entry is inflated to find the damaged ones");
            info->add_flag("--json", options->json,
                           "Print one JSON object: kind, count, bits, damaged, and with --images the images");
            AddPasswordOptions(*info, options->passwords,
                               "Password of a JPK library (default: the password list's entry for the library's "
                               "name, else the built-in password)");
            return info;
          },
          [options] { return RunInfo(*options); }};
}

}  // namespace orvo::cli
