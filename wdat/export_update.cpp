#include "wdat/export_update.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/file_lookup.h"
#include "platform/file_stream.h"
#include "platform/path_text.h"

namespace orvo {
namespace fs = std::filesystem;

namespace {

constexpr int64_t kNanoseconds = 1000000000;
// A source changed this shortly before the record was written may have changed again within
// the same tick of a coarse file-system clock (two seconds on FAT), unseen: it is read again.
constexpr int64_t kSettleTime = 3 * kNanoseconds;
// How long a run waits for the file-system clock to pass the record's time before it stops
// trusting file times and compares contents instead.
constexpr auto kLongestClockWait = std::chrono::seconds(3);
// Files looked at between two calls of the pump while a library is found in place.
constexpr int64_t kLooksPerPump = 4096;

// The folders of the output folder a record's names start with.
constexpr const char* kCategories[] = {"data", "map", "wav"};

std::string CategoryOf(const std::string& name) { return name.substr(0, name.find('/')); }
std::string FileNameOf(const std::string& name) { return name.substr(name.find('/') + 1); }

// The client folder of a source folder: the folder that holds its data, map or wav folder, or
// the folder itself for a file outside them.
std::string ClientOf(const std::string& folder) {
  const size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return folder;
  const std::string last = folder.substr(slash + 1);
  for (const char* category : kCategories) {
    if (platform::EqualsIgnoringAsciiCase(last, category)) return folder.substr(0, slash);
  }
  return folder;
}

// Only a plain file or a link itself is ever removed: a folder standing at a recorded name is
// none of the export's files.
bool RemovableAt(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  return fs::is_regular_file(status) || fs::is_symlink(status);
}

bool EmptyFolder(const fs::path& folder) {
  std::error_code error;
  return platform::IsPlainFolder(folder) && fs::is_empty(folder, error) && !error;
}

}  // namespace

LibraryUpdate::LibraryUpdate(ExportUpdate& run, std::string name, SourceFingerprint source, int32_t imageSlots,
                             bool recorded)
    : m_run(run), m_name(std::move(name)), m_source(std::move(source)), m_slots(imageSlots), m_recorded(recorded) {
  if (m_recorded) m_old = m_run.Recorded(m_name, RecordedSourceKind::Library);
  if (m_old != nullptr) m_oldFiles.emplace(m_run.m_record->FilesOf(*m_old));
}

RecordedFile LibraryUpdate::Old(int32_t index) {
  if (m_old == nullptr || index < 0 || static_cast<uint32_t>(index) >= m_old->imageSlots) return {};
  return m_oldFiles->At(static_cast<uint32_t>(index));
}

RecordedFile LibraryUpdate::OldHeader() {
  return m_old == nullptr ? RecordedFile{} : m_oldFiles->At(m_old->imageSlots);
}

bool LibraryUpdate::InPlace(const std::function<void()>& pump) {
  if (m_old == nullptr || m_old->imageSlots != static_cast<uint32_t>(m_slots) ||
      !m_run.SourceUnchanged(*m_old, m_source)) {
    return false;
  }
  const fs::path data = m_run.m_root / "data";
  const fs::path folder = data / platform::PathFromText(FileNameOf(m_name));
  if (!platform::IsPlainFolder(data) || !platform::IsPlainFolder(folder)) return false;
  // A folder in which no name was made, removed or replaced since the record holds the files
  // the record names; otherwise each is looked at.
  std::optional<platform::FolderFiles> files;
  if (!m_run.FolderUntouched(folder)) files.emplace(folder);
  m_filesInPlace = 0;
  for (int32_t index = 0; index <= m_slots; ++index) {
    const RecordedFile recorded = index < m_slots ? Old(index) : OldHeader();
    if (!recorded.Present()) continue;
    if (files) {
      const std::string name = index < m_slots ? WdatImageFileName(index) : kWdatHeaderFileName;
      if (!m_run.InPlace(*files, folder / name, recorded)) return false;
    }
    if (++m_filesInPlace % kLooksPerPump == 0 && pump) pump();
  }
  return true;
}

void LibraryUpdate::Keep() {
  m_run.Writer().CopySource(*m_run.m_record, *m_old);
  m_run.m_counts.unchanged += m_filesInPlace;
}

void LibraryUpdate::Begin(const OutputFolder& folder) {
  m_folder = &folder;
  m_folderFiles = std::make_unique<platform::FolderFiles>(folder.Path());
  // A header file whose bytes stay names the same images before and after: it stays in place
  // while they are written, and is not written again.
  const RecordedFile oldHeader = OldHeader();
  m_headerStays = m_recorded && !m_run.m_options.full && oldHeader.Present() && oldHeader.digest == m_source.header &&
                  m_run.InPlace(*m_folderFiles, PathOf(kWdatHeaderFileName), oldHeader);
  if (m_recorded) {
    m_run.Writer().BeginSource(RecordedSourceKind::Library, m_name, m_source, static_cast<uint32_t>(m_slots));
  }
}

fs::path LibraryUpdate::PathOf(const std::string& name) const { return m_folder->FileFor(name); }

void LibraryUpdate::BeforeChange(bool removal) {
  if (m_headerGone || (m_headerStays && !removal)) return;
  m_headerGone = true;
  // As an export into the folder always did: a header file that cannot be removed is not
  // reported here, and writing the new one fails.
  std::error_code error;
  const fs::path header = PathOf(kWdatHeaderFileName);
  if (RemovableAt(header)) fs::remove(header, error);
}

void LibraryUpdate::Put(const std::string& name, const RecordedFile& old, std::span<const uint8_t> bytes, bool header) {
  const RecordedFile now = RecordedFile::Of(bytes);
  const fs::path path = PathOf(name);
  bool write = true;
  if (m_recorded) {
    m_run.Settle(old, now, m_name + "/" + name);
    write = m_run.m_options.full || old != now || !m_run.InPlace(*m_folderFiles, path, old) || (header && m_headerGone);
    m_run.Writer().AddFile(now);
  }
  if (!write) return;
  if (!header) BeforeChange();
  platform::WriteWholeFile(path, bytes);
}

void LibraryUpdate::Remove(const std::string& name) {
  BeforeChange(true);
  const fs::path path = PathOf(name);
  if (RemovableAt(path)) platform::RemoveFile(path);
  m_run.Note('-', m_name + "/" + name);
}

void LibraryUpdate::Image(int32_t index, std::span<const uint8_t> file) {
  Put(WdatImageFileName(index), Old(index), file, false);
}

void LibraryUpdate::NoImage(int32_t index) {
  if (!m_recorded) return;
  if (Old(index).Present()) Remove(WdatImageFileName(index));
  m_run.Writer().AddFile({});
}

void LibraryUpdate::End(int32_t imageSlots) {
  if (m_old == nullptr) return;
  for (uint32_t index = static_cast<uint32_t>(std::max(imageSlots, 0)); index < m_old->imageSlots; ++index) {
    if (Old(static_cast<int32_t>(index)).Present()) Remove(WdatImageFileName(static_cast<int32_t>(index)));
  }
}

void LibraryUpdate::Header(std::optional<std::span<const uint8_t>> block) {
  if (!m_recorded) {
    // Written as an export into an empty folder writes it: after its images, the old one gone.
    BeforeChange();
    if (block) platform::WriteWholeFile(PathOf(kWdatHeaderFileName), *block);
    return;
  }
  const RecordedFile old = OldHeader();
  if (block) {
    Put(kWdatHeaderFileName, old, *block, true);
    return;
  }
  if (old.Present()) Remove(kWdatHeaderFileName);
  m_run.Writer().AddFile({});
}

ExportUpdate::ExportUpdate(const fs::path& root, const std::string& rootText, const std::vector<std::string>& paths,
                           const std::vector<std::string>& names, const UpdateOptions& options, Warn warn,
                           Change change)
    : m_root(root),
      m_paths(paths),
      m_names(names),
      m_options(options),
      m_warn(std::move(warn)),
      m_change(std::move(change)),
      m_compare(options.check) {
  ReadRecord(rootText);
  if (m_record && OtherClient()) {
    m_warn(platform::PlatformPathText(platform::JoinPathText(rootText, kExportRecordName)) +
           ": the last export there was of another client; its record is ignored: every file is written and "
           "none of the earlier export is removed");
    m_record.reset();
  }
  if (m_record) m_fate.assign(m_record->Sources().size(), 0);
  WaitUntilNewerThanRecord(rootText);
  LookAtCopies();
}

ExportUpdate::~ExportUpdate() = default;

// Made at the first source it records, or before the run when there is an earlier record: a run
// into an empty folder touches nothing before its first file.
ExportRecordWriter& ExportUpdate::Writer() {
  if (!m_writer) m_writer = std::make_unique<ExportRecordWriter>(m_root / kNewExportRecordName);
  return *m_writer;
}

void ExportUpdate::ReadRecord(const std::string& rootText) {
  const std::string shown = platform::PlatformPathText(platform::JoinPathText(rootText, kExportRecordName));
  const fs::path file = m_root / kExportRecordName;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(file, error))) return;
  const std::string ignored = "; it is ignored: every file is written and none of the earlier export is removed";
  const auto facts = platform::FolderFiles(m_root).PlainFile(kExportRecordName);
  if (!facts) {
    m_warn(shown + ": not a plain file" + ignored);
    return;
  }
  m_recordTime = facts->modified;
  try {
    m_record.emplace(file);
  } catch (const std::exception& failure) {
    m_warn(shown + ": " + failure.what() + ignored);
  }
}

