// Feeds the bytes of a placements.csv file, as pack and edit read it, through the reader.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include "images/extract_pack.h"
#include "platform/file_stream.h"

namespace {

namespace fs = std::filesystem;

fs::path FolderName() {
  // Memory-backed when the system has it: every run writes a file.
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  return base / ("orvo-placements-fuzz-" + std::to_string(getpid()));
}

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = ScratchFolder() / "placements.csv";
  orvo::platform::WriteWholeFile(file, std::span<const uint8_t>(data, size));
  try {
    // Each row read is one pack can place: an index of its own and an offset a library stores.
    for (const orvo::Placement& p : orvo::ReadPlacements(file)) {
      if (p.index < 0 || p.px < -32768 || p.px > 32767 || p.py < -32768 || p.py > 32767) __builtin_trap();
    }
  } catch (const std::runtime_error&) {
    // Not a placements file, or a row that is no placement: reported with its line.
  }
  return 0;
}
