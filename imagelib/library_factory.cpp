/*
 * Maps the four library kinds to their extension tags and constructors, works out which file and
 * kind a path names, and opens it. FindLibraryFile is the common first step: LibraryFilesOnDisk,
 * DescribeOpenFailure and OpenImageLibrary all start from the file it picks, so they agree on what
 * a path means. OpenImageLibrary refuses before building any object, and DescribeOpenFailure runs
 * the same checks in the same order to put a refusal into words. OpenLibraryFiles skips the lookup
 * and takes its file names as given.
 */
#include "imagelib/library_factory.h"

#include <array>
#include <stdexcept>
#include <type_traits>

#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_files.h"
#include "imagelib/wil_library.h"
#include "imagelib/wis_library.h"
#include "imagelib/wzl_library.h"
#include "platform/file_lookup.h"

namespace orvo {
namespace {

// Only JPK libraries have a password.
template <class T>
std::unique_ptr<TKovaImages> MakeLibrary(const std::string& password) {
  // A type that can be built from a string gets the password; any other is default-built and the
  // password is dropped.
  if constexpr (std::is_constructible_v<T, std::string>) {
    return std::make_unique<T>(password);
  } else {
    return std::make_unique<T>();
  }
}

// One row of kKinds: tag is matched against extensions, code is the kind number, and make builds
// the library object.
struct LibraryKind {
  const char* tag;
  LibraryTypeCode code;
  std::unique_ptr<TKovaImages> (*make)(const std::string& password);
};

// The formats in their probing order.
constexpr std::array<LibraryKind, 4> kKinds{{
    {"JPK", kLibraryJpk, &MakeLibrary<TJpkLib>},
    {"WZL", kLibraryWzl, &MakeLibrary<TTavoWzl>},
    {"WIL", kLibraryWil, &MakeLibrary<TTavoWil>},
    {"WIS", kLibraryWis, &MakeLibrary<TTavoWis>},
}};

const LibraryKind* KindOf(uint8_t code) {
  for (const LibraryKind& kind : kKinds) {
    if (kind.code == code) return &kind;
  }
  return nullptr;
}

// Only ASCII a to z are raised, so the tag search in LibraryKindOfPath ignores case for plain
// letters only.
std::string UpperExtension(const std::string& path) {
  std::string extension(platform::FileExtension(path));
  for (char& c : extension) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return extension;
}

// The 32-bit value at offset of a file; 0 where the file holds fewer bytes.
uint32_t ValueAt(const std::filesystem::path& path, int64_t offset) {
  platform::FileStream stream(path, platform::FileMode::Read);
  // Zeroed so that a short read leaves zeros in the bytes it did not fill.
  uint8_t bytes[4] = {};
  stream.Seek(offset);
  stream.Read(bytes);
  return ReadU32LE(bytes);
}

// In write mode a WIL library needs its WIX index, and a pair whose data-file bytes 24-27
// equal the index-file bytes 20-23 is refused.
bool AcceptWilPair(const std::string& path) {
  const std::string indexName = TTavoWil::IndexFileNameFor(path);
  const auto data = platform::FindFile(path);
  const auto index = platform::FindFile(indexName);
  // A missing file on either side refuses the pair, so a WIL library without its index fails in
  // write mode too.
  if (!data || !index) return false;
  return ValueAt(*data, 24) != ValueAt(*index, 20);
}

// The index file a library of that kind needs beside its data file; empty for kinds that keep
// their index inside it.
std::string IndexFileOf(const LibraryFile& file) {
  if (file.kind == kLibraryWil) return TTavoWil::IndexFileNameFor(file.fileName);
  if (file.kind == kLibraryWzl) return TTavoWzl::IndexFileNameFor(file.fileName);
  return {};
}

}  // namespace

std::optional<LibraryTypeCode> LibraryKindOfPath(const std::string& path) {
  const std::string extension = UpperExtension(path);
  for (const LibraryKind& kind : kKinds) {
    // Substring match, and the first row wins: ".wzl2" becomes ".WZL2", which contains "WZL", so
    // it is a WZL library here, though LibraryKindOfExtension names none for it.
    if (extension.find(kind.tag) != std::string::npos) return kind.code;
  }
  return std::nullopt;
}

std::optional<LibraryTypeCode> LibraryKindOfExtension(const std::string& path) {
  const std::string_view extension = platform::FileExtension(path);
  for (const LibraryKind& kind : kKinds) {
    // The extension keeps its dot, hence the 1 +: ".wzl" has 4 characters against the 3 of "WZL".
    if (extension.size() == 1 + std::char_traits<char>::length(kind.tag) &&
        platform::EqualsIgnoringAsciiCase(extension.substr(1), kind.tag)) {
      return kind.code;
    }
  }
  return std::nullopt;
}

std::optional<LibraryFile> FindLibraryFile(const std::string& path) {
  // An existing file is judged by its own extension only: "x.bak" gives nothing, even beside
  // "x.bak.WZL".
  if (platform::FileExists(path)) {
    const auto code = LibraryKindOfPath(path);
    if (!code) return std::nullopt;
    return LibraryFile{path, *code};
  }
  for (const LibraryKind& kind : kKinds) {
    // Suffixes are tried in table order, so with x.JPK and x.WZL both present the JPK file wins.
    const std::string candidate = path + "." + kind.tag;
    if (platform::FileExists(candidate)) return LibraryFile{candidate, kind.code};
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> LibraryFilesOnDisk(const std::string& path) {
  std::vector<std::filesystem::path> files;
  const std::optional<LibraryFile> file = FindLibraryFile(path);
  if (!file) return files;
  // JPK and WIS give an empty index name, so only their data file is listed.
  for (const std::string& name : {file->fileName, IndexFileOf(*file)}) {
    if (name.empty()) continue;
    if (auto found = platform::FindFile(name)) files.push_back(*found);
  }
  return files;
}

std::string DescribeOpenFailure(const std::string& path) {
  const std::optional<LibraryFile> file = FindLibraryFile(path);
  if (!file) {
    if (!platform::FileExists(path)) return "no such file or folder: " + path;
    return path + ": not a library (" + std::string(platform::FileExtension(path)) + " names no library kind)";
  }
  const std::string index = IndexFileOf(*file);
  // Tested for WIL as well, before the byte test, so a missing WIX is reported as missing rather
  // than as a refused pair.
  if (!index.empty() && !platform::FileExists(index)) {
    return file->fileName + ": its index file " + index + " is missing";
  }
  if (file->kind == kLibraryWil) {
    if (!AcceptWilPair(file->fileName)) {
      return file->fileName + ": refused: bytes 24 to 27 of the data file equal bytes 20 to 23 of its index file";
    }
  }
  return file->fileName + ": cannot be opened";
}

const char* LibraryKindTag(uint8_t code) {
  const LibraryKind* kind = KindOf(code);
  return kind ? kind->tag : "?";
}

std::unique_ptr<TKovaImages> OpenImageLibrary(const std::string& path, const std::string& password, bool writeMode,
                                              FileAccess access) {
  const std::optional<LibraryFile> file = FindLibraryFile(path);
  if (!file) return nullptr;
  const std::string& fileName = file->fileName;
  const LibraryKind* kind = KindOf(file->kind);
  if (kind == nullptr || kind->make == nullptr) return nullptr;
  if (file->kind == kLibraryWil && writeMode && !AcceptWilPair(fileName)) return nullptr;
  // A WZL library without its index names no image: read, it would pass for one whose images
  // are all missing.
  if (file->kind == kLibraryWzl && writeMode && !platform::FileExists(TTavoWzl::IndexFileNameFor(fileName))) {
    return nullptr;
  }
  // Its two files may not match until the edit is finished; only a writer finishes it.
  if (access == FileAccess::ReadOnly && EditInterrupted(fileName)) throw LibraryError(InterruptedEditText(fileName));

  std::unique_ptr<TKovaImages> library = kind->make(password);
  library->WriteMode = writeMode;
  library->Access = access;
  library->FileName = fileName;
  library->Initialize();
  return library;
}

std::unique_ptr<TKovaImages> OpenLibraryFiles(LibraryTypeCode kind, const std::string& dataFile,
                                              const std::string& indexFile, const std::string& password,
                                              FileAccess access) {
  std::unique_ptr<TKovaImages> library;
  if (kind == kLibraryJpk) {
    library = std::make_unique<TJpkLib>(password);
  } else if (kind == kLibraryWzl) {
    library = std::make_unique<TTavoWzl>();
    // Set by hand: the temporary names need not follow the naming rule that IndexFileNameFor
    // applies.
    library->IndexFileName = indexFile;
  } else {
    // WIL and WIS throw here, where OpenImageLibrary would give nullptr.
    throw std::invalid_argument("only WZL and JPK libraries are opened by their files");
  }
  library->WriteMode = true;
  library->Access = access;
  library->FileName = dataFile;
  library->Initialize();
  return library;
}

}  // namespace orvo
