/*
 * Holds the format-independent half of an image library. BeginInitialize opens the data stream
 * that every read relies on. The size checks and BoundImageCount keep damaged headers from driving
 * reads or allocations beyond the file. GetImage, GetImageFacts and CheckImage pass errors thrown
 * by subclass decoders through RethrowNamed, which adds the file and image index. Appends go
 * through AppendEntry, which flushes pending batches and then calls the subclass's
 * GetImagePosition, AppendIndexEntry and WriteHeader in that order.
 */
#include "imagelib/image_library.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <new>

#include "imagelib/byte_order.h"
#include "imagelib/debug_log.h"
#include "imagelib/errors.h"
#include "imagelib/rgba_image.h"
#include "imagelib/zlib_codec.h"
#include "platform/file_lookup.h"

namespace orvo {

std::string IndexFileNameBeside(const std::string& dataFile, const std::string& extension) {
  const std::string name = platform::FileNameOfPath(dataFile);
  const std::string lowered = platform::LowerAscii(name);
  const size_t dot = lowered.rfind('.');
  // The stem ends where the last extension first appears in the lower-cased name. For "a.X.x", the
  // lowered name is "a.x.x", its last extension is ".x", and that is first found at 1, giving "a".
  const size_t end = dot == std::string::npos ? name.size() : lowered.find(lowered.substr(dot));
  return platform::ExtractFileDir(dataFile) + name.substr(0, end) + extension;
}

TKovaImages::TKovaImages() = default;

TKovaImages::~TKovaImages() = default;

TKovaImages::Opening TKovaImages::BeginInitialize() {
  // Called on an open library, this closes it instead of reopening it.
  if (Initialized) {
    Finalize();
    return Opening::Closed;
  }
  if (FileName.empty()) throw LibraryError("FileName not assigned..");
  // Only reading needs a display device. Write mode may open without one.
  if (DisplayDevice == nullptr && !WriteMode) throw LibraryError("DDraw not assigned..");
  const auto found = platform::FindFile(FileName);
  if (!found) return Opening::Missing;
  // Files are never given new attributes or permissions: a source may sit on read-only media.
  if (!DataStream) {
    const auto mode = Access == FileAccess::ReadWrite ? platform::FileMode::ReadWrite : platform::FileMode::Read;
    DataStream = std::make_unique<platform::FileStream>(*found, mode);
  }
  return Opening::Opened;
}

void TKovaImages::Finalize() {
  size_t handled = 0;
  try {
    // Pending appends are saved before anything is closed. If this throws, the stream stays open,
    // Initialized stays true, and only the log line records it.
    FlushAppends();
    for (SurfaceCacheRecord& record : SurfaceCache) {
      record.surface = nullptr;  // Surfaces belong to a display device, which never exists here.
      ++handled;
    }
    DataStream.reset();
    Initialized = false;
  } catch (...) {
    // The log shows how many cache records were cleared before the failure, and the image count.
    WriteDebugLog(FileName + " TKovaImages.Finalize " + " " + std::to_string(handled) + " " +
                  std::to_string(ImageCount));
  }
}

bool TKovaImages::IsEntryCompressed(int32_t) { return false; }

int TKovaImages::DetectBitCount() { return BitCount; }

std::unique_ptr<platform::FileStream> TKovaImages::OpenIndexFile(platform::FileMode mode) const {
  const auto found = platform::FindFile(IndexFileName);
  if (!found) return nullptr;
  try {
    return std::make_unique<platform::FileStream>(*found, mode);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void TKovaImages::SaveIndexFile(int headerSize, int countOffset) {
  auto index = OpenIndexFile(platform::FileMode::ReadWrite);
  if (!index) return;
  // countOffset plus 4 must lie within headerSize, or the count lands among the positions. Header
  // bytes the file lacks stay zero.
  const size_t header = static_cast<size_t>(headerSize);
  std::vector<uint8_t> bytes(header + IndexList.size() * 4, 0);
  index->Read(std::span(bytes).first(header));
  WriteI32LE(&bytes[static_cast<size_t>(countOffset)], static_cast<int32_t>(IndexList.size()));
  // With a 44-byte header and 3 items, the buffer is 56 bytes and the positions sit at 44, 48 and
  // 52. SetSize then cuts off any older, longer tail.
  for (size_t i = 0; i < IndexList.size(); ++i) WriteI32LE(&bytes[header + 4 * i], IndexList[i]);
  index->Seek(0);
  index->Write(bytes);
  index->SetSize(static_cast<int64_t>(bytes.size()));
}

size_t TKovaImages::ReadAt(int64_t position, std::span<uint8_t> data) {
  // A negative position or a missing stream reads nothing and gives 0.
  if (!DataStream || position < 0) return 0;
  DataStream->Seek(position);
  return DataStream->Read(data);
}

int64_t TKovaImages::DataFileSize() { return DataStream ? DataStream->Size() : 0; }

bool TKovaImages::CheckEntryFits(int64_t position, int64_t dataStart, int32_t storedLength, int64_t pixelSize) {
  const int64_t fileSize = DataFileSize();
  // A stored length of 4 or less means raw pixels. For example, a file of 1000 bytes with data at
  // 900 and 200 pixel bytes throws here.
  if (storedLength <= 4) {
    if (pixelSize > fileSize - dataStart) {
      throw DamagedEntryError(position, "its " + std::to_string(pixelSize) +
                                            " pixel bytes run past the end of the file (" + std::to_string(fileSize) +
                                            " bytes)");
    }
    return true;
  }
  if (storedLength > fileSize - dataStart) {
    throw DamagedEntryError(position, "its " + std::to_string(storedLength) +
                                          " stored bytes run past the end of the file (" + std::to_string(fileSize) +
                                          " bytes)");
  }
  // Deflated bytes that fit the file give false when pixelSize exceeds MaxInflatedSize of the
  // stored length.
  return pixelSize <= MaxInflatedSize(storedLength);
}

void TKovaImages::BoundImageCount(size_t held) {
  ClaimedImageCount = ImageCount;
  // A header claiming 2147483647 images with 40 index slots leaves ImageCount 40 and
  // ClaimedImageCount 2147483647. A negative count becomes 0.
  ImageCount = static_cast<int32_t>(std::clamp<int64_t>(ImageCount, 0, static_cast<int64_t>(held)));
}

int64_t TKovaImages::MissingImageCount() const {
  // With a claim of 50 and 40 held, this gives 10. A negative ImageCount counts as 0.
  return std::max<int64_t>(ClaimedImageCount - std::max(ImageCount, 0), 0);
}

std::optional<std::string> TKovaImages::CountDamage() const {
  // A negative claim is always reported, even though MissingImageCount is then 0.
  if (ClaimedImageCount >= 0 && MissingImageCount() == 0) return std::nullopt;
  return FileName + ": damaged: the header names " + std::to_string(ClaimedImageCount) + " images, the index holds " +
         std::to_string(std::max(ImageCount, 0));
}

void TKovaImages::ReadImageDataInto(int32_t storedLength, std::span<uint8_t> pixels) {
  if (!DataStream) return;
  if (storedLength > 4) {
    std::vector<uint8_t> stored(static_cast<size_t>(storedLength));
    // The buffer shrinks to what was actually read, so a truncated file inflates only the bytes
    // that exist.
    stored.resize(DataStream->Read(stored));
    InflateInto(stored, pixels);
  } else {
    DataStream->Read(pixels);
  }
}

std::vector<uint8_t> TKovaImages::ReadImageData(int32_t storedLength, int32_t rawSize) {
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(rawSize, 0)));
  if (!DataStream) return {};
  if (storedLength > 4) {
    // The stored length is capped by the bytes left in the file, so a damaged length cannot
    // allocate beyond the file's size.
    const int64_t remaining = std::max<int64_t>(0, DataStream->Size() - DataStream->Position());
    std::vector<uint8_t> stored(static_cast<size_t>(std::min<int64_t>(storedLength, remaining)));
    stored.resize(DataStream->Read(stored));
    // The result holds only as many bytes as inflated, never more than rawSize.
    buffer.resize(InflateInto(stored, buffer));
  } else {
    buffer.resize(DataStream->Read(buffer));
  }
  return buffer;
}

size_t TKovaImages::EncodeImageData(const TDIB* image, const TDIB* second, std::vector<uint8_t>& buffer,
                                    bool compress) {
  std::vector<uint8_t> total;
  total.reserve(static_cast<size_t>(image->PixelDataSize()) + (second ? second->PixelDataSize() : 0));
  total.insert(total.end(), image->Pixels().begin(), image->Pixels().end());
  if (second != nullptr) total.insert(total.end(), second->Pixels().begin(), second->Pixels().end());
  // Readers take a stored length of 4 or less as raw bytes, so such short data is never deflated.
  if (!compress || total.size() <= 4) {
    buffer = std::move(total);
  } else {
    buffer = DeflateLevel9(total);
  }
  return buffer.size();
}

void TKovaImages::RethrowNamed(int32_t index, int32_t item) const {
  try {
    // This rethrows the exception being handled, so it must be called inside a catch block.
    throw;
  } catch (const DamagedEntryError& error) {
    // An error that already names its image passes on unchanged.
    if (error.Index() >= 0) throw;
    throw DamagedEntryError(FileName, index, error.Position(), error.Cause());
  } catch (const DecompressionError& error) {
    // There is no position here, so the IndexList item stands in its place.
    throw DamagedEntryError(FileName, index, item, error.what());
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError(FileName, index);
  }
}

std::unique_ptr<TImage> TKovaImages::GetImage(int32_t index, int& px, int& py) {
  px = 0;
  py = 0;
  // An index must lie within both ImageCount and IndexList to give an image.
  if (index < 0 || index >= ImageCount || static_cast<size_t>(index) >= IndexList.size()) return nullptr;
  const int32_t item = IndexList[static_cast<size_t>(index)];
  std::unique_ptr<TImage> image;
  try {
    image = DecodeImage(item, nullptr);
  } catch (...) {
    RethrowNamed(index, item);
  }
  // The origin is read only after a decode that did not throw.
  GetImageOrigin(index, px, py);
  return image;
}

namespace {

ImageFacts FactsOfImage(const TImage* image) {
  ImageFacts facts;
  if (image == nullptr) return facts;
  facts.image = true;
  facts.width = image->Width();
  facts.height = image->Height();
  if (const auto* dib = dynamic_cast<const TDIB*>(image)) {
    facts.bits = dib->BitCount();
  } else if (const auto* rgba = dynamic_cast<const TRgbaImage*>(image)) {
    // Only RGBA images report alpha. Other image types keep bits 0.
    facts.bits = rgba->ColourBitCount;
    facts.alpha = true;
  }
  return facts;
}

}  // namespace

ImageFacts TKovaImages::GetImageFacts(int32_t index) {
  if (index < 0 || index >= ImageCount || static_cast<size_t>(index) >= IndexList.size()) return {};
  const int32_t item = IndexList[static_cast<size_t>(index)];
  ImageFacts facts;
  try {
    facts = EntryFacts(item);
  } catch (...) {
    RethrowNamed(index, item);
  }
  GetImageOrigin(index, facts.px, facts.py);
  return facts;
}

bool TKovaImages::CheckImage(int32_t index) {
  if (index < 0 || index >= ImageCount || static_cast<size_t>(index) >= IndexList.size()) return false;
  const int32_t item = IndexList[static_cast<size_t>(index)];
  try {
    return CheckEntry(item);
  } catch (...) {
    // RethrowNamed never returns, so control cannot fall off the end of this function.
    RethrowNamed(index, item);
  }
}

ImageFacts TKovaImages::EntryFacts(int32_t item) { return FactsOfImage(DecodeImage(item, nullptr).get()); }

bool TKovaImages::CheckEntry(int32_t item) { return DecodeImage(item, nullptr) != nullptr; }

int64_t TKovaImages::InflatedSizeAt(int64_t dataStart, int64_t storedSize, int64_t limit) {
  constexpr int64_t kPiece = 64 * 1024;
  // The buffer holds at most one 64 KiB piece. For example, a stored size of 150000 is read as
  // 65536, 65536 and 18928 bytes.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(storedSize, 0, kPiece)));
  int64_t at = dataStart;
  const int64_t end = dataStart + std::max<int64_t>(storedSize, 0);
  return InflatedSize(
      [&]() -> std::span<const uint8_t> {
        const size_t wanted = static_cast<size_t>(std::min<int64_t>(end - at, kPiece));
        if (wanted == 0) return {};
        const size_t got = ReadAt(at, std::span(buffer).first(wanted));
        // A read that gives 0 moves at to end, so the next call returns an empty span and input
        // ends.
        at = got == 0 ? end : at + static_cast<int64_t>(got);
        return std::span<const uint8_t>(buffer).first(got);
      },
      limit);
}

void TKovaImages::CopyReadingState(TKovaImages& clone) const {
  clone.LibraryType = LibraryType;
  clone.BitCount = BitCount;
  clone.FileName = FileName;
  clone.IndexFileName = IndexFileName;
  clone.ImageCount = ImageCount;
  clone.ClaimedImageCount = ClaimedImageCount;
  clone.IndexList = IndexList;
  clone.WriteMode = WriteMode;
  // The clone is always read-only, whatever this library's access is.
  clone.Access = FileAccess::ReadOnly;
  clone.Initialized = Initialized;
  // The clone gets as many empty cache records as this library has. No surfaces are shared.
  clone.SurfaceCache.assign(SurfaceCache.size(), {});
  if (DataStream) clone.DataStream = DataStream->Duplicate();
}

bool TKovaImages::AddImage(const TDIB* image, const TDIB* second, int16_t px, int16_t py, bool compress) {
  return AppendEntry([&](int64_t& position) { WriteImage(image, second, px, py, position, compress); });
}

bool TKovaImages::AppendEntry(const std::function<void(int64_t& position)>& write) {
  // Saving pending batches first means the header and index match the file before this direct
  // append.
  FlushAppends();
  // When an index file is named but missing, nothing is appended.
  if (!IndexFileName.empty() && !platform::FileExists(IndexFileName)) return false;
  int64_t position = GetImagePosition(ImageCount);
  // GetImagePosition gives -1 out of range. Any position of 0 or below refuses the append.
  if (position <= 0) return false;
  write(position);
  // When write sets position to 0 for an image without an entry, the slot holds 0.
  IndexList.push_back(static_cast<int32_t>(position));
  // The end position is where the stream stands after writing, or 0 when there is no stream.
  AppendIndexEntry(position, DataStream ? DataStream->Position() : 0);
  ImageCount += 1;
  WriteHeader(ImageCount);
  return true;
}

PreparedEntry TKovaImages::PrepareEntry(const TDIB*, const TDIB*, int16_t, int16_t, bool) const {
  throw AbstractError();
}

void TKovaImages::WritePreparedEntry(const PreparedEntry& entry, int64_t& position) {
  switch (entry.kind) {
    case PreparedEntry::Kind::NoEntry:
      // The stream still moves to position, but the slot is set to 0.
      if (DataStream) DataStream->Seek(position);
      position = 0;
      return;
    // The position is left as it was, so the slot still names it.
    case PreparedEntry::Kind::Unwritten: return;
    case PreparedEntry::Kind::Bytes:
      if (!DataStream) {
        position = 0;
        return;
      }
      DataStream->Seek(position);
      DataStream->Write(entry.bytes);
      return;
  }
}

bool TKovaImages::AddPreparedEntry(const PreparedEntry& entry) {
  return AppendEntry([&](int64_t& position) { WritePreparedEntry(entry, position); });
}

void TKovaImages::RefuseEntryBeyondPositions(int64_t position, size_t size, int64_t behind) const {
  const int64_t end = position + static_cast<int64_t>(size) + behind;
  // For example, position 2000000000 with 200000000 bytes reaches 2200000000, which is above
  // INT32_MAX, so this throws.
  if (size <= static_cast<size_t>(INT32_MAX) && end <= INT32_MAX) return;
  throw LibraryError(FileName + ": image " + std::to_string(ImageCount) +
                     " cannot be stored: the library would reach " + std::to_string(end) + " bytes, beyond the " +
                     std::to_string(INT32_MAX) + " that its 32-bit positions can name");
}

int64_t TKovaImages::AppendBatchSize(int64_t saved) {
  // A quarter: a JPK library writes its whole index two or three times per batch, so a run
  // writes about ten times its final index, and a run killed at any moment has saved at
  // least four fifths of the images it appended.
  return std::max<int64_t>(1, saved / 4);
}

void TKovaImages::FlushAppendsOnClose() noexcept {
  try {
    FlushAppends();
  } catch (...) {
    // The batch stays unnamed; nothing on disk names an incomplete image.
  }
}

}  // namespace orvo
