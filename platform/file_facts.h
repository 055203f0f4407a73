// The size and modification time of files, for telling whether a file changed since it was last
// seen without reading it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvo::platform {

struct FileFacts {
  int64_t size = 0;
  // Nanoseconds since 1970-01-01 UTC, to the precision the file system keeps.
  int64_t modified = 0;
  bool operator==(const FileFacts&) const = default;
};

// The facts of the regular file at path, a link followed to what it names (a source file);
// nothing when no regular file is there.
std::optional<FileFacts> RegularFileFacts(const std::filesystem::path& path);

// The regular files of one folder by name, each looked at without following a link: a link,
// a folder or a missing name gives nothing. The folder is opened once, so that a look at many
// of its files costs one call each.
class FolderFiles {
 public:
  explicit FolderFiles(const std::filesystem::path& folder);
  ~FolderFiles();
  FolderFiles(const FolderFiles&) = delete;
  FolderFiles& operator=(const FolderFiles&) = delete;

  std::optional<FileFacts> PlainFile(const std::string& name) const;

 private:
  std::filesystem::path m_folder;
  int m_descriptor = -1;
};

// Whether path is a folder itself, not a link to one.
bool IsPlainFolder(const std::filesystem::path& path);

// The modification time of the folder at path, which changes whenever a name in it is made,
// removed or renamed (not when a file in it is written in place); nothing for a link or for
// anything but a folder.
std::optional<int64_t> PlainFolderModified(const std::filesystem::path& path);

}  // namespace orvo::platform
