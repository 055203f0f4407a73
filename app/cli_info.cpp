// `orvo info LIBRARY [--images] [--password P]`: what a library holds, readable by scripts.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "app/cli_registry.h"
#include "app/settings.h"
#include "imagelib/jpk_password_list.h"
#include "imagelib/library_factory.h"
#include "imagelib/rgba_image.h"
#include "platform/codepage.h"
#include "platform/file_lookup.h"

namespace orvo::cli {
namespace {

struct InfoOptions {
  std::string library;
  std::string password;
  bool images = false;
  CLI::Option* passwordOption = nullptr;
} options;

// The file the factory opens for path when it opens a JPK library: the file itself when its
// extension says JPK, or, without a file, the name with ".JPK" added (the factory tries
// that first). Nothing when the path names another kind or nothing.
std::optional<std::string> JpkFileOf(const std::string& path) {
  if (platform::FileExists(path)) {
    if (LibraryKindOfPath(path) == kLibraryJpk) return path;
    return std::nullopt;
  }
  if (platform::FileExists(path + ".JPK")) return path + ".JPK";
  return std::nullopt;
}

// The password to open the library with, as GBK bytes. A typed one is UTF-8 and is
// converted; otherwise a JPK library takes the list's entry for its name, else the
// default. Nothing when the typed password cannot be written in GBK.
std::optional<std::string> PasswordFor(const std::string& path) {
  if (options.passwordOption->count() > 0) return platform::Utf8ToGbk(options.password);
  const auto jpkFile = JpkFileOf(path);
  if (!jpkFile) return std::string();
  LoadJpkPasswordList();
  // A name without a GBK form matches no entry of the list.
  if (const auto name = platform::Utf8ToGbk(ExtractBaseName(*jpkFile))) {
    std::string listed = LookupJpkPassword(*name);
    if (!listed.empty()) return listed;
  }
  return DefaultJpkPassword();
}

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

int RunInfo() {
  const auto password = PasswordFor(options.library);
  if (!password) {
    std::cerr << "the password cannot be written in the GBK code page\n";
    return 2;
  }
  auto library = OpenImageLibrary(options.library, *password, true, FileAccess::ReadOnly);
  if (!library) {
    std::cerr << "cannot open library: " << options.library << '\n';
    return 1;
  }
  std::string out;
  out += std::string("type ") + LibraryKindTag(library->LibraryType) + "\n";
  out += "images " + std::to_string(library->ImageCount) + "\n";
  out += "bits " + std::to_string(library->BitCount) + "\n";
  if (options.images) {
    for (int32_t index = 0; index < library->ImageCount; ++index) {
      int px = 0;
      int py = 0;
      auto image = library->GetImage(index, px, py);
      out += std::to_string(index) + ImageFields(image.get(), px, py) + '\n';
      if (out.size() > 64 * 1024) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

const CommandRegistration kInfo(
    [](CLI::App& app) {
      CLI::App* info = app.add_subcommand("info", "Show the kind, image count and bit count of a library");
      info->add_option("LIBRARY", options.library, "Path of a WIL, WZL, WIS or JPK library")->required();
      info->add_flag("--images", options.images,
                     "Also print one line per image: index width height bits px py ('-' for no image), and 'alpha' "
                     "for an image with an alpha plane");
      options.passwordOption = info->add_option(
          "--password", options.password,
          "Password of a JPK library (default: the password list's entry for the library's name, else the "
          "built-in password)");
      return info;
    },
    RunInfo);

}  // namespace
}  // namespace orvo::cli
