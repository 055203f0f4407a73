// Finding files the way the original platform does: without regard to the case of
// ASCII letters, while an exact match always wins.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/path_text.h"

namespace orvo::platform {

// Resolves a path to the regular file it names on disk. The exact name is tried first;
// otherwise each component that does not exist as written is matched against the
// entries of its folder without regard to ASCII case (the first in name order wins).
// Gives nothing when no regular file is found.
std::optional<std::filesystem::path> FindFile(const std::filesystem::path& path);
std::optional<std::filesystem::path> FindFile(const std::string& text);
inline std::optional<std::filesystem::path> FindFile(const char* text) { return FindFile(std::string(text)); }

// The same for a folder.
std::optional<std::filesystem::path> FindDirectory(const std::filesystem::path& path);

// Whether FindFile finds the file.
bool FileExists(const std::string& text);

// The names of the regular files in folder, links left out, from one listing: a look at
// many files of one folder at the cost of one. Nothing when the folder cannot be listed.
std::optional<std::unordered_set<std::string>> PlainFileNames(const std::filesystem::path& folder);

// The file's path on disk when it exists; otherwise the path as written, with the
// existing part of it resolved, so that a new file lands in the folder that exists.
std::filesystem::path ResolveForWriting(const std::string& text);

}  // namespace orvo::platform
