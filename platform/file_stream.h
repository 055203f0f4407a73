// A file opened for reading, or for reading and writing, without locking other users out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvo::platform {

enum class FileMode {
  Read,       // an existing file, reading only
  ReadWrite,  // an existing file, reading and writing
  // A new file, reading and writing. Whatever is at the path (a file, a link) is removed
  // first and the file is made anew, so an output is never written through a planted link.
  Create,
  CreatePrivate,  // the same, readable and writable by its owner only
};

class FileStream {
 public:
  // Opens the file; fails with a runtime_error naming the path when it cannot.
  FileStream(const std::filesystem::path& path, FileMode mode);
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Reads up to data.size() bytes at the current position; gives how many were read.
  size_t Read(std::span<uint8_t> data);
  // Reads exactly data.size() bytes or fails.
  void ReadExact(std::span<uint8_t> data);
  void Write(std::span<const uint8_t> data);
  void Seek(int64_t position);
  int64_t Position() const { return m_position; }
  int64_t Size();
  // Cuts or extends the file to size bytes; the position stays.
  void SetSize(int64_t size);
  void Flush() {}
  // Waits until what was written is on the disk.
  void Sync();

  // A second stream on the same open file, with a position of its own: reads through it
  // and through this one may run on different threads at once. It reads the file this
  // stream has open, whatever is put in its place by name afterwards.
  std::unique_ptr<FileStream> Duplicate() const;

  const std::filesystem::path& Path() const { return m_path; }
  bool Writable() const { return m_mode != FileMode::Read; }

 private:
  friend std::optional<std::vector<uint8_t>> ReadWholeFileAsWritten(const std::filesystem::path& path);
  // Takes over a descriptor opened for reading, or in the given mode.
  FileStream(const std::filesystem::path& path, int descriptor, FileMode mode = FileMode::Read);

  [[noreturn]] void Fail(const char* what) const;

  std::filesystem::path m_path;
  FileMode m_mode;
  int m_descriptor = -1;
  int64_t m_position = 0;
};

// For tests of what a crash leaves behind: from now on, the writes-th call that changes a file
// (a write, a rename, a sync, a change of size, a removal) fails as if the process had died
// there, and so does every such call after it. 0 turns it off.
void FailWritesAfter(int writes);

// Puts the file from in the place of the file to in one step: a reader opening to finds the
// one or the other, whole. Counts as a write for FailWritesAfter.
void MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the file at path (a link itself, never what it names); true when one was there.
// Counts as a write for FailWritesAfter.
bool RemoveFile(const std::filesystem::path& path);
// RemoveFile for clean-up paths that cannot report a failure: false when it failed.
bool RemoveFileQuietly(const std::filesystem::path& path) noexcept;

// Gives file the permission bits of model, and its owner and group where this process may set
// them, so that a file made to take model's place keeps what model allowed. Nothing happens
// when model does not exist.
void TakeModeOf(const std::filesystem::path& model, const std::filesystem::path& file);

// Whether the file at path is marked read-only: no one may write it (POSIX: no write bit set;
// Windows: the read-only attribute), whoever runs this process.
bool IsReadOnlyFile(const std::filesystem::path& path);

// Reads a whole file into memory.
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path);
// The same for a regular file at path exactly as written; nothing when none opens there (no
// such file, a folder, no access), so the caller can look further. Read errors still throw.
std::optional<std::vector<uint8_t>> ReadWholeFileAsWritten(const std::filesystem::path& path);
// Writes a whole file, made anew as FileMode::Create makes it. A write that fails leaves no
// file behind.
void WriteWholeFile(const std::filesystem::path& path, std::span<const uint8_t> data, FileMode mode = FileMode::Create);

}  // namespace orvo::platform
