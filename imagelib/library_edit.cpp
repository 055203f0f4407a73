#include "imagelib/library_edit.h"

#include <algorithm>
#include <climits>
#include <set>
#include <system_error>
#include <unordered_map>

#include "imagelib/byte_order.h"
#include "imagelib/jpk_cipher.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_factory.h"
#include "imagelib/wzl_library.h"
#include "platform/file_lookup.h"
#include "platform/file_stream.h"
#include "platform/folder_lock.h"
#include "platform/path_text.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

// A file being made to take the place of another; it counts only once it has.
constexpr const char* kNewSuffix = ".orvo-new";
// Beside a WZL data file: the image count of an edit that was decided but may not have
// reached both files yet, and "data" when a new data file is part of it.
constexpr const char* kJournalSuffix = ".orvo-edit";

constexpr int kWzlCountField = 44;  // in the data header
constexpr int kWzxCountField = 44;  // in the index header

// Where the fields of an entry header sit, per kind.
struct EntryLayout {
  int headerSize;
  int minPosition;  // an index slot below this names no entry
  int px;
};

EntryLayout LayoutOf(LibraryTypeCode kind) {
  if (kind == kLibraryJpk) return {kJpkEntryHeaderSize, kJpkEntryHeaderSize, 6};
  return {kWzlEntryHeaderSize, kWzlEntryHeaderSize, 8};
}

fs::path WithSuffix(fs::path path, const char* suffix) {
  path += suffix;
  return path;
}

bool Exists(const fs::path& path) { return platform::FileExists(platform::TextFromPath(path)); }

