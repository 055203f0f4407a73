// WZL libraries: a 64-byte header and mostly deflated entries, with a WZX index file.
#pragma once

#include <array>

#include "imagelib/image_library.h"

namespace orvo {

inline constexpr int kWzlHeaderSize = 64;
inline constexpr int kWzxHeaderSize = 48;
inline constexpr int kWzlEntryHeaderSize = 16;

class TTavoWzl : public TKovaImages {
 public:
  TTavoWzl();
  ~TTavoWzl() override;

  // The index file of a data file: its folder and base name with ".wzx".
  static std::string IndexFileNameFor(const std::string& dataFile);

  // The data file's header as read by Initialize, kept up to date by WriteHeader.
  std::array<uint8_t, kWzlHeaderSize> Header{};

  void LoadIndex() override;
  std::unique_ptr<TImage> DecodeImage(int32_t position, ImageInfo* info) override;
  void WriteImage(const TDIB* image, const TDIB* second, int16_t px, int16_t py, int64_t& position,
                  bool compress) override;
  int64_t GetImagePosition(int32_t index) override;
  void AppendIndexEntry(int64_t entryPosition, int64_t endPosition) override;
  void SaveIndex(int64_t indexPosition) override;
  void WriteHeader(int32_t count) override;
  void Initialize() override;
  bool IsEntryCompressed(int32_t index) override;
  void SetImageOrigin(int32_t index, int px, int py) override;
  void GetImageOrigin(int32_t index, int& px, int& py) override;
  int DetectBitCount() override;
  std::unique_ptr<TKovaImages> CloneForReading() const override;
  PreparedEntry PrepareEntry(const TDIB* image, const TDIB* second, int16_t px, int16_t py,
                             bool compress) const override;
  // Writes the entry at the end of the data file and keeps its index slot; the slots of a
  // batch go into the index file in one write, and only then does the data header count them.
  bool AddPreparedEntry(const PreparedEntry& entry) override;
  void FlushAppends() override;

 protected:
  ImageFacts EntryFacts(int32_t position) override;
  bool CheckEntry(int32_t position) override;

 private:
  // What the entry header at a position says and where its stored bytes are.
  struct Entry;
  // Reads it; throws DamagedEntryError for an entry that does not lie in the data file.
  Entry ReadEntry(int32_t position);
  // Reads the entry header at position; false when the file does not hold all of it.
  bool ReadEntryHeader(int64_t position, uint8_t (&header)[kWzlEntryHeaderSize]);
  // The position of an image whose entry the library holds, or 0.
  int32_t StoredPosition(int32_t index) const;

  // Appended images whose slots are not in the index file yet; the data header may still
  // leave out more (m_pendingAppends).
  int64_t m_unindexedSlots = 0;
};

}  // namespace orvo
