#include "imagelib/jpk_library.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_cipher.h"
#include "imagelib/rgba_image.h"
#include "imagelib/zlib_codec.h"

namespace orvo {
namespace {

// File header (TJpkHeader), 80 bytes, enciphered as one piece.
constexpr int kHeaderTitle = 0;         // length byte (0 to 40), then the characters, the rest zero
constexpr int kHeaderSizeField = 44;    // signed 32-bit: 80; written on creation, never read
constexpr int kHeaderImageCount = 48;   // signed 32-bit: number of images and of index slots
constexpr int kHeaderIndexOffset = 52;  // signed 32-bit: file position of the plain index
constexpr int kHeaderCreateTime = 56;   // double: days since 30 December 1899, local time
constexpr int kMaxTitleLength = 40;

// Entry header (TJpkEntryHeader), 20 bytes, stored plain before the entry's stored bytes.
constexpr int kEntryBitCount = 0;    // 8, 16, 24 or 32 bits per pixel of the colour image; 0 reads as 8
constexpr int kEntryCompressed = 1;  // nonzero: the deciphered bytes are one zlib stream
constexpr int kEntryWidth = 2;       // signed 16-bit
constexpr int kEntryHeight = 4;      // signed 16-bit
constexpr int kEntryPx = 6;          // signed 16-bit drawing offset
constexpr int kEntryPy = 8;          // signed 16-bit drawing offset
constexpr int kEntryDataSize = 12;   // unsigned 32-bit: stored bytes behind this header
constexpr int kEntryHasAlpha = 16;   // nonzero: an alpha plane follows the colour pixels

// A position below the size of an entry header marks an image without an entry.
constexpr int32_t kMinEntryPosition = kJpkEntryHeaderSize;

bool TitleHoldsLibraryTitle(const std::array<uint8_t, kJpkHeaderSize>& header) {
  const size_t length = std::min<size_t>(header[kHeaderTitle], kMaxTitleLength);
  const std::string_view title(reinterpret_cast<const char*>(&header[kHeaderTitle + 1]), length);
  return title.find(JpkLibraryTitle) != std::string_view::npos;
}

// Makes the image with an alpha plane: the colour pixels at 8 bits per channel as a
// conversion to 24 bits gives them, and the plane's byte of each pixel as its alpha. The
// plane has one byte per pixel, rows padded to 4 bytes, bottom row first like the colour.
std::unique_ptr<TRgbaImage> CombineAlpha(TDIB& colour, std::span<const uint8_t> plane) {
  const int width = colour.Width();
  const int height = colour.Height();
  auto image = std::make_unique<TRgbaImage>(width, height);
  image->ColourBitCount = colour.BitCount();
  auto stored = std::make_shared<TDIB>();
  stored->CopyFrom(colour);
  image->StoredColour = std::move(stored);
  ConvertDibBitCount(colour, 24);
  const size_t planeStride = static_cast<size_t>(PaddedWidth(width));
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = colour.Row(y);
    const uint8_t* alpha = plane.data() + static_cast<size_t>(height - 1 - y) * planeStride;
    std::span<TRgba> to = image->Row(y);
    for (int x = 0; x < width; ++x) {
      const uint8_t* pixel = from + 3 * x;
      to[static_cast<size_t>(x)] = {pixel[2], pixel[1], pixel[0], alpha[x]};
    }
  }
  return image;
}

// Puts the deciphered stored bytes into the colour image's pixels and then the alpha
// plane, each filled completely; false when the bytes (inflated where they are deflated)
// are fewer than both need. Inflating stops when both are full.
bool UnpackStoredBytes(const std::vector<uint8_t>& plain, bool compressed, TDIB& colour, std::vector<uint8_t>& alpha) {
  const std::span<uint8_t> pixels = colour.Pixels();
  if (!compressed) {
    if (plain.size() < pixels.size() + alpha.size()) return false;
    std::copy_n(plain.begin(), pixels.size(), pixels.begin());
    std::copy_n(plain.begin() + static_cast<std::ptrdiff_t>(pixels.size()), alpha.size(), alpha.begin());
    return true;
  }
  if (alpha.empty()) return InflateInto(plain, pixels) == pixels.size();
  std::vector<uint8_t> inflated(pixels.size() + alpha.size());
  if (InflateInto(plain, inflated) < inflated.size()) return false;
  std::copy_n(inflated.begin(), pixels.size(), pixels.begin());
  std::copy(inflated.begin() + static_cast<std::ptrdiff_t>(pixels.size()), inflated.end(), alpha.begin());
  return true;
}

}  // namespace

