/*
 * Keeps WZL and JPK library files whole across interrupted writes. New files are written beside
 * the final ones under kNewFileSuffix. A JPK library takes its one file with a single move, while
 * a WZL library first gets a journal that holds each file's fingerprint before and after, and an
 * optional image count. CarryOutEditJournal moves the new files, writes the count and deletes the
 * journal last, so it can be rerun after any stop. RecoverLibraryEdit, which each new write runs
 * first, finishes a journal whose fingerprints still match the files, sets any other journal
 * aside, and, when there is no journal, deletes leftover new files.
 */
#include "imagelib/library_files.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <set>
#include <sstream>
#include <stdexcept>

#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "imagelib/sha1.h"
#include "imagelib/wzl_library.h"
#include "platform/file_lookup.h"
#include "platform/file_stream.h"
#include "platform/path_text.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

constexpr const char* kJournalTitle = "orvo library journal 1";
// A journal is a few lines; anything larger is not one.
constexpr int64_t kMaxJournalSize = 4096;
// Of a data file, this much of its start and of its end tells its state.
constexpr int64_t kDataSample = 64 * 1024;
// The image count of a WZL data header, which a journal writes last.
constexpr size_t kWzlCountField = 44;

// Two lowercase digits per byte, high half first: 0x3a gives "3a", the only form of digits
// ReadFingerprint accepts.
std::string Hex(std::span<const uint8_t> bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Reads size bytes at position, fewer when the file ends first.
std::vector<uint8_t> BytesAt(platform::FileStream& file, int64_t position, int64_t size) {
  // A negative size reads nothing; the vector is cut to what Read returned, so near the end of the
  // file it comes back short.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
  file.Seek(position);
  bytes.resize(file.Read(bytes));
  return bytes;
}

const char* RoleName(LibraryFileRole role) { return role == LibraryFileRole::Data ? "data" : "index"; }

std::optional<LibraryFileRole> RoleNamed(const std::string& name) {
  if (name == "data") return LibraryFileRole::Data;
  if (name == "index") return LibraryFileRole::Index;
  return std::nullopt;
}

std::string FingerprintText(const FileFingerprint& print) {
  return std::to_string(print.size) + " " + (print.digest.empty() ? "-" : print.digest);
}

std::optional<int64_t> WholeNumber(const std::string& text, int64_t lowest, int64_t highest) {
  int64_t value = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "12x", "" and "+5" fail, as does a value outside lowest to
  // highest.
  if (read.ec != std::errc() || read.ptr != text.data() + text.size() || value < lowest || value > highest) {
    return std::nullopt;
  }
  return value;
}

std::optional<FileFingerprint> ReadFingerprint(std::istringstream& words) {
  std::string size;
  std::string digest;
  if (!(words >> size >> digest)) return std::nullopt;
  const auto bytes = WholeNumber(size, -1, INT64_MAX);
  if (!bytes) return std::nullopt;
  // -1 is the only negative size and pairs with "-" alone, both ways round: it reads as no file.
  // Any other digest must be twice SHA1_DIGEST_SIZE lowercase hex digits.
  const bool none = *bytes < 0;
  if (none != (digest == "-")) return std::nullopt;
  if (!none &&
      (digest.size() != 2 * SHA1_DIGEST_SIZE || digest.find_first_not_of("0123456789abcdef") != std::string::npos)) {
    return std::nullopt;
  }
  return FileFingerprint{*bytes, none ? std::string() : digest};
}

std::string JournalText(const EditJournal& journal) {
  std::string text = std::string(kJournalTitle) + "\n";
  // A line looks like "replace index 800 D1 960 D2", with D1 and D2 being digests; then "keep data
  // ..." and "count 12" follow when set.
  for (const auto& replacement : journal.replacements) {
    text += std::string("replace ") + RoleName(replacement.role) + " " + FingerprintText(replacement.before) + " " +
            FingerprintText(replacement.after) + "\n";
  }
  if (journal.data) text += "keep data " + FingerprintText(*journal.data) + "\n";
  if (journal.count) text += "count " + std::to_string(*journal.count) + "\n";
  return text;
}

// The journal in text, or nothing when it is not one this system wrote.
std::optional<EditJournal> ParseJournal(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kJournalTitle) return std::nullopt;
  EditJournal journal;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::istringstream words(line);
    std::string verb;
    std::string role;
    words >> verb;
    if (verb == "replace" && words >> role && RoleNamed(role)) {
      const auto before = ReadFingerprint(words);
      const auto after = ReadFingerprint(words);
      // The before state may be -1, no file yet; the after state may not, since the replacement
      // leaves a file.
      if (!before || !after || after->size < 0) return std::nullopt;
      journal.replacements.push_back({*RoleNamed(role), *before, *after});
    } else if (verb == "keep" && words >> role && role == "data" && !journal.data) {
      journal.data = ReadFingerprint(words);
      if (!journal.data || journal.data->size < 0) return std::nullopt;
    } else if (verb == "count" && !journal.count) {
      std::string number;
      words >> number;
      const auto count = WholeNumber(number, 0, INT32_MAX);
      if (!count) return std::nullopt;
      journal.count = static_cast<int32_t>(*count);
    } else {
      return std::nullopt;
    }
    std::string rest;
    if (words >> rest) return std::nullopt;
  }
  return journal;
}

