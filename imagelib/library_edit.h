// Changing a WZL or JPK library in place: drawing offsets, and images replaced, inserted,
// deleted and appended. Whatever stops an edit, the library is afterwards as it was or as
// edited, and a reader finds complete entries at every moment: new entries and a new index go
// where nothing named reads them, and one write (or one file replacement) makes them count.
// Where a WZL edit changes both files (a new count, or a compaction), a journal decides the edit
// before either changes; readers refuse the library while the journal is there, and the next
// edit finishes it (library_files.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "imagelib/image_library.h"
#include "imagelib/library_files.h"

namespace orvo {
namespace platform {
class FolderLock;
}

// An edit that cannot be made: a read-only kind, an index out of range, an empty slot.
class EditError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LibraryEdit {
 public:
  // What the edits go to: the library itself (Save), or only a new library elsewhere (SaveAs).
  enum class Target { InPlace, CopyOnly };

  // Opens the library at path for editing, under a lock that keeps other runs from writing
  // its folder, and first finishes an edit that was stopped half way. Throws FolderBusyError
  // while another run writes the folder, EditError for a missing library, a read-only kind
  // (WIL, WIS) and a JPK password that does not open it.
  // An edit that is only saved as a copy reads the library and never writes it: its folder is
  // not locked, and its files may be read-only.
  LibraryEdit(const std::string& path, const std::string& password, Target target = Target::InPlace);
  ~LibraryEdit();
  LibraryEdit(const LibraryEdit&) = delete;
  LibraryEdit& operator=(const LibraryEdit&) = delete;

  // The library as it is on disk; after Save, as saved.
  TKovaImages& Library() { return *m_library; }
  LibraryTypeCode Kind() const { return m_kind; }

  // The number of images with the edits so far.
  int32_t Count() const { return static_cast<int32_t>(m_slots.size()); }
  // Whether an index has an entry (an image with pixels), with the edits so far.
  bool HasEntry(int32_t index) const;
  // The drawing offset of an index with the edits so far; EditError without an entry.
  std::pair<int, int> Offset(int32_t index) const;
  // The bits per pixel and whether it has an alpha plane, of an image on disk (not of one an
  // edit brought); nullopt for an index without an entry, or a new one.
  struct StoredFormat {
    int bits = 0;
    bool alpha = false;
  };
  std::optional<StoredFormat> FormatOnDisk(int32_t index);

  // Each throws EditError for an index out of range, or an index without an entry where
  // the edit needs one. An image narrower or lower than 2 pixels takes no entry: its slot is
  // empty. The second image is a JPK alpha plane.
  void SetOffset(int32_t index, int px, int py);
  void Replace(int32_t index, const TDIB& image, const TDIB* alpha, int px, int py);
  void Insert(int32_t index, const TDIB& image, const TDIB* alpha, int px, int py);
  void Delete(int32_t index);
  void Append(const TDIB& image, const TDIB* alpha, int px, int py);
  // Takes the index out of the library: later images move down one number.
  void Remove(int32_t index);

  bool Changed() const { return m_changed; }

  // Writes the edits: all of them reach the library, or none. Afterwards the library is
  // compacted when more than half of its data file holds no image; gives the bytes that
  // freed (0 when it did not run). A compaction that fails leaves the saved edits and the
  // library as they were, and adds a warning.
  int64_t Save();

  // Writes the library with the edits so far as a new library of the same kind (and password)
  // at target, the library itself left as it is: all of it or, when anything fails, nothing,
  // and files at target are replaced only by a complete library. An entry beyond the end of
  // the file becomes an empty slot. Holds target's folder while it writes (unless it is the
  // library's own, which this edit holds). Throws EditError for a target of another kind or
  // the library's own files.
  void SaveAs(const std::string& target);

  // What the user should hear of beyond the edit itself: an interrupted edit found and finished
  // or set aside when the library was opened, a compaction that failed.
  const std::vector<std::string>& Warnings() const { return m_warnings; }

  // Rewrites the library with only the entries it names, in index order; all or nothing.
  // Gives the bytes freed.
  int64_t Compact();
  // Bytes of the data file that no entry, header or index takes.
  int64_t UnreferencedBytes();

 private:
  struct Slot {
    int32_t position = 0;                               // the entry on disk; 0 for none
    int64_t size = 0;                                   // its bytes, entry header included
    std::optional<std::pair<int16_t, int16_t>> offset;  // a new drawing offset for it
    std::shared_ptr<const PreparedEntry> fresh;         // a new entry in its place
  };

  void Open();
  void Check(int32_t index) const;
  Slot NewSlot(const TDIB& image, const TDIB* alpha, int px, int py) const;
  void WriteEdits();
  void WriteEditsInPlace();
  std::vector<uint8_t> EntryBytes(const Slot& slot);

  std::string m_path;
  std::string m_password;
  Target m_target = Target::InPlace;
  std::unique_ptr<platform::FolderLock> m_lock;
  std::unique_ptr<TKovaImages> m_library;
  LibraryTypeCode m_kind = kLibraryWzl;
  std::vector<Slot> m_slots;
  bool m_changed = false;
  std::vector<std::string> m_warnings;
};

}  // namespace orvo
