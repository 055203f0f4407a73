#include "imagelib/wil_library.h"

#include <algorithm>
#include <limits>

#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "platform/file_lookup.h"

namespace orvo {
namespace {

// Data file header (TWilHeader), 60 bytes in the long form, 56 in the short form.
constexpr int kHeaderImageCount = 44;  // signed 32-bit: number of images
constexpr int kHeaderColorCount = 48;  // signed 32-bit: 256, 65536, 16777216 or anything else
constexpr int kHeaderVersion = 56;     // long form only: nonzero; zero here marks the short form
// Index file header (TWixHeader), 52 bytes in the long form, 48 in the short form.
constexpr int kIndexCount = 44;  // signed 32-bit: number of positions that follow the header
// Entry header (TWilEntryHeader), 12 bytes in the long form, 8 in the short form; in the long
// form bytes 8-11 are not interpreted and written as zero.
constexpr int kEntryWidth = 0;   // signed 16-bit
constexpr int kEntryHeight = 2;  // signed 16-bit
constexpr int kEntryPx = 4;      // signed 16-bit drawing offset
constexpr int kEntryPy = 6;      // signed 16-bit drawing offset
// Positions below this one lie inside the data header: such an image has no entry.
constexpr int kMinEntryPosition = 12;
// Entries narrower or lower than this have no stored pixels.
constexpr int kMinStoredSide = 2;

constexpr int32_t kColors8Bit = 256;
constexpr int32_t kColors16Bit = 65536;
constexpr int32_t kColors24Bit = 16777216;

uint8_t BitCountFromColorCount(int32_t colorCount) {
  switch (colorCount) {
    case kColors8Bit: return 8;
    case kColors16Bit: return 16;
    case kColors24Bit: return 24;
    default: return 32;
  }
}

// How many positions an index file of fileSize bytes holds behind its header.
int64_t PositionsHeld(int64_t fileSize, int headerSize) { return std::max<int64_t>(0, (fileSize - headerSize) / 4); }

}  // namespace

std::string TTavoWil::IndexFileNameFor(const std::string& dataFile) { return IndexFileNameBeside(dataFile, ".WIX"); }

int TTavoWil::IndexHeaderSize() const { return OldFormat ? kWixShortHeaderSize : kWixHeaderSize; }

int TTavoWil::EntryHeaderSize() const { return OldFormat ? kWilShortEntryHeaderSize : kWilEntryHeaderSize; }

void TTavoWil::Initialize() {
  const Opening opening = BeginInitialize();
  if (opening == Opening::Closed) return;
  LibraryType = kLibraryWil;
  if (opening == Opening::Opened) {
    // A data file shorter than the header leaves the missing bytes as they were.
    ReadAt(0, Header);
    ImageCount = ReadI32LE(&Header[kHeaderImageCount]);
    OldFormat = ReadI32LE(&Header[kHeaderVersion]) == 0;
    BitCount = BitCountFromColorCount(ReadI32LE(&Header[kHeaderColorCount]));
    IndexFileName = IndexFileNameFor(FileName);
    LoadIndex();
    BoundImageCount(IndexList.size());
    SurfaceCache.assign(static_cast<size_t>(ImageCount), {});
  }
  Initialized = true;
}

void TTavoWil::LoadIndex() {
  IndexList.clear();
  // Sources are only read: the index is never opened for writing here.
  auto index = OpenIndexFile(platform::FileMode::Read);
  if (!index) return;
  const int headerSize = IndexHeaderSize();
  uint8_t header[kWixHeaderSize] = {};
  index->Read(std::span(header, static_cast<size_t>(headerSize)));
  // A count beyond what the index file holds is cut to the positions it has.
  const int64_t count =
      std::min<int64_t>(std::max(ReadI32LE(&header[kIndexCount]), 0), PositionsHeld(index->Size(), headerSize));
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
  index->Seek(headerSize);
  bytes.resize(index->Read(bytes) / 4 * 4);
  IndexList.reserve(bytes.size() / 4);
  for (size_t i = 0; i < bytes.size(); i += 4) IndexList.push_back(ReadI32LE(&bytes[i]));
}

bool TTavoWil::ReadEntryHeader(int64_t position, uint8_t (&header)[kWilEntryHeaderSize]) {
  const size_t size = static_cast<size_t>(EntryHeaderSize());
  return ReadAt(position, std::span(header, size)) == size;
}

std::optional<std::pair<int, int>> TTavoWil::ReadEntrySize(int32_t position) {
  if (position < kMinEntryPosition) return std::nullopt;
  uint8_t header[kWilEntryHeaderSize] = {};
  if (!ReadEntryHeader(position, header)) {
    throw DamagedEntryError(
        position, "the entry header lies beyond the end of the file (" + std::to_string(DataFileSize()) + " bytes)");
  }
  const int width = ReadI16LE(&header[kEntryWidth]);
  const int height = ReadI16LE(&header[kEntryHeight]);
  if (width < kMinStoredSide || height < kMinStoredSide) return std::nullopt;
  const int64_t pixelSize = static_cast<int64_t>(RowStrideFor(width, BitCount)) * height;
  // Pixels are never compressed.
  CheckEntryFits(position, int64_t{position} + EntryHeaderSize(), 0, pixelSize);
  return std::pair(width, height);
}

std::unique_ptr<TImage> TTavoWil::DecodeImage(int32_t position, ImageInfo* info) {
  const auto size = ReadEntrySize(position);
  if (!size) return PlaceholderImage();
  auto image = NewImageDib(BitCount, size->first, size->second);
  DataStream->Seek(int64_t{position} + EntryHeaderSize());
  ReadImageDataInto(0, image->Pixels());
  if (info != nullptr) {
    uint8_t header[kWilEntryHeaderSize] = {};
    ReadEntryHeader(position, header);
    MakeSurface(*image, ReadI16LE(&header[kEntryPx]), ReadI16LE(&header[kEntryPy]), *info);
  }
  return image;
}

ImageFacts TTavoWil::EntryFacts(int32_t position) {
  const auto size = ReadEntrySize(position);
  if (!size) return {true, 1, 1, 8};
  return {true, size->first, size->second, BitCount};
}

bool TTavoWil::CheckEntry(int32_t position) {
  // Raw pixels: lying in the file is all they need.
  ReadEntrySize(position);
  return true;
}

std::unique_ptr<TKovaImages> TTavoWil::CloneForReading() const {
  auto clone = std::make_unique<TTavoWil>();
  CopyReadingState(*clone);
  clone->OldFormat = OldFormat;
  clone->Header = Header;
  return clone;
}

int32_t TTavoWil::StoredPosition(int32_t index) const {
  if (index < 0 || index >= ImageCount || static_cast<size_t>(index) >= IndexList.size()) return 0;
  const int32_t position = IndexList[static_cast<size_t>(index)];
  return position >= kMinEntryPosition ? position : 0;
}

int64_t TTavoWil::GetImagePosition(int32_t index) {
  if (index > ImageCount || index < 0) return -1;
  if (index == ImageCount) return DataFileSize();
  // An index the index file does not name has no entry.
  if (static_cast<size_t>(index) >= IndexList.size()) return 0;
  return IndexList[static_cast<size_t>(index)];
}

void TTavoWil::WriteImage(const TDIB* image, const TDIB*, int16_t px, int16_t py, int64_t& position, bool) {
  if (!DataStream) return;
  std::unique_ptr<TDIB> placeholder;
  if (image == nullptr) {
    placeholder = PlaceholderImage();
    image = placeholder.get();
  }
  const size_t headerSize = static_cast<size_t>(EntryHeaderSize());
  const bool storesPixels = image->Width() >= kMinStoredSide && image->Height() >= kMinStoredSide;
  std::vector<uint8_t> entry(headerSize + (storesPixels ? image->Pixels().size() : 0), 0);
  WriteI16LE(&entry[kEntryWidth], static_cast<int16_t>(image->Width()));
  WriteI16LE(&entry[kEntryHeight], static_cast<int16_t>(image->Height()));
  WriteI16LE(&entry[kEntryPx], px);
  WriteI16LE(&entry[kEntryPy], py);
  if (storesPixels) std::copy(image->Pixels().begin(), image->Pixels().end(), entry.begin() + headerSize);
  DataStream->Seek(position);
  DataStream->Write(entry);
}

void TTavoWil::AppendIndexEntry(int64_t entryPosition, int64_t) {
  auto index = OpenIndexFile(platform::FileMode::ReadWrite);
  if (!index) return;
  const int headerSize = IndexHeaderSize();
  uint8_t header[kWixHeaderSize] = {};
  index->Read(std::span(header, static_cast<size_t>(headerSize)));
  // The new position goes behind the ones the file holds, so a damaged count can neither
  // point into the header nor stretch the file far beyond its end.
  const int64_t held =
      std::min<int64_t>(std::max(ReadI32LE(&header[kIndexCount]), 0), PositionsHeld(index->Size(), headerSize));
  const int32_t count = static_cast<int32_t>(std::min<int64_t>(held + 1, std::numeric_limits<int32_t>::max()));
  WriteI32LE(&header[kIndexCount], count);
  index->Seek(0);
  index->Write(std::span(header, static_cast<size_t>(headerSize)));
  // Stray bytes behind the last position are cut, so the file ends with the new one.
  const int64_t slot = headerSize + (static_cast<int64_t>(count) - 1) * 4;
  index->SetSize(slot);
  uint8_t value[4];
  WriteI32LE(value, static_cast<int32_t>(entryPosition));
  index->Seek(slot);
  index->Write(value);
}

void TTavoWil::SaveIndex(int64_t) { SaveIndexFile(IndexHeaderSize(), kIndexCount); }

void TTavoWil::WriteHeader(int32_t count) {
  WriteI32LE(&Header[kHeaderImageCount], count);
  if (!DataStream) return;
  // All 60 bytes go back in both forms; in the short form the last four are those read
  // from offsets 56-59.
  DataStream->Seek(0);
  DataStream->Write(Header);
}

void TTavoWil::GetImageOrigin(int32_t index, int& px, int& py) {
  px = 0;
  py = 0;
  const int32_t position = StoredPosition(index);
  uint8_t header[kWilEntryHeaderSize] = {};
  if (position == 0 || !ReadEntryHeader(position, header)) return;
  px = ReadI16LE(&header[kEntryPx]);
  py = ReadI16LE(&header[kEntryPy]);
}

void TTavoWil::SetImageOrigin(int32_t index, int px, int py) {
  const int32_t position = StoredPosition(index);
  uint8_t header[kWilEntryHeaderSize] = {};
  if (position == 0 || !ReadEntryHeader(position, header)) return;
  WriteI16LE(&header[kEntryPx], static_cast<int16_t>(px));
  WriteI16LE(&header[kEntryPy], static_cast<int16_t>(py));
  DataStream->Seek(position);
  DataStream->Write(std::span(header, static_cast<size_t>(EntryHeaderSize())));
}

}  // namespace orvo
