// Feeds arbitrary bytes to the WIS reader as a library file, and to the run-length expansion.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "imagelib/library_factory.h"
#include "imagelib/wis_library.h"

namespace {

constexpr int32_t kMaxImages = 4096;

// One folder per process, so that fuzzing jobs side by side do not share the file. It is
// removed when the process exits normally.
std::string g_folder;

void RemoveFolder() {
  std::error_code error;
  std::filesystem::remove_all(g_folder, error);
}

const std::string& LibraryPath() {
  static const std::string path = [] {
    g_folder = (std::filesystem::temp_directory_path() / "orvo-wis-fuzz-XXXXXX").string();
    if (mkdtemp(g_folder.data()) == nullptr) std::abort();
    std::atexit(RemoveFolder);
    return g_folder + "/x.wis";
  }();
  return path;
}

void ReadLibrary(const uint8_t* data, size_t size) {
  {
    std::ofstream file(LibraryPath(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto library = orvo::OpenImageLibrary(LibraryPath(), "", true);
  if (!library) std::abort();  // the file exists and its name says WIS
  const int32_t count = library->ImageCount < kMaxImages ? library->ImageCount : kMaxImages;
  for (int32_t index = 0; index < count; ++index) {
    int px = 0;
    int py = 0;
    try {
      auto image = library->GetImage(index, px, py);
      if (image && (image->Width() < 2 || image->Height() < 2 || image->Width() > 4096 || image->Height() > 4096)) {
        std::abort();
      }
      orvo::ImageInfo info;
      library->DecodeImage(library->IndexList[static_cast<size_t>(index)], &info);
    } catch (const orvo::LibraryError&) {
      // An unknown encoding code is an expected error.
    }
    library->GetImageOrigin(index, px, py);
  }
}

// The first two bytes give the count, the rest is the run-length data.
void ExpandRunLength(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const size_t count = orvo::ReadU16LE(data);
  const auto expanded = orvo::DecodeRunLength({data + 2, size - 2}, count);
  if (expanded && expanded->size() != count) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadLibrary(data, size);
  ExpandRunLength(data, size);
  return 0;
}
