#include "imagelib/wzl_library.h"

#include <algorithm>
#include <cstring>

#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "platform/file_lookup.h"

namespace orvo {
namespace {

// Data file header (TWzlHeader), 64 bytes.
constexpr int kHeaderImageCount = 44;  // signed 32-bit: number of images
// Index file header (TWzxHeader), 48 bytes.
constexpr int kIndexCount = 44;  // signed 32-bit: positions appended so far
// Entry header (TWzlEntryHeader), 16 bytes.
constexpr int kEntryFormat = 0;       // 3: 8 bits per pixel, 5: 16 bits per pixel (5-6-5)
constexpr int kEntryWidth = 4;        // signed 16-bit
constexpr int kEntryHeight = 6;       // signed 16-bit
constexpr int kEntryPx = 8;           // signed 16-bit drawing offset
constexpr int kEntryPy = 10;          // signed 16-bit drawing offset
constexpr int kEntryStoredSize = 12;  // signed 32-bit: above 4, a zlib stream of that many bytes
constexpr int kMinEntryPosition = kWzlEntryHeaderSize;

constexpr uint8_t kFormat8Bit = 3;
constexpr uint8_t kFormat16Bit = 5;

}  // namespace

struct TTavoWzl::Entry {
  enum class Kind {
    Placeholder,  // no entry, or one narrower or lower than 2 pixels: the 1 x 1 placeholder
    NoImage,      // an entry that gives no image
    Pixels,       // pixels to decode
  };
  Kind kind = Kind::Placeholder;
  int width = 0;
  int height = 0;
  int bits = 0;
  int64_t dataStart = 0;
  int32_t storedSize = 0;  // above 4: deflated bytes; otherwise pixelSize raw bytes
  int64_t pixelSize = 0;
};

TTavoWzl::TTavoWzl() { BitCount = 16; }

TTavoWzl::~TTavoWzl() { FlushAppendsOnClose(); }

std::string TTavoWzl::IndexFileNameFor(const std::string& dataFile) { return IndexFileNameBeside(dataFile, ".wzx"); }

void TTavoWzl::Initialize() {
  const Opening opening = BeginInitialize();
  if (opening == Opening::Closed) return;
  LibraryType = kLibraryWzl;
  if (opening == Opening::Opened) {
    ReadAt(0, Header);
    ImageCount = ReadI32LE(&Header[kHeaderImageCount]);
    // A library opened by its files' names may have its index under another name.
    if (IndexFileName.empty()) IndexFileName = IndexFileNameFor(FileName);
    LoadIndex();
    BoundImageCount(IndexList.size());
    SurfaceCache.assign(IndexList.size(), {});
  }
  Initialized = true;
}

void TTavoWzl::LoadIndex() {
  IndexList.clear();
  auto index = OpenIndexFile(platform::FileMode::Read);
  if (!index) return;
  // The data header's count says how many positions to read; the index header's is not used.
  // A count beyond what the index file holds is cut to the positions it has.
  const int64_t available = std::max<int64_t>(0, (index->Size() - kWzxHeaderSize) / 4);
  const int64_t count = std::min<int64_t>(std::max(ImageCount, 0), available);
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
  index->Seek(kWzxHeaderSize);
  bytes.resize(index->Read(bytes) / 4 * 4);
  IndexList.reserve(bytes.size() / 4);
  for (size_t i = 0; i < bytes.size(); i += 4) IndexList.push_back(ReadI32LE(&bytes[i]));
}

bool TTavoWzl::ReadEntryHeader(int64_t position, uint8_t (&header)[kWzlEntryHeaderSize]) {
  return ReadAt(position, header) == sizeof header;
}

TTavoWzl::Entry TTavoWzl::ReadEntry(int32_t position) {
  Entry entry;
  if (position < kMinEntryPosition) return entry;
  uint8_t header[kWzlEntryHeaderSize];
  if (!ReadEntryHeader(position, header)) {
    throw DamagedEntryError(
        position, "the entry header lies beyond the end of the file (" + std::to_string(DataFileSize()) + " bytes)");
  }
  entry.width = ReadI16LE(&header[kEntryWidth]);
  entry.height = ReadI16LE(&header[kEntryHeight]);
  if (entry.width < 2 || entry.height < 2) return entry;
  entry.kind = Entry::Kind::NoImage;
  switch (header[kEntryFormat]) {
    case kFormat8Bit: entry.bits = 8; break;
    case kFormat16Bit: entry.bits = 16; break;
    default: return entry;
  }
  entry.storedSize = ReadI32LE(&header[kEntryStoredSize]);
  entry.dataStart = int64_t{position} + kWzlEntryHeaderSize;
  entry.pixelSize = static_cast<int64_t>(RowStrideFor(entry.width, entry.bits)) * entry.height;
  if (CheckEntryFits(position, entry.dataStart, entry.storedSize, entry.pixelSize)) entry.kind = Entry::Kind::Pixels;
  return entry;
}

std::unique_ptr<TImage> TTavoWzl::DecodeImage(int32_t position, ImageInfo* info) {
  const Entry entry = ReadEntry(position);
  if (entry.kind == Entry::Kind::Placeholder) return PlaceholderImage();
  if (entry.kind == Entry::Kind::NoImage) return nullptr;
  auto image = NewImageDib(entry.bits, entry.width, entry.height);
  DataStream->Seek(entry.dataStart);
  ReadImageDataInto(entry.storedSize, image->Pixels());
  if (info != nullptr) {
    int px = 0;
    int py = 0;
    uint8_t header[kWzlEntryHeaderSize];
    if (ReadEntryHeader(position, header)) {
      px = ReadI16LE(&header[kEntryPx]);
      py = ReadI16LE(&header[kEntryPy]);
    }
    MakeSurface(*image, px, py, *info);
  }
  return image;
}

ImageFacts TTavoWzl::EntryFacts(int32_t position) {
  const Entry entry = ReadEntry(position);
  ImageFacts facts;
  switch (entry.kind) {
    case Entry::Kind::Placeholder: facts = {true, 1, 1, 8}; break;
    case Entry::Kind::NoImage: break;
    case Entry::Kind::Pixels: facts = {true, entry.width, entry.height, entry.bits}; break;
  }
  return facts;
}

bool TTavoWzl::CheckEntry(int32_t position) {
  const Entry entry = ReadEntry(position);
  if (entry.kind == Entry::Kind::NoImage) return false;
  // Raw pixels lie in the file (ReadEntry checked it); deflated ones must inflate as far as
  // the decoder inflates them. A stream that inflates to fewer bytes leaves the rest 0.
  if (entry.kind == Entry::Kind::Pixels && entry.storedSize > 4) {
    InflatedSizeAt(entry.dataStart, entry.storedSize, entry.pixelSize);
  }
  return true;
}

std::unique_ptr<TKovaImages> TTavoWzl::CloneForReading() const {
  auto clone = std::make_unique<TTavoWzl>();
  CopyReadingState(*clone);
  clone->Header = Header;
  return clone;
}

int32_t TTavoWzl::StoredPosition(int32_t index) const {
  if (index < 0 || index >= ImageCount || static_cast<size_t>(index) >= IndexList.size()) return 0;
  const int32_t position = IndexList[static_cast<size_t>(index)];
  return position >= kMinEntryPosition ? position : 0;
}

int64_t TTavoWzl::GetImagePosition(int32_t index) {
  if (index > ImageCount || index < 0) return -1;
  const size_t end = std::min<size_t>(static_cast<size_t>(ImageCount), IndexList.size());
  for (size_t i = static_cast<size_t>(index); i < end; ++i) {
    if (IndexList[i] > 0) return IndexList[i];
  }
  return DataFileSize();
}

PreparedEntry TTavoWzl::PrepareEntry(const TDIB* image, const TDIB*, int16_t px, int16_t py, bool compress) const {
  PreparedEntry entry;
  if (image == nullptr || image->Width() < 2 || image->Height() < 2) return entry;
  // Entries hold 8 or 16 bits per pixel; deeper images are stored as 5-6-5.
  TDIB converted;
  if (image->BitCount() != 8 && image->BitCount() != 16) {
    converted.CopyFrom(*image);
    ConvertDibBitCount(converted, 16);
    image = &converted;
  }
  std::vector<uint8_t> data;
  const size_t stored = EncodeImageData(image, nullptr, data, compress);

  entry.kind = PreparedEntry::Kind::Bytes;
  entry.bytes.assign(kWzlEntryHeaderSize + stored, 0);
  uint8_t* header = entry.bytes.data();
  header[kEntryFormat] = image->BitCount() == 8 ? kFormat8Bit : kFormat16Bit;
  WriteI16LE(&header[kEntryWidth], static_cast<int16_t>(image->Width()));
  WriteI16LE(&header[kEntryHeight], static_cast<int16_t>(image->Height()));
  WriteI16LE(&header[kEntryPx], px);
  WriteI16LE(&header[kEntryPy], py);
  WriteI32LE(&header[kEntryStoredSize], compress ? static_cast<int32_t>(stored) : 0);
  std::copy(data.begin(), data.end(), entry.bytes.begin() + kWzlEntryHeaderSize);
  return entry;
}

void TTavoWzl::WriteImage(const TDIB* image, const TDIB* second, int16_t px, int16_t py, int64_t& position,
                          bool compress) {
  WritePreparedEntry(PrepareEntry(image, second, px, py, compress), position);
}

bool TTavoWzl::AddPreparedEntry(const PreparedEntry& entry) {
  if (entry.kind == PreparedEntry::Kind::Unwritten) return TKovaImages::AddPreparedEntry(entry);
  // The same refusals as AddImage's: no index file, or no data file to append to.
  if (!platform::FileExists(IndexFileName)) return false;
  int64_t position = GetImagePosition(ImageCount);
  if (position <= 0) return false;
  RefuseEntryBeyondPositions(position, entry.kind == PreparedEntry::Kind::Bytes ? entry.bytes.size() : 0, 0);
  WritePreparedEntry(entry, position);
  IndexList.push_back(static_cast<int32_t>(position));
  ImageCount += 1;
  m_pendingAppends += 1;
  m_unindexedSlots += 1;
  if (m_pendingAppends >= AppendBatchSize(ImageCount - m_pendingAppends)) FlushAppends();
  return true;
}

void TTavoWzl::FlushAppends() {
  if (m_pendingAppends == 0) return;
  if (m_unindexedSlots > 0) {
    auto index = OpenIndexFile(platform::FileMode::ReadWrite);
    if (!index) {
      throw LibraryError(IndexFileName + ": the index file is gone; " + std::to_string(m_pendingAppends) +
                         " appended images stay unnamed");
    }
    // Behind the slots of the images the library names, which the data header counts (the
    // index header's own count is not read, and slots that a stopped append left behind are
    // written over); the file cut there first, the index header counting every slot.
    uint8_t header[kWzxHeaderSize] = {};
    index->Read(header);
    const size_t first = IndexList.size() - static_cast<size_t>(m_unindexedSlots);
    const int64_t slots = kWzxHeaderSize + static_cast<int64_t>(first) * 4;
    std::vector<uint8_t> bytes(static_cast<size_t>(m_unindexedSlots) * 4);
    for (size_t i = 0; i < bytes.size() / 4; ++i) WriteI32LE(&bytes[4 * i], IndexList[first + i]);
    index->SetSize(slots);
    index->Seek(slots);
    index->Write(bytes);
    WriteI32LE(&header[kIndexCount], static_cast<int32_t>(IndexList.size()));
    index->Seek(0);
    index->Write(header);
    m_unindexedSlots = 0;
  }
  // The data header counts the new images only once their slots are in the index file.
  WriteHeader(ImageCount);
  m_pendingAppends = 0;
}

void TTavoWzl::AppendIndexEntry(int64_t entryPosition, int64_t) {
  auto index = OpenIndexFile(platform::FileMode::ReadWrite);
  if (!index) return;
  uint8_t header[kWzxHeaderSize] = {};
  index->Read(header);
  const int32_t count = static_cast<int32_t>(static_cast<uint32_t>(ReadI32LE(&header[kIndexCount])) + 1);
  WriteI32LE(&header[kIndexCount], count);
  index->Seek(0);
  index->Write(header);
  const int64_t slot = kWzxHeaderSize + (static_cast<int64_t>(count) - 1) * 4;
  index->SetSize(slot);
  uint8_t value[4];
  WriteI32LE(value, static_cast<int32_t>(entryPosition));
  index->Seek(slot);
  index->Write(value);
}

void TTavoWzl::SaveIndex(int64_t) {
  FlushAppends();
  SaveIndexFile(kWzxHeaderSize, kIndexCount);
}

void TTavoWzl::WriteHeader(int32_t count) {
  WriteI32LE(&Header[kHeaderImageCount], count);
  if (!DataStream) return;
  DataStream->Seek(0);
  DataStream->Write(Header);
}

bool TTavoWzl::IsEntryCompressed(int32_t index) {
  const int32_t position = StoredPosition(index);
  uint8_t header[kWzlEntryHeaderSize];
  if (position == 0 || !ReadEntryHeader(position, header)) return false;
  return ReadI32LE(&header[kEntryStoredSize]) != 0;
}

void TTavoWzl::GetImageOrigin(int32_t index, int& px, int& py) {
  px = 0;
  py = 0;
  const int32_t position = StoredPosition(index);
  uint8_t header[kWzlEntryHeaderSize];
  if (position == 0 || !ReadEntryHeader(position, header)) return;
  px = ReadI16LE(&header[kEntryPx]);
  py = ReadI16LE(&header[kEntryPy]);
}

void TTavoWzl::SetImageOrigin(int32_t index, int px, int py) {
  const int32_t position = StoredPosition(index);
  uint8_t header[kWzlEntryHeaderSize];
  if (position == 0 || !ReadEntryHeader(position, header)) return;
  WriteI16LE(&header[kEntryPx], static_cast<int16_t>(px));
  WriteI16LE(&header[kEntryPy], static_cast<int16_t>(py));
  DataStream->Seek(position);
  DataStream->Write(header);
}

int TTavoWzl::DetectBitCount() {
  int result = BitCount;
  for (int32_t position : IndexList) {
    uint8_t header[kWzlEntryHeaderSize];
    if (position < kMinEntryPosition || !ReadEntryHeader(position, header)) continue;
    if (header[kEntryFormat] == kFormat16Bit) return 16;
  }
  return result;
}

}  // namespace orvo