std::array<uint8_t, kJpkHeaderSize> MakeJpkHeader(int32_t imageCount, int32_t indexOffset, double createTime) {
  std::array<uint8_t, kJpkHeaderSize> header{};
  const size_t length = std::min<size_t>(JpkLibraryTitle.size(), kMaxTitleLength);
  header[kHeaderTitle] = static_cast<uint8_t>(length);
  std::memcpy(&header[kHeaderTitle + 1], JpkLibraryTitle.data(), length);
  WriteI32LE(&header[kHeaderSizeField], kJpkHeaderSize);
  WriteI32LE(&header[kHeaderImageCount], imageCount);
  WriteI32LE(&header[kHeaderIndexOffset], indexOffset);
  const uint64_t time = std::bit_cast<uint64_t>(createTime);
  WriteU32LE(&header[kHeaderCreateTime], static_cast<uint32_t>(time));
  WriteU32LE(&header[kHeaderCreateTime + 4], static_cast<uint32_t>(time >> 32));
  return header;
}

struct TJpkLib::Entry {
  enum class Kind {
    Placeholder,  // no entry, or one narrower or lower than 2 pixels: the 1 x 1 placeholder
    NoImage,      // an entry that gives no image
    Pixels,       // pixels to decode
  };
  Kind kind = Kind::Placeholder;
  int width = 0;
  int height = 0;
  int bits = 0;
  bool compressed = false;
  bool hasAlpha = false;
  uint32_t dataSize = 0;
  int64_t dataStart = 0;
  size_t colourSize = 0;
  size_t alphaSize = 0;
};

TJpkLib::TJpkLib(std::string password) : Password(std::move(password)) {
  BitCount = 32;
  LibraryType = kLibraryJpk;
}

TJpkLib::~TJpkLib() { FlushAppendsOnClose(); }

int32_t TJpkLib::HeaderImageCount() const { return ReadI32LE(&Header[kHeaderImageCount]); }

void TJpkLib::SetHeaderIndex(int32_t count, int32_t indexOffset) {
  WriteI32LE(&Header[kHeaderImageCount], count);
  WriteI32LE(&Header[kHeaderIndexOffset], indexOffset);
}

double TJpkLib::HeaderCreateTime() const {
  const uint64_t low = ReadU32LE(&Header[kHeaderCreateTime]);
  const uint64_t high = ReadU32LE(&Header[kHeaderCreateTime + 4]);
  return std::bit_cast<double>(low | (high << 32));
}

int32_t TJpkLib::HeaderIndexOffset() const { return ReadI32LE(&Header[kHeaderIndexOffset]); }

void TJpkLib::Initialize() {
  // A missing file leaves the library uninitialised, with no images and no error.
  if (BeginInitialize() != Opening::Opened) return;
  LibraryType = kLibraryJpk;
  HeaderValid = false;
  uint8_t enciphered[kJpkHeaderSize];
  if (ReadAt(0, enciphered) != sizeof enciphered) return;
  // A wrong or empty password is no error: the header does not verify, and there are no images.
  const auto plain = Rc4DecryptBuffer(Password, enciphered, kJpkHeaderSize);
  if (!plain) return;
  std::copy(plain->begin(), plain->end(), Header.begin());
  if (!TitleHoldsLibraryTitle(Header)) return;
  HeaderValid = true;
  ImageCount = HeaderImageCount();
  LoadIndex();
  BoundImageCount(IndexList.size());
  if (!WriteMode) SurfaceCache.assign(IndexList.size(), {});
  Initialized = true;
}

void TJpkLib::LoadIndex() {
  IndexList.clear();
  IndexStream.emplace();
  if (ImageCount < 1) return;
  // The index holds the slots that lie in the file from the header's index position on. A
  // count beyond them (a damaged count, a file cut short) is damage that CountDamage names;
  // it never makes the index larger than the file.
  const int64_t offset = HeaderIndexOffset();
  const int64_t held = offset < 0 ? 0 : std::max<int64_t>(0, (DataFileSize() - offset) / 4);
  const int64_t slots = std::min<int64_t>(ImageCount, held);
  IndexStream->assign(static_cast<size_t>(slots) * 4, 0);
  IndexStream->resize(ReadAt(offset, *IndexStream) / 4 * 4);
  IndexList.reserve(IndexStream->size() / 4);
  for (size_t i = 0; i < IndexStream->size(); i += 4) IndexList.push_back(ReadI32LE(&(*IndexStream)[i]));
}

