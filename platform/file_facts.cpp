/*
 * Reads the size and modification time of files and folders through the platform's own calls, with
 * times as nanoseconds since 1970. FactsOfAttributes on Windows and FactsOfStat elsewhere build
 * the FileFacts and refuse anything but a regular file. RegularFileFacts follows links, while
 * FolderFiles and PlainFolderModified look at a link itself and so refuse it. Outside Windows
 * FolderFiles opens its folder once when built and looks each name up relative to that descriptor
 * until it is destroyed; on Windows it joins the name to the folder path on each look.
 */
#include "platform/file_facts.h"

#include <system_error>

#include "platform/path_text.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvo::platform {
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Windows counts file times in 100-nanosecond steps from 1601.
constexpr int64_t kWindowsTicksTo1970 = 116444736000000000LL;

std::optional<FileFacts> FactsOfAttributes(const WIN32_FILE_ATTRIBUTE_DATA& data) {
  // A reparse point (a link or junction) is refused like a folder.
  if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return std::nullopt;
  const auto ticks = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                          data.ftLastWriteTime.dwLowDateTime);
  FileFacts facts;
  facts.size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  // 100-nanosecond steps become nanoseconds after 1970: ticks of 116444736000000001 give 100.
  facts.modified = (ticks - kWindowsTicksTo1970) * 100;
  return facts;
}
#else
std::optional<FileFacts> FactsOfStat(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  FileFacts facts;
  facts.size = static_cast<int64_t>(info.st_size);
  // Seconds and nanoseconds combine: 2 s and 5 ns give 2000000005.
  facts.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return facts;
}
#endif

}  // namespace

std::optional<FileFacts> RegularFileFacts(const fs::path& path) {
#ifdef _WIN32
  // The handle of the file a link names gives that file's facts.
  const HANDLE file =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // FILE_FLAG_BACKUP_SEMANTICS lets the open succeed on a folder too; FactsOfAttributes then
  // refuses it.
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  if (!known) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // The reparse bit is cleared so that only a folder is refused here, since this function follows
  // links.
  data.dwFileAttributes = information.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT);
  data.ftLastWriteTime = information.ftLastWriteTime;
  data.nFileSizeHigh = information.nFileSizeHigh;
  data.nFileSizeLow = information.nFileSizeLow;
  return FactsOfAttributes(data);
#else
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FactsOfStat(info);
#endif
}

FolderFiles::FolderFiles(const fs::path& folder) : m_folder(folder) {
#ifndef _WIN32
  // An empty folder path means the current folder; a failed open leaves -1, and every PlainFile
  // then gives nothing.
  m_descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

FolderFiles::~FolderFiles() {
#ifndef _WIN32
  if (m_descriptor >= 0) ::close(m_descriptor);
#endif
}

std::optional<FileFacts> FolderFiles::PlainFile(const std::string& name) const {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data{};
  const fs::path path = m_folder / PathFromText(name);
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return FactsOfAttributes(data);
#else
  if (m_descriptor < 0) return std::nullopt;
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW makes a link report itself, so S_ISREG refuses it.
  if (::fstatat(m_descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return FactsOfStat(info);
#endif
}

bool IsPlainFolder(const fs::path& path) {
  std::error_code error;
  // symlink_status does not follow a link, and the error code keeps a missing path from throwing:
  // it gives false.
  return fs::is_directory(fs::symlink_status(path, error));
}

std::optional<int64_t> PlainFolderModified(const fs::path& path) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::nullopt;
  }
  const auto ticks = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                          data.ftLastWriteTime.dwLowDateTime);
  return (ticks - kWindowsTicksTo1970) * 100;
#else
  struct stat info {};
  // lstat, unlike stat, reports a link itself, so a link to a folder gives nothing.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
#endif
}

}  // namespace orvo::platform
