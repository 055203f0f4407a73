// WIS libraries: one file, entries from offset 512 on and a table of records at its end.
// WIS libraries are only read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "imagelib/image_library.h"

namespace orvo {

inline constexpr int kWisFirstEntry = 512;
inline constexpr int kWisRecordSize = 12;
inline constexpr int kWisEntryHeaderSize = 12;

// One table record at the end of the file.
struct TWisIndexRecord {
  int32_t Position = 0;      // file position of the entry header
  int32_t StoredLength = 0;  // stored bytes behind the entry header
  int32_t Unused = 0;        // not read
};

// The header in front of an entry's stored bytes.
struct TWisEntryHeader {
  int32_t EncodingCode = 0;  // 0 raw 8-bit, 1 run-length 8-bit, 2 raw 16-bit, 3 no image
  uint16_t Width = 0;
  uint16_t Height = 0;
  int16_t px = 0;
  int16_t py = 0;
};

// What an IndexList item of a WIS library refers to.
struct TWisImageItem {
  TWisEntryHeader Header;
  TWisIndexRecord Record;
};

// Expands run-length data to exactly count bytes; nothing when the data produces a
// different amount or runs past count.
std::optional<std::vector<uint8_t>> DecodeRunLength(std::span<const uint8_t> stored, size_t count);

class TTavoWis : public TKovaImages {
 public:
  TTavoWis() = default;

  // IndexList holds item numbers into Items, starting at 1 (0 is no item).
  std::vector<TWisImageItem> Items;

  void LoadIndex() override;
  std::unique_ptr<TImage> DecodeImage(int32_t item, ImageInfo* info) override;
  void Initialize() override;
  void GetImageOrigin(int32_t index, int& px, int& py) override;
  std::unique_ptr<TKovaImages> CloneForReading() const override;

  // A WIS library cannot be a target: these throw AbstractError.
  void WriteImage(const TDIB* image, const TDIB* second, int16_t px, int16_t py, int64_t& position,
                  bool compress) override;
  int64_t GetImagePosition(int32_t index) override;
  void AppendIndexEntry(int64_t entryPosition, int64_t endPosition) override;
  void SaveIndex(int64_t indexPosition) override;
  void WriteHeader(int32_t count) override;
  void SetImageOrigin(int32_t index, int px, int py) override;

 protected:
  ImageFacts EntryFacts(int32_t item) override;

 private:
  // The bits per pixel of the image the item's entry header describes, its stored bytes
  // checked to lie in the file and to be enough for raw pixels; 0 when it gives no image.
  // Throws DamagedEntryError for an entry beyond the file or with an unknown entry code.
  int ReadEntry(TWisImageItem& entry);
  // The item an IndexList value names, or nullptr.
  TWisImageItem* ItemOf(int32_t item);
  // Reads the entry header at the item's position into its copy; false when the file does
  // not hold all of it.
  bool ReadEntryHeader(TWisImageItem& item);
};

}  // namespace orvo
