#include "images/png_file.h"

#include <png.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "platform/path_text.h"

namespace orvo {
namespace {

// Sides beyond this are refused before any row is allocated.
constexpr png_uint_32 kMaxSide = 32767;

// Feeds the reader from the file; a short read is a damaged file.
void ReadFromStream(png_structp png, png_bytep data, png_size_t size) {
  auto* stream = static_cast<platform::FileStream*>(png_get_io_ptr(png));
  size_t got = 0;
  try {
    got = stream->Read({data, size});
  } catch (const std::exception&) {
    // Reported below: no exception may pass through the reader's C frames.
  }
  if (got != size) png_error(png, "Read Error");
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  *text = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

void WritePng(const std::filesystem::path& path, const TRgbaImage& image) {
  std::string error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error(platform::NativePathText(path) + ": cannot write PNG");
  }
  // The file is made in memory and written in one piece, as every output file is made anew.
  std::vector<uint8_t> encoded;
  std::vector<png_bytep> rows(static_cast<size_t>(image.Height()));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error(platform::NativePathText(path) + ": " + error);
  }
  png_set_write_fn(
      png, &encoded,
      [](png_structp writer, png_bytep data, png_size_t size) {
        auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(writer));
        out->insert(out->end(), data, data + size);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width()), static_cast<png_uint_32>(image.Height()), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  for (int y = 0; y < image.Height(); ++y) {
    rows[static_cast<size_t>(y)] = reinterpret_cast<png_bytep>(const_cast<TRgba*>(image.Row(y).data()));
  }
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  platform::WriteWholeFile(path, encoded);
}

TRgbaImage ReadPng(const std::filesystem::path& path) {
  platform::FileStream file(path, platform::FileMode::Read);
  uint8_t signature[8] = {};
  if (file.Read(signature) != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    throw std::runtime_error(platform::NativePathText(path) + ": not a PNG file");
  }
  std::string error;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error(platform::NativePathText(path) + ": cannot read PNG");
  }
  std::unique_ptr<TRgbaImage> image;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error(platform::NativePathText(path) + ": " + error);
  }
  png_set_read_fn(png, &file, ReadFromStream);
  png_set_sig_bytes(png, sizeof signature);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);
  // Every colour type and depth becomes 8-bit RGBA.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  image = std::make_unique<TRgbaImage>(static_cast<int>(width), static_cast<int>(height));
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    rows[y] = reinterpret_cast<png_bytep>(image->Row(static_cast<int>(y)).data());
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return std::move(*image);
}

}  // namespace orvo
