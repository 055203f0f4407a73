// Opening any library by path: the kind comes from the file extension.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagelib/image_library.h"

namespace orvo {

// The kind of library a path names by its extension: the first of "JPK", "WZL", "WIL"
// and "WIS" that the upper-cased extension contains. Nothing for any other extension.
std::optional<LibraryTypeCode> LibraryKindOfPath(const std::string& path);

// The kind whose tag the extension of the file name is, letters compared without regard to
// case: ".wzl" names a WZL library, ".wzx" and ".wzl2" none. The windows take dropped files by it.
std::optional<LibraryTypeCode> LibraryKindOfExtension(const std::string& path);

// The file OpenImageLibrary opens for a path, and its kind: the path itself when a file is
// there, otherwise the first of the path with ".JPK", ".WZL", ".WIL" and ".WIS" added that
// names a file. Nothing when neither gives a library kind.
struct LibraryFile {
  std::string fileName;
  LibraryTypeCode kind;
};
std::optional<LibraryFile> FindLibraryFile(const std::string& path);

// The files on disk that the library at path consists of: its data file and, for WIL and WZL,
// its index file, as far as they exist.
std::vector<std::filesystem::path> LibraryFilesOnDisk(const std::string& path);

// Why OpenImageLibrary gives no library for path, in words for the user: "no such file or
// folder: X", "X: not a library (.bak names no library kind)", "X: its index file X.WIX is
// missing", ... Meant for after it gave none.
std::string DescribeOpenFailure(const std::string& path);

// The tag of a library kind: "WIL", "WZL", "WIS" or "JPK".
const char* LibraryKindTag(uint8_t code);

// Opens a library. A path without a file is tried with ".JPK", ".WZL", ".WIL" and ".WIS"
// added. writeMode says that no display device is needed; access says whether the data
// file is opened for reading only (sources) or also for writing (conversion targets).
// Gives nullptr for a path of no known kind, no file, a WIL pair that is refused in write
// mode, or a WIL or WZL library without its index file in write mode. Errors while opening
// reach the caller. A WZL library whose edit was interrupted (its journal lies beside it) is
// refused for reading with a LibraryError that says how to finish the edit.
std::unique_ptr<TKovaImages> OpenImageLibrary(const std::string& path, const std::string& password, bool writeMode,
                                              FileAccess access = FileAccess::ReadOnly);

// Opens the files of a WZL or JPK library by their names, whatever they are (new files under
// temporary names): dataFile, and for WZL indexFile. In write mode.
std::unique_ptr<TKovaImages> OpenLibraryFiles(LibraryTypeCode kind, const std::string& dataFile,
                                              const std::string& indexFile, const std::string& password,
                                              FileAccess access);

}  // namespace orvo
