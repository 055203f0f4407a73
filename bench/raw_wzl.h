// Large WZL inputs for the benchmarks: raw (uncompressed) 16-bit entries, written piece by piece
// so that the benchmark's own memory stays small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "imagelib/byte_order.h"
#include "imagelib/dib.h"
#include "imagelib/wzl_library.h"
#include "platform/file_stream.h"

namespace orvo::bench {

// The raw entry of a 16-bit picture: its header, drawn with its foot at the origin, and its pixels.
inline std::vector<uint8_t> RawWzlEntry(const TDIB& image) {
  std::vector<uint8_t> entry(kWzlEntryHeaderSize, 0);
  entry[0] = 5;
  WriteI16LE(&entry[4], static_cast<int16_t>(image.Width()));
  WriteI16LE(&entry[6], static_cast<int16_t>(image.Height()));
  WriteI16LE(&entry[8], static_cast<int16_t>(-image.Width() / 2));
  WriteI16LE(&entry[10], static_cast<int16_t>(-image.Height()));
  entry.insert(entry.end(), image.Pixels().begin(), image.Pixels().end());
  return entry;
}

// A WZL library of count images, the entries taken in turn, and its index beside it.
inline void WriteRawWzl(const std::filesystem::path& path, int count,
                        const std::vector<std::vector<uint8_t>>& entries) {
  std::vector<uint8_t> header(kWzlHeaderSize, 0);
  WriteI32LE(&header[44], count);
  std::vector<uint8_t> index(kWzxHeaderSize, 0);
  WriteI32LE(&index[44], count);
  index.reserve(kWzxHeaderSize + 4 * static_cast<size_t>(count));
  {
    platform::FileStream data(path, platform::FileMode::Create);
    data.Write(header);
    std::vector<uint8_t> piece;
    int64_t position = kWzlHeaderSize;
    for (int i = 0; i < count; ++i) {
      const std::vector<uint8_t>& entry = entries[static_cast<size_t>(i) % entries.size()];
      uint8_t slot[4];
      WriteI32LE(slot, static_cast<int32_t>(position));
      index.insert(index.end(), slot, slot + 4);
      piece.insert(piece.end(), entry.begin(), entry.end());
      position += static_cast<int64_t>(entry.size());
      if (piece.size() > (size_t{1} << 20)) {
        data.Write(piece);
        piece.clear();
      }
    }
    data.Write(piece);
  }
  platform::WriteWholeFile(std::filesystem::path(path).replace_extension(".wzx"), index);
}

}  // namespace orvo::bench
