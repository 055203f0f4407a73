// `orvo info LIBRARY [--images] [--password P]`: what a library holds, readable by scripts.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/passwords.h"
#include "imagelib/errors.h"
#include "imagelib/library_factory.h"
#include "imagelib/rgba_image.h"

namespace orvo::cli {
namespace {

struct InfoOptions {
  std::string library;
  std::optional<std::string> password;
  bool images = false;
};

// " width height bits px py" of one decoded image, and " alpha" where it has an alpha plane.
std::string ImageFields(const TImage* image, int px, int py) {
  int bits = 0;
  std::string alpha;
  if (const auto* dib = dynamic_cast<const TDIB*>(image)) {
    bits = dib->BitCount();
  } else if (const auto* rgba = dynamic_cast<const TRgbaImage*>(image)) {
    bits = rgba->ColourBitCount;
    alpha = " alpha";
  } else {
    return " - - - - -";
  }
  return " " + std::to_string(image->Width()) + " " + std::to_string(image->Height()) + " " + std::to_string(bits) +
         " " + std::to_string(px) + " " + std::to_string(py) + alpha;
}

int RunInfo(const InfoOptions& options) {
  const auto password = TypedOrListedPassword(options.password, options.library);
  if (!password) {
    std::cerr << "the password cannot be written in the GBK code page\n";
    return 2;
  }
  auto library = OpenImageLibrary(options.library, *password, true, FileAccess::ReadOnly);
  if (!library) {
    std::cerr << "cannot open library: " << options.library << '\n';
    return 1;
  }
  if (const auto damage = library->CountDamage()) std::cerr << *damage << '\n';
  std::string out;
  out += std::string("type ") + LibraryKindTag(library->LibraryType) + "\n";
  out += "images " + std::to_string(library->ImageCount) + "\n";
  out += "bits " + std::to_string(library->BitCount) + "\n";
  int damaged = 0;
  if (options.images) {
    for (int32_t index = 0; index < library->ImageCount; ++index) {
      int px = 0;
      int py = 0;
      try {
        auto image = library->GetImage(index, px, py);
        out += std::to_string(index) + ImageFields(image.get(), px, py) + '\n';
      } catch (const DamagedEntryError& error) {
        // The line says so in place of the size; standard error says why.
        out += std::to_string(index) + " damaged\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
        std::fflush(stdout);
        std::cerr << error.what() << '\n';
        ++damaged;
      }
      if (out.size() > 64 * 1024) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return damaged == 0 ? 0 : 1;
}

}  // namespace

Command InfoCommand() {
  auto options = std::make_shared<InfoOptions>();
  return {[options](CLI::App& app) {
            CLI::App* info = app.add_subcommand("info", "Show the kind, image count and bit count of a library");
            info->add_option("LIBRARY", options->library, "Path of a WIL, WZL, WIS or JPK library")->required();
            info->add_flag("--images", options->images,
                           "Also print one line per image: index width height bits px py ('-' for no image), and "
                           "'alpha' for an image with an alpha plane");
            info->add_option_function<std::string>(
                "--password", [options](const std::string& value) { options->password = value; },
                "Password of a JPK library (default: the password list's entry for the library's name, else the "
                "built-in password)");
            return info;
          },
          [options] { return RunInfo(*options); }};
}

}  // namespace orvo::cli
