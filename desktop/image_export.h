// "导出选中图片": images of the viewer written as PNG files with their placements, in the form
// `orvo extract` writes a whole library, so that `orvo pack` and `orvo edit offsets` take them.
#pragma once

#include <filesystem>
#include <vector>

#include "desktop/library_model.h"

namespace orvo::desktop {

struct ExportResult {
  int written = 0;  // PNG files written
  int empty = 0;    // rows without an image
  int damaged = 0;  // rows whose entry is damaged: no PNG file
};

// Writes the image of each row as the model shows it (edits included) into folder as
// "%.5d.png", and placements.csv with a row for each of them: where it is drawn, its bits and
// alpha plane, and for a row without an image (or a damaged one) an empty slot. The rows of a
// placements.csv already in folder stay, unless an exported row takes their index. Throws,
// before anything is written, when that file is no placements file.
ExportResult ExportImages(LibraryImageModel& model, const std::vector<int>& rows, const std::filesystem::path& folder);

}  // namespace orvo::desktop