// Every file this run writes must be newer than the record, so that a later run tells it from
// the files the record names even when this run never writes a record (it is stopped or
// killed). The new record's file, made now, shows the file-system clock.
void ExportUpdate::WaitUntilNewerThanRecord(const std::string& rootText) {
  if (!m_recordTime) return;
  Writer();
  const platform::FolderFiles rootFiles(m_root);
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    const auto facts = rootFiles.PlainFile(kNewExportRecordName);
    if (facts && facts->modified > *m_recordTime) return;
    if (std::chrono::steady_clock::now() - start > kLongestClockWait) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Writer().Restart();
  }
  if (!m_record) return;
  m_warn(platform::PlatformPathText(platform::JoinPathText(rootText, kExportRecordName)) +
         ": the record is newer than the clock of the file system; every file is compared with it by its content");
  m_compare = true;
}

uint32_t ExportUpdate::CanonicalFolder(const fs::path& parent) {
  const auto [known, added] = m_parents.try_emplace(parent.native(), 0);
  if (!added) return known->second;
  const fs::path written = parent.empty() ? fs::path(".") : parent;
  const auto found = platform::FindDirectory(written);
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(found ? *found : written, error);
  if (error) canonical = fs::absolute(written, error).lexically_normal();
  std::string text = platform::TextFromPath(canonical);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const auto [id, fresh] = m_folderIds.try_emplace(text, static_cast<uint32_t>(m_folders.size()));
  if (fresh) m_folders.push_back(text);
  known->second = id->second;
  return id->second;
}

