// JPK libraries: one file holding an enciphered 80-byte header, the image entries and, at
// its end, the index. Every entry's stored bytes are enciphered under the library's
// password, deflated first when asked; an entry may carry an alpha plane.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imagelib/image_library.h"

namespace orvo {

inline constexpr int kJpkHeaderSize = 80;
inline constexpr int kJpkEntryHeaderSize = 20;

// The title of new JPK headers; a header is accepted when its title contains it.
inline constexpr std::string_view JpkLibraryTitle = "GameLib";

// The plain header of a library this system creates: JpkLibraryTitle, the header size,
// the count, the index position and the creation time (days since 30 December 1899).
std::array<uint8_t, kJpkHeaderSize> MakeJpkHeader(int32_t imageCount, int32_t indexOffset, double createTime);

class TJpkLib : public TKovaImages {
 public:
  // A library whose header and entries are enciphered under password (GBK bytes).
  explicit TJpkLib(std::string password);
  ~TJpkLib() override;

  // GBK bytes; the header and every entry's stored bytes are enciphered under it.
  std::string Password;
  // Set by Initialize once the header deciphered into one whose title holds the library
  // title. A library whose header did not verify is never written to.
  bool HeaderValid = false;
  // The deciphered header as read; the writers update its count and index position.
  std::array<uint8_t, kJpkHeaderSize> Header{};
  // The index as stored, 4 bytes per image, made by LoadIndex; absent until then.
  std::optional<std::vector<uint8_t>> IndexStream;

  int32_t HeaderImageCount() const;
  int32_t HeaderIndexOffset() const;
  // Days since 30 December 1899, local time, as the header says.
  double HeaderCreateTime() const;
  // Sets the header's count and index position; WriteHeader writes it.
  void SetHeaderIndex(int32_t count, int32_t indexOffset);

  void LoadIndex() override;
  std::unique_ptr<TImage> DecodeImage(int32_t position, ImageInfo* info) override;
  void WriteImage(const TDIB* image, const TDIB* second, int16_t px, int16_t py, int64_t& position,
                  bool compress) override;
  // Appends a prepared entry so that the file names only complete images at every moment.
  // The entries of a batch are written at their final places while the header names a copy
  // of the saved index that lies beyond them; saving the batch writes the new index where
  // nothing named reads it, moves the header to it, and so on until the index lies right
  // behind the entries. The file ends as AddImage leaves it.
  bool AddPreparedEntry(const PreparedEntry& entry) override;
  void FlushAppends() override;
  // The entry header and the enciphered stored bytes; the second image is the alpha plane,
  // an 8-bit image of the colour image's size (std::invalid_argument otherwise).
  PreparedEntry PrepareEntry(const TDIB* image, const TDIB* second, int16_t px, int16_t py,
                             bool compress) const override;
  int64_t GetImagePosition(int32_t index) override;
  void AppendIndexEntry(int64_t entryPosition, int64_t indexPosition) override;
  void SaveIndex(int64_t indexPosition) override;
  void WriteHeader(int32_t count) override;
  void Initialize() override;
  bool IsEntryCompressed(int32_t index) override;
  void SetImageOrigin(int32_t index, int px, int py) override;
  void GetImageOrigin(int32_t index, int& px, int& py) override;
  int DetectBitCount() override;
  std::unique_ptr<TKovaImages> CloneForReading() const override;

 protected:
  ImageFacts EntryFacts(int32_t position) override;
  bool CheckEntry(int32_t position) override;

 private:
  using EntryHeader = std::array<uint8_t, kJpkEntryHeaderSize>;

  // What the entry header at a position says and where its stored bytes are.
  struct Entry;
  // Reads it; throws DamagedEntryError for an entry that does not lie in the file.
  Entry ReadEntry(int32_t position);
  // The entry's stored bytes deciphered; DamagedEntryError when the file no longer holds them.
  std::vector<uint8_t> ReadPlainBytes(int32_t position, const Entry& entry);

  // Reads the entry header at position; false when the file does not hold all of it.
  bool ReadEntryHeader(int64_t position, EntryHeader& header);
  // The position of an index's entry when it is within IndexList and names an entry, or 0.
  int32_t EntryPosition(int32_t index) const;
  bool CanWrite() const { return HeaderValid && DataStream != nullptr; }
  // Where the next entry goes: behind the entries of the pending batch, or where the saved
  // index starts.
  int64_t AppendPosition() const;
  // Whether bytes from begin to end would overwrite the index the header names.
  bool OverlapsSavedIndex(int64_t begin, int64_t end) const;
  // Writes the index at position and makes the header name it with count images.
  void SaveIndexAt(int64_t position, int32_t count);
  // Makes the header on disk name the index at position with count images. Header follows
  // only once that is written, so that it always tells what the file names.
  void NameIndex(int64_t position, int32_t count);
  // Moves the saved index out of the way of a batch whose first entry of size bytes goes to
  // position: a copy far enough behind for the batch, which the header then names.
  void MoveSavedIndexAside(int64_t position, int64_t size);

  // Behind the last entry of the pending batch.
  int64_t m_entriesEnd = 0;
};

// Whether library is a JPK file whose header its password does not decipher into one of this
// system's headers: it opens with no images. A wrong password, or no JPK library at all.
bool PasswordRefused(const TKovaImages& library);

}  // namespace orvo
