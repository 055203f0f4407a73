// What the benchmarks share: a scratch folder in memory where the system has one.
#pragma once

#include <filesystem>
#include <string>

namespace orvo::bench {

// A folder for generated libraries and outputs, kept between runs so that large inputs are
// made once; memory-backed when /dev/shm exists.
inline std::filesystem::path ScratchFolder(const std::string& name) {
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                               : std::filesystem::temp_directory_path();
  std::filesystem::path path = base / name;
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace orvo::bench
