// Feeds a WZL data file and its WZX index, both taken from the input, through the export's
// reading of stored entries, which copies what a library declares without decoding it.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "imagelib/errors.h"
#include "imagelib/library_factory.h"
#include "platform/file_stream.h"
#include "wdat/export_format.h"

namespace {

// A scratch folder for the files under test, removed when the fuzzer ends.
struct ScratchFolder {
  ScratchFolder()
      : path(std::filesystem::temp_directory_path() / ("orvo-wdat-export-fuzz-" + std::to_string(getpid()))) {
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

}  // namespace

// The first two bytes give the length of the index part; the rest is the data file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t indexSize = std::min<size_t>(size - 2, static_cast<size_t>(data[0] | (data[1] << 8)));
  orvo::platform::WriteWholeFile(Folder() / "x.wzl",
                                 std::span<const uint8_t>(data + 2 + indexSize, size - 2 - indexSize));
  orvo::platform::WriteWholeFile(Folder() / "x.wzx", std::span<const uint8_t>(data + 2, indexSize));
  auto library = orvo::OpenImageLibrary((Folder() / "x.wzl").string(), "", true);
  if (!library) return 0;
  orvo::BuildExportHeader(*library);
  const int32_t count = std::min<int32_t>(static_cast<int32_t>(library->IndexList.size()), 4096);
  for (int32_t index = 0; index < count; ++index) {
    try {
      orvo::ReadRawEntry(*library, index);
    } catch (const orvo::LibraryError&) {
      // An entry that declares far more bytes than the file holds is refused.
    }
  }
  return 0;
}
