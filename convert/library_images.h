// Pulling the images of a library out as PNG files with their placements, and packing such
// a folder back into a library.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "imagelib/dib.h"
#include "imagelib/rgba_image.h"

namespace orvo {

// An image as the game shows it: 8-bit images through their palette, 16-bit ones with each
// 5-6-5 channel widened by repeating its top bits (so that every value keeps a colour of its
// own), the value 0 (index 0, or all colour bits zero) transparent; images with alpha keep it.
TRgbaImage ImageToRgba(const TImage& image);

enum class PackBits { Automatic, Eight, Sixteen, ThirtyTwo };

struct PackedImage {
  std::unique_ptr<TDIB> colour;
  std::unique_ptr<TDIB> alpha;  // for JPK targets only, when the colours need their alpha
};

// The library form of an RGBA image. Automatic: 8 bits when every opaque colour is a colour of
// the built-in palette (transparency as index 0), otherwise 5-6-5 with transparent pixels as 0
// and no opaque pixel becoming 0. For a JPK target an image whose alpha is more than "opaque or
// the transparent colour" keeps its alpha as a second image beside a 32-bit colour image.
PackedImage RgbaToLibraryImage(const TRgbaImage& image, PackBits bits, bool jpkTarget);

// Reports images done out of the count.
using ImageProgress = std::function<void(int done, int count)>;

struct ExtractOptions {
  std::string password;  // GBK bytes, for JPK libraries
  int jobs = 0;          // 0: the number of cores
  ImageProgress progress;
};

// Writes one %.5d.png per image index and placements.csv into folder; gives the image count.
// Throws when the library cannot be opened.
int ExtractLibrary(const std::string& library, const std::filesystem::path& folder, const ExtractOptions& options);

struct PackOptions {
  int targetKind = 1;    // kTargetWzl or kTargetJpk
  std::string password;  // GBK bytes, for a JPK target
  PackBits bits = PackBits::Automatic;
  ImageProgress progress;
};

// Builds the library at path from a folder laid out as ExtractLibrary writes it: images in
// index order with their offsets, missing indexes as empty slots. Gives the image count.
int PackLibrary(const std::filesystem::path& folder, const std::string& library, const PackOptions& options);

}  // namespace orvo
