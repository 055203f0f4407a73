// The abstract image library: one data file holding many images, usually with an index
// file listing the position of every image's entry. One subclass per format.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imagelib/dib.h"
#include "imagelib/display_surface.h"
#include "platform/file_stream.h"

namespace orvo {

// Library type codes, set by each class when it opens a library.
enum LibraryTypeCode : uint8_t {
  kLibraryWil = 0,
  kLibraryWzl = 1,
  kLibraryWis = 2,
  kLibraryJpk = 3,
};

// How the data file of a library is opened. Sources are only read; conversion targets are
// read and written.
enum class FileAccess { ReadOnly, ReadWrite };

// The bytes WriteImage writes for one image, made apart from the file so that images can be
// encoded on several threads and still be written one after another in index order.
struct PreparedEntry {
  enum class Kind {
    NoEntry,    // the image takes no entry: its index slot holds 0
    Unwritten,  // the entry could not be made (no cipher): nothing is written
    Bytes,      // entry header and stored bytes
  };
  Kind kind = Kind::NoEntry;
  std::vector<uint8_t> bytes;
};

// The index file beside a data file: its folder, its name up to where its extension first
// occurs in it, letters compared without regard to case (hum.wzl.WZL gives hum), and
// extension. A name without an extension keeps its whole name.
std::string IndexFileNameBeside(const std::string& dataFile, const std::string& extension);

// What GetImage gives for an index, as far as the entry header tells it without decoding.
struct ImageFacts {
  bool image = false;  // GetImage gives an image (the 1 x 1 placeholder among them)
  int width = 0;
  int height = 0;
  int bits = 0;        // of the colour image
  bool alpha = false;  // the image has an alpha plane
  int px = 0;
  int py = 0;
};

class TKovaImages {
 public:
  TKovaImages();
  virtual ~TKovaImages();
  TKovaImages(const TKovaImages&) = delete;
  TKovaImages& operator=(const TKovaImages&) = delete;

  uint8_t LibraryType = kLibraryWil;
  uint8_t BitCount = 8;
  std::string FileName;
  std::string IndexFileName;
  int32_t ImageCount = 0;
  TDisplayDevice* DisplayDevice = nullptr;
  bool Initialized = false;
  std::vector<SurfaceCacheRecord> SurfaceCache;
  // One item per image index: the entry's file position (a WIS library keeps item numbers).
  // A position of 0 marks an image without an entry.
  std::vector<int32_t> IndexList;
  std::unique_ptr<platform::FileStream> DataStream;
  bool WriteMode = false;
  FileAccess Access = FileAccess::ReadOnly;
  // The image count the header names, when Initialize found one. ImageCount is what the
  // index holds of it, so it may be less.
  int64_t ClaimedImageCount = 0;

  // What to report when the header names more images than the index holds, or a negative
  // count: "hum.wzl: damaged: the header names 2147483647 images, the index holds 40".
  // Nothing when the two agree.
  std::optional<std::string> CountDamage() const;
  // How many images the header names that the index does not hold.
  int64_t MissingImageCount() const;

  virtual void LoadIndex() = 0;
  // Decodes the entry an IndexList item names; nullptr when it gives no image.
  virtual std::unique_ptr<TImage> DecodeImage(int32_t item, ImageInfo* info) = 0;
  // Reads the stored bytes of an entry at the current data position: storedLength above 4
  // is a zlib stream, otherwise rawSize raw bytes follow. Never gives more than rawSize bytes.
  virtual std::vector<uint8_t> ReadImageData(int32_t storedLength, int32_t rawSize);
  virtual void WriteImage(const TDIB* image, const TDIB* second, int16_t px, int16_t py, int64_t& position,
                          bool compress) = 0;
  // The file position of an index's entry, or where the next entry goes; -1 out of range.
  virtual int64_t GetImagePosition(int32_t index) = 0;
  virtual void AppendIndexEntry(int64_t entryPosition, int64_t endPosition) = 0;
  virtual void SaveIndex(int64_t indexPosition) = 0;
  virtual void WriteHeader(int32_t count) = 0;
  virtual void Initialize() {}
  virtual void Finalize();
  virtual bool IsEntryCompressed(int32_t index);
  virtual void SetImageOrigin(int32_t index, int px, int py) = 0;
  virtual void GetImageOrigin(int32_t index, int& px, int& py) = 0;
  virtual int DetectBitCount();

  // The decoded image of an index and its drawing offset; nullptr and (0, 0) out of range.
  // An entry that lies beyond the data file or does not inflate throws DamagedEntryError.
  std::unique_ptr<TImage> GetImage(int32_t index, int& px, int& py);
  // What GetImage gives for an index, read from the entry header alone: nothing is inflated,
  // deciphered or allocated at the image's size. Out of range: no image. An entry that lies
  // beyond the data file, or that no entry may be, throws DamagedEntryError as GetImage does.
  // Where only the stored bytes can tell, the facts are those of the image the header
  // describes: CheckImage tells the rest.
  ImageFacts GetImageFacts(int32_t index);
  // Reads an index's entry as GetImage would, inflating (and deciphering) its stored bytes
  // through a small buffer instead of into an image: DamagedEntryError where GetImage throws
  // it, false where GetImage gives no image, true otherwise. The memory it takes does not grow
  // with the image's size.
  bool CheckImage(int32_t index);

  // A second handle on the library as it was read when it opened, for another thread: the
  // same index, header and settings, and the same open data file, read through a descriptor
  // of its own. What is written to the files or put in their place by name afterwards is not
  // seen: a run reads one version of its source. Only for reading: the handle appends nothing.
  virtual std::unique_ptr<TKovaImages> CloneForReading() const = 0;