bool TJpkLib::ReadEntryHeader(int64_t position, EntryHeader& header) {
  return ReadAt(position, header) == header.size();
}

int32_t TJpkLib::EntryPosition(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= IndexList.size()) return 0;
  const int32_t position = IndexList[static_cast<size_t>(index)];
  return position >= kMinEntryPosition ? position : 0;
}

TJpkLib::Entry TJpkLib::ReadEntry(int32_t position) {
  Entry entry;
  if (position < kMinEntryPosition) return entry;
  EntryHeader header;
  if (!ReadEntryHeader(position, header)) {
    throw DamagedEntryError(
        position, "the entry header lies beyond the end of the file (" + std::to_string(DataFileSize()) + " bytes)");
  }
  entry.width = ReadI16LE(&header[kEntryWidth]);
  entry.height = ReadI16LE(&header[kEntryHeight]);
  if (entry.width < 2 || entry.height < 2) return entry;

  entry.kind = Entry::Kind::NoImage;
  entry.bits = header[kEntryBitCount] == 0 ? 8 : header[kEntryBitCount];
  if (entry.bits != 8 && entry.bits != 16 && entry.bits != 24 && entry.bits != 32) return entry;
  entry.compressed = header[kEntryCompressed] != 0;
  entry.hasAlpha = header[kEntryHasAlpha] != 0;
  entry.dataSize = ReadU32LE(&header[kEntryDataSize]);
  entry.dataStart = static_cast<int64_t>(position) + kJpkEntryHeaderSize;
  if (entry.dataSize == 0) return entry;
  // Sizes are checked against the file before anything of that size is allocated: the
  // stored bytes must lie in the file and must be able to supply the colour rows and the
  // alpha plane (raw, or at the most that deflated bytes can expand to).
  if (entry.dataSize > DataFileSize() - entry.dataStart) {
    throw DamagedEntryError(position, "its " + std::to_string(entry.dataSize) +
                                          " stored bytes run past the end of the file (" +
                                          std::to_string(DataFileSize()) + " bytes)");
  }
  entry.colourSize = static_cast<size_t>(RowStrideFor(entry.width, entry.bits)) * static_cast<size_t>(entry.height);
  entry.alphaSize =
      entry.hasAlpha ? static_cast<size_t>(PaddedWidth(entry.width)) * static_cast<size_t>(entry.height) : 0;
  const int64_t needed = static_cast<int64_t>(entry.colourSize + entry.alphaSize);
  if (needed > (entry.compressed ? MaxInflatedSize(entry.dataSize) : int64_t{entry.dataSize})) return entry;
  // Without a password nothing deciphers.
  if (Password.empty()) return entry;
  entry.kind = Entry::Kind::Pixels;
  return entry;
}

std::vector<uint8_t> TJpkLib::ReadPlainBytes(int32_t position, const Entry& entry) {
  std::vector<uint8_t> stored(entry.dataSize);
  if (ReadAt(entry.dataStart, stored) != stored.size()) {
    throw DamagedEntryError(position, "its " + std::to_string(entry.dataSize) +
                                          " stored bytes run past the end of the file (" +
                                          std::to_string(DataFileSize()) + " bytes)");
  }
  auto plain = Rc4DecryptBuffer(Password, stored.data(), static_cast<int32_t>(entry.dataSize));
  return plain ? std::move(*plain) : std::vector<uint8_t>();
}

std::unique_ptr<TImage> TJpkLib::DecodeImage(int32_t position, ImageInfo* info) {
  const Entry entry = ReadEntry(position);
  if (entry.kind == Entry::Kind::Placeholder) return PlaceholderImage();
  if (entry.kind == Entry::Kind::NoImage) return nullptr;
  const std::vector<uint8_t> plain = ReadPlainBytes(position, entry);
  if (plain.empty()) return nullptr;

  auto image = NewImageDib(entry.bits, entry.width, entry.height);
  std::vector<uint8_t> alpha(entry.alphaSize);
  if (!UnpackStoredBytes(plain, entry.compressed, *image, alpha)) return nullptr;
  if (info != nullptr) {
    EntryHeader header;
    ReadEntryHeader(position, header);
    MakeSurface(*image, ReadI16LE(&header[kEntryPx]), ReadI16LE(&header[kEntryPy]), *info);
  }
  if (!entry.hasAlpha) return image;
  return CombineAlpha(*image, alpha);
}