bool ExportUpdate::OtherClient() {
  if (m_record->Sources().empty()) return false;
  std::unordered_set<std::string> recorded;
  for (const std::string& folder : m_record->Folders()) recorded.insert(ClientOf(folder));
  bool any = false;
  for (size_t i = 0; i < m_paths.size(); ++i) {
    if (m_names[i].empty()) continue;
    any = true;
    const uint32_t folder = CanonicalFolder(platform::PathFromText(std::string(platform::FileDirOfPath(m_paths[i]))));
    if (recorded.count(ClientOf(m_folders[folder])) != 0) return false;
  }
  return any;
}

ObservedSource ExportUpdate::Observe(const std::string& path) {
  ObservedSource observed;
  fs::path file = platform::PathFromText(path);
  auto facts = platform::RegularFileFacts(file);
  if (!facts) {
    if (const auto found = platform::FindFile(path)) {
      file = *found;
      facts = platform::RegularFileFacts(file);
    }
  }
  if (!facts) return observed;
  observed.found = true;
  observed.fingerprint.path =
      m_folders[CanonicalFolder(file.parent_path())] + "/" + platform::FileNameText(file.filename());
  observed.fingerprint.size = facts->size;
  observed.fingerprint.modified = facts->modified;
  return observed;
}

void ExportUpdate::LookAtCopies() {
  m_copies.resize(m_paths.size());
  std::unordered_map<std::string, bool> untouchedFolders;
  for (size_t i = 0; i < m_paths.size(); ++i) {
    const std::string& name = m_names[i];
    if (name.empty() || CategoryOf(name) == "data") continue;
    CopySource& copy = m_copies[i];
    fs::path file = platform::PathFromText(m_paths[i]);
    auto facts = platform::RegularFileFacts(file);
    if (!facts) {
      if (const auto found = platform::FindFile(m_paths[i])) {
        file = *found;
        facts = platform::RegularFileFacts(file);
      }
    }
    if (!facts) continue;
    copy.found = true;
    copy.facts = *facts;
    copy.folder = CanonicalFolder(file.parent_path());
    copy.fileName = platform::FileNameText(file.filename());
    if (!m_record || m_options.full) continue;
    const ExportRecord::Source* old = m_record->Find(name);
    if (old == nullptr || old->kind != RecordedSourceKind::Copy || !SourceUnchanged(*old, CopyFingerprint(copy))) {
      continue;
    }
    const fs::path folder = m_root / CategoryOf(name);
    const RecordedFile recorded = m_record->FilesOf(*old).At(0);
    const auto untouched = untouchedFolders.try_emplace(CategoryOf(name), false);
    if (untouched.second) untouched.first->second = FolderUntouched(folder);
    copy.unchanged = recorded.Present() &&
                     (untouched.first->second || InPlace(CopyFolder(CategoryOf(name)),
                                                         folder / platform::PathFromText(FileNameOf(name)), recorded));
  }
}

