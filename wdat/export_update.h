// An export into a folder that holds an earlier export brings it up to date: files whose bytes
// would stay the same are not written again (they keep their modification time), new and
// changed files are written, and files that the earlier export wrote and this one does not are
// removed. What the earlier export wrote is known from its record (export_record.h) alone;
// without a record that can be used every file is written and nothing is removed.
//
// A source whose size, modification time, path and (for a library) header file are those
// recorded, and that had not changed for a few seconds when the record was written, is not
// read at all once its files are found in place. The files of a folder in which no name was
// made, removed or replaced since the record was written are in place. Otherwise a file counts
// as in place when it is a plain file of the recorded size that was last written before the
// record: a file written by a later run that did not finish, or replaced by hand, is newer than
// the record and is written again. With `check`, every file left in place is read and compared
// with the record instead, which finds files changed by hand whatever their times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/file_facts.h"
#include "wdat/export_format.h"
#include "wdat/export_record.h"

namespace orvo {

struct UpdateOptions {
  // Reads every file that would be left in place and compares it with the record: a file
  // changed by hand whose size and time were kept is written again too.
  bool check = false;
  // Writes every file. The record still tells what changed and what is removed.
  bool full = false;
  // Sources that the record names and the run does not list keep their files (an export of a
  // part of a client).
  bool keepUnlisted = false;
};

// The files of a run set against the record of the export before it.
struct UpdateCounts {
  int64_t added = 0;      // not in the record
  int64_t changed = 0;    // in the record with other bytes
  int64_t removed = 0;    // in the record, and no longer exported
  int64_t unchanged = 0;  // in the record with the same bytes
};

// A source file found for a listed path, looked at before it is read.
struct ObservedSource {
  SourceFingerprint fingerprint;  // the header digest is filled in once the library is open
  bool found = false;
};

class ExportUpdate;

// The files of one library's folder, set against the record.
class LibraryUpdate final : public LibraryFiles {
 public:
  LibraryUpdate(ExportUpdate& run, std::string name, SourceFingerprint source, int32_t imageSlots, bool recorded);

  // Whether the library is the one recorded and every file the record names for it is in place:
  // then it need not be read. pump is called now and then on the way.
  bool InPlace(const std::function<void()>& pump);
  // Takes the library into the new record as it stands (after InPlace).
  void Keep();

  void Begin(const OutputFolder& folder) override;
  void Image(int32_t index, std::span<const uint8_t> file) override;
  void NoImage(int32_t index) override;
  void End(int32_t imageSlots) override;
  void Header(std::optional<std::span<const uint8_t>> block) override;

 private:
  RecordedFile Old(int32_t index);
  RecordedFile OldHeader();
  std::filesystem::path PathOf(const std::string& name) const;
  void Put(const std::string& name, const RecordedFile& old, std::span<const uint8_t> bytes, bool header);
  void Remove(const std::string& name);
  // Before the first file of the folder changes, the header file goes: until the new one is
  // written last, none names images that are not there. A header file that stays the same goes
  // only before a removal.
  void BeforeChange(bool removal = false);

  ExportUpdate& m_run;
  std::string m_name;  // "data/hum.wzl"
  SourceFingerprint m_source;
  int32_t m_slots;
  bool m_recorded;  // false: a second export of the name in one run, which is not recorded
  const ExportRecord::Source* m_old = nullptr;
  std::optional<ExportRecord::Files> m_oldFiles;
  const OutputFolder* m_folder = nullptr;
  std::unique_ptr<platform::FolderFiles> m_folderFiles;
  bool m_headerGone = false;
  bool m_headerStays = false;
  int64_t m_filesInPlace = 0;
};

class ExportUpdate {
 public:
  using Warn = std::function<void(const std::string& text)>;
  // A file added ('+'), changed ('~') or removed ('-'), by its path below the output folder in
  // the platform's separators.
  using Change = std::function<void(char sign, const std::string& path)>;

