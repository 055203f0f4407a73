/*
 * Turns command-line paths into lists of library files. List sorts a folder's regular files into
 * libraries, chosen by LibraryKindOfExtension, WIX/WZX index files, and the rest.
 * LibrariesOfFolder lists a folder, falls back to its data subfolder when the folder holds no
 * library, reports the skipped files, and returns full paths. ExpandFolders does this for each
 * argument, keeps non-folder arguments as given, and counts folders that yielded nothing.
 */
#include "cli/inputs.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "imagelib/library_factory.h"
#include "platform/file_lookup.h"
#include "platform/path_text.h"

namespace orvo::cli {
namespace {

namespace fs = std::filesystem;

// The files of a folder by what they are to a command that reads libraries.
struct Listing {
  std::vector<std::string> libraries;
  std::vector<std::string> indexes;  // WIX and WZX files, read with their libraries
  std::vector<std::string> others;
};

// The match ignores ASCII case, so "MAP.WIX" counts as an index file.
bool IsIndexFile(const std::string& name) {
  const std::string_view extension = platform::FileExtension(name);
  return platform::EqualsIgnoringAsciiCase(extension, ".wix") || platform::EqualsIgnoringAsciiCase(extension, ".wzx");
}

// Names starting with "." (a lock file, a file manager's notes) are nobody's input and are
// passed over without a word; so are folders, whatever their names.
Listing List(const fs::path& folder) {
  Listing listing;
  std::error_code error;
  // An iteration error ends the loop quietly and keeps the names gathered so far.
  for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = platform::FileNameText(it->path());
    std::error_code kindError;
    // rfind('.', 0) == 0 tests for a leading dot. is_regular_file reports errors into its own
    // code, so a file whose kind cannot be read is skipped instead of ending the listing.
    if (name.rfind('.', 0) == 0 || !it->is_regular_file(kindError)) continue;
    if (LibraryKindOfExtension(name)) {
      listing.libraries.push_back(name);
    } else if (IsIndexFile(name)) {
      listing.indexes.push_back(name);
    } else {
      listing.others.push_back(name);
    }
  }
  // Each list is sorted by byte order, so output and messages do not depend on the order the
  // directory yields its entries.
  for (auto* names : {&listing.libraries, &listing.indexes, &listing.others}) std::sort(names->begin(), names->end());
  return listing;
}

std::string Names(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// "3 index files and 1 other file skipped", the names in brackets when verbose.
std::string SkippedLine(const Listing& listing, bool verbose) {
  std::string line;
  if (!listing.indexes.empty()) {
    line = Counted(static_cast<int64_t>(listing.indexes.size()), "index file", "index files");
    if (verbose) line += " (" + Names(listing.indexes) + ")";
  }
  if (!listing.others.empty()) {
    line += (line.empty() ? "" : " and ") +
            Counted(static_cast<int64_t>(listing.others.size()), "other file", "other files");
    if (verbose) line += " (" + Names(listing.others) + ")";
  }
  // Only called when at least one list is non-empty; with both empty the result would be "
  // skipped" alone.
  return line + " skipped";
}

}  // namespace

bool IsFolder(const std::string& path) { return platform::FindDirectory(platform::PathFromText(path)).has_value(); }

std::vector<std::string> LibrariesOfFolder(const std::string& folder, const Verbosity& verbosity) {
  const std::optional<fs::path> found = platform::FindDirectory(platform::PathFromText(folder));
  if (!found) return {};
  std::string from = folder;
  Listing listing = List(*found);
  // The data subfolder is tried only when the folder itself holds no library. from then points at
  // it, so both messages and returned paths name the data folder.
  if (listing.libraries.empty()) {
    // A client folder keeps its libraries in its data folder.
    if (const auto data = platform::FindDirectory(*found / "data")) {
      from = platform::JoinPathText(folder, platform::FileNameText(data->filename()));
      listing = List(*data);
    }
  }
  // Reported whenever something was skipped, even when no library is found afterwards.
  if (!verbosity.quiet && (!listing.indexes.empty() || !listing.others.empty())) {
    Diagnose(from + ": " + SkippedLine(listing, verbosity.verbose));
  }
  if (listing.libraries.empty()) {
    // Names the argument as given, not its data subfolder.
    Diagnose(folder + ": no WIL, WIS, WZL or JPK library in this folder");
    return {};
  }
  if (verbosity.verbose) {
    Diagnose(from + ": " + Counted(static_cast<int64_t>(listing.libraries.size()), "library", "libraries") + ": " +
             Names(listing.libraries));
  }
  std::vector<std::string> paths;
  paths.reserve(listing.libraries.size());
  for (const std::string& name : listing.libraries) paths.push_back(platform::JoinPathText(from, name));
  return paths;
}

LibraryInputs ExpandFolders(const std::vector<std::string>& arguments, const Verbosity& verbosity) {
  LibraryInputs inputs;
  for (const std::string& argument : arguments) {
    // Anything that is not a folder, even a missing path, is passed through for the command to
    // report when it tries to open it.
    if (!IsFolder(argument)) {
      inputs.paths.push_back(argument);
      continue;
    }
    inputs.folders = true;
    const std::vector<std::string> libraries = LibrariesOfFolder(argument, verbosity);
    // A folder with no library adds no paths but is counted, so the caller can tell it apart from
    // a folder that yielded libraries.
    if (libraries.empty()) ++inputs.emptyFolders;
    inputs.paths.insert(inputs.paths.end(), libraries.begin(), libraries.end());
  }
  return inputs;
}

}  // namespace orvo::cli