ImageFacts TJpkLib::EntryFacts(int32_t position) {
  const Entry entry = ReadEntry(position);
  ImageFacts facts;
  switch (entry.kind) {
    case Entry::Kind::Placeholder: facts = {true, 1, 1, 8}; break;
    case Entry::Kind::NoImage: break;
    case Entry::Kind::Pixels: facts = {true, entry.width, entry.height, entry.bits, entry.hasAlpha}; break;
  }
  return facts;
}

bool TJpkLib::CheckEntry(int32_t position) {
  const Entry entry = ReadEntry(position);
  if (entry.kind != Entry::Kind::Pixels) return entry.kind == Entry::Kind::Placeholder;
  const std::vector<uint8_t> plain = ReadPlainBytes(position, entry);
  if (plain.empty()) return false;
  // Raw bytes are enough (ReadEntry checked it); deflated ones must inflate to the colour
  // rows and the alpha plane, as the decoder needs them.
  const int64_t needed = static_cast<int64_t>(entry.colourSize + entry.alphaSize);
  return !entry.compressed || InflatedSize(plain, needed) == needed;
}

std::unique_ptr<TKovaImages> TJpkLib::CloneForReading() const {
  auto clone = std::make_unique<TJpkLib>(Password);
  CopyReadingState(*clone);
  clone->HeaderValid = HeaderValid;
  clone->Header = Header;
  clone->IndexStream = IndexStream;
  return clone;
}

PreparedEntry TJpkLib::PrepareEntry(const TDIB* image, const TDIB* second, int16_t px, int16_t py,
                                    bool compress) const {
  PreparedEntry entry;
  // No entry: the index slot of this image will hold 0.
  if (image == nullptr || image->Width() < 2 || image->Height() < 2) return entry;
  entry.kind = PreparedEntry::Kind::Unwritten;
  if (!HeaderValid) return entry;
  if (second != nullptr &&
      (second->BitCount() != 8 || second->Width() != image->Width() || second->Height() != image->Height())) {
    throw std::invalid_argument("a JPK alpha plane is an 8-bit image of the colour image's size");
  }
  std::vector<uint8_t> data;
  const size_t stored = EncodeImageData(image, second, data, compress);
  if (stored > INT32_MAX) return entry;
  const auto enciphered = Rc4EncryptBuffer(Password, data.data(), static_cast<int32_t>(stored));
  if (!enciphered) return entry;

  entry.kind = PreparedEntry::Kind::Bytes;
  entry.bytes.assign(kJpkEntryHeaderSize, 0);
  uint8_t* header = entry.bytes.data();
  header[kEntryBitCount] = static_cast<uint8_t>(image->BitCount());
  header[kEntryCompressed] = compress ? 1 : 0;
  WriteI16LE(&header[kEntryWidth], static_cast<int16_t>(image->Width()));
  WriteI16LE(&header[kEntryHeight], static_cast<int16_t>(image->Height()));
  WriteI16LE(&header[kEntryPx], px);
  WriteI16LE(&header[kEntryPy], py);
  WriteU32LE(&header[kEntryDataSize], static_cast<uint32_t>(stored));
  header[kEntryHasAlpha] = second != nullptr ? 1 : 0;
  entry.bytes.insert(entry.bytes.end(), enciphered->begin(), enciphered->end());
  return entry;
}

void TJpkLib::WriteImage(const TDIB* image, const TDIB* second, int16_t px, int16_t py, int64_t& position,
                         bool compress) {
  WritePreparedEntry(PrepareEntry(image, second, px, py, compress), position);
}

int64_t TJpkLib::GetImagePosition(int32_t index) {
  // Nothing may be appended to a library whose header did not verify.
  if (!HeaderValid || index < 0 || index > ImageCount) return -1;
  if (index == 0) return kJpkHeaderSize;
  // A new entry overwrites the index, which is then written again behind it.
  if (index == ImageCount) return AppendPosition();
  const size_t end = std::min<size_t>(static_cast<size_t>(ImageCount), IndexList.size());
  int32_t last = 0;
  for (size_t i = static_cast<size_t>(index); i < end; ++i) {
    if (IndexList[i] > 0) return IndexList[i];
    last = IndexList[i];
  }
  return last == 0 ? AppendPosition() : last;
}

