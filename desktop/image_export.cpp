/*
 * Writes chosen images of a library model as PNG files into a folder and keeps that folder's
 * placements.csv in step. The rows already in the CSV are read first and keyed by index, so each
 * exported row replaces its old entry and the others stay; the merged list is written back in
 * ascending index order. A damaged or empty entry writes no PNG, is counted, and still gets a row
 * without image data.
 */
#include "desktop/image_export.h"

#include <cstring>
#include <map>
#include <optional>

#include "imagelib/errors.h"
#include "images/extract_pack.h"
#include "images/png_file.h"
#include "platform/file_lookup.h"
#include "platform/path_text.h"

namespace orvo::desktop {
namespace {

namespace fs = std::filesystem;

// The pixels of a picture the viewer shows, as a PNG file holds them.
TRgbaImage RgbaOf(const QImage& picture) {
  // Rows are copied one at a time, taking from each scan line only the bytes of width pixels.
  const QImage pixels = picture.convertToFormat(QImage::Format_RGBA8888);
  TRgbaImage image(pixels.width(), pixels.height());
  for (int y = 0; y < image.Height(); ++y) {
    std::memcpy(image.Row(y).data(), pixels.constScanLine(y), static_cast<size_t>(image.Width()) * sizeof(TRgba));
  }
  return image;
}

}  // namespace

ExportResult ExportImages(LibraryImageModel& model, const std::vector<int>& rows, const fs::path& folder) {
  // The placements already there, by index: a second export into the folder adds to them.
  std::map<int, Placement> placements;
  const fs::path csv = folder / "placements.csv";
  if (platform::FileExists(platform::TextFromPath(csv))) {
    for (const Placement& p : ReadPlacements(csv)) placements[p.index] = p;
  }
  ExportResult result;
  for (int row : rows) {
    Placement p;
    p.index = row;
    std::optional<ViewerImage> image;
    try {
      image = model.Image(row);
    } catch (const DamagedEntryError&) {
      ++result.damaged;
    }
    if (image) {
      WritePng(folder / PngFileName(row), RgbaOf(image->picture));
      ++result.written;
      p.image = true;
      p.width = image->width;
      p.height = image->height;
      p.bits = image->bitCount;
      p.alpha = image->alpha;
      p.px = image->px;
      p.py = image->py;
    }
    placements[row] = p;
  }
  // Example: 10 rows with 6 written and 1 damaged leave 3 empty; a row listed twice is counted
  // twice.
  result.empty = static_cast<int>(rows.size()) - result.written - result.damaged;
  std::vector<Placement> ordered;
  ordered.reserve(placements.size());
  for (const auto& [index, p] : placements) ordered.push_back(p);
  WritePlacements(folder, ordered);
  return result;
}

}  // namespace orvo::desktop
