#include "platform/file_lookup.h"

#include <algorithm>
#include <system_error>
#include <vector>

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
  std::vector<std::string> matches;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::string entry = it->path().filename().string();
    if (EqualsIgnoringAsciiCase(entry, name)) matches.push_back(std::move(entry));
  }
  if (matches.empty()) return std::nullopt;
  std::sort(matches.begin(), matches.end());
  return folder / matches.front();
}

// Resolves every component of path that does not exist as written. Gives the path as far
// as it could be resolved and whether all of it was.
std::pair<fs::path, bool> ResolveComponents(const fs::path& path) {
  fs::path resolved = path.root_path();
  bool complete = true;
  for (const fs::path& part : path.relative_path()) {
    const std::string name = part.string();
    if (!complete || name == "." || name == ".." || name.empty()) {
      resolved /= part;
      continue;
    }
    fs::path candidate = resolved / part;
    if (Exists(candidate)) {
      resolved = candidate;
    } else if (auto match = MatchInFolder(resolved, name)) {
      resolved = *match;
    } else {
      resolved = candidate;
      complete = false;
    }
  }
  return {resolved, complete};
}

}  // namespace

std::optional<fs::path> FindFile(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  if (IsRegularFile(path)) return path;
  auto [resolved, complete] = ResolveComponents(path);
  if (complete && IsRegularFile(resolved)) return resolved;
  return std::nullopt;
}

std::optional<fs::path> FindFile(const std::string& text) { return FindFile(PathFromText(text)); }

std::optional<fs::path> FindDirectory(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  if (IsDirectory(path)) return path;
  auto [resolved, complete] = ResolveComponents(path);
  if (complete && IsDirectory(resolved)) return resolved;
  return std::nullopt;
}

bool FileExists(const std::string& text) { return FindFile(text).has_value(); }

fs::path ResolveForWriting(const std::string& text) {
  const fs::path path = PathFromText(text);
  if (auto found = FindFile(path)) return *found;
  if (path.has_parent_path()) {
    if (auto folder = FindDirectory(path.parent_path())) return *folder / path.filename();
  }
  return path;
}

}  // namespace orvo::platform
