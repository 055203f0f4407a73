#include "imagelib/wis_library.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "platform/file_lookup.h"

namespace orvo {
namespace {

// Table record (TWisIndexRecord), 12 bytes.
constexpr int kRecordPosition = 0;      // signed 32-bit: file position of the entry header
constexpr int kRecordStoredLength = 4;  // signed 32-bit: stored bytes behind the entry header
// Entry header (TWisEntryHeader), 12 bytes.
constexpr int kEntryEncodingCode = 0;  // signed 32-bit
constexpr int kEntryWidth = 4;         // unsigned 16-bit
constexpr int kEntryHeight = 6;        // unsigned 16-bit
constexpr int kEntryPx = 8;            // signed 16-bit drawing offset
constexpr int kEntryPy = 10;           // signed 16-bit drawing offset

constexpr int32_t kCodeRaw8Bit = 0;
constexpr int32_t kCodeRunLength8Bit = 1;
constexpr int32_t kCodeRaw16Bit = 2;
constexpr int32_t kCodeNoImage = 3;

// Entries outside these sides hold no picture.
constexpr int kMinSide = 2;
constexpr int kMaxSide = 4096;

// The table is read from the end of the file in blocks of this many records.
constexpr int64_t kRecordsPerBlock = 1024;

// A run turns 2 stored bytes into at most 255; no run-length data expands further.
constexpr size_t kMaxRunLength = 255;

TWisIndexRecord ParseRecord(const uint8_t* bytes) {
  TWisIndexRecord record;
  record.Position = ReadI32LE(&bytes[kRecordPosition]);
  record.StoredLength = ReadI32LE(&bytes[kRecordStoredLength]);
  return record;
}

TWisEntryHeader ParseEntryHeader(const uint8_t* bytes) {
  TWisEntryHeader header;
  header.EncodingCode = ReadI32LE(&bytes[kEntryEncodingCode]);
  header.Width = ReadU16LE(&bytes[kEntryWidth]);
  header.Height = ReadU16LE(&bytes[kEntryHeight]);
  header.px = ReadI16LE(&bytes[kEntryPx]);
  header.py = ReadI16LE(&bytes[kEntryPy]);
  return header;
}

// Reads table records from the end of the file towards its start, in the order the scan
// meets them, up to and including the record with the first entry's position. A table
// without that record ends at the start of the file; a partial record there is not read.
std::vector<TWisIndexRecord> ScanTable(platform::FileStream& file) {
  std::vector<TWisIndexRecord> kept;
  const int64_t size = file.Size();
  int64_t remaining = size / kWisRecordSize;  // records that still lie wholly in the file
  int64_t blockEnd = size;
  std::vector<uint8_t> block;
  while (remaining > 0) {
    const int64_t count = std::min(remaining, kRecordsPerBlock);
    const int64_t blockStart = blockEnd - count * kWisRecordSize;
    block.resize(static_cast<size_t>(count * kWisRecordSize));
    file.Seek(blockStart);
    if (file.Read(block) != block.size()) break;
    for (int64_t k = count - 1; k >= 0; --k) {
      const TWisIndexRecord record = ParseRecord(&block[static_cast<size_t>(k * kWisRecordSize)]);
      if (record.Position > 0) kept.push_back(record);
      if (record.Position == kWisFirstEntry) return kept;
    }
    remaining -= count;
    blockEnd = blockStart;
  }
  return kept;
}

}  // namespace

std::optional<std::vector<uint8_t>> DecodeRunLength(std::span<const uint8_t> stored, size_t count) {
  // Data too short to reach count fails before the output is allocated.
  if (count > stored.size() / 2 * kMaxRunLength) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(count);
  size_t at = 0;
  while (out.size() < count) {
    if (stored.size() - at < 2) return std::nullopt;
    const uint8_t control = stored[at];
    const uint8_t operand = stored[at + 1];
    at += 2;
    const size_t room = count - out.size();
    if (control != 0) {
      if (control > room) return std::nullopt;
      out.insert(out.end(), control, operand);
    } else {
      // A literal: operand bytes follow as they are.
      if (operand > room || operand > stored.size() - at) return std::nullopt;
      out.insert(out.end(), stored.begin() + static_cast<std::ptrdiff_t>(at),
                 stored.begin() + static_cast<std::ptrdiff_t>(at + operand));
      at += operand;
    }
  }
  return out;
}

void TTavoWis::Initialize() {
  const Opening opening = BeginInitialize();
  if (opening == Opening::Closed) return;
  LibraryType = kLibraryWis;
  if (opening == Opening::Opened) {
    LoadIndex();
    ImageCount = static_cast<int32_t>(IndexList.size());
    // The table is the index: it names no count beyond itself.
    ClaimedImageCount = ImageCount;
    SurfaceCache.assign(IndexList.size(), {});
  }
  Initialized = true;
}

void TTavoWis::LoadIndex() {
  const auto found = platform::FindFile(FileName);
  if (!found) return;
  std::unique_ptr<platform::FileStream> table;
  try {
    table = std::make_unique<platform::FileStream>(*found, platform::FileMode::Read);
  } catch (const std::exception&) {
    return;
  }
  std::vector<TWisIndexRecord> records = ScanTable(*table);
  // The scan met the records last image first.
  Items.clear();
  IndexList.clear();
  Items.reserve(records.size());
  IndexList.reserve(records.size());
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    Items.push_back(TWisImageItem{{}, *record});
    IndexList.push_back(static_cast<int32_t>(Items.size()));
  }
}

