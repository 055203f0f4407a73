// `orvo info LIBRARY [--images] [--password P]`: what a library holds, readable by scripts.
#include <cstdio>
#include <iostream>
#include <string>

#include "app/cli_registry.h"
#include "imagelib/library_factory.h"

namespace orvo::cli {
namespace {

struct InfoOptions {
  std::string library;
  std::string password;
  bool images = false;
} options;

int RunInfo() {
  auto library = OpenImageLibrary(options.library, options.password, true, FileAccess::ReadOnly);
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
      out += std::to_string(index);
      if (const auto* dib = dynamic_cast<const TDIB*>(image.get())) {
        out += " " + std::to_string(dib->Width()) + " " + std::to_string(dib->Height()) + " " +
               std::to_string(dib->BitCount()) + " " + std::to_string(px) + " " + std::to_string(py);
      } else {
        out += " - - - - -";
      }
      out += '\n';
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
                     "Also print one line per image: index width height bits px py ('-' for no image)");
      info->add_option("--password", options.password, "Password of a JPK library");
      return info;
    },
    RunInfo);

}  // namespace
}  // namespace orvo::cli
