/*
 * Helpers for the tests. ScratchDir and WorkingDir undo their folder changes when destroyed, Bytes
 * builds little-endian byte buffers, and other helpers read and write binary files, probe whether
 * links can be made and compress or inflate zlib streams. RunOrvo runs the program in a child
 * process with variables and limits parsed from shell-style prefix text, and returns its exit code
 * together with its captured output and error text.
 */
#include "test_support.h"

#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "child_process.h"

namespace orvo::test {
namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  std::random_device random;
  // The counter keeps names distinct within one process; the random number keeps test processes
  // that run at the same time apart.
  m_path = fs::temp_directory_path() / ("orvo-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
  fs::create_directories(m_path);
}

ScratchDir::~ScratchDir() {
  std::error_code error;
  // The error_code overload keeps the destructor from throwing; if removal fails, the folder
  // stays.
  fs::remove_all(m_path, error);
}

// The current folder is saved before the change so the destructor can restore it.
WorkingDir::WorkingDir(const fs::path& path) : m_previous(fs::current_path()) { fs::current_path(path); }

WorkingDir::~WorkingDir() {
  std::error_code error;
  fs::current_path(m_previous, error);
}

Bytes& Bytes::u8(uint8_t v) {
  m_data.push_back(v);
  return *this;
}
// Little-endian: u16(0x1234) appends 0x34 then 0x12, and u32(0x01020304), built from two u16
// calls, appends 04 03 02 01.
Bytes& Bytes::u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
Bytes& Bytes::i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
Bytes& Bytes::u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
Bytes& Bytes::i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
Bytes& Bytes::raw(const std::vector<uint8_t>& v) {
  m_data.insert(m_data.end(), v.begin(), v.end());
  return *this;
}
Bytes& Bytes::text(const std::string& v) {
  m_data.insert(m_data.end(), v.begin(), v.end());
  return *this;
}
Bytes& Bytes::zeros(size_t n) {
  m_data.insert(m_data.end(), n, 0);
  return *this;
}
Bytes& Bytes::pad_to(size_t size) {
  // Only grows the buffer; one already at or past size is left unchanged.
  if (m_data.size() < size) m_data.resize(size, 0);
  return *this;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream file(platform::PathFromText(path), std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // Checked after the write, so a failed open and a failed write both throw.
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(platform::PathFromText(path), std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool CanMakeLinks(const fs::path& folder) {
  const fs::path link = folder / "orvo-link-probe";
  std::error_code error;
  // The target never exists; a dangling link is enough to show that links can be made here, and it
  // is removed again.
  fs::create_symlink(folder / "orvo-link-target", link, error);
  if (error) return false;
  fs::remove(link, error);
  return true;
}

std::vector<uint8_t> Zlib(const std::vector<uint8_t>& data) {
  // compressBound gives the worst-case size, so compress2 at level 9 cannot run out of room; out
  // is then cut to the real length.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> Unzlib(const std::vector<uint8_t>& stream) {
  z_stream z{};
  inflateInit(&z);
  std::vector<uint8_t> out;
  uint8_t chunk[4096];
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  int result = Z_OK;
  // Each round drains up to 4096 bytes. inflate keeps returning Z_OK while it makes progress; the
  // loop ends on Z_STREAM_END or on any other result, such as input that ends before the stream
  // does, which then throws below.
  while (result == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    result = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  }
  inflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("not a whole zlib stream");
  return out;
}

namespace {

std::string Slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

CommandResult RunOrvo(const std::string& arguments, const std::string& shellPrefix) {
  ScratchDir scratch;
  ProcessOptions options;
  options.output = scratch.path() / "out";
  options.error = scratch.path() / "err";
  // The prefix holds variables ("NAME=value"), file size limits ("ulimit -f BLOCKS;", in
  // the 512-byte blocks of the POSIX shell) and memory limits ("ulimit -v KIB;").
  const std::vector<std::string> prefix = SplitCommandWords(shellPrefix);
  for (size_t i = 0; i < prefix.size(); ++i) {
    const size_t equals = prefix[i].find('=');
    if (prefix[i] == "ulimit" && i + 2 < prefix.size() && prefix[i + 1] == "-f") {
      // ulimit -f counts 512-byte blocks: "ulimit -f 4" gives a limit of 2048 bytes.
      options.fileSizeLimit = std::stoull(prefix[i + 2]) * 512;
      i += 2;
    } else if (prefix[i] == "ulimit" && i + 2 < prefix.size() && prefix[i + 1] == "-v") {
      // ulimit -v counts KiB: "ulimit -v 1024" gives 1048576 bytes.
      options.memoryLimit = std::stoull(prefix[i + 2]) * 1024;
      i += 2;
    } else if (equals != std::string::npos && equals > 0) {
      options.environment.emplace_back(prefix[i].substr(0, equals), prefix[i].substr(equals + 1));
    } else {
      throw std::invalid_argument("not a variable or a limit: " + shellPrefix);
    }
  }
  // The output and error files sit in scratch, which lives until the return, so Slurp reads them
  // before the folder is removed.
  Process process(OrvoProgram(), SplitCommandWords(arguments), options);
  CommandResult result;
  result.exitCode = process.Wait();
  result.out = Slurp(options.output);
  result.err = Slurp(options.error);
  return result;
}

}  // namespace orvo::test