const fs::path& PathOf(const LibraryPaths& paths, LibraryFileRole role) {
  return role == LibraryFileRole::Data ? paths.data : paths.index;
}

bool Exists(const fs::path& path) {
  std::error_code error;
  // symlink_status does not follow links, so a link, a folder or a path that errors counts as
  // absent.
  return fs::is_regular_file(fs::symlink_status(path, error));
}

// Whether the files at paths are in a state journal records, each before or after its change.
bool FilesBelongTo(const LibraryPaths& paths, const EditJournal& journal) {
  for (const auto& replacement : journal.replacements) {
    const fs::path& file = PathOf(paths, replacement.role);
    // A role without a path, such as an index for JPK paths, cannot match.
    if (file.empty()) return false;
    const fs::path pending = WithSuffix(file, kNewFileSuffix);
    // If the new file is still there, its move has not happened, so the final file must be as it
    // was before. Otherwise the move is done and the final file must equal after; any other state
    // means the library changed since.
    if (Exists(pending)) {
      if (FingerprintOf(pending, replacement.role) != replacement.after) return false;
      if (FingerprintOf(file, replacement.role) != replacement.before) return false;
    } else if (FingerprintOf(file, replacement.role) != replacement.after) {
      return false;
    }
  }
  return !journal.data || FingerprintOf(paths.data, LibraryFileRole::Data) == *journal.data;
}

std::string NameOf(const fs::path& path) { return platform::NativePathText(path); }

// Removes the new files of a change that will not be made; true when there were any.
bool RemovePendingFiles(const LibraryPaths& paths) {
  bool removed = false;
  for (const fs::path& file : {paths.data, paths.index}) {
    // The call comes first so that every removal is attempted, even after one has succeeded.
    if (!file.empty()) removed = platform::RemoveFile(WithSuffix(file, kNewFileSuffix)) || removed;
  }
  return removed;
}

Recovery SetAside(const LibraryPaths& paths, const std::string& why) {
  const fs::path journal = paths.Journal();
  const fs::path aside = WithSuffix(paths.data, kSetAsideJournalSuffix);
  platform::MoveReplacing(journal, aside);
  RemovePendingFiles(paths);
  return {Recovery::Kind::SetAside, NameOf(journal) + " " + why + "; it was set aside as " +
                                        platform::FileNameText(aside) + " and the library left as it is"};
}

}  // namespace

fs::path WithSuffix(fs::path path, const char* suffix) {
  path += suffix;
  return path;
}

FileFingerprint FingerprintOf(const fs::path& file, LibraryFileRole role) {
  if (!Exists(file)) return {};
  platform::FileStream stream(file, platform::FileMode::Read);
  FileFingerprint print;
  print.size = stream.Size();
  Sha1 hash;
  uint8_t size[8];
  // The size enters the hash first, as 8 little-endian bytes, so files whose sampled bytes agree
  // still differ by length.
  WriteU32LE(size, static_cast<uint32_t>(print.size));
  WriteU32LE(size + 4, static_cast<uint32_t>(static_cast<uint64_t>(print.size) >> 32));
  hash.Add(size);
  if (role == LibraryFileRole::Index) {
    constexpr int64_t kPiece = 1 << 20;
    for (int64_t at = 0; at < print.size; at += kPiece) hash.Add(BytesAt(stream, at, kPiece));
  } else {
    // A data file is sampled. For a 200000-byte file, bytes 0 to 65535 are hashed with the count
    // at 44 to 47 zeroed, then bytes 134464 to 199999; bytes 65536 to 134463 never enter the
    // fingerprint.
    std::vector<uint8_t> head = BytesAt(stream, 0, std::min(print.size, kDataSample));
    if (head.size() >= kWzlCountField + 4) std::fill_n(head.begin() + kWzlCountField, 4, 0);
    hash.Add(head);
    const int64_t tail = std::min(print.size, kDataSample);
    hash.Add(BytesAt(stream, print.size - tail, tail));
  }
  print.digest = Hex(hash.Finish());
  return print;
}