SourceFingerprint ExportUpdate::CopyFingerprint(const CopySource& copy) const {
  SourceFingerprint fingerprint;
  if (!copy.found) return fingerprint;
  fingerprint.path = m_folders[copy.folder] + "/" + copy.fileName;
  fingerprint.size = copy.facts.size;
  fingerprint.modified = copy.facts.modified;
  return fingerprint;
}

platform::FolderFiles& ExportUpdate::CopyFolder(const std::string& name) {
  auto& folder = m_copyFolders[name];
  if (!folder) folder = std::make_unique<platform::FolderFiles>(m_root / name);
  return *folder;
}

bool ExportUpdate::SourceUnchanged(const ExportRecord::Source& old, const SourceFingerprint& now) const {
  return m_record && !m_options.full && now.size >= 0 && m_record->FingerprintOf(old) == now &&
         old.modified < m_record->Written() - kSettleTime;
}

bool ExportUpdate::FolderUntouched(const fs::path& folder) const {
  if (!m_record || m_compare) return false;
  const auto modified = platform::PlainFolderModified(folder);
  return modified && *modified <= m_record->Written();
}

bool ExportUpdate::InPlace(const platform::FolderFiles& folder, const fs::path& file, const RecordedFile& recorded) {
  if (!m_record || !recorded.Present()) return false;
  const auto facts = folder.PlainFile(platform::FileNameText(file.filename()));
  if (!facts || facts->size != static_cast<int64_t>(recorded.size)) return false;
  if (!m_compare) return facts->modified <= m_record->Written();
  const auto bytes = platform::ReadWholeFileAsWritten(file);
  return bytes && RecordedFile::Of(*bytes) == recorded;
}

const ExportRecord::Source* ExportUpdate::Recorded(const std::string& name, RecordedSourceKind kind) {
  if (!m_record) return nullptr;
  const ExportRecord::Source* old = m_record->Find(name);
  if (old == nullptr) return nullptr;
  // A name recorded for the other kind has nothing to compare with; its files are the new ones'.
  m_fate[m_record->IndexOf(*old)] = 1;
  return old->kind == kind ? old : nullptr;
}

bool ExportUpdate::FirstTime(const std::string& name) { return m_done.insert(name).second; }

void ExportUpdate::Note(char sign, const std::string& name) {
  if (sign == '+') ++m_counts.added;
  if (sign == '~') ++m_counts.changed;
  if (sign == '-') ++m_counts.removed;
  if (m_change) m_change(sign, platform::PlatformPathText(name));
}

void ExportUpdate::Settle(const RecordedFile& old, const RecordedFile& now, const std::string& name) {
  if (!old.Present()) {
    Note('+', name);
  } else if (old != now) {
    Note('~', name);
  } else {
    ++m_counts.unchanged;
  }
}

bool ExportUpdate::CopyUnchanged(size_t index) const { return m_copies[index].unchanged; }

void ExportUpdate::KeepCopy(size_t index) {
  const std::string& name = m_names[index];
  if (!FirstTime(name)) return;
  Writer().CopySource(*m_record, *Recorded(name, RecordedSourceKind::Copy));
  ++m_counts.unchanged;
}

