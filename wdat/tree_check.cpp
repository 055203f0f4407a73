/*
 * Compares an exported tree against the client's resource folder in two passes. The first pass
 * walks the sources that ScanResourceFolder lists: each library is opened and its folder verified
 * image by image through VerifyWdatLibrary, and each map or sound copy is inflated and compared
 * byte for byte with its source. On the way it notes, under the lower-cased source name, which
 * files each library folder and each copy folder should hold. The second pass walks the tree in
 * sorted order and counts and reports through steps.stray every file that those notes do not
 * account for, so it depends on the first pass having filled libraries and copies.
 */
#include "wdat/tree_check.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include "imagelib/errors.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_factory.h"
#include "imagelib/zlib_codec.h"
#include "platform/file_lookup.h"
#include "platform/file_stream.h"
#include "platform/folder_lock.h"
#include "platform/path_text.h"
#include "wdat/export_driver.h"
#include "wdat/export_format.h"
#include "wdat/export_record.h"
#include "wdat/wdat_reader.h"

namespace orvo {
namespace fs = std::filesystem;

namespace {

// The WZL position below which an index has no entry; ReadImage and DecodeWzl use the same 16, so
// an export writes no image file for such an index and any file found there is a stray.
constexpr int32_t kWzlFirstEntryPosition = 16;

// Which files a library's folder holds after an export: header.dat, and the image file of every
// index that has one.
struct LibraryFolder {
  bool known = false;  // false: the source could not be read, and its folder is not looked into
  bool header = false;
  std::vector<bool> images;
};

bool IsLibrary(const std::string& path) {
  const auto kind = LibraryKindOfExtension(path);
  return kind == kLibraryWzl || kind == kLibraryJpk;
}

// The index of an image file name ("00012.dat" is 12), when name is one an export writes.
std::optional<int32_t> ImageIndexOf(const std::string& name) {
  // Nine characters means at least five before ".dat", so a shorter name such as "12.dat" is
  // rejected at once.
  if (name.size() < 9 || !name.ends_with(".dat")) return std::nullopt;
  int64_t index = 0;
  for (size_t i = 0; i + 4 < name.size(); ++i) {
    // Stopping once index passes INT32_MAX keeps the next multiply well inside int64, below about
    // 2.2e10.
    if (name[i] < '0' || name[i] > '9' || index > INT32_MAX) return std::nullopt;
    index = index * 10 + (name[i] - '0');
  }
  // Parsing accepts any number of leading zeros, so the round trip through WdatImageFileName keeps
  // only the exact name the export writes: "0000012.dat" parses to 12 but is not the name for 12,
  // and so is a stray.
  if (index > INT32_MAX || WdatImageFileName(static_cast<int32_t>(index)) != name) return std::nullopt;
  return static_cast<int32_t>(index);
}

// The difference of a library folder from its source, after the images agree as a thin client
// reads them: nothing, or why not.
std::optional<std::string> CheckLibrary(const std::string& path, const fs::path& folder, const TreeCheckSteps& steps,
                                        LibraryFolder& expected, int32_t& images) {
  // Without passwordFor every library is opened with an empty password.
  const std::string password = steps.passwordFor ? steps.passwordFor(path) : std::string();
  std::unique_ptr<TKovaImages> library;
  try {
    library = OpenImageLibrary(path, password, true, FileAccess::ReadOnly);
  } catch (const std::exception& error) {
    return std::string("its source cannot be read: ") + error.what();
  }
  if (!library) return "its source cannot be opened: " + DescribeOpenFailure(path);
  if (PasswordRefused(*library)) return "the password does not open its source " + path;
  if (const auto damage = library->CountDamage()) return "its source is damaged: " + *damage;
  // The indexes that can have files are bounded by ImageCount (a negative count as 0) and by the
  // index list's length, the same count VerifyWdatLibrary expects in the export.
  const size_t listed = std::min(library->IndexList.size(), static_cast<size_t>(std::max(library->ImageCount, 0)));
  // expected is filled only once the source has opened without error, and before the folder is
  // looked at; a library that fails above keeps known false, and the stray pass then leaves its
  // folder alone.
  expected.known = true;
  // header.dat belongs in the folder only when an export header can be built for this library.
  expected.header = BuildExportHeader(*library).has_value();
  expected.images.assign(listed, true);
  if (library->LibraryType == kLibraryWzl) {
    // A WZL index whose position is below 16 has no entry and so no image file; JPK indexes all
    // stay true because each one gets a file.
    for (size_t i = 0; i < listed; ++i) expected.images[i] = library->IndexList[i] >= kWzlFirstEntryPosition;
  }
  // No plain folder: reported missing without verification, and images stays 0.
  if (!platform::IsPlainFolder(folder)) return std::string("missing");
  try {
    const WdatVerification verification = VerifyWdatLibrary(folder, *library, password);
    // images counts the images that agreed before the first difference: 7 when image 7 is the
    // first to differ.
    images = verification.images;
    return verification.difference;
  } catch (const std::exception& error) {
    // A reader error, such as a header.dat that cannot be parsed, becomes the difference instead
    // of ending the whole check.
    return std::string(error.what());
  }
}

std::optional<std::string> CheckCopy(const std::string& path, const fs::path& copy) {
  const auto source = platform::FindFile(path);
  if (!source) return "its source " + path + " cannot be found";
  const auto stream = platform::ReadWholeFileAsWritten(copy);
  // A copy that cannot be read counts as missing, and its source is then not read.
  if (!stream) return std::string("missing");
  const std::vector<uint8_t> original = platform::ReadWholeFile(*source);
  try {
    const auto size = static_cast<int64_t>(original.size());
    // The bound passed is one past the source's size, and only an exact match passes, so a copy
    // that inflates to more bytes or to fewer fails here.
    if (InflatedSize(*stream, size + 1) != size)
      return "it does not inflate to the " + std::to_string(size) + " bytes of its source";
    std::vector<uint8_t> inflated(original.size());
    InflateInto(*stream, inflated);
    // The bytes are compared only after the sizes agree.
    if (inflated != original) return std::string("it inflates to other bytes than its source's");
  } catch (const std::exception& error) {
    // Codec errors become this copy's difference rather than ending the check.
    return std::string("it does not inflate: ") + error.what();
  }
  return std::nullopt;
}

// Names every file below folder (whose path below the tree is shown) as belonging to no source.
void AllStray(const fs::path& folder, const std::string& shown, const TreeCheckSteps& steps, TreeCheck& check) {
  // An iterator error ends the listing quietly, so a folder that cannot be listed adds no strays;
  // sorting keeps the reports in a stable order.
  std::error_code error;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    const std::string name = shown + "/" + platform::FileNameText(entry);
    // Subfolders recurse, so a stray folder is reported as each file below it, and an empty one
    // adds nothing.
    if (platform::IsPlainFolder(entry)) {
      AllStray(entry, name, steps, check);
      continue;
    }
    ++check.strays;
    if (steps.stray) steps.stray(name);
  }
}

// Pairs each entry's shown name with its path; sorting by name gives the second pass its order.
std::vector<std::pair<std::string, fs::path>> SortedEntries(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
    entries.emplace_back(platform::FileNameText(it->path()), it->path());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

void Stray(const std::string& name, const TreeCheckSteps& steps, TreeCheck& check) {
  ++check.strays;
  if (steps.stray) steps.stray(name);
}

}  // namespace

TreeCheck CheckWdatTree(const fs::path& exportFolder, const std::string& clientFolder, const TreeCheckSteps& steps) {
  TreeCheck check;
  // The lower-case names the sources give in the tree's data folder, and in its map and wav folders.
  std::map<std::string, LibraryFolder> libraries;
  std::map<std::string, std::set<std::string>> copies;
  for (const std::string& path : ScanResourceFolder(clientFolder)) {
    // Names are keyed in lower case, so the stray pass matches the tree's names against them
    // ignoring ASCII case.
    const std::string name = platform::LowerAscii(platform::FileNameOfPath(path));
    std::optional<std::string> difference;
    int32_t images = 0;
    std::string shown;
    if (IsLibrary(path)) {
      shown = "data/" + name;
      // operator[] makes the entry before CheckLibrary runs, so a library that cannot be opened
      // still has one (known false) and its folder is not called a stray.
      LibraryFolder& expected = libraries[name];
      const auto folder = platform::FindDirectory(exportFolder / "data" / platform::PathFromText(name));
      // When no folder is found the joined path is passed, and once its source opens CheckLibrary
      // reports it missing unless it is a plain folder.
      difference = CheckLibrary(path, folder ? *folder : exportFolder / "data" / platform::PathFromText(name), steps,
                                expected, images);
    } else {
      // Any non-library source whose extension is not ".map", ignoring case, is taken as a sound.
      const std::string category =
          platform::EqualsIgnoringAsciiCase(platform::FileExtension(path), ".map") ? "map" : "wav";
      shown = category + "/" + name;
      copies[category].insert(name);
      const auto copy = platform::FindFile(exportFolder / category / platform::PathFromText(name));
      // A copy that is not found counts as a difference without its source being read.
      difference = copy ? CheckCopy(path, *copy) : std::optional<std::string>("missing");
    }
    ++check.sources;
    if (difference) ++check.differences;
    if (steps.checked) steps.checked(shown, images, difference);
  }

  // Every file of the tree that none of the sources gives.
  for (const auto& [top, topPath] : SortedEntries(exportFolder)) {
    const std::string lowered = platform::LowerAscii(top);
    // The record, its new copy and the folder lock belong to the export; these names are compared
    // as written, not lower-cased.
    if (top == kExportRecordName || top == kNewExportRecordName || top == platform::FolderLock::kFileName) continue;
    if (!platform::IsPlainFolder(topPath)) {
      Stray(top, steps, check);
      continue;
    }
    if (lowered == "data") {
      for (const auto& [name, path] : SortedEntries(topPath)) {
        const auto library = libraries.find(platform::LowerAscii(name));
        // An entry of data that is not a folder, or a folder that no listed library names, is
        // stray, a folder with every file below it.
        if (!platform::IsPlainFolder(path) || library == libraries.end()) {
          if (platform::IsPlainFolder(path)) {
            AllStray(path, top + "/" + name, steps, check);
          } else {
            Stray(top + "/" + name, steps, check);
          }
          continue;
        }
        const LibraryFolder& expected = library->second;
        // A library whose source could not be read has unknown contents, so nothing in its folder
        // is judged.
        if (!expected.known) continue;
        for (const auto& [file, filePath] : SortedEntries(path)) {
          const std::string shown = top + "/" + name + "/" + file;
          if (platform::IsPlainFolder(filePath)) {
            AllStray(filePath, shown, steps, check);
            continue;
          }
          const std::string lowerFile = platform::LowerAscii(file);
          if (lowerFile == kWdatHeaderFileName && expected.header) continue;
          const auto index = ImageIndexOf(lowerFile);
          // An image file is expected only for an index within the listed count that has an entry:
          // with three listed images, 00003.dat is a stray.
          if (index && static_cast<size_t>(*index) < expected.images.size() &&
              expected.images[static_cast<size_t>(*index)]) {
            continue;
          }
          Stray(shown, steps, check);
        }
      }
    } else if (lowered == "map" || lowered == "wav") {
      // copies[lowered] makes an empty set when no source of that category was listed, and then
      // every file there is stray.
      const std::set<std::string>& expected = copies[lowered];
      for (const auto& [name, path] : SortedEntries(topPath)) {
        if (platform::IsPlainFolder(path)) {
          AllStray(path, top + "/" + name, steps, check);
        } else if (expected.count(platform::LowerAscii(name)) == 0) {
          Stray(top + "/" + name, steps, check);
        }
      }
    } else {
      // Any other top folder has each file below it reported.
      AllStray(topPath, top, steps, check);
    }
  }
  return check;
}

}  // namespace orvo