void RemoveIfThere(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The bytes of the entry header at position, or fewer when the file ends first.
std::vector<uint8_t> ReadBytes(platform::FileStream& file, int64_t position, size_t size) {
  std::vector<uint8_t> bytes(size);
  file.Seek(position);
  bytes.resize(file.Read(bytes));
  return bytes;
}

// The size of the entry at position, header included; 0 when the file does not hold it all.
int64_t EntrySize(platform::FileStream& file, LibraryTypeCode kind, int64_t position, int64_t fileSize) {
  const EntryLayout layout = LayoutOf(kind);
  if (position < layout.minPosition) return 0;
  const std::vector<uint8_t> header = ReadBytes(file, position, static_cast<size_t>(layout.headerSize));
  if (header.size() < static_cast<size_t>(layout.headerSize)) return 0;
  int64_t stored = 0;
  if (kind == kLibraryJpk) {
    stored = ReadU32LE(&header[12]);
  } else {
    const int32_t compressed = ReadI32LE(&header[12]);
    const int width = ReadI16LE(&header[4]);
    const int height = ReadI16LE(&header[6]);
    const int bits = header[0] == 3 ? 8 : 16;
    stored = compressed > 4 ? compressed : width > 0 && height > 0 ? int64_t{RowStrideFor(width, bits)} * height : 0;
  }
  const int64_t size = layout.headerSize + stored;
  return position + size <= fileSize ? size : 0;
}

fs::path WzxPathFor(const fs::path& data) {
  const std::string name = TTavoWzl::IndexFileNameFor(data.string());
  return platform::ResolveForWriting(name);
}

// Writes a whole file made anew and waits until it is on the disk.
void WriteDurably(const fs::path& path, std::span<const uint8_t> bytes) {
  platform::FileStream file(path, platform::FileMode::Create);
  file.Write(bytes);
  file.Sync();
}

void WriteJournal(const fs::path& data, int32_t count, bool newData) {
  const std::string text = "count " + std::to_string(count) + "\n" + (newData ? "data\n" : "");
  const fs::path journal = WithSuffix(data, kJournalSuffix);
  WriteDurably(WithSuffix(journal, kNewSuffix), {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  platform::ReplaceFile(WithSuffix(journal, kNewSuffix), journal);
}

void WriteWzlCount(const fs::path& data, int32_t count) {
  platform::FileStream file(data, platform::FileMode::ReadWrite);
  uint8_t field[4];
  WriteI32LE(field, count);
  file.Seek(kWzlCountField);
  file.Write(field);
  file.Sync();
}

// The index file of a WZL library: its header as it was with the new count, then the positions.
std::vector<uint8_t> WzxBytes(const fs::path& index, const std::vector<int32_t>& positions) {
  std::vector<uint8_t> bytes;
  if (platform::FileExists(platform::TextFromPath(index))) {
    platform::FileStream file(index, platform::FileMode::Read);
    bytes = ReadBytes(file, 0, kWzxHeaderSize);
  }
  bytes.resize(kWzxHeaderSize, 0);
  WriteI32LE(&bytes[kWzxCountField], static_cast<int32_t>(positions.size()));
  bytes.resize(kWzxHeaderSize + 4 * positions.size());
  for (size_t i = 0; i < positions.size(); ++i) WriteI32LE(&bytes[kWzxHeaderSize + 4 * i], positions[i]);
  return bytes;
}

// Finishes a WZL edit whose journal exists: every step is the same when done twice.
void FinishWzlEdit(const fs::path& data, const fs::path& journal) {
  const std::vector<uint8_t> bytes = platform::ReadWholeFile(journal);
  const std::string text(bytes.begin(), bytes.end());
  if (text.rfind("count ", 0) != 0) throw EditError(platform::TextFromPath(journal) + ": not an edit journal");
  const int32_t count = static_cast<int32_t>(std::stol(text.substr(6)));  // throws on damage
  const fs::path index = WzxPathFor(data);
  if (Exists(WithSuffix(data, kNewSuffix))) platform::ReplaceFile(WithSuffix(data, kNewSuffix), data);
  if (Exists(WithSuffix(index, kNewSuffix))) platform::ReplaceFile(WithSuffix(index, kNewSuffix), index);
  WriteWzlCount(data, count);
  fs::remove(journal);
}

const char* KindName(LibraryTypeCode kind) {
  switch (kind) {
    case kLibraryWil: return "WIL";
    case kLibraryWis: return "WIS";
    case kLibraryWzl: return "WZL";
    case kLibraryJpk: return "JPK";
  }
  return "";
}

}  // namespace

void RecoverLibraryEdit(const std::string& path) {
  const auto found = platform::FindFile(path);
  if (!found) return;
  const fs::path data = *found;
  RemoveIfThere(WithSuffix(WithSuffix(data, kJournalSuffix), kNewSuffix));
  const fs::path journal = WithSuffix(data, kJournalSuffix);
  if (Exists(journal)) {
    FinishWzlEdit(data, journal);
    return;
  }
  // An edit that stopped before it counted leaves files that nothing names.
  RemoveIfThere(WithSuffix(data, kNewSuffix));
  if (LibraryKindOfExtension(data.string()) == kLibraryWzl) RemoveIfThere(WithSuffix(WzxPathFor(data), kNewSuffix));
}

LibraryEdit::LibraryEdit(const std::string& path, const std::string& password) : m_path(path), m_password(password) {
  const auto found = platform::FindFile(path);
  if (!found) throw EditError(DescribeOpenFailure(path));
  const fs::path folder = found->parent_path().empty() ? fs::path(".") : found->parent_path();
  m_lock = std::make_unique<platform::FolderLock>(folder);
  if (m_lock->Status() == platform::FolderLock::State::Busy) {
    throw EditError(platform::TextFromPath(folder) + " is being written by another run");
  }
  if (m_lock->Status() == platform::FolderLock::State::Unavailable) {
    throw EditError(platform::TextFromPath(folder) + ": cannot write here");
  }
  m_path = platform::TextFromPath(*found);
  RecoverLibraryEdit(m_path);
  Open();
}

LibraryEdit::~LibraryEdit() = default;

void LibraryEdit::Open() {
  m_library.reset();
  m_slots.clear();
  m_changed = false;
  // Read-only kinds are named before they are opened: a WIL without its index is refused the same way.
  if (const auto kind = LibraryKindOfExtension(m_path); kind == kLibraryWil || kind == kLibraryWis) {
    throw EditError(m_path + ": " + KindName(*kind) + " libraries are not edited in place; convert it to WZL or JPK " +
                    "first (orvo convert --to wzl " + m_path + ")");
  }
  auto library = OpenImageLibrary(m_path, m_password, true, FileAccess::ReadWrite);
  if (!library || !library->DataStream) throw EditError(DescribeOpenFailure(m_path));
  m_kind = static_cast<LibraryTypeCode>(library->LibraryType);
  if (PasswordRefused(*library)) throw EditError(m_path + ": the password does not open this library");
  if (m_kind == kLibraryWzl && !platform::FileExists(library->IndexFileName)) {
    throw EditError(m_path + ": its index file " + library->IndexFileName + " is missing");
  }
  if (const auto damage = library->CountDamage()) throw EditError(*damage);
  platform::FileStream& file = *library->DataStream;
  const int64_t fileSize = file.Size();
  m_slots.resize(static_cast<size_t>(std::max(library->ImageCount, 0)));
  for (size_t i = 0; i < m_slots.size(); ++i) {
    Slot& slot = m_slots[i];
    slot.position = i < library->IndexList.size() ? library->IndexList[i] : 0;
    slot.size = EntrySize(file, m_kind, slot.position, fileSize);
  }
  m_library = std::move(library);
}

void LibraryEdit::Check(int32_t index) const {
  if (index < 0 || index >= Count()) {
    throw EditError(m_path + ": there is no image " + std::to_string(index) + "; the library holds " +
                    std::to_string(Count()));
  }
}

bool LibraryEdit::HasEntry(int32_t index) const {
  if (index < 0 || index >= Count()) return false;
  const Slot& slot = m_slots[static_cast<size_t>(index)];
  if (slot.fresh) return slot.fresh->kind == PreparedEntry::Kind::Bytes;
  return slot.size > 0;
}

std::pair<int, int> LibraryEdit::Offset(int32_t index) const {
  Check(index);
  if (!HasEntry(index)) throw EditError(m_path + ": image " + std::to_string(index) + " is an empty slot");
  const Slot& slot = m_slots[static_cast<size_t>(index)];
  const EntryLayout layout = LayoutOf(m_kind);
  if (slot.offset) return {slot.offset->first, slot.offset->second};
  const std::vector<uint8_t>& header =
      slot.fresh ? slot.fresh->bytes : ReadBytes(*m_library->DataStream, slot.position, 12);
  return {ReadI16LE(&header[layout.px]), ReadI16LE(&header[layout.px + 2])};
}

std::optional<LibraryEdit::StoredFormat> LibraryEdit::FormatOnDisk(int32_t index) {
  if (index < 0 || index >= Count()) return std::nullopt;
  const Slot& slot = m_slots[static_cast<size_t>(index)];
  if (slot.fresh || slot.size == 0) return std::nullopt;
  const std::vector<uint8_t> header = ReadBytes(*m_library->DataStream, slot.position, 20);
  if (m_kind == kLibraryJpk) return StoredFormat{header[0] == 0 ? 8 : header[0], header[16] != 0};
  return StoredFormat{header[0] == 3 ? 8 : 16, false};
}

void LibraryEdit::SetOffset(int32_t index, int px, int py) {
  Check(index);
  if (!HasEntry(index)) {
    throw EditError(m_path + ": image " + std::to_string(index) + " is an empty slot, which has no drawing offset");
  }
  if (px < INT16_MIN || px > INT16_MAX || py < INT16_MIN || py > INT16_MAX) {
    throw EditError("drawing offsets lie between -32768 and 32767");
  }
  Slot& slot = m_slots[static_cast<size_t>(index)];
  if (slot.fresh) {
    auto entry = std::make_shared<PreparedEntry>(*slot.fresh);
    const EntryLayout layout = LayoutOf(m_kind);
    WriteI16LE(&entry->bytes[layout.px], static_cast<int16_t>(px));
    WriteI16LE(&entry->bytes[layout.px + 2], static_cast<int16_t>(py));
    slot.fresh = std::move(entry);
  } else {
    slot.offset = std::make_pair(static_cast<int16_t>(px), static_cast<int16_t>(py));
  }
  m_changed = true;
}

LibraryEdit::Slot LibraryEdit::NewSlot(const TDIB& image, const TDIB* alpha, int px, int py) const {
  if (px < INT16_MIN || px > INT16_MAX || py < INT16_MIN || py > INT16_MAX) {
    throw EditError("drawing offsets lie between -32768 and 32767");
  }
  if (image.Width() > INT16_MAX || image.Height() > INT16_MAX) {
    throw EditError("images of a library are at most 32767 pixels wide and high");
  }
  Slot slot;
  auto entry = std::make_shared<PreparedEntry>(
      m_library->PrepareEntry(&image, alpha, static_cast<int16_t>(px), static_cast<int16_t>(py), true));
  if (entry->kind == PreparedEntry::Kind::Unwritten) {
    throw EditError(m_path + ": the library has no password to encipher a new image with");
  }
  slot.fresh = std::move(entry);
  return slot;
}

void LibraryEdit::Replace(int32_t index, const TDIB& image, const TDIB* alpha, int px, int py) {
  Check(index);
  m_slots[static_cast<size_t>(index)] = NewSlot(image, alpha, px, py);
  m_changed = true;
}

void LibraryEdit::Insert(int32_t index, const TDIB& image, const TDIB* alpha, int px, int py) {
  if (index != Count()) Check(index);
  m_slots.insert(m_slots.begin() + index, NewSlot(image, alpha, px, py));
  m_changed = true;
}

void LibraryEdit::Delete(int32_t index) {
  Check(index);
  m_slots[static_cast<size_t>(index)] = Slot{};
  m_changed = true;
}

void LibraryEdit::Append(const TDIB& image, const TDIB* alpha, int px, int py) {
  m_slots.push_back(NewSlot(image, alpha, px, py));
  m_changed = true;
}

std::vector<uint8_t> LibraryEdit::EntryBytes(const Slot& slot) {
  std::vector<uint8_t> bytes = ReadBytes(*m_library->DataStream, slot.position, static_cast<size_t>(slot.size));
  if (bytes.size() != static_cast<size_t>(slot.size)) {
    throw EditError(m_path + ": the entry at " + std::to_string(slot.position) + " ends beyond the file");
  }
  if (slot.offset) {
    const EntryLayout layout = LayoutOf(m_kind);
    WriteI16LE(&bytes[layout.px], slot.offset->first);
    WriteI16LE(&bytes[layout.px + 2], slot.offset->second);
  }
  return bytes;
}

int64_t LibraryEdit::Save() {
  if (!m_changed) return 0;
  const int32_t before = m_library->ImageCount;
  // What changed apart from drawing offsets and images appended behind the old ones.
  bool others = Count() < before;
  int offsets = 0;
  int32_t offsetIndex = -1;
  for (int32_t i = 0; i < Count(); ++i) {
    const Slot& slot = m_slots[static_cast<size_t>(i)];
    if (i >= before) {
      others = others || !slot.fresh;
    } else if (slot.fresh || slot.position != m_library->IndexList[static_cast<size_t>(i)]) {
      others = true;
    } else if (slot.offset) {
      ++offsets;
      offsetIndex = i;
    }
  }
  const bool appendsOnly = !others && offsets == 0 && Count() > before;
  const bool oneOffset = !others && offsets == 1 && Count() == before;
  if (oneOffset) {
    // Four bytes of one entry header, in one write.
    const auto& [px, py] = *m_slots[static_cast<size_t>(offsetIndex)].offset;
    m_library->SetImageOrigin(offsetIndex, px, py);
    m_library->DataStream->Sync();
  } else if (appendsOnly) {
    for (int32_t i = before; i < Count(); ++i) m_library->AddPreparedEntry(*m_slots[static_cast<size_t>(i)].fresh);
    m_library->DataStream->Sync();
  } else {
    WriteEdits();
  }
  Open();
  const int64_t size = m_library->DataStream->Size();
  return UnreferencedBytes() * 2 > size ? Compact() : 0;
}

void LibraryEdit::WriteEdits() {
  platform::FileStream& file = *m_library->DataStream;
  int64_t end = file.Size();
  const auto put = [&](std::span<const uint8_t> bytes) {
    if (end + static_cast<int64_t>(bytes.size()) > INT32_MAX) {
      throw EditError(m_path + ": the library would grow beyond 2 GB; compact it first (orvo edit compact)");
    }
    file.Seek(end);
    file.Write(bytes);
    const int32_t position = static_cast<int32_t>(end);
    end += static_cast<int64_t>(bytes.size());
    return position;
  };
  // New entries, and copies of entries with a new offset, go behind everything the library
  // names, where no reader looks.
  std::vector<int32_t> positions;
  positions.reserve(m_slots.size());
  for (const Slot& slot : m_slots) {
    if (slot.fresh) {
      positions.push_back(slot.fresh->kind == PreparedEntry::Kind::Bytes ? put(slot.fresh->bytes) : 0);
    } else if (slot.offset) {
      positions.push_back(put(EntryBytes(slot)));
    } else {
      positions.push_back(slot.position);
    }
  }
  const int32_t count = static_cast<int32_t>(positions.size());
  if (m_kind == kLibraryJpk) {
    // The new index goes last; the header naming it is the one write that makes the edit count.
    std::vector<uint8_t> index(positions.size() * 4);
    for (size_t i = 0; i < positions.size(); ++i) WriteI32LE(&index[4 * i], positions[i]);
    const int32_t indexOffset = put(index);
    file.Sync();
    auto& jpk = dynamic_cast<TJpkLib&>(*m_library);
    jpk.SetHeaderIndex(count, indexOffset);
    jpk.WriteHeader(count);
    file.Sync();
    return;
  }
  // A WZL library: the new index file takes the old one's place in one step. When the count
  // changes too, a journal decides the edit first, and an interrupted one is finished on the
  // next open; a reader meanwhile finds the new index with the old count.
  file.Sync();
  const fs::path data = file.Path();
  const fs::path index = WzxPathFor(data);
  WriteDurably(WithSuffix(index, kNewSuffix), WzxBytes(index, positions));
  const bool countChanges = count != m_library->ImageCount;
  if (countChanges) WriteJournal(data, count, false);
  platform::ReplaceFile(WithSuffix(index, kNewSuffix), index);
  if (countChanges) {
    WriteWzlCount(data, count);
    fs::remove(WithSuffix(data, kJournalSuffix));
  }
}

int64_t LibraryEdit::UnreferencedBytes() {
  const int64_t size = m_library->DataStream->Size();
  int64_t used = m_kind == kLibraryJpk ? kJpkHeaderSize + int64_t{4} * m_library->ImageCount : kWzlHeaderSize;
  std::set<int32_t> seen;
  for (int32_t i = 0; i < m_library->ImageCount; ++i) {
    const Slot& slot = m_slots[static_cast<size_t>(i)];
    if (!slot.fresh && slot.size > 0 && seen.insert(slot.position).second) used += slot.size;
  }
  return std::max<int64_t>(0, size - used);
}

int64_t LibraryEdit::Compact() {
  if (m_changed) throw EditError(m_path + ": save the edits before compacting");
  const fs::path data = m_library->DataStream->Path();
  const int64_t sizeBefore = m_library->DataStream->Size();
  const int32_t count = Count();
  // Entries in index order; an entry that several slots name is copied once.
  std::vector<uint8_t> entries;
  std::vector<int32_t> positions(m_slots.size(), 0);
  std::unordered_map<int32_t, int32_t> moved;  // old position, new position
  const int64_t first = m_kind == kLibraryJpk ? kJpkHeaderSize : kWzlHeaderSize;
  for (size_t i = 0; i < m_slots.size(); ++i) {
    const Slot& slot = m_slots[i];
    if (slot.size == 0) {
      positions[i] = slot.position;  // an empty slot, or an entry beyond the file: named as it was
      continue;
    }
    const auto known = moved.find(slot.position);
    if (known != moved.end()) {
      positions[i] = known->second;
      continue;
    }
    const int32_t position = static_cast<int32_t>(first + static_cast<int64_t>(entries.size()));
    const std::vector<uint8_t> bytes = EntryBytes(slot);
    entries.insert(entries.end(), bytes.begin(), bytes.end());
    moved.emplace(slot.position, position);
    positions[i] = position;
  }
  if (m_kind == kLibraryJpk) {
    auto& jpk = dynamic_cast<TJpkLib&>(*m_library);
    const int32_t indexOffset = static_cast<int32_t>(first + static_cast<int64_t>(entries.size()));
    jpk.SetHeaderIndex(count, indexOffset);
    const auto header = Rc4EncryptBuffer(jpk.Password, jpk.Header.data(), kJpkHeaderSize);
    if (!header) throw EditError(m_path + ": the library has no password to encipher its header with");
    std::vector<uint8_t> file(header->begin(), header->end());
    file.insert(file.end(), entries.begin(), entries.end());
    const size_t indexAt = file.size();
    file.resize(indexAt + 4 * positions.size());
    for (size_t i = 0; i < positions.size(); ++i) WriteI32LE(&file[indexAt + 4 * i], positions[i]);
    WriteDurably(WithSuffix(data, kNewSuffix), file);
    m_library.reset();  // a file that is open cannot be replaced everywhere
    platform::ReplaceFile(WithSuffix(data, kNewSuffix), data);
  } else {
    auto& wzl = dynamic_cast<TTavoWzl&>(*m_library);
    std::vector<uint8_t> file(wzl.Header.begin(), wzl.Header.end());
    file.insert(file.end(), entries.begin(), entries.end());
    const fs::path index = WzxPathFor(data);
    WriteDurably(WithSuffix(data, kNewSuffix), file);
    WriteDurably(WithSuffix(index, kNewSuffix), WzxBytes(index, positions));
    m_library.reset();
    WriteJournal(data, count, true);
    FinishWzlEdit(data, WithSuffix(data, kJournalSuffix));
  }
  Open();
  return sizeBefore - m_library->DataStream->Size();
}

}  // namespace orvo