  // The update of the output folder root (rootText as the user named it, for messages) by a
  // run over paths, whose output names ("data/hum.wzl", "map/0.map"; empty for a path of
  // another kind) are names. Reads the record; one that cannot be used is named through warn,
  // and so is one that names another client. Maps and sounds are looked at here, once, so that
  // the unchanged ones are not even read. The caller holds the folder's lock.
  ExportUpdate(const std::filesystem::path& root, const std::string& rootText, const std::vector<std::string>& paths,
               const std::vector<std::string>& names, const UpdateOptions& options, Warn warn, Change change);
  ~ExportUpdate();
  ExportUpdate(const ExportUpdate&) = delete;
  ExportUpdate& operator=(const ExportUpdate&) = delete;

  // Whether the copy of paths[index] (a map or a sound) is as recorded, its source unchanged.
  bool CopyUnchanged(size_t index) const;
  // Takes such a copy into the new record without reading its source.
  void KeepCopy(size_t index);
  // Sets the copy of paths[index] against the record; true when it must be written.
  bool PutCopy(size_t index, std::span<const uint8_t> copy);

  // The source file of a library path, looked at before it is opened.
  ObservedSource Observe(const std::string& path);
  // The files of the library of paths[index], whose header file is header.
  std::unique_ptr<LibraryUpdate> BeginLibrary(size_t index, const ObservedSource& source,
                                              const std::optional<std::vector<uint8_t>>& header, int32_t imageSlots);

  // paths[index] was not exported (its library did not open): its earlier files stay.
  void KeepFilesOf(size_t index);

  // After the last path: removes the files of the sources that the record names and that this
  // run did not export, and puts the new record in place.
  void Finish();

  const UpdateCounts& Counts() const { return m_counts; }

 private:
  friend class LibraryUpdate;

  struct CopySource {
    uint32_t folder = 0;
    std::string fileName;
    platform::FileFacts facts;
    bool found = false;
    bool unchanged = false;
  };

  ExportRecordWriter& Writer();
  void ReadRecord(const std::string& rootText);
  void WaitUntilNewerThanRecord(const std::string& rootText);
  uint32_t CanonicalFolder(const std::filesystem::path& parent);
  bool OtherClient();
  void LookAtCopies();
  SourceFingerprint CopyFingerprint(const CopySource& copy) const;
  bool SourceUnchanged(const ExportRecord::Source& old, const SourceFingerprint& now) const;
  // Whether no name of folder (a plain folder) was made, removed or replaced since the record was
  // written: the files the record names there are all in place, unless changed by hand.
  bool FolderUntouched(const std::filesystem::path& folder) const;
  // Whether the file name of folder is in place as recorded.
  bool InPlace(const platform::FolderFiles& folder, const std::filesystem::path& file, const RecordedFile& recorded);
  const ExportRecord::Source* Recorded(const std::string& name, RecordedSourceKind kind);
  // True once per output name a run: a name exported twice is recorded once.
  bool FirstTime(const std::string& name);
  void Note(char sign, const std::string& name);
  void Settle(const RecordedFile& old, const RecordedFile& now, const std::string& name);
  platform::FolderFiles& CopyFolder(const std::string& name);
  void RemoveSource(const ExportRecord::Source& source);

  std::filesystem::path m_root;
  const std::vector<std::string>& m_paths;
  const std::vector<std::string>& m_names;
  UpdateOptions m_options;
  Warn m_warn;
  Change m_change;
  std::optional<ExportRecord> m_record;
  // The modification time of the record file found, usable or not.
  std::optional<int64_t> m_recordTime;
  // Files in place are read and compared: asked for, or the clock cannot tell newer files.
  bool m_compare = false;
  std::unique_ptr<ExportRecordWriter> m_writer;
  std::vector<uint8_t> m_fate;  // per recorded source: 0 not met, 1 done, 2 its files stay
  std::unordered_set<std::string> m_done;
  std::vector<std::string> m_folders;
  std::unordered_map<std::string, uint32_t> m_folderIds;
  std::unordered_map<std::filesystem::path::string_type, uint32_t> m_parents;
  std::vector<CopySource> m_copies;  // per path; used for maps and sounds
  std::unordered_map<std::string, std::unique_ptr<platform::FolderFiles>> m_copyFolders;
  UpdateCounts m_counts;
};

}  // namespace orvo
