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

// The command-line program built beside the benchmarks, or an empty path when there is none.
inline std::filesystem::path OrvoProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path program = self.parent_path().parent_path() / "orvo";
  return std::filesystem::exists(program) ? program : std::filesystem::path();
}

}  // namespace orvo::bench
