// Feeds a WZL data file and its WZX index, both taken from the input, through the reader.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "imagelib/errors.h"
#include "imagelib/library_factory.h"
#include "platform/file_stream.h"

namespace {

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    // Memory-backed when the system has it: every run writes two files.
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    auto path = base / ("orvo-wzl-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

}  // namespace

// The first two bytes give the length of the index part; the rest is the data file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t indexSize = std::min<size_t>(size - 2, static_cast<size_t>(data[0] | (data[1] << 8)));
  const std::span<const uint8_t> index(data + 2, indexSize);
  const std::span<const uint8_t> library(data + 2 + indexSize, size - 2 - indexSize);
  orvo::platform::WriteWholeFile(Folder() / "x.wzl", library);
  orvo::platform::WriteWholeFile(Folder() / "x.wzx", index);

  auto opened = orvo::OpenImageLibrary((Folder() / "x.wzl").string(), "", true);
  if (!opened) return 0;
  const int32_t count = std::min<int32_t>(opened->ImageCount, 4096);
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
  }
  opened->DetectBitCount();
  opened->GetImagePosition(0);
  return 0;
}
