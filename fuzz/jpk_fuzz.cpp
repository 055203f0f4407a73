// Feeds a JPK file through the reader under a fixed password. The input is the file in
// plain: the harness enciphers the 80-byte header and the stored bytes of every entry the
// plain index names, so that mutations reach the entries instead of dying in the cipher.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_cipher.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_factory.h"
#include "platform/file_stream.h"

namespace {

constexpr const char* kPassword = "418K7.QXV";
constexpr int32_t kMaxImages = 4096;

// A scratch folder for the file under test, removed when the fuzzer ends.
struct ScratchFolder {
  ScratchFolder() : path(std::filesystem::temp_directory_path() / ("orvo-jpk-fuzz-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
  std::filesystem::path path;
};

const std::filesystem::path& Folder() {
  static const ScratchFolder folder;
  return folder.path;
}

void EncipherInPlace(std::vector<uint8_t>& file, size_t position, size_t size) {
  if (position >= file.size() || size == 0) return;
  size = std::min(size, file.size() - position);
  const auto enciphered = orvo::Rc4EncryptBuffer(kPassword, &file[position], static_cast<int32_t>(size));
  if (enciphered) std::copy(enciphered->begin(), enciphered->end(), file.begin() + static_cast<long>(position));
}

// The plain file as the library would store it.
std::vector<uint8_t> Encipher(std::span<const uint8_t> plain) {
  std::vector<uint8_t> file(plain.begin(), plain.end());
  if (file.size() < orvo::kJpkHeaderSize) return file;
  const int32_t count = std::min(orvo::ReadI32LE(&file[48]), kMaxImages);
  const int64_t indexOffset = orvo::ReadI32LE(&file[52]);
  std::vector<std::pair<size_t, size_t>> pieces;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t slot = indexOffset + 4 * static_cast<int64_t>(i);
    if (slot < 0 || slot + 4 > static_cast<int64_t>(file.size())) break;
    const int64_t entry = orvo::ReadI32LE(&file[static_cast<size_t>(slot)]);
    if (entry < orvo::kJpkEntryHeaderSize || entry + orvo::kJpkEntryHeaderSize > static_cast<int64_t>(file.size())) {
      continue;
    }
    pieces.emplace_back(static_cast<size_t>(entry) + orvo::kJpkEntryHeaderSize,
                        orvo::ReadU32LE(&file[static_cast<size_t>(entry) + 12]));
  }
  for (const auto& [position, size] : pieces) EncipherInPlace(file, position, size);
  EncipherInPlace(file, 0, orvo::kJpkHeaderSize);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path path = Folder() / "x.jpk";
  // A new file each time: emptying the old one makes some file systems flush it to disk.
  std::error_code error;
  std::filesystem::remove(path, error);
  orvo::platform::WriteWholeFile(path, Encipher({data, size}));

  auto opened = orvo::OpenImageLibrary(path.string(), kPassword, true);
  if (!opened) return 0;
  const int32_t count = std::min<int32_t>(opened->ImageCount, kMaxImages);
  for (int32_t i = 0; i < count; ++i) {
    int px = 0;
    int py = 0;
    try {
      opened->GetImage(i, px, py);
    } catch (const orvo::DamagedEntryError&) {
      // An entry beyond the end of the file, or stored bytes that are no zlib stream, are
      // reported, not decoded.
    }
    opened->IsEntryCompressed(i);
    opened->GetImagePosition(i);
  }
  opened->DetectBitCount();
  return 0;
}
