// Feeds a WIL data file and its WIX index to the reader. The first two bytes of the input
// give the length of the index part (little-endian); the index part follows and the rest
// is the data file.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "imagelib/errors.h"
#include "imagelib/library_factory.h"
#include "platform/file_stream.h"

namespace {

namespace fs = std::filesystem;

// Decoding stops here so that a huge ImageCount with a matching index stays quick.
constexpr int32_t kMaxImages = 4096;

fs::path FolderName() { return fs::temp_directory_path() / ("orvo-wil-fuzz-" + std::to_string(getpid())); }

void RemoveScratchFolder() {
  std::error_code error;
  fs::remove_all(FolderName(), error);
}

const fs::path& ScratchFolder() {
  static const fs::path folder = [] {
    fs::path path = FolderName();
    fs::create_directories(path);
    std::atexit(RemoveScratchFolder);
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 2) return 0;
  const std::span<const uint8_t> input(bytes + 2, size - 2);
  const size_t indexSize = std::min<size_t>(static_cast<size_t>(bytes[0] | (bytes[1] << 8)), input.size());
  const fs::path data = ScratchFolder() / "x.wil";
  const fs::path index = ScratchFolder() / "x.wix";
  // New files rather than emptied ones: emptying a file and writing it again makes some
  // file systems flush it to disk on close, which slows every run down.
  fs::remove(data);
  fs::remove(index);
  orvo::platform::WriteWholeFile(index, input.first(indexSize));
  orvo::platform::WriteWholeFile(data, input.subspan(indexSize));

  auto library = orvo::OpenImageLibrary(data.string(), "", true);
  if (!library) return 0;
  const int32_t count = std::min(library->ImageCount, kMaxImages);
  for (int32_t i = 0; i < count; ++i) {
    int px = 0;
    int py = 0;
    try {
      library->GetImage(i, px, py);
    } catch (const orvo::DamagedEntryError&) {
      // An entry beyond the end of the file is reported, not decoded.
    }
  }
  library.reset();

  // Writing into the same damaged pair must stay within the files as well.
  library = orvo::OpenImageLibrary(data.string(), "", true, orvo::FileAccess::ReadWrite);
  if (!library) return 0;
  library->SetImageOrigin(0, -1, 1);
  const auto image = orvo::NewImageDib(8, 2, 2);
  library->AddImage(image.get(), nullptr, 3, -3, false);
  library->SaveIndex(0);
  return 0;
}