TWisImageItem* TTavoWis::ItemOf(int32_t item) {
  if (item < 1 || static_cast<size_t>(item) > Items.size()) return nullptr;
  return &Items[static_cast<size_t>(item) - 1];
}

bool TTavoWis::ReadEntryHeader(TWisImageItem& item) {
  uint8_t bytes[kWisEntryHeaderSize];
  if (ReadAt(item.Record.Position, bytes) != sizeof bytes) return false;
  item.Header = ParseEntryHeader(bytes);
  return true;
}

int TTavoWis::ReadEntry(TWisImageItem& entry) {
  if (!ReadEntryHeader(entry)) {
    throw DamagedEntryError(entry.Record.Position, "the entry header lies beyond the end of the file (" +
                                                       std::to_string(DataFileSize()) + " bytes)");
  }
  const TWisEntryHeader& header = entry.Header;
  const int width = header.Width;
  const int height = header.Height;
  if (width < kMinSide || width > kMaxSide || height < kMinSide || height > kMaxSide) return 0;

  // The stored bytes must lie in the file before any buffer of their length exists.
  const int64_t storedStart = static_cast<int64_t>(entry.Record.Position) + kWisEntryHeaderSize;
  const int32_t storedLength = entry.Record.StoredLength;
  if (storedLength < 0) return 0;
  if (storedLength > DataFileSize() - storedStart) {
    throw DamagedEntryError(entry.Record.Position, "its " + std::to_string(storedLength) +
                                                       " stored bytes run past the end of the file (" +
                                                       std::to_string(DataFileSize()) + " bytes)");
  }

  int bits = 8;
  switch (header.EncodingCode) {
    case kCodeRaw8Bit:
    case kCodeRunLength8Bit: break;
    case kCodeRaw16Bit: bits = 16; break;
    case kCodeNoImage: return 0;
    // No entry holds another code: the entry is damaged.
    default: throw DamagedEntryError(entry.Record.Position, "not Encrypt code " + std::to_string(header.EncodingCode));
  }
  // Raw pixels are never taken from beyond the entry's stored bytes.
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bits / 8);
  if (header.EncodingCode != kCodeRunLength8Bit &&
      static_cast<size_t>(storedLength) < rowBytes * static_cast<size_t>(height)) {
    return 0;
  }
  return bits;
}

std::unique_ptr<TImage> TTavoWis::DecodeImage(int32_t item, ImageInfo* info) {
  TWisImageItem* entry = ItemOf(item);
  if (entry == nullptr) return nullptr;
  const int bits = ReadEntry(*entry);
  if (bits == 0) return nullptr;
  const TWisEntryHeader& header = entry->Header;
  const int width = header.Width;
  const int height = header.Height;
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bits / 8);

  std::vector<uint8_t> stored(static_cast<size_t>(entry->Record.StoredLength));
  if (ReadAt(static_cast<int64_t>(entry->Record.Position) + kWisEntryHeaderSize, stored) != stored.size()) {
    return nullptr;
  }
  if (header.EncodingCode == kCodeRunLength8Bit) {
    auto expanded = DecodeRunLength(stored, static_cast<size_t>(width) * static_cast<size_t>(height));
    if (!expanded) return nullptr;
    stored = std::move(*expanded);
  }

  // Entries store the top row first and without padding.
  auto image = NewImageDib(bits, width, height);
  for (int y = 0; y < height; ++y) {
    std::memcpy(image->Row(y), &stored[static_cast<size_t>(y) * rowBytes], rowBytes);
  }
  if (info != nullptr) MakeSurface(*image, header.px, header.py, *info);
  return image;
}

ImageFacts TTavoWis::EntryFacts(int32_t item) {
  TWisImageItem* entry = ItemOf(item);
  if (entry == nullptr) return {};
  const int bits = ReadEntry(*entry);
  if (bits == 0) return {};
  // Whether run-length data expands to the image only decoding tells (CheckImage).
  return {true, entry->Header.Width, entry->Header.Height, bits};
}

std::unique_ptr<TKovaImages> TTavoWis::CloneForReading() const {
  auto clone = std::make_unique<TTavoWis>();
  CopyReadingState(*clone);
  clone->Items = Items;
  return clone;
}

void TTavoWis::GetImageOrigin(int32_t index, int& px, int& py) {
  px = 0;
  py = 0;
  if (index < 0 || static_cast<size_t>(index) >= IndexList.size()) return;
  TWisImageItem* entry = ItemOf(IndexList[static_cast<size_t>(index)]);
  if (entry == nullptr || !ReadEntryHeader(*entry)) return;
  px = entry->Header.px;
  py = entry->Header.py;
}

void TTavoWis::WriteImage(const TDIB*, const TDIB*, int16_t, int16_t, int64_t&, bool) { throw AbstractError(); }

int64_t TTavoWis::GetImagePosition(int32_t) { throw AbstractError(); }

void TTavoWis::AppendIndexEntry(int64_t, int64_t) { throw AbstractError(); }

void TTavoWis::SaveIndex(int64_t) { throw AbstractError(); }

void TTavoWis::WriteHeader(int32_t) { throw AbstractError(); }

void TTavoWis::SetImageOrigin(int32_t, int, int) { throw AbstractError(); }

}  // namespace orvo
