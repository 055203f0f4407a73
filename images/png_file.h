// PNG files of 8-bit red, green, blue and alpha, for pulling images out of libraries and
// packing them back.
#pragma once

#include <filesystem>

#include "imagelib/rgba_image.h"

namespace orvo {

// Writes image as an RGBA PNG; throws std::runtime_error naming the file on failure.
void WritePng(const std::filesystem::path& path, const TRgbaImage& image);

// Reads a PNG of any colour type and depth as RGBA; throws std::runtime_error naming the
// file when it is not a PNG or is damaged.
TRgbaImage ReadPng(const std::filesystem::path& path);

}  // namespace orvo