bool ExportUpdate::PutCopy(size_t index, std::span<const uint8_t> copy) {
  const std::string& name = m_names[index];
  if (!FirstTime(name)) return true;
  const ExportRecord::Source* old = Recorded(name, RecordedSourceKind::Copy);
  const RecordedFile before = old != nullptr ? m_record->FilesOf(*old).At(0) : RecordedFile{};
  const RecordedFile now = RecordedFile::Of(copy);
  Settle(before, now, name);
  Writer().BeginSource(RecordedSourceKind::Copy, name, CopyFingerprint(m_copies[index]), 0);
  Writer().AddFile(now);
  if (m_options.full || before != now) return true;
  const fs::path folder = m_root / CategoryOf(name);
  return !platform::IsPlainFolder(folder) ||
         !InPlace(CopyFolder(CategoryOf(name)), folder / platform::PathFromText(FileNameOf(name)), now);
}

std::unique_ptr<LibraryUpdate> ExportUpdate::BeginLibrary(size_t index, const ObservedSource& source,
                                                          const std::optional<std::vector<uint8_t>>& header,
                                                          int32_t imageSlots) {
  SourceFingerprint fingerprint = source.fingerprint;
  if (header) fingerprint.header = DigestOf(*header);
  const bool first = FirstTime(m_names[index]);
  return std::make_unique<LibraryUpdate>(*this, m_names[index], std::move(fingerprint), imageSlots, first);
}

void ExportUpdate::KeepFilesOf(size_t index) {
  if (!m_record || m_names[index].empty()) return;
  if (const ExportRecord::Source* old = m_record->Find(m_names[index])) {
    uint8_t& fate = m_fate[m_record->IndexOf(*old)];
    if (fate == 0) fate = 2;
  }
}

void ExportUpdate::RemoveSource(const ExportRecord::Source& source) {
  const std::string category = CategoryOf(source.name);
  const fs::path categoryFolder = m_root / category;
  // Never through a link: only a folder of the output folder itself is looked into.
  const bool reachable = platform::IsPlainFolder(categoryFolder);
  ExportRecord::Files files = m_record->FilesOf(source);
  if (source.kind == RecordedSourceKind::Copy) {
    if (reachable) {
      const fs::path file = OutputFolder(categoryFolder).FileFor(FileNameOf(source.name));
      if (RemovableAt(file)) platform::RemoveFile(file);
    }
    Note('-', source.name);
    return;
  }
  const fs::path folder = categoryFolder / platform::PathFromText(FileNameOf(source.name));
  const bool inside = reachable && platform::IsPlainFolder(folder);
  const std::optional<OutputFolder> listed = inside ? std::optional<OutputFolder>(folder) : std::nullopt;
  for (uint32_t index = 0; index <= source.imageSlots; ++index) {
    if (!files.At(index).Present()) continue;
    const std::string name =
        index < source.imageSlots ? WdatImageFileName(static_cast<int32_t>(index)) : std::string(kWdatHeaderFileName);
    if (listed) {
      const fs::path file = listed->FileFor(name);
      if (RemovableAt(file)) platform::RemoveFile(file);
    }
    Note('-', source.name + "/" + name);
  }
  std::error_code error;
  if (inside && EmptyFolder(folder)) fs::remove(folder, error);
}

void ExportUpdate::Finish() {
  if (m_record) {
    std::vector<bool> emptied(std::size(kCategories), false);
    for (const ExportRecord::Source& source : m_record->Sources()) {
      const uint8_t fate = m_fate[m_record->IndexOf(source)];
      if (fate == 1) continue;
      if (fate == 2 || m_options.keepUnlisted) {
        Writer().CopySource(*m_record, source);
        continue;
      }
      RemoveSource(source);
      for (size_t k = 0; k < std::size(kCategories); ++k)
        emptied[k] = emptied[k] || CategoryOf(source.name) == kCategories[k];
    }
    // Folders that the removals left empty go too, as an export into an empty folder has none.
    for (size_t k = 0; k < std::size(kCategories); ++k) {
      std::error_code error;
      if (emptied[k] && EmptyFolder(m_root / kCategories[k])) fs::remove(m_root / kCategories[k], error);
    }
  }
  // The old record's file is closed first: a system may not replace a file that is open.
  m_record.reset();
  m_copyFolders.clear();
  Writer().PutInPlace(m_root / kExportRecordName);
}

}  // namespace orvo