int64_t TJpkLib::AppendPosition() const { return m_pendingAppends > 0 ? m_entriesEnd : HeaderIndexOffset(); }

bool TJpkLib::OverlapsSavedIndex(int64_t begin, int64_t end) const {
  const int64_t savedBegin = HeaderIndexOffset();
  const int64_t savedEnd = savedBegin + 4 * int64_t{std::max(HeaderImageCount(), 0)};
  return savedBegin < savedEnd && begin < savedEnd && savedBegin < end;
}

void TJpkLib::SaveIndexAt(int64_t position, int32_t count) {
  DataStream->Seek(position);
  DataStream->Write(*IndexStream);
  NameIndex(position, count);
}

void TJpkLib::NameIndex(int64_t position, int32_t count) {
  const auto named = Header;
  WriteI32LE(&Header[kHeaderIndexOffset], static_cast<int32_t>(position));
  try {
    WriteHeader(count);
  } catch (...) {
    Header = named;
    throw;
  }
}

void TJpkLib::MoveSavedIndexAside(int64_t position, int64_t size) {
  const int32_t saved = std::max(HeaderImageCount(), 0);
  const size_t savedBytes = std::min(IndexStream->size(), static_cast<size_t>(saved) * 4);
  // Room for twice the batch at the size of the entries so far; a batch that outgrows it is
  // saved early. Where the file system does not keep holes, the room is written once more.
  constexpr int64_t kMinimumRoom = 64 * 1024;
  const int64_t entryBytes = position - kJpkHeaderSize;
  const int64_t averageEntry = ImageCount > 0 ? entryBytes / ImageCount + 1 : size;
  const int64_t room = std::max({size, 2 * averageEntry * AppendBatchSize(saved), kMinimumRoom});
  // Positions are 32-bit fields: the room ends where they do, but never short of the entry
  // or of the saved index.
  const int64_t lowest = std::max(position + size, HeaderIndexOffset() + static_cast<int64_t>(savedBytes));
  const int64_t highest = int64_t{INT32_MAX} - static_cast<int64_t>(savedBytes);
  const int64_t aside = std::max(lowest, std::min(position + room, highest));
  DataStream->Seek(aside);
  DataStream->Write(std::span(*IndexStream).first(savedBytes));
  NameIndex(aside, saved);
}

void TJpkLib::FlushAppends() {
  if (m_pendingAppends == 0 || !CanWrite() || !IndexStream) return;
  const int64_t position = m_entriesEnd;
  const int64_t end = position + static_cast<int64_t>(IndexStream->size());
  // When the final place of the new index overlaps the saved one, a copy behind both is
  // named while the index is written there. A saved index at that very place holds the
  // first slots of the new one already, so writing over it changes none of its bytes.
  if (HeaderIndexOffset() != position && OverlapsSavedIndex(position, end)) {
    const int64_t savedEnd = HeaderIndexOffset() + 4 * int64_t{std::max(HeaderImageCount(), 0)};
    SaveIndexAt(std::max(savedEnd, end), ImageCount);
  }
  SaveIndexAt(position, ImageCount);
  m_pendingAppends = 0;
  // Nothing lies behind the index: copies moved aside are cut off.
  if (DataStream->Size() != end) DataStream->SetSize(end);
}

bool TJpkLib::AddPreparedEntry(const PreparedEntry& entry) {
  if (entry.kind == PreparedEntry::Kind::Unwritten || !CanWrite() || !IndexStream) {
    return TKovaImages::AddPreparedEntry(entry);
  }
  const int64_t position = AppendPosition();
  if (position <= 0) return false;
  const bool stored = entry.kind == PreparedEntry::Kind::Bytes;
  const int64_t size = stored ? static_cast<int64_t>(entry.bytes.size()) : 0;
  // The index follows the entries, named by a 32-bit position too.
  RefuseEntryBeyondPositions(position, static_cast<size_t>(size), (int64_t{std::max(ImageCount, 0)} + 1) * 4);
  if (size > 0 && OverlapsSavedIndex(position, position + size)) {
    // The saved index lies where the entry goes: it is the one behind the last saved entry,
    // or the batch has used up the room in front of the copy moved aside.
    if (HeaderIndexOffset() != position) FlushAppends();
    MoveSavedIndexAside(position, size);
  }
  if (size > 0) {
    DataStream->Seek(position);
    DataStream->Write(entry.bytes);
  }
  const int32_t slot = stored ? static_cast<int32_t>(position) : 0;
  IndexStream->resize(std::min(IndexStream->size(), static_cast<size_t>(std::max(ImageCount, 0)) * 4));
  uint8_t bytes[4];
  WriteI32LE(bytes, slot);
  IndexStream->insert(IndexStream->end(), bytes, bytes + 4);
  IndexList.push_back(slot);
  ImageCount += 1;
  m_pendingAppends += 1;
  m_entriesEnd = position + size;
  if (m_pendingAppends >= AppendBatchSize(ImageCount - m_pendingAppends)) FlushAppends();
  return true;
}

