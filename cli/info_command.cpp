// `orvo info LIBRARY [--images] [--json] [--password P] [--password-list FILE]`: what a library
// holds, readable by scripts.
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
#include "imagelib/rgba_image.h"

namespace orvo::cli {
namespace {

struct InfoOptions {
  std::string library;
  PasswordOptions passwords;
  bool images = false;
  bool json = false;
};

// What one index holds.
struct ImageFacts {
  bool damaged = false;
  bool image = false;  // a decoded image; false for an index without one
  int width = 0;
  int height = 0;
  int bits = 0;
  int px = 0;
  int py = 0;
  bool alpha = false;
};

ImageFacts FactsOf(TKovaImages& library, int32_t index, std::string& damage) {
  ImageFacts facts;
  try {
    const auto image = library.GetImage(index, facts.px, facts.py);
    if (const auto* dib = dynamic_cast<const TDIB*>(image.get())) {
      facts.bits = dib->BitCount();
    } else if (const auto* rgba = dynamic_cast<const TRgbaImage*>(image.get())) {
      facts.bits = rgba->ColourBitCount;
      facts.alpha = true;
    }
    if (image) {
      facts.image = true;
      facts.width = image->Width();
      facts.height = image->Height();
    }
  } catch (const DamagedEntryError& error) {
    facts.damaged = true;
    damage = error.what();
  }
  return facts;
}

// "index width height bits px py", " alpha" where it has an alpha plane, "-" in all five
// fields for an index without an image, "damaged" in their place for a damaged entry.
std::string TextLine(int32_t index, const ImageFacts& facts) {
  const std::string head = std::to_string(index);
  if (facts.damaged) return head + " damaged";
  if (!facts.image) return head + " - - - - -";
  return head + " " + std::to_string(facts.width) + " " + std::to_string(facts.height) + " " +
         std::to_string(facts.bits) + " " + std::to_string(facts.px) + " " + std::to_string(facts.py) +
         (facts.alpha ? " alpha" : "");
}

std::string JsonImage(int32_t index, const ImageFacts& facts) {
  std::string text = "{\"index\": " + std::to_string(index);
  if (facts.damaged) return text + ", \"damaged\": true}";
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
  if (const auto damage = library->CountDamage()) std::cerr << *damage << '\n';
  std::string out;
  const std::string kind = LibraryKindTag(library->LibraryType);
  if (options.json) {
    out += "{\"kind\": " + JsonString(kind) + ", \"count\": " + std::to_string(library->ImageCount) +
           ", \"bits\": " + std::to_string(library->BitCount);
    if (library->ClaimedImageCount != library->ImageCount) {
      out += ", \"claimed\": " + std::to_string(library->ClaimedImageCount);
    }
  } else {
    out += "type " + kind + "\nimages " + std::to_string(library->ImageCount) + "\nbits " +
           std::to_string(library->BitCount) + "\n";
  }
  int damaged = 0;
  if (options.images) {
    if (options.json) out += ", \"images\": [";
    for (int32_t index = 0; index < library->ImageCount; ++index) {
      std::string damage;
      const ImageFacts facts = FactsOf(*library, index, damage);
      if (options.json) {
        out += (index == 0 ? "" : ", ") + JsonImage(index, facts);
      } else {
        out += TextLine(index, facts) + '\n';
      }
      if (facts.damaged) {
        // The line says so; standard error says why.
        Flush(out);
        std::cerr << damage << '\n';
        ++damaged;
      }
      if (out.size() > 64 * 1024) Flush(out);
    }
    if (options.json) out += "]";
  }
  if (options.json) out += ", \"damaged\": " + std::to_string(damaged) + "}\n";
  Flush(out);
  return damaged == 0 ? 0 : 1;
}

}  // namespace

Command InfoCommand() {
  auto options = std::make_shared<InfoOptions>();
  return {[options](CLI::App& app) {
            CLI::App* info = app.add_subcommand("info", "Show the kind, image count and bit count of a library");
            info->add_option("LIBRARY", options->library, "Path of a WIL, WZL, WIS or JPK library")->required();
            info->add_flag("--images", options->images,
                           "Also print one line per image: index width height bits px py ('-' for no image, "
                           "'damaged' for a damaged entry), and 'alpha' for an image with an alpha plane");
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
