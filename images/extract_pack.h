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

// Writes placements.csv into folder with one row per placement, in the order given, as
// extract writes it.
void WritePlacements(const std::filesystem::path& folder, const std::vector<Placement>& placements);

// Reads placements.csv as extract writes it (the alpha column may be missing); throws
// std::runtime_error naming the file, the line and what is wrong with a row that is not a
// placement: fields too many or too few, text that is no whole number (a NUL byte among it),
// a value out of its range, bits other than 8, 16, 24 and 32 for an image, an index placed
// twice, or an index so far beyond the rows that packing would add that many empty slots.
std::vector<Placement> ReadPlacements(const std::filesystem::path& file);

// Indexes beyond the rows of a placements file that packing fills with empty slots, at most.
inline constexpr int kMaxEmptySlotsBeyondRows = 100000;

// Reports images done out of the count.
using ImageProgress = std::function<void(int done, int count)>;

struct ExtractOptions {
  std::string password;  // GBK bytes, for JPK libraries
  int jobs = 0;          // 0: the number of cores
  ImageProgress progress;
  // Told when the library's header names more images than its index holds, and of each
  // damaged image left out with skipDamaged.
  std::function<void(const std::string& text)> warn;
  // An image whose entry is damaged (beyond the end of the file, not inflating) ends the
  // extract with that error; with skipDamaged it gets the row of an empty slot and no picture.
  bool skipDamaged = false;
  // Asked before each image; true ends the extract there.
  std::function<bool()> stopRequested;
};

struct ExtractResult {
  int images = 0;        // the library's image count
  int placed = 0;        // indexes that placements.csv names, from 0 on
  int damaged = 0;       // damaged images placed as empty slots
  bool stopped = false;  // stopRequested ended it before the last image
  // The header named more images than the index holds (with skipDamaged: extracted as far as
  // the index goes).
  bool countDamaged = false;
};

// Writes one %.5d.png per image index that holds a picture and placements.csv into folder, and
// for a JPK library library.csv with its creation time. An empty slot (no entry, or an entry
// narrower or lower than 2 pixels) gets no picture and a row with image 0. placements.csv is
// written also when the extract stops or fails on the way, naming the images before that
// point; pictures made ahead of it are removed. Throws when the library cannot be opened.
ExtractResult ExtractLibrary(const std::string& library, const std::filesystem::path& folder,
                             const ExtractOptions& options);

struct PackOptions {
  LibraryTypeCode targetKind = kLibraryWzl;  // or kLibraryJpk
  std::string password;                      // GBK bytes, for a JPK target
  PackBits bits = PackBits::Automatic;
  // Threads that read and encode the pictures (0: the number of cores); the library is written
  // in index order, the same whatever the number.
  int jobs = 0;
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