void TJpkLib::AppendIndexEntry(int64_t entryPosition, int64_t indexPosition) {
  if (!IndexStream || !CanWrite()) return;
  const size_t counted = static_cast<size_t>(std::max(ImageCount, 0)) * 4;
  IndexStream->resize(std::min(IndexStream->size(), counted));
  uint8_t slot[4];
  WriteI32LE(slot, static_cast<int32_t>(entryPosition));
  IndexStream->insert(IndexStream->end(), slot, slot + 4);
  WriteI32LE(&Header[kHeaderIndexOffset], static_cast<int32_t>(indexPosition));
  // The new index ends at or beyond the old end of the file, so the file is not cut.
  DataStream->Seek(indexPosition);
  DataStream->Write(*IndexStream);
}

void TJpkLib::SaveIndex(int64_t indexPosition) {
  FlushAppends();
  if (IndexList.empty() || !Initialized || !CanWrite()) return;
  WriteI32LE(&Header[kHeaderIndexOffset], static_cast<int32_t>(indexPosition));
  std::vector<uint8_t> bytes(IndexList.size() * 4);
  for (size_t i = 0; i < IndexList.size(); ++i) WriteI32LE(&bytes[4 * i], IndexList[i]);
  DataStream->Seek(indexPosition);
  DataStream->Write(bytes);
  DataStream->SetSize(indexPosition + static_cast<int64_t>(bytes.size()));
}

void TJpkLib::WriteHeader(int32_t count) {
  WriteI32LE(&Header[kHeaderImageCount], count);
  if (!CanWrite()) return;
  const auto enciphered = Rc4EncryptBuffer(Password, Header.data(), kJpkHeaderSize);
  if (!enciphered) return;
  DataStream->Seek(0);
  DataStream->Write(*enciphered);
}

bool TJpkLib::IsEntryCompressed(int32_t index) {
  if (index >= ImageCount) return false;
  const int32_t position = EntryPosition(index);
  EntryHeader header;
  if (position == 0 || !ReadEntryHeader(position, header)) return false;
  return header[kEntryCompressed] == 1;
}

void TJpkLib::GetImageOrigin(int32_t index, int& px, int& py) {
  px = 0;
  py = 0;
  const int32_t position = Initialized ? EntryPosition(index) : 0;
  EntryHeader header;
  if (position == 0 || !ReadEntryHeader(position, header)) return;
  px = ReadI16LE(&header[kEntryPx]);
  py = ReadI16LE(&header[kEntryPy]);
}

void TJpkLib::SetImageOrigin(int32_t index, int px, int py) {
  const int32_t position = Initialized && CanWrite() ? EntryPosition(index) : 0;
  EntryHeader header;
  if (position == 0 || !ReadEntryHeader(position, header)) return;
  WriteI16LE(&header[kEntryPx], static_cast<int16_t>(px));
  WriteI16LE(&header[kEntryPy], static_cast<int16_t>(py));
  DataStream->Seek(position);
  DataStream->Write(header);
}

int TJpkLib::DetectBitCount() {
  int result = BitCount;
  // The first entry read settles it unless the running value is still below 32.
  for (int32_t position : IndexList) {
    EntryHeader header;
    if (position < kMinEntryPosition || !ReadEntryHeader(position, header)) continue;
    result = std::max<int>(result, header[kEntryBitCount]);
    if (result > 31) break;
  }
  return result;
}

bool PasswordRefused(const TKovaImages& library) {
  const auto* jpk = dynamic_cast<const TJpkLib*>(&library);
  return jpk != nullptr && jpk->DataStream != nullptr && !jpk->HeaderValid;
}

}  // namespace orvo
