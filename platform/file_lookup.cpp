#include "platform/file_lookup.h"

#include <algorithm>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace orvo::platform {
namespace fs = std::filesystem;

namespace {

bool IsRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool IsDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// The entry of folder whose name equals name apart from ASCII case, the first in name order.
std::optional<fs::path> MatchInFolder(const fs::path& folder, const std::string& name) {
  std::error_code error;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error);
  if (error) return std::nullopt;
  std::vector<std::pair<std::string, fs::path>> matches;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::string entry = FileNameText(it->path());
    if (EqualsIgnoringAsciiCase(entry, name)) matches.emplace_back(std::move(entry), it->path().filename());
  }
  if (matches.empty()) return std::nullopt;
  std::sort(matches.begin(), matches.end());
  return folder / matches.front().second;
}

// candidate, an entry that exists, with its name as it is on disk. Only Windows finds an
// entry under another case of its name; elsewhere the name that exists is the one on disk.
fs::path NameOnDisk(const fs::path& folder, const fs::path& candidate) {
#ifdef _WIN32
  const std::wstring& text = candidate.native();
  // Windows names hold no wildcards; a search for one would match other entries.
  if (text.find_first_of(L"*?") != std::wstring::npos) return candidate;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(text.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return candidate;
  FindClose(search);
  return folder / found.cFileName;
#else
  (void)folder;
  return candidate;
#endif
}

// Resolves every component of path that does not exist as written. Gives the path as far
// as it could be resolved and whether all of it was.
std::pair<fs::path, bool> ResolveComponents(const fs::path& path) {
  fs::path resolved = path.root_path();
  bool complete = true;
  for (const fs::path& part : path.relative_path()) {
    const std::string name = NativePathText(part);
    if (!complete || name == "." || name == ".." || name.empty()) {
      resolved /= part;
      continue;
    }
    fs::path candidate = resolved / part;
    if (Exists(candidate)) {
      resolved = NameOnDisk(resolved, candidate);
    } else if (auto match = MatchInFolder(resolved, name)) {
      resolved = *match;
    } else {
      resolved = candidate;
      complete = false;
    }
  }
  return {resolved, complete};
}

// Whether a path that exists as written is also written as it is on disk.
constexpr bool kExactNameIsOnDisk =
#ifdef _WIN32
    false;
#else
    true;
#endif

}  // namespace

std::optional<fs::path> FindFile(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  if (kExactNameIsOnDisk && IsRegularFile(path)) return path;
  auto [resolved, complete] = ResolveComponents(path);
  if (complete && IsRegularFile(resolved)) return resolved;
  return std::nullopt;
}

std::optional<fs::path> FindFile(const std::string& text) { return FindFile(PathFromText(text)); }

std::optional<fs::path> FindDirectory(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  if (kExactNameIsOnDisk && IsDirectory(path)) return path;
  auto [resolved, complete] = ResolveComponents(path);
  if (complete && IsDirectory(resolved)) return resolved;
  return std::nullopt;
}

bool FileExists(const std::string& text) {
#ifndef _WIN32
  // Most names exist as written, and a run asks for each of its files: one look at the text
  // settles those without a path being made first.
  struct stat info {};
  if (!text.empty() && ::stat(text.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return true;
#endif
  return FindFile(text).has_value();
}

std::optional<std::unordered_set<std::string>> PlainFileNames(const fs::path& folder) {
  std::unordered_set<std::string> names;
#ifdef _WIN32
  std::error_code error;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error);
  if (error) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    if (it->is_regular_file(error) && !it->is_symlink(error)) names.insert(FileNameText(it->path()));
  }
#else
  // The entries' types come with the listing; only a file system that leaves them out needs
  // a look at an entry.
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return std::nullopt;
  while (const dirent* entry = ::readdir(listing)) {
    bool plain = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      plain = ::fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    }
    if (plain) names.insert(entry->d_name);
  }
  ::closedir(listing);
#endif
  return names;
}

fs::path ResolveForWriting(const std::string& text) {
  const fs::path path = PathFromText(text);
  if (auto found = FindFile(path)) return *found;
  if (path.has_parent_path()) {
    if (auto folder = FindDirectory(path.parent_path())) return *folder / path.filename();
  }
  return path;
}

}  // namespace orvo::platform
