// Source libraries and expected micro-client files, written byte by byte from the layout
// tables, for the export and reader tests; and sources made through the library writers.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "imagelib/dib.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "test_support.h"

namespace orvo::test {

inline constexpr uint32_t kFormatTag = 220112;

// The 16-byte WZL entry header.
inline std::vector<uint8_t> WzlEntryHeader(uint8_t code, int16_t width, int16_t height, int16_t px, int16_t py,
                                           int32_t storedSize) {
  return Bytes().u8(code).zeros(3).i16(width).i16(height).i16(px).i16(py).i32(storedSize).data();
}

// A WZL data file and its WZX index: the 64-byte header, entries one after another from
// offset 64, and the 48-byte index header followed by one position per slot.
class WzlFileBuilder {
 public:
  // Appends an entry (header and stored bytes); gives its position.
  int32_t Entry(const std::vector<uint8_t>& header, const std::vector<uint8_t>& stored) {
    const int32_t position = static_cast<int32_t>(64 + m_entries.size());
    m_entries.raw(header).raw(stored);
    return position;
  }
  std::vector<uint8_t> Data(int32_t imageCount) const {
    return Bytes().u8(4).text("Test").pad_to(44).i32(imageCount).pad_to(64).raw(m_entries.data()).data();
  }
  static std::vector<uint8_t> Index(const std::vector<int32_t>& slots) {
    Bytes index;
    index.u8(5).text("Index").pad_to(44).i32(static_cast<int32_t>(slots.size()));
    for (int32_t slot : slots) index.i32(slot);
    return index.data();
  }

 private:
  Bytes m_entries;
};

// An image file of a WZL library: record, then the data bytes.
inline std::vector<uint8_t> WzlImageFile(int32_t imageIndex, const std::vector<uint8_t>& entryHeader, int32_t position,
                                         const std::vector<uint8_t>& data) {
  return Bytes()
      .u32(1)
      .i32(imageIndex)
      .raw(entryHeader)  // offset 8, 16 bytes
      .zeros(20)         // offset 24: JPK entry header
      .zeros(12)         // offset 44: reserved
      .i32(position)     // offset 56
      .u32(static_cast<uint32_t>(data.size()))
      .raw(data)
      .data();
}

// An image file of a JPK library: record, then the data bytes.
inline std::vector<uint8_t> JpkImageFile(const std::vector<uint8_t>& entryHeader, int32_t position,
                                         const std::vector<uint8_t>& data) {
  return Bytes()
      .u32(3)
      .i32(0)
      .zeros(16)         // offset 8: WZL entry header
      .raw(entryHeader)  // offset 24, 20 bytes
      .zeros(12)
      .i32(position)
      .u32(static_cast<uint32_t>(data.size()))
      .raw(data)
      .data();
}

// The regular files of a folder by name with their bytes.
inline std::map<std::string, std::vector<uint8_t>> FilesIn(const std::filesystem::path& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[platform::FileNameText(entry.path())] = ReadFile(platform::NativePathText(entry.path()));
    }
  }
  return files;
}

// The record an export keeps of itself in its output folder, which is no file of the tree.
inline constexpr const char* kRecordFileName = ".orvo-export";

// Every regular file below a folder by its relative path, for comparing two trees; the record an
// export keeps of itself at the top is left out.
inline std::map<std::string, std::vector<uint8_t>> TreeOf(const std::filesystem::path& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = platform::TextFromPath(std::filesystem::relative(entry.path(), folder));
    if (entry.is_regular_file() && name != kRecordFileName)
      files[name] = ReadFile(platform::NativePathText(entry.path()));
  }
  return files;
}

// A WZL library of count 4 x 3 images at 16 bits; seed makes other pixels.
inline std::string MakeWzl(const std::string& path, int count, int seed = 0) {
  CreateEmptyLibrary(path, kLibraryWzl);
  auto library = OpenImageLibrary(path, "", true, FileAccess::ReadWrite);
  for (int i = 0; i < count; ++i) {
    auto image = NewImageDib(16, 4, 3);
    std::fill(image->Pixels().begin(), image->Pixels().end(), static_cast<uint8_t>(i + 1 + seed));
    library->AddImage(image.get(), nullptr, 0, 0, true);
  }
  return path;
}

// A JPK library of count 3 x 3 images at 32 bits under password (code-page bytes).
inline std::string MakeJpk(const std::string& path, int count, const std::string& password) {
  CreateEmptyLibrary(path, kLibraryJpk, password);
  auto library = OpenImageLibrary(path, password, true, FileAccess::ReadWrite);
  for (int i = 0; i < count; ++i) {
    auto image = NewImageDib(32, 3, 3);
    std::fill(image->Pixels().begin(), image->Pixels().end(), static_cast<uint8_t>(i + 1));
    library->AddImage(image.get(), nullptr, 0, 0, true);
  }
  return path;
}

// A map or sound of size bytes; seed makes other bytes.
inline std::string MakeFile(const std::string& path, size_t size, int seed = 0) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 31 + static_cast<size_t>(seed)) % 251);
  WriteFile(path, bytes);
  return path;
}

}  // namespace orvo::test
