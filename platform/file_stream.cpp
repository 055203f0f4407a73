#include "platform/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/path_text.h"

#ifdef _WIN32
#include <io.h>
#include <share.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace orvo::platform {
namespace {

bool Creates(FileMode mode) { return mode == FileMode::Create || mode == FileMode::CreatePrivate; }

#ifdef _WIN32
int OpenDescriptor(const std::filesystem::path& path, FileMode mode) {
  const int flags =
      _O_BINARY | (mode == FileMode::Read ? _O_RDONLY : _O_RDWR) | (Creates(mode) ? _O_CREAT | _O_EXCL : 0);
  int descriptor = -1;
  _wsopen_s(&descriptor, path.c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  return descriptor;
}
// A read at a position given with the call, not through the file pointer that duplicated
// descriptors share, so streams on one file read side by side on different threads.
long long ReadAt(int fd, void* data, size_t size, int64_t at) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return -1;
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(static_cast<uint64_t>(at));
  where.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(at) >> 32);
  DWORD got = 0;
  if (!ReadFile(handle, data, static_cast<DWORD>(size), &got, &where)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
  }
  return static_cast<long long>(got);
}
int DuplicateDescriptor(int fd) { return _dup(fd); }
long long WriteAt(int fd, const void* data, size_t size, int64_t at) {
  if (_lseeki64(fd, at, SEEK_SET) < 0) return -1;
  return _write(fd, data, static_cast<unsigned>(size));
}
int64_t SizeOf(int fd) {
  struct _stat64 info;
  return _fstat64(fd, &info) == 0 ? info.st_size : -1;
}
int64_t RegularFileSizeOf(int fd) {
  struct _stat64 info;
  return _fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG ? info.st_size : -1;
}
int OpenForLook(const std::filesystem::path& path) { return OpenDescriptor(path, FileMode::Read); }
int Truncate(int fd, int64_t size) { return _chsize_s(fd, size); }
bool ReadOnlyAt(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}
// Windows files take their permissions from their folder.
void TakeMode(const std::filesystem::path&, const std::filesystem::path&) {}
int SyncDescriptor(int fd) { return _commit(fd); }
int CloseDescriptor(int fd) { return _close(fd); }
// Empty when done, else why not.
std::string RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  return std::system_category().message(static_cast<int>(GetLastError()));
}
#else
int OpenDescriptor(const std::filesystem::path& path, FileMode mode) {
  // A new file is created exclusively and never through a link.
  const int flags =
      O_CLOEXEC | (mode == FileMode::Read ? O_RDONLY : O_RDWR) | (Creates(mode) ? O_CREAT | O_EXCL | O_NOFOLLOW : 0);
  return ::open(path.c_str(), flags, mode == FileMode::CreatePrivate ? 0600 : 0666);
}
long long ReadAt(int fd, void* data, size_t size, int64_t at) {
  return ::pread(fd, data, size, static_cast<off_t>(at));
}
int DuplicateDescriptor(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
long long WriteAt(int fd, const void* data, size_t size, int64_t at) {
  return ::pwrite(fd, data, size, static_cast<off_t>(at));
}
int64_t SizeOf(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}
int64_t RegularFileSizeOf(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : -1;
}
// Opens whatever is at path for reading without waiting on it: a pipe or a device there
// neither blocks the open nor becomes the caller's terminal. Reads of a regular file are
// not changed by it.
int OpenForLook(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}
int Truncate(int fd, int64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)); }
bool ReadOnlyAt(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}
void TakeMode(const std::filesystem::path& model, const std::filesystem::path& file) {
  struct stat info;
  if (::stat(model.c_str(), &info) != 0) return;
  // The owner first: changing it may clear the set-id bits that the mode then restores. A
  // process that may not give the file away leaves it its own.
  if (::chown(file.c_str(), info.st_uid, info.st_gid) != 0 && errno != EPERM) {
    throw std::runtime_error(NativePathText(file) + ": cannot give it the owner of " + FileNameText(model) + ": " +
                             std::strerror(errno));
  }
  if (::chmod(file.c_str(), info.st_mode & 07777) != 0) {
    throw std::runtime_error(NativePathText(file) + ": cannot give it the permissions of " + FileNameText(model) +
                             ": " + std::strerror(errno));
  }
}
int SyncDescriptor(int fd) { return ::fsync(fd); }
int CloseDescriptor(int fd) { return ::close(fd); }
std::string RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return std::strerror(errno);
}
#endif

// Reads and writes go to the operating system in pieces of at most this size.
constexpr size_t kMaxPiece = size_t{1} << 30;

// Writes left before a simulated crash; 0 when none is planned.
std::atomic<int> g_writesBeforeFailure{0};

}  // namespace

FileStream::FileStream(const std::filesystem::path& path, FileMode mode) : m_path(path), m_mode(mode) {
  m_descriptor = OpenDescriptor(path, mode);
  // Most new files have nothing in their place: what is there is looked at only when the
  // exclusive creation meets it. A link is removed, not followed; a folder stays and makes
  // the creation fail.
  if (m_descriptor < 0 && Creates(mode) && errno == EEXIST) {
    std::error_code ignored;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored))) {
      std::filesystem::remove(path, ignored);
      m_descriptor = OpenDescriptor(path, mode);
    } else {
      errno = EEXIST;
    }
  }
  if (m_descriptor < 0) Fail(Creates(mode) ? "cannot create" : "cannot open");
}

