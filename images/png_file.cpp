#include "images/png_file.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "imagelib/dib.h"
#include "imagelib/errors.h"
#include "imagelib/zlib_codec.h"
#include "platform/file_stream.h"
#include "platform/path_text.h"

namespace orvo {
namespace {

// A library stores widths and heights as signed 16-bit values.
constexpr png_uint_32 kMaxSide = 32767;
// The widest form a picture is stored in, 32 bits per pixel, is sized by a signed 32-bit value.
constexpr uint64_t kMaxPictureBytes = INT32_MAX;

// Where the reader takes the file's bytes from.
class PngInput {
 public:
  virtual ~PngInput() = default;
  // Reads up to data.size() bytes; gives how many were read.
  virtual size_t Read(std::span<uint8_t> data) = 0;
};

class StreamInput : public PngInput {
 public:
  explicit StreamInput(platform::FileStream& file) : m_file(file) {}
  size_t Read(std::span<uint8_t> data) override { return m_file.Read(data); }

 private:
  platform::FileStream& m_file;
};

class MemoryInput : public PngInput {
 public:
  explicit MemoryInput(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
  size_t Read(std::span<uint8_t> data) override {
    const size_t count = std::min(data.size(), m_bytes.size() - m_position);
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position), count, data.begin());
    m_position += count;
    return count;
  }

 private:
  std::span<const uint8_t> m_bytes;
  size_t m_position = 0;
};

// Feeds the reader; a short read is a damaged file.
void ReadFromInput(png_structp png, png_bytep data, png_size_t size) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  size_t got = 0;
  try {
    got = input->Read({data, size});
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

// Why a picture of the size its header claims cannot be read from a file of fileSize bytes, or
// nothing when it can. Checked before any row is allocated.
std::optional<std::string> RefusedSize(png_uint_32 width, png_uint_32 height, int channels, int bitDepth,
                                       uint64_t fileSize) {
  const std::string claim = "claims " + std::to_string(width) + " x " + std::to_string(height) + " pixels, ";
  if (width > kMaxSide || height > kMaxSide) {
    return claim + "more than an image can have (" + std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide) + ")";
  }
  // The rows, each with a filter byte before its pixels, are one deflate stream inside the file.
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * static_cast<uint64_t>(channels * bitDepth) + 7) / 8 + 1;
  if (rowBytes * height > static_cast<uint64_t>(MaxInflatedSize(static_cast<int64_t>(fileSize)))) {
    return claim + "more than its " + std::to_string(fileSize) + " bytes can hold";
  }
  if (static_cast<uint64_t>(RowStrideFor(static_cast<int>(width), 32)) * height > kMaxPictureBytes) {
    return claim + "more than a library entry can hold";
  }
  return std::nullopt;
}

TRgbaImage Decode(PngInput& input, uint64_t fileSize, const std::string& name) {
  uint8_t signature[8] = {};
  if (input.Read(signature) != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    throw NotPngError(name);
  }
  std::string error;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error(name + ": cannot read PNG");
  }
  std::unique_ptr<TRgbaImage> image;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error(name + ": " + error);
  }
  png_set_read_fn(png, &input, ReadFromInput);
  png_set_sig_bytes(png, sizeof signature);
  // The sizes are judged below, with a reason the user can act on.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(png, info);
  if (const auto refused = RefusedSize(png_get_image_width(png, info), png_get_image_height(png, info),
                                       png_get_channels(png, info), png_get_bit_depth(png, info), fileSize)) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error(name + ": " + *refused);
  }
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
  const int64_t size = file.Size();
  StreamInput input(file);
  return Decode(input, static_cast<uint64_t>(std::max<int64_t>(size, 0)), platform::NativePathText(path));
}

TRgbaImage ReadPngBytes(std::span<const uint8_t> bytes, const std::string& name) {
  MemoryInput input(bytes);
  return Decode(input, bytes.size(), name);
}

}  // namespace orvo
