// Pulling the images of a library out as PNG files with their placements, and packing such
// a folder back into a library.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "imagelib/image_library.h"
#include "images/colour_rules.h"

namespace orvo {

// "%.5d.png": the file of an image index in an extracted folder.
std::string PngFileName(int index);

// Reports images done out of the count.
using ImageProgress = std::function<void(int done, int count)>;

struct ExtractOptions {
  std::string password;  // GBK bytes, for JPK libraries
  int jobs = 0;          // 0: the number of cores
  ImageProgress progress;
  // Told when the library's header names more images than its index holds.
  std::function<void(const std::string& text)> warn;
};

// Writes one %.5d.png per image index and placements.csv into folder; gives the image count.
// Throws when the library cannot be opened.
int ExtractLibrary(const std::string& library, const std::filesystem::path& folder, const ExtractOptions& options);

struct PackOptions {
  LibraryTypeCode targetKind = kLibraryWzl;  // or kLibraryJpk
  std::string password;                      // GBK bytes, for a JPK target
  PackBits bits = PackBits::Automatic;
  ImageProgress progress;
};

// Builds the library at path from a folder laid out as ExtractLibrary writes it: images in
// index order with their offsets, missing indexes as empty slots. Gives the image count.
int PackLibrary(const std::filesystem::path& folder, const std::string& library, const PackOptions& options);

}  // namespace orvo
