// Helpers shared by the tests: scratch folders and byte-by-byte fixtures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/path_text.h"

namespace orvo::test {

// A fresh folder under the system's temporary folder, removed again at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return m_path; }
  // The (UTF-8) text of a path inside the folder.
  std::string operator/(const std::string& name) const {
    return platform::NativePathText(m_path / platform::PathFromText(name));
  }

 private:
  std::filesystem::path m_path;
};

// Runs a test in another working folder and goes back at the end.
class WorkingDir {
 public:
  explicit WorkingDir(const std::filesystem::path& path);
  ~WorkingDir();

 private:
  std::filesystem::path m_previous;
};

// Builds a fixture byte by byte, little-endian, as the layout tables give it.
class Bytes {
 public:
  Bytes& u8(uint8_t v);
  Bytes& i16(int16_t v);
  Bytes& u16(uint16_t v);
  Bytes& i32(int32_t v);
  Bytes& u32(uint32_t v);
  Bytes& raw(const std::vector<uint8_t>& v);
  Bytes& text(const std::string& v);
  Bytes& zeros(size_t n);
  // Pads with zeros up to size bytes in all.
  Bytes& pad_to(size_t size);
  size_t size() const { return m_data.size(); }
  const std::vector<uint8_t>& data() const { return m_data; }
  operator const std::vector<uint8_t>&() const { return m_data; }

 private:
  std::vector<uint8_t> m_data;
};

// Paths as UTF-8 text.
void WriteFile(const std::string& path, const std::vector<uint8_t>& data);
std::vector<uint8_t> ReadFile(const std::string& path);

// Whether links can be made in folder: Windows makes them only with a privilege, and Wine
// not at all. Tests of planted links skip where none can be planted.
bool CanMakeLinks(const std::filesystem::path& folder);

// One zlib stream of data at level 9, for fixtures that hold deflated bytes.
std::vector<uint8_t> Zlib(const std::vector<uint8_t>& data);
// Inflates a whole zlib stream, for checking what a writer stored.
std::vector<uint8_t> Unzlib(const std::vector<uint8_t>& stream);

// Runs the orvo command line with arguments; gives its exit code, standard output and error.
struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// shellPrefix goes in front of the command, for a variable ("NAME=value") or a limit
// ("ulimit -f 4;", "ulimit -v 300000;").
CommandResult RunOrvo(const std::string& arguments, const std::string& shellPrefix = "");

}  // namespace orvo::test