  // Appends the image as the next image; the header and index name it afterwards.
  bool AddImage(const TDIB* image, const TDIB* second, int16_t px, int16_t py, bool compress);

  // What WriteImage would write for an image. Reads nothing but the library's fixed settings
  // (its password), so it may run on any thread. Formats that cannot be targets throw
  // AbstractError.
  virtual PreparedEntry PrepareEntry(const TDIB* image, const TDIB* second, int16_t px, int16_t py,
                                     bool compress) const;
  // Appends a prepared entry as AddImage appends an image: the files on disk end the same.
  // Formats that can (WZL, JPK) save their header and index once per batch of such appends,
  // the batch growing with the library, so that an append costs the same at any size. Until a
  // batch is saved, the files on disk name the images before it, all of them complete.
  virtual bool AddPreparedEntry(const PreparedEntry& entry);
  // Saves the header and index for the images AddPreparedEntry appended since they were last
  // saved. AddImage, SaveIndex, Finalize and the destructor do it first; a caller that wants
  // to hear of a failure calls it itself.
  virtual void FlushAppends() {}

  // Stored bytes of an image (and a second image): raw, or one zlib stream at level 9.
  static size_t EncodeImageData(const TDIB* image, const TDIB* second, std::vector<uint8_t>& buffer, bool compress);

 protected:
  // What the opening steps shared by every format found.
  enum class Opening {
    Closed,   // the library was initialised: it is closed now and stays closed
    Missing,  // no file at FileName: nothing is opened or read
    Opened,   // the data file is open
  };
  Opening BeginInitialize();

  // The facts of an IndexList item, for GetImageFacts. By default the entry is decoded: for
  // formats whose entries are bounded and hold nothing to inflate.
  virtual ImageFacts EntryFacts(int32_t item);
  // CheckImage for an IndexList item. By default the entry is decoded and dropped.
  virtual bool CheckEntry(int32_t item);

  // Copies what CloneForReading shares into clone: the names, counts and index, and a
  // descriptor of its own on the open data file.
  void CopyReadingState(TKovaImages& clone) const;

  // How many bytes the deflated stored bytes of an entry (storedSize bytes at dataStart)
  // inflate to, counting at most limit, through small buffers; DecompressionError where
  // they do not inflate.
  int64_t InflatedSizeAt(int64_t dataStart, int64_t storedSize, int64_t limit);

  // Fills bitmap from the stored bytes at the current data position, as ReadImageData reads
  // them, without an intermediate buffer. Missing bytes at the end stay zero.
  void ReadImageDataInto(int32_t storedLength, std::span<uint8_t> pixels);

  // Checks, before anything of that size exists, the stored bytes of an entry whose pixels start
  // at dataStart: storedLength above 4 deflated bytes, otherwise pixelSize raw bytes. Bytes that
  // run past the end of the data file are damage (DamagedEntryError); deflated bytes too few to
  // inflate to pixelSize give false (no image).
  bool CheckEntryFits(int64_t position, int64_t dataStart, int32_t storedLength, int64_t pixelSize);

  // Cuts ImageCount to the slots the index holds, keeping the header's claim in
  // ClaimedImageCount, so that a damaged count never drives a loop, an allocation or a write
  // beyond what the files hold.
  void BoundImageCount(size_t held);

  // The index file named by IndexFileName, or nullptr when it is missing or cannot be opened.
  std::unique_ptr<platform::FileStream> OpenIndexFile(platform::FileMode mode) const;

  // Rewrites the index file from IndexList: its header of headerSize bytes kept, the count
  // at countOffset set to the number of items, the positions behind it, the file cut there.
  // Nothing happens without an index file.
  void SaveIndexFile(int headerSize, int countOffset);

  // Reads up to data.size() bytes at position of the data file; gives how many were read.
  size_t ReadAt(int64_t position, std::span<uint8_t> data);
  int64_t DataFileSize();

  // The steps of AddImage around the writing of the entry: the position behind the last
  // entry, the entry, its index slot, the count and the header.
  bool AppendEntry(const std::function<void(int64_t& position)>& write);

  // Writes a prepared entry at position as WriteImage does; position becomes 0 for NoEntry.
  void WritePreparedEntry(const PreparedEntry& entry, int64_t& position);

  // Refuses, before anything is written, an entry of size bytes at position (with behind bytes
  // that must follow it) that would reach beyond what the library's signed 32-bit positions and
  // sizes can name: LibraryError "hum.wzl: image 4 cannot be stored: ...".
  void RefuseEntryBeyondPositions(int64_t position, size_t size, int64_t behind) const;

  // How many appended images make a batch worth saving, for a library whose header names
  // saved images: a fixed share of them, so the index bytes written over all batches stay a
  // small multiple of the final index.
  static int64_t AppendBatchSize(int64_t saved);
  // FlushAppends for a destructor, which cannot report a failure: the files on disk then
  // still name only complete images.
  void FlushAppendsOnClose() noexcept;

  // Rethrows the exception being handled with the file and the image index named: a
  // DamagedEntryError or DecompressionError as DamagedEntryError, memory running out as
  // OutOfMemoryError; anything else as it is. Called inside a catch block only.
  [[noreturn]] void RethrowNamed(int32_t index, int32_t item) const;

  // Images appended by AddPreparedEntry that the files on disk do not name yet.
  int64_t m_pendingAppends = 0;
};

}  // namespace orvo
