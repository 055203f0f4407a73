// PNG files of 8-bit red, green, blue and alpha, for pulling images out of libraries and
// packing them back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "imagelib/rgba_image.h"

namespace orvo {

// Writes image as an RGBA PNG; throws std::runtime_error naming the file on failure.
void WritePng(const std::filesystem::path& path, const TRgbaImage& image);

// Reads a PNG of any colour type and depth as RGBA; throws std::runtime_error naming the
// file when it is not a PNG or is damaged, or when its header claims a picture that no library
// entry can hold or that the file is too small to hold ("huge.png: claims 32767 x 32767 pixels,
// more than its 68 bytes can hold"), before any memory is taken for it.
TRgbaImage ReadPng(const std::filesystem::path& path);

// The same for the bytes of a PNG file; name stands for the file in errors.
TRgbaImage ReadPngBytes(std::span<const uint8_t> bytes, const std::string& name);

}  // namespace orvo
