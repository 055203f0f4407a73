// The files of a library changed as a whole. New files are written beside the ones they replace,
// under the same names with ".orvo-new" added, and put in their place only when complete, so
// that the library on disk is at every moment as it was or as it is to be. A WZL library has two
// files, which one rename cannot replace together: before the first of them changes, a journal
// beside the data file ("hum.wzl.orvo-edit") records what the change is and the state of each
// file before and after it, and the next writer finishes the change (or sets the journal aside
// when the files are no longer those it names), while readers refuse the library meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imagelib/image_library.h"

namespace orvo {

// A file made to take another's place is written under the other's name with this suffix.
inline constexpr const char* kNewFileSuffix = ".orvo-new";
// Beside a WZL data file while its two files change.
inline constexpr const char* kEditJournalSuffix = ".orvo-edit";
// A journal that does not belong to the library beside it is kept under this suffix instead.
inline constexpr const char* kSetAsideJournalSuffix = ".orvo-edit-set-aside";

std::filesystem::path WithSuffix(std::filesystem::path path, const char* suffix);

// What a file of a library is in a journal.
enum class LibraryFileRole { Data, Index };

// What tells one state of a library file from another: its size and a SHA-1 digest of its bytes.
// An index is read whole; of a data file, which may be large, the first and the last 64 KiB, and
// its image count (bytes 44 to 47 of a WZL header) is left out, since a journal sets it last.
struct FileFingerprint {
  int64_t size = -1;   // -1: no file
  std::string digest;  // hexadecimal; empty without a file
  bool operator==(const FileFingerprint&) const = default;
};
FileFingerprint FingerprintOf(const std::filesystem::path& file, LibraryFileRole role);

// A change of a WZL library's files, as its journal records it.
struct EditJournal {
  // A file that its ".orvo-new" file replaces, in this order: the state of the file in its place
  // before, and of the new file.
  struct Replacement {
    LibraryFileRole role = LibraryFileRole::Data;
    FileFingerprint before;
    FileFingerprint after;
  };
  std::vector<Replacement> replacements;
  // The data file when it is not replaced: as it must be, its count aside.
  std::optional<FileFingerprint> data;
  // The image count of the data header, written last.
  std::optional<int32_t> count;
};

// The files of the WZL or JPK library at path as they are on disk, or where new ones go.
struct LibraryPaths {
  std::filesystem::path data;
  std::filesystem::path index;  // empty for a JPK library
  std::filesystem::path Journal() const { return WithSuffix(data, kEditJournalSuffix); }
};
LibraryPaths LibraryPathsOf(const std::string& path, LibraryTypeCode kind);

// Records journal beside paths' data file, durably: once it returns, the change counts, and
// whatever stops it, the next writer finishes it.
void WriteEditJournal(const LibraryPaths& paths, const EditJournal& journal);

// Does what journal records, every step the same when done twice: each new file into its place,
// the count, then the journal goes.
void CarryOutEditJournal(const LibraryPaths& paths, const EditJournal& journal);

// What RecoverLibraryEdit did.
struct Recovery {
  enum class Kind {
    Nothing,    // no unfinished change
    Finished,   // a recorded change was carried out
    SetAside,   // a journal that does not belong to the files there was set aside
    Abandoned,  // new files of a change that was never recorded were removed
  };
  Kind kind = Kind::Nothing;
  std::string text;  // for the user: what was found and done
};

// Finishes or abandons a change of the library at path that was stopped half way: what a writer
// does before it reads or writes the library, holding the library's folder. A journal is carried
// out only when every file is in a state it records (before or after its change); otherwise it
// is set aside, with a warning, and the library is left as it is. New files that no journal
// names are removed.
Recovery RecoverLibraryEdit(const std::string& path);

// RecoverLibraryEdit for every library of folder that a stopped change left files of (new files,
// journals): what a run that writes into folder does first, holding it.
void RecoverLibrariesIn(const std::filesystem::path& folder);

// Whether a change of the WZL library at path was stopped half way (its journal is there): its
// files may not match until a writer finishes it.
bool EditInterrupted(const std::string& path);
// What a reader says of such a library.
std::string InterruptedEditText(const std::string& path);

// A file of a change, written under its temporary name; removed when the change does not reach
// the point where it counts (Keep).
class PendingFile {
 public:
  explicit PendingFile(std::filesystem::path path) : m_path(std::move(path)) {}
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  const std::filesystem::path& Path() const { return m_path; }
  void Keep() { m_kept = true; }

 private:
  std::filesystem::path m_path;
  bool m_kept = false;
};

// Writes a whole new file under path (made anew), with the permissions and owner of model when
// model exists, and waits until it is on the disk.
void WriteFileDurably(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                      const std::filesystem::path& model = {});

// A new library written under the temporary names of path's files and put in their place only
// when complete (a conversion's or a pack's target). Until then the files at path, if any, stay
// as they were; a library that is not put in place is removed when this goes.
class NewLibraryFiles {
 public:
  // An empty library of kind (WZL or JPK), made as CreateEmptyLibrary makes one, opened for
  // appending. Leftovers of an earlier stopped change at path are finished or removed first.
  NewLibraryFiles(const std::string& path, LibraryTypeCode kind, const std::string& password,
                  std::optional<double> createTime = {});
  ~NewLibraryFiles();
  NewLibraryFiles(const NewLibraryFiles&) = delete;
  NewLibraryFiles& operator=(const NewLibraryFiles&) = delete;

  TKovaImages& Library() { return *m_library; }

  // Saves what was appended, waits until it is on the disk and puts the files in the place of
  // path's: in one rename, or for a WZL library in two under a journal.
  void PutInPlace();

 private:
  LibraryPaths m_final;
  LibraryTypeCode m_kind;
  std::unique_ptr<PendingFile> m_data;
  std::unique_ptr<PendingFile> m_index;
  std::unique_ptr<TKovaImages> m_library;
};

}  // namespace orvo