LibraryPaths LibraryPathsOf(const std::string& path, LibraryTypeCode kind) {
  LibraryPaths paths;
  paths.data = platform::ResolveForWriting(path);
  if (kind == kLibraryWzl) paths.index = platform::ResolveForWriting(TTavoWzl::IndexFileNameFor(path));
  return paths;
}

void WriteFileDurably(const fs::path& path, std::span<const uint8_t> bytes, const fs::path& model) {
  platform::FileStream file(path, platform::FileMode::Create);
  // The mode of model is copied before any byte is written, and Sync makes the bytes durable
  // before a later move can make them count.
  if (!model.empty()) platform::TakeModeOf(model, path);
  file.Write(bytes);
  file.Sync();
}

void WriteEditJournal(const LibraryPaths& paths, const EditJournal& journal) {
  const std::string text = JournalText(journal);
  // Written under a pending name and then moved into place, so the journal path holds either no
  // journal or a complete one; if anything throws first, PendingFile deletes the partial file.
  PendingFile pending(WithSuffix(paths.Journal(), kNewFileSuffix));
  WriteFileDurably(pending.Path(), {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  platform::MoveReplacing(pending.Path(), paths.Journal());
  pending.Keep();
}

void CarryOutEditJournal(const LibraryPaths& paths, const EditJournal& journal) {
  for (const auto& replacement : journal.replacements) {
    const fs::path& file = PathOf(paths, replacement.role);
    const fs::path pending = WithSuffix(file, kNewFileSuffix);
    // Only new files that are still present are moved, so a rerun after a stop part way skips the
    // moves already made.
    if (Exists(pending)) platform::MoveReplacing(pending, file);
  }
  if (journal.count) {
    // The count goes into the data file now in place, after both moves, and is synced before the
    // journal goes.
    platform::FileStream data(paths.data, platform::FileMode::ReadWrite);
    uint8_t field[4];
    WriteI32LE(field, *journal.count);
    data.Seek(kWzlCountField);
    data.Write(field);
    data.Sync();
  }
  // Deleted last: a stop at any earlier step leaves the journal, and recovery repeats what
  // remains.
  platform::RemoveFile(paths.Journal());
}

Recovery RecoverLibraryEdit(const std::string& path) {
  const auto kind = LibraryKindOfExtension(path);
  // Only an exact .wzl or .jpk extension is recovered; any other path gives a default Recovery.
  if (kind != kLibraryWzl && kind != kLibraryJpk) return {};
  const LibraryPaths paths = LibraryPathsOf(path, *kind);
  // A journal not yet in its place decided nothing.
  platform::RemoveFile(WithSuffix(paths.Journal(), kNewFileSuffix));
  if (Exists(paths.Journal())) {
    // No JPK write here uses a journal, so one beside a JPK library is set aside unread.
    if (*kind != kLibraryWzl) return SetAside(paths, "is not a journal of a library of this kind");
    std::string text;
    {
      platform::FileStream file(paths.Journal(), platform::FileMode::Read);
      // A file over kMaxJournalSize leaves text empty, which fails the title check, so the journal
      // is set aside.
      if (file.Size() <= kMaxJournalSize) {
        const std::vector<uint8_t> bytes = BytesAt(file, 0, kMaxJournalSize);
        text.assign(bytes.begin(), bytes.end());
      }
    }
    const auto journal = ParseJournal(text);
    if (!journal) return SetAside(paths, "is not an edit journal of this system");
    if (!FilesBelongTo(paths, *journal)) {
      return SetAside(paths,
                      "names an edit of files that are no longer there (the library was changed or restored "
                      "since)");
    }
    // Each file is either before or after its move, and CarryOutEditJournal handles both, so
    // finishing works from either point.
    CarryOutEditJournal(paths, *journal);
    return {Recovery::Kind::Finished, NameOf(paths.data) + ": an interrupted edit was finished"};
  }
  // No journal decided anything, so new files left behind are deleted and the old library stands.
  if (RemovePendingFiles(paths)) {
    return {Recovery::Kind::Abandoned, NameOf(paths.data) + ": the new files of an interrupted change were removed"};
  }
  return {};
}

void RecoverLibrariesIn(const fs::path& folder) {
  std::set<std::string> libraries;
  std::error_code error;
  // A folder that cannot be read, or an entry that fails, ends the scan without an error.
  for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
    std::string name = platform::FileNameText(it->path());
    // Both suffixes are stripped in turn, so a name that ends in the journal suffix and then the
    // new suffix reduces to the library name.
    for (const char* suffix : {kNewFileSuffix, kEditJournalSuffix}) {
      if (name.ends_with(suffix)) name.erase(name.size() - std::char_traits<char>::length(suffix));
    }
    if (name.size() == platform::FileNameText(it->path()).size()) continue;
    // A new index belongs to the data file of its name.
    const std::string_view extension = platform::FileExtension(name);
    // For example, "a.wzx" plus the new suffix reduces to "a.wzx", which becomes "a.wzl".
    if (platform::EqualsIgnoringAsciiCase(extension, ".wzx")) name = name.substr(0, name.size() - 4) + ".wzl";
    if (LibraryKindOfExtension(name)) libraries.insert(name);
  }
  // The set visits each library once, however many leftovers it has; what recovery reports is
  // dropped.
  for (const std::string& name : libraries)
    RecoverLibraryEdit(platform::TextFromPath(folder / platform::PathFromText(name)));
}

bool EditInterrupted(const std::string& path) {
  return LibraryKindOfExtension(path) == kLibraryWzl && platform::FileExists(path + kEditJournalSuffix);
}

std::string InterruptedEditText(const std::string& path) {
  return "an edit of " + path + " was interrupted; run orvo edit finish " + path + " to finish it";
}

PendingFile::~PendingFile() {
  // Unless Keep was called, the file is removed along with the object, also when an exception
  // unwinds past it.
  if (!m_kept) platform::RemoveFileQuietly(m_path);
}

NewLibraryFiles::NewLibraryFiles(const std::string& path, LibraryTypeCode kind, const std::string& password,
                                 std::optional<double> createTime)
    : m_kind(kind) {
  if (kind != kLibraryWzl && kind != kLibraryJpk) throw std::invalid_argument("only WZL and JPK libraries are written");
  // Without a password nothing of a JPK library can be enciphered: it would be 80 zero bytes.
  if (kind == kLibraryJpk && password.empty()) {
    throw LibraryError(path + ": a JPK library cannot be written without a password");
  }
  // Any earlier interrupted write is finished or cleared first, since its new files use the names
  // about to be created.
  RecoverLibraryEdit(path);
  m_final = LibraryPathsOf(path, kind);
  m_data = std::make_unique<PendingFile>(WithSuffix(m_final.data, kNewFileSuffix));
  if (kind == kLibraryWzl) m_index = std::make_unique<PendingFile>(WithSuffix(m_final.index, kNewFileSuffix));
  // If this or the open throws, the PendingFiles already made are destroyed and delete the
  // half-made files.
  CreateEmptyLibraryFiles(m_data->Path(), m_index ? m_index->Path() : fs::path(), kind, password, createTime);
  m_library = OpenLibraryFiles(kind, platform::TextFromPath(m_data->Path()),
                               m_index ? platform::TextFromPath(m_index->Path()) : std::string(), password,
                               FileAccess::ReadWrite);
}

NewLibraryFiles::~NewLibraryFiles() = default;

void NewLibraryFiles::PutInPlace() {
  // Appends are flushed and synced, then the library is released so that its files are closed
  // before they move.
  m_library->FlushAppends();
  m_library->DataStream->Sync();
  m_library.reset();
  if (m_kind == kLibraryJpk) {
    platform::MoveReplacing(m_data->Path(), m_final.data);
    m_data->Keep();
    return;
  }
  // The index is synced too, so the journal about to name it does not name bytes that are not yet
  // on disk.
  platform::FileStream(m_index->Path(), platform::FileMode::ReadWrite).Sync();
  EditJournal journal;
  // Before is the current final file, which is absent for a new library; after is the pending
  // file.
  for (const LibraryFileRole role : {LibraryFileRole::Data, LibraryFileRole::Index}) {
    const fs::path& file = PathOf(m_final, role);
    journal.replacements.push_back(
        {role, FingerprintOf(file, role), FingerprintOf(WithSuffix(file, kNewFileSuffix), role)});
  }
  // Until this move completes, the PendingFiles still own the new files: a failure deletes them
  // and the old library stands.
  WriteEditJournal(m_final, journal);
  // From here the journal names the new files: a stop leaves them for the next writer to put in place.
  m_data->Keep();
  m_index->Keep();
  // These are the same steps recovery takes, so a stop here is finished by the next writer.
  CarryOutEditJournal(m_final, journal);
}

}  // namespace orvo
