/*
 * Reads an exported library folder back as a thin client would and checks it against the source
 * library. ParseWdatHeader takes header.dat apart into library type, header record, image count
 * and index positions; WdatLibraryReader parses it once and then, per index, fetches that image's
 * file and hands it to DecodeWdatImage. The decoder first checks the file's record against the
 * header, throwing WdatFormatError on a mismatch, then rebuilds WZL or JPK pixels; an entry whose
 * pixels cannot be rebuilt comes back with its drawing offsets and no image. VerifyWdatLibrary
 * compares the header facts with the source first, then each image and its offsets, and stops at
 * the first difference.
 */
#include "wdat/wdat_reader.h"

#include <algorithm>

#include "imagelib/byte_order.h"
#include "imagelib/image_library.h"
#include "imagelib/jpk_cipher.h"
#include "imagelib/rgba_image.h"
#include "imagelib/zlib_codec.h"
#include "platform/file_lookup.h"
#include "platform/file_stream.h"
#include "wdat/export_format.h"

namespace orvo {

namespace {

// Header file: type, tag, header record, index.
constexpr size_t kWzlRecordSize = 64;
constexpr size_t kJpkRecordSize = 80;
constexpr int kWzlRecordImageCount = 44;  // in the WZL header record
constexpr int kJpkRecordImageCount = 48;  // in the JPK header record
constexpr size_t kWzxHeaderSize = 48;     // the WZX file's own header, in front of its positions

// WZL entry header, as the record carries it.
constexpr int kWzlFormat = 0;
constexpr int kWzlWidth = 4;
constexpr int kWzlHeight = 6;
constexpr int kWzlPx = 8;
constexpr int kWzlPy = 10;
constexpr int kWzlStoredSize = 12;
// A position below these minimums marks an index with no entry.
constexpr int32_t kWzlMinPosition = 16;

// JPK entry header, as the record carries it.
constexpr int kJpkBitCount = 0;
constexpr int kJpkCompressed = 1;
constexpr int kJpkWidth = 2;
constexpr int kJpkHeight = 4;
constexpr int kJpkPx = 6;
constexpr int kJpkPy = 8;
constexpr int kJpkDataSize = 12;
constexpr int kJpkHasAlpha = 16;
constexpr int32_t kJpkMinPosition = 20;

// Raw pixels that fall this much short of their block still show, the rest black, as the
// library reader shows an entry cut short by the end of its file.
constexpr int64_t kRawShortfallSlack = 64 * 1024;

std::vector<int32_t> Positions(std::span<const uint8_t> index, int32_t imageCount) {
  // Four bytes per position, no more than ImageCount (a negative count as 0) and no more than the
  // index holds: a 40-byte index with ImageCount 12 gives 10 positions.
  const size_t count = std::min(index.size() / 4, static_cast<size_t>(std::max(imageCount, 0)));
  std::vector<int32_t> positions(count);
  for (size_t i = 0; i < count; ++i) positions[i] = ReadI32LE(&index[4 * i]);
  return positions;
}

// Stands for an entry with no pixels, keeping the drawing offsets passed in.
WdatImage Placeholder(int px, int py) { return {PlaceholderImage(), px, py}; }

struct ImageFile {
  WdatImageRecord record;
  std::span<const uint8_t> data;
};

ImageFile OpenImageFile(uint32_t libraryType, int32_t index, int32_t position, std::span<const uint8_t> file) {
  const std::string name = WdatImageFileName(index);
  // Each check throws with the image file's name, so a mismatch is reported as that file's.
  if (file.size() < kWdatRecordSize) {
    throw WdatFormatError(name + ": " + std::to_string(file.size()) + " bytes, shorter than its record");
  }
  ImageFile image{WdatImageRecord::FromBytes(file.first<kWdatRecordSize>()), {}};
  const WdatImageRecord& record = image.record;
  if (record.LibraryType != libraryType) {
    throw WdatFormatError(name + ": library type " + std::to_string(record.LibraryType) + ", the header says " +
                          std::to_string(libraryType));
  }
  // The record must repeat the index's position, which ties the file to this index of this
  // library.
  if (record.EntryPosition != position) {
    throw WdatFormatError(name + ": entry position " + std::to_string(record.EntryPosition) + ", the index says " +
                          std::to_string(position));
  }
  // The file must end exactly where the record's data ends: neither cut short nor longer.
  if (record.DataSize != file.size() - kWdatRecordSize) {
    throw WdatFormatError(name + ": declares " + std::to_string(record.DataSize) + " data bytes and holds " +
                          std::to_string(file.size() - kWdatRecordSize));
  }
  image.data = file.subspan(kWdatRecordSize);
  return image;
}

WdatImage DecodeWzl(const WdatHeader& header, int32_t index, std::optional<std::span<const uint8_t>> file) {
  const int32_t position = header.Positions[static_cast<size_t>(index)];
  // The export writes no file for an image without an entry.
  if (position < kWzlMinPosition) return Placeholder(0, 0);
  if (!file) throw WdatFormatError(WdatImageFileName(index) + ": missing");
  const ImageFile image = OpenImageFile(header.LibraryType, index, position, *file);
  const auto& entry = image.record.WzlEntryHeader;
  // The offsets are read before the size check so that a placeholder keeps them.
  WdatImage result{nullptr, ReadI16LE(&entry[kWzlPx]), ReadI16LE(&entry[kWzlPy])};
  const int width = ReadI16LE(&entry[kWzlWidth]);
  const int height = ReadI16LE(&entry[kWzlHeight]);
  // An entry narrower or shorter than 2 pixels shows as the placeholder; the image index is
  // checked only for entries past this point.
  if (width < 2 || height < 2) return Placeholder(result.px, result.py);
  if (image.record.ImageIndex != index) {
    throw WdatFormatError(WdatImageFileName(index) + ": image index " + std::to_string(image.record.ImageIndex));
  }
  // Format byte 3 gives 8 bits and 5 gives 16; any other format gives the offsets and no pixels.
  const int bits = entry[kWzlFormat] == 3 ? 8 : entry[kWzlFormat] == 5 ? 16 : 0;
  if (bits == 0) return result;

  // A stored size above 4 marks deflated pixels; otherwise the data is taken raw.
  const int32_t stored = ReadI32LE(&entry[kWzlStoredSize]);
  const int64_t block = int64_t{RowStrideFor(width, bits)} * height;
  const int64_t data = static_cast<int64_t>(image.data.size());
  // The block must be within reach of the data (deflated data must be able to inflate to it, raw
  // data may fall short by at most kRawShortfallSlack), so a large declared size never allocates a
  // picture the data cannot fill.
  if (block > (stored > 4 ? MaxInflatedSize(data) : data + kRawShortfallSlack)) return result;
  auto picture = NewImageDib(bits, width, height);
  if (stored > 4) {
    InflateInto(image.data, picture->Pixels());
  } else {
    // Only the bytes present are copied: 100 raw data bytes against a 120-byte block fill 100 and
    // leave the last 20 as NewImageDib made them, and bytes past the block are ignored.
    std::copy_n(image.data.begin(), std::min(data, block), picture->Pixels().begin());
  }
  result.image = std::move(picture);
  return result;
}

// The colour pixels at 8 bits per channel and the plane's byte of each pixel as its alpha;
// the plane's rows are padded to 4 bytes and run bottom row first like the colour rows.
std::unique_ptr<TRgbaImage> WithAlpha(TDIB& colour, std::span<const uint8_t> plane) {
  const int width = colour.Width();
  const int height = colour.Height();
  auto image = std::make_unique<TRgbaImage>(width, height);
  // Taken before ConvertDibBitCount changes colour to 24 bits, so Describe reports the source's
  // depth.
  image->ColourBitCount = colour.BitCount();
  ConvertDibBitCount(colour, 24);
  const size_t stride = static_cast<size_t>(PaddedWidth(width));
  for (int y = 0; y < height; ++y) {
    const uint8_t* pixel = colour.Row(y);
    // Row y counts from the top while the plane runs bottom row first, so in a 3-row image row 0
    // takes plane row 2.
    const uint8_t* alpha = plane.data() + static_cast<size_t>(height - 1 - y) * stride;
    // The three colour bytes of each pixel go into the first three channels in reverse order.
    for (int x = 0; x < width; ++x, pixel += 3) image->At(x, y) = {pixel[2], pixel[1], pixel[0], alpha[x]};
  }
  return image;
}

WdatImage DecodeJpk(const WdatHeader& header, int32_t index, std::optional<std::span<const uint8_t>> file,
                    const std::string& password) {
  const int32_t position = header.Positions[static_cast<size_t>(index)];
  // Every index of a JPK library has its file, a bare record for an image without an entry.
  if (!file) throw WdatFormatError(WdatImageFileName(index) + ": missing");
  // The record is checked before the position, so even the bare record of an entry without pixels
  // must match the header's type and position.
  const ImageFile image = OpenImageFile(header.LibraryType, index, position, *file);
  if (position < kJpkMinPosition) return Placeholder(0, 0);
  const auto& entry = image.record.JpkEntryHeader;
  WdatImage result{nullptr, ReadI16LE(&entry[kJpkPx]), ReadI16LE(&entry[kJpkPy])};
  const int width = ReadI16LE(&entry[kJpkWidth]);
  const int height = ReadI16LE(&entry[kJpkHeight]);
  if (width < 2 || height < 2) return Placeholder(result.px, result.py);
  // The entry's own data size must match the record's, which OpenImageFile already tied to the
  // file's length.
  if (ReadU32LE(&entry[kJpkDataSize]) != image.record.DataSize) {
    throw WdatFormatError(WdatImageFileName(index) + ": the record's data size differs from the entry's");
  }
  // A bit count of 0 reads as 8; depths other than 8, 16, 24 and 32 give no pixels.
  const int bits = entry[kJpkBitCount] == 0 ? 8 : entry[kJpkBitCount];
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return result;
  if (image.data.empty()) return result;

  const bool compressed = entry[kJpkCompressed] != 0;
  const size_t colourSize = static_cast<size_t>(RowStrideFor(width, bits)) * static_cast<size_t>(height);
  // An alpha plane follows the colour block: one byte per pixel, its rows padded to PaddedWidth.
  const size_t alphaSize = entry[kJpkHasAlpha] != 0 ? static_cast<size_t>(PaddedWidth(width)) * height : 0;
  const int64_t data = static_cast<int64_t>(image.data.size());
  // Colour and alpha together must fit what the data can give, inflated or raw, before anything is
  // decrypted or allocated: 24 raw data bytes cannot yield a 32-byte block.
  if (static_cast<int64_t>(colourSize + alphaSize) > (compressed ? MaxInflatedSize(data) : data)) return result;
  // The data is decrypted with the library's password before it is inflated; a decryption that
  // gives nothing yields no pixels.
  const auto plain = Rc4DecryptBuffer(password, image.data.data(), static_cast<int32_t>(image.data.size()));
  if (!plain) return result;

  std::vector<uint8_t> pixels(colourSize + alphaSize);
  if (compressed) {
    // A stream that inflates short of colour plus alpha gives no image rather than a partly filled
    // one.
    if (InflateInto(*plain, pixels) < pixels.size()) return result;
  } else {
    if (plain->size() < pixels.size()) return result;
    std::copy_n(plain->begin(), pixels.size(), pixels.begin());
  }
  auto colour = NewImageDib(bits, width, height);
  // Only the colour part goes into the DIB; the bytes after it are the alpha plane.
  std::copy_n(pixels.begin(), colourSize, colour->Pixels().begin());
  if (alphaSize == 0) {
    result.image = std::move(colour);
  } else {
    result.image = WithAlpha(*colour, std::span<const uint8_t>(pixels).subspan(colourSize));
  }
  return result;
}

}  // namespace

WdatHeader ParseWdatHeader(std::span<const uint8_t> bytes) {
  // The 8-byte prefix holds the library type and then the format tag, both as little-endian 32-bit
  // values.
  if (bytes.size() < kWdatHeaderPrefixSize) throw WdatFormatError("header.dat: shorter than 8 bytes");
  if (ReadU32LE(&bytes[4]) != kWdatFormatTag) throw WdatFormatError("header.dat: the format tag is not 220112");
  WdatHeader header;
  header.LibraryType = ReadU32LE(&bytes[0]);
  size_t recordSize = 0;
  int countOffset = 0;
  size_t indexSkip = 0;
  // Type 1 takes the WZL record and skips the 48-byte WZX header in front of its positions; type 3
  // takes the JPK record with its positions right after it; any other type is refused.
  switch (header.LibraryType) {
    case 1:
      recordSize = kWzlRecordSize;
      countOffset = kWzlRecordImageCount;
      indexSkip = kWzxHeaderSize;
      break;
    case 3:
      recordSize = kJpkRecordSize;
      countOffset = kJpkRecordImageCount;
      break;
    default:
      throw WdatFormatError("header.dat: library type " + std::to_string(header.LibraryType) + " is not exported");
  }
  const std::span<const uint8_t> rest = bytes.subspan(kWdatHeaderPrefixSize);
  if (rest.size() < recordSize) throw WdatFormatError("header.dat: shorter than its header record");
  header.HeaderRecord.assign(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(recordSize));
  header.ImageCount = ReadI32LE(&header.HeaderRecord[static_cast<size_t>(countOffset)]);
  const std::span<const uint8_t> index = rest.subspan(recordSize);
  // An index no longer than the part skipped leaves Positions empty, and every image index is then
  // out of range.
  if (index.size() > indexSkip) header.Positions = Positions(index.subspan(indexSkip), header.ImageCount);
  return header;
}

WdatImage DecodeWdatImage(const WdatHeader& header, int32_t index, std::optional<std::span<const uint8_t>> file,
                          const std::string& password) {
  // An index outside Positions gives a value-initialized WdatImage.
  if (index < 0 || static_cast<size_t>(index) >= header.Positions.size()) return {};
  // Any type but 3 decodes as WZL; ParseWdatHeader has already refused types other than 1 and 3.
  if (header.LibraryType == 3) return DecodeJpk(header, index, file, password);
  return DecodeWzl(header, index, file);
}

WdatLibraryReader::WdatLibraryReader(const std::filesystem::path& folder, std::string password)
    : m_folder(folder), m_password(std::move(password)) {
  const auto file = platform::FindFile(folder / kWdatHeaderFileName);
  if (!file) throw WdatFormatError(platform::TextFromPath(folder / kWdatHeaderFileName) + ": missing");
  // The header is read and parsed once; ReadImage uses it for every index.
  m_header = ParseWdatHeader(platform::ReadWholeFile(*file));
}

WdatImage WdatLibraryReader::ReadImage(int32_t index) const {
  if (index < 0 || index >= ImageCount()) return {};
  // A WZL image without an entry has no file to fetch.
  const bool hasFile =
      m_header.LibraryType != kLibraryWzl || m_header.Positions[static_cast<size_t>(index)] >= kWzlMinPosition;
  std::optional<std::vector<uint8_t>> bytes;
  // A file that is not found reaches the decoder as nothing, which it turns into a missing-file
  // error wherever a file is needed.
  if (const auto file = hasFile ? platform::FindFile(m_folder / WdatImageFileName(index)) : std::nullopt) {
    bytes = platform::ReadWholeFile(*file);
  }
  std::optional<std::span<const uint8_t>> view;
  if (bytes) view = std::span<const uint8_t>(*bytes);
  return DecodeWdatImage(m_header, index, view, m_password);
}

namespace {

// Equal descriptions mean equal sizes and, for the two kinds named, equal depth and the same kind,
// which the static_casts in ImageDifference rely on.
std::string Describe(const TImage* image) {
  if (image == nullptr) return "no image";
  const std::string size = std::to_string(image->Width()) + " x " + std::to_string(image->Height());
  if (const auto* dib = dynamic_cast<const TDIB*>(image))
    return size + " at " + std::to_string(dib->BitCount()) + " bits";
  if (const auto* rgba = dynamic_cast<const TRgbaImage*>(image)) {
    return size + " with alpha from " + std::to_string(rgba->ColourBitCount) + " bits";
  }
  return size;
}

// The first byte at which two pixel blocks differ, or nothing when they are equal.
template <class T>
std::optional<size_t> FirstDifferentPixel(std::span<const T> a, std::span<const T> b) {
  // The four-iterator form stops at the shorter block, so a block that is a prefix of the other
  // differs at its own length.
  const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (mismatch.first == a.end() && mismatch.second == b.end()) return std::nullopt;
  return static_cast<size_t>(mismatch.first - a.begin());
}

std::optional<std::string> ImageDifference(const TImage* exported, const TImage* source) {
  if (Describe(exported) != Describe(source)) {
    return Describe(exported) + " in the export, " + Describe(source) + " in the source";
  }
  // Equal descriptions with no exported image mean the source gave none either.
  if (exported == nullptr) return std::nullopt;
  if (const auto* dib = dynamic_cast<const TDIB*>(exported)) {
    const auto* other = static_cast<const TDIB*>(source);
    if (const auto at = FirstDifferentPixel(dib->Pixels(), other->Pixels())) {
      return "pixel bytes differ from byte " + std::to_string(*at) + " of the pixel block on";
    }
    return std::nullopt;
  }
  const auto* rgba = static_cast<const TRgbaImage*>(exported);
  const auto* other = static_cast<const TRgbaImage*>(source);
  if (const auto at = FirstDifferentPixel(rgba->Pixels(), other->Pixels())) {
    // For an RGBA image the offset counts pixels, so dividing by the width gives the row: pixel
    // 250 of an image 100 wide is in row 2.
    return "pixels differ from pixel " + std::to_string(*at) + " on (row " +
           std::to_string(*at / static_cast<size_t>(rgba->Width())) + " from the top)";
  }
  return std::nullopt;
}

}  // namespace

WdatVerification VerifyWdatLibrary(const std::filesystem::path& folder, TKovaImages& source,
                                   const std::string& password) {
  const WdatLibraryReader reader(folder, password);
  WdatVerification result;
  const WdatHeader& header = reader.Header();
  // Header facts are compared first; each mismatch returns at once with images 0.
  if (header.LibraryType != source.LibraryType) {
    result.difference = "library type " + std::to_string(header.LibraryType) + " in the export, " +
                        std::to_string(source.LibraryType) + " in the source";
    return result;
  }
  if (header.ImageCount != source.ImageCount) {
    result.difference = "image count " + std::to_string(header.ImageCount) + " in the export, " +
                        std::to_string(source.ImageCount) + " in the source";
    return result;
  }
  // The source's count of usable indexes is ImageCount, a negative count as 0, capped at the
  // length of its index list.
  const int32_t count = static_cast<int32_t>(
      std::min<int64_t>(std::max(source.ImageCount, 0), static_cast<int64_t>(source.IndexList.size())));
  if (reader.ImageCount() != count) {
    result.difference = std::to_string(reader.ImageCount()) + " index positions in the export, " +
                        std::to_string(count) + " in the source";
    return result;
  }
  for (int32_t index = 0; index < count; ++index) {
    WdatImage exported;
    int px = 0;
    int py = 0;
    std::unique_ptr<TImage> original;
    std::optional<std::string> difference;
    try {
      // An export error is caught per image and becomes that image's difference.
      exported = reader.ReadImage(index);
    } catch (const std::exception& error) {
      difference = std::string("the export does not decode: ") + error.what();
    }
    try {
      // The source is decoded only when the export decoded, so the first error named is the
      // export's.
      if (!difference) original = source.GetImage(index, px, py);
    } catch (const std::exception& error) {
      difference = std::string("the source does not decode: ") + error.what();
    }
    if (!difference) difference = ImageDifference(exported.image.get(), original.get());
    // Offsets are compared only once the images agree.
    if (!difference && (exported.px != px || exported.py != py)) {
      difference = "drawing offset (" + std::to_string(exported.px) + ", " + std::to_string(exported.py) +
                   ") in the export, (" + std::to_string(px) + ", " + std::to_string(py) + ") in the source";
    }
    if (difference) {
      // The first differing image ends the check, and images then counts those before it.
      result.difference = "image " + std::to_string(index) + ": " + *difference;
      return result;
    }
    ++result.images;
  }
  return result;
}

}  // namespace orvo
