// Reading an exported library the way a thin client does: header.dat once, then one image
// file per image it shows, rebuilt from the stored entry bytes without the source library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "imagelib/dib.h"
#include "imagelib/image_library.h"

namespace orvo {

// A header file or image file that does not follow the layout.
class WdatFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a header file holds.
struct WdatHeader {
  uint32_t LibraryType = 0;           // 1 WZL, 3 JPK
  std::vector<uint8_t> HeaderRecord;  // 64 bytes (WZL) or the deciphered 80 bytes (JPK)
  int32_t ImageCount = 0;             // as the header record gives it
  // One entry position per image index, as many as the index holds up to ImageCount.
  std::vector<int32_t> Positions;
};

// Parses the bytes of a header file; WdatFormatError when they are not one.
WdatHeader ParseWdatHeader(std::span<const uint8_t> bytes);

// One image as the thin client shows it, with its drawing offset; image is nullptr where
// the entry gives no picture (an unknown pixel format, stored bytes that fall short).
struct WdatImage {
  std::unique_ptr<TImage> image;
  int px = 0;
  int py = 0;
};

// Rebuilds image index from the bytes of its image file (nothing when the export wrote none)
// with the library's header and, for JPK, its password (code-page bytes). An index without
// an entry gives the 1 x 1 placeholder. WdatFormatError when the file contradicts the
// header; DecompressionError when deflated bytes do not inflate.
WdatImage DecodeWdatImage(const WdatHeader& header, int32_t index, std::optional<std::span<const uint8_t>> file,
                          const std::string& password);

// An exported library folder (data\LIBNAME).
class WdatLibraryReader {
 public:
  // Reads header.dat of folder; WdatFormatError when it is missing or malformed.
  WdatLibraryReader(const std::filesystem::path& folder, std::string password);

  const WdatHeader& Header() const { return m_header; }
  // The number of images a thin client can ask for: ImageCount, cut to the index it holds.
  int32_t ImageCount() const { return static_cast<int32_t>(m_header.Positions.size()); }

  // Fetches and rebuilds one image; nullptr image outside 0 .. ImageCount() - 1.
  WdatImage ReadImage(int32_t index) const;

 private:
  std::filesystem::path m_folder;
  std::string m_password;
  WdatHeader m_header;
};

struct WdatVerification {
  int32_t images = 0;                     // images that agree, counted up to the first difference
  std::optional<std::string> difference;  // the first difference, or nothing when all agree
};

// Rebuilds every image of an exported library folder as a thin client does and compares it
// with the source library's own decoding: kind, image count, then per image its size, bit
// count, drawing offset and pixels. WdatFormatError when the folder does not hold a readable
// export.
WdatVerification VerifyWdatLibrary(const std::filesystem::path& folder, TKovaImages& source,
                                   const std::string& password);

}  // namespace orvo