FileStream::FileStream(const std::filesystem::path& path, int descriptor, FileMode mode)
    : m_path(path), m_mode(mode), m_descriptor(descriptor) {}

std::unique_ptr<FileStream> FileStream::Duplicate() const {
  const int descriptor = DuplicateDescriptor(m_descriptor);
  if (descriptor < 0) Fail("cannot open once more");
  // The mode of a created file is that of the open descriptor: reading and writing.
  const FileMode mode = Creates(m_mode) ? FileMode::ReadWrite : m_mode;
  return std::unique_ptr<FileStream>(new FileStream(m_path, descriptor, mode));
}

FileStream::~FileStream() {
  if (m_descriptor >= 0) CloseDescriptor(m_descriptor);
}

void FileStream::Fail(const char* what) const {
  const int error = errno;
  std::string text = NativePathText(m_path) + ": " + what;
  if (error != 0) text += std::string(": ") + std::strerror(error);
  throw std::runtime_error(text);
}

size_t FileStream::Read(std::span<uint8_t> data) {
  size_t done = 0;
  while (done < data.size()) {
    const size_t piece = std::min(data.size() - done, kMaxPiece);
    const long long got = ReadAt(m_descriptor, data.data() + done, piece, m_position);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read");
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
    m_position += got;
  }
  return done;
}

void FileStream::ReadExact(std::span<uint8_t> data) {
  if (Read(data) != data.size()) {
    errno = 0;
    Fail("unexpected end of file");
  }
}

void FailWritesAfter(int writes) { g_writesBeforeFailure = writes; }

namespace {

// Counts a write towards a planned failure; throws when it is the one that fails.
void CountWrite(const std::filesystem::path& path) {
  if (g_writesBeforeFailure.load(std::memory_order_relaxed) > 0 && --g_writesBeforeFailure <= 0) {
    g_writesBeforeFailure = 1;  // every later write fails too
    throw std::runtime_error(NativePathText(path) + ": simulated failure");
  }
}

}  // namespace

void FileStream::Write(std::span<const uint8_t> data) {
  CountWrite(m_path);
  size_t done = 0;
  while (done < data.size()) {
    const size_t piece = std::min(data.size() - done, kMaxPiece);
    const long long put = WriteAt(m_descriptor, data.data() + done, piece, m_position);
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write");
    }
    done += static_cast<size_t>(put);
    m_position += put;
  }
}

void FileStream::Seek(int64_t position) { m_position = position < 0 ? 0 : position; }

int64_t FileStream::Size() {
  const int64_t size = SizeOf(m_descriptor);
  if (size < 0) Fail("cannot read the size");
  return size;
}

void FileStream::SetSize(int64_t size) {
  CountWrite(m_path);
  if (Truncate(m_descriptor, size) != 0) Fail("cannot set the size");
}

void FileStream::Sync() {
  CountWrite(m_path);
  if (SyncDescriptor(m_descriptor) != 0) Fail("cannot write to the disk");
}

void MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  CountWrite(to);
  if (const std::string failure = RenameOver(from, to); !failure.empty()) {
    throw std::runtime_error(NativePathText(to) + ": cannot replace with " + FileNameText(from) + ": " + failure);
  }
}

bool RemoveFile(const std::filesystem::path& path) {
  CountWrite(path);
  std::error_code error;
  const bool removed = std::filesystem::remove(path, error);
  if (error) throw std::runtime_error(NativePathText(path) + ": cannot remove: " + error.message());
  return removed;
}

bool RemoveFileQuietly(const std::filesystem::path& path) noexcept {
  try {
    RemoveFile(path);
    return true;
  } catch (...) {
    return false;
  }
}

void TakeModeOf(const std::filesystem::path& model, const std::filesystem::path& file) { TakeMode(model, file); }

bool IsReadOnlyFile(const std::filesystem::path& path) { return ReadOnlyAt(path); }

namespace {

std::vector<uint8_t> ReadAll(FileStream& stream, int64_t size) {
  std::vector<uint8_t> data(static_cast<size_t>(size));
  data.resize(stream.Read(data));
  return data;
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  FileStream stream(path, FileMode::Read);
  return ReadAll(stream, stream.Size());
}

std::optional<std::vector<uint8_t>> ReadWholeFileAsWritten(const std::filesystem::path& path) {
  const int descriptor = OpenForLook(path);
  if (descriptor < 0) return std::nullopt;
  FileStream stream(path, descriptor);
  const int64_t size = RegularFileSizeOf(descriptor);
  if (size < 0) return std::nullopt;
  return ReadAll(stream, size);
}

void WriteWholeFile(const std::filesystem::path& path, std::span<const uint8_t> data, FileMode mode) {
  std::exception_ptr failure;
  {
    FileStream stream(path, mode);
    try {
      stream.Write(data);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (!failure) return;
  // A short file (a full disk) would pass for a complete one; it goes once it is closed.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  std::rethrow_exception(failure);
}

}  // namespace orvo::platform
