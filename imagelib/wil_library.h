// WIL libraries: uncompressed entries with a WIX index file, in a short and a long form.
#pragma once

#include <array>
#include <optional>
#include <utility>

#include "imagelib/image_library.h"

namespace orvo {

inline constexpr int kWilHeaderSize = 60;  // long form; the short form ends at 56
inline constexpr int kWilShortHeaderSize = 56;
inline constexpr int kWixHeaderSize = 52;  // long form
inline constexpr int kWixShortHeaderSize = 48;
inline constexpr int kWilEntryHeaderSize = 12;  // long form
inline constexpr int kWilShortEntryHeaderSize = 8;

class TTavoWil : public TKovaImages {
 public:
  TTavoWil() = default;

  // The index file of a data file: its folder and base name with ".WIX".
  static std::string IndexFileNameFor(const std::string& dataFile);

  // The library is in the short form: the four bytes at offset 56 of the data file are zero.
  bool OldFormat = false;
  // The 60 header bytes as read by Initialize, kept up to date by WriteHeader.
  std::array<uint8_t, kWilHeaderSize> Header{};

  void LoadIndex() override;
  std::unique_ptr<TImage> DecodeImage(int32_t position, ImageInfo* info) override;
  void WriteImage(const TDIB* image, const TDIB* second, int16_t px, int16_t py, int64_t& position,
                  bool compress) override;
  int64_t GetImagePosition(int32_t index) override;
  void AppendIndexEntry(int64_t entryPosition, int64_t endPosition) override;
  void SaveIndex(int64_t indexPosition) override;
  void WriteHeader(int32_t count) override;
  void Initialize() override;
  void SetImageOrigin(int32_t index, int px, int py) override;
  void GetImageOrigin(int32_t index, int& px, int& py) override;
  std::unique_ptr<TKovaImages> CloneForReading() const override;

 protected:
  ImageFacts EntryFacts(int32_t position) override;
  bool CheckEntry(int32_t position) override;

 private:
  // The size of the image whose entry lies at position, its pixels checked to lie in the data
  // file (DamagedEntryError otherwise); nothing for the placeholder.
  std::optional<std::pair<int, int>> ReadEntrySize(int32_t position);
  // Sizes of the index header and of an entry header in the library's form.
  int IndexHeaderSize() const;
  int EntryHeaderSize() const;
  // Reads the entry header at position; false when the file does not hold all of it.
  bool ReadEntryHeader(int64_t position, uint8_t (&header)[kWilEntryHeaderSize]);
  // The position of an image whose entry the library holds, or 0.
  int32_t StoredPosition(int32_t index) const;
};

}  // namespace orvo
