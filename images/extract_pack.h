// Pulling the images of a library out as PNG files with their placements, and packing such
// a folder back into a library.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/image_library.h"
#include "images/colour_rules.h"

namespace orvo {

// "%.5d.png": the file of an image index in an extracted folder.
std::string PngFileName(int index);

// One row of placements.csv: where an extracted image goes back.
struct Placement {
  int index = 0;
  int width = 0;
  int height = 0;
  int bits = 0;
  int px = 0;
  int py = 0;
  bool image = false;
  bool alpha = false;  // the image has an alpha plane
};

// Reads placements.csv as extract writes it (the alpha column may be missing); throws
// std::runtime_error naming the file and line of a row that is not a placement.
std::vector<Placement> ReadPlacements(const std::filesystem::path& file);

// Reports images done out of the count.
using ImageProgress = std::function<void(int done, int count)>;

struct ExtractOptions {
  std::string password;  // GBK bytes, for JPK libraries
  int jobs = 0;          // 0: the number of cores
  ImageProgress progress;
  // Told when the library's header names more images than its index holds.
  std::function<void(const std::string& text)> warn;
};

// Writes one %.5d.png per image index and placements.csv into folder, and for a JPK library
// library.csv with its creation time; gives the image count.
// Throws when the library cannot be opened.
int ExtractLibrary(const std::string& library, const std::filesystem::path& folder, const ExtractOptions& options);

struct PackOptions {
  LibraryTypeCode targetKind = kLibraryWzl;  // or kLibraryJpk
  std::string password;                      // GBK bytes, for a JPK target
  PackBits bits = PackBits::Automatic;
  ImageProgress progress;
  // Told of each image whose colours did not fit the bits its placement names: the bits it
  // is stored at instead.
  std::function<void(int index, int placedBits, int storedBits)> depthChanged;
};

// A PNG picture in the form a library of the target kind stores it, as pack stores it: at the
// bits and with the alpha plane of the image it takes the place of (request) when its colours
// fit them, else wider; a new picture (an empty request) as pack chooses. Throws
// std::runtime_error naming the file when it is not a PNG.
PackedImage ReadPicture(const std::filesystem::path& png, LibraryTypeCode targetKind, const PackRequest& request = {});

// Builds the library at path from a folder laid out as ExtractLibrary writes it: images in
// index order with their offsets, missing indexes as empty slots. Gives the image count.
int PackLibrary(const std::filesystem::path& folder, const std::string& library, const PackOptions& options);

}  // namespace orvo
