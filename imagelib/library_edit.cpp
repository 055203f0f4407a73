/*
 * Edits a WZL or JPK library through a list of slots, one per image. Open reads each slot's entry
 * position and size from the library; the editing calls change only the slots in memory, and Save
 * writes them back. Save picks the smallest write that records the edit: one offset patched in
 * place, new entries appended, or WriteEdits, which appends changed entries and swaps in a new
 * index. A changed WZL count goes through an edit journal. A library then holding more
 * unreferenced bytes than half its size is compacted, rewritten whole.
 */
#include "imagelib/library_edit.h"

#include <algorithm>
#include <climits>
#include <set>
#include <system_error>
#include <unordered_map>

#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_cipher.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_factory.h"
#include "imagelib/library_files.h"
#include "imagelib/wzl_library.h"
#include "platform/file_lookup.h"
#include "platform/file_stream.h"
#include "platform/folder_lock.h"
#include "platform/path_text.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

constexpr int kWzxCountField = 44;  // in the index header

// Where the fields of an entry header sit, per kind.
struct EntryLayout {
  int headerSize;
  int minPosition;  // an index slot below this names no entry
  // Byte offset of the horizontal drawing offset in the entry header; the vertical one follows two
  // bytes later.
  int px;
};

EntryLayout LayoutOf(LibraryTypeCode kind) {
  // Both kinds take minPosition equal to the header size, so a position of 0 or one smaller than a
  // header reads as an empty slot.
  if (kind == kLibraryJpk) return {kJpkEntryHeaderSize, kJpkEntryHeaderSize, 6};
  return {kWzlEntryHeaderSize, kWzlEntryHeaderSize, 8};
}

// The bytes of the entry header at position, or fewer when the file ends first.
std::vector<uint8_t> ReadBytes(platform::FileStream& file, int64_t position, size_t size) {
  std::vector<uint8_t> bytes(size);
  file.Seek(position);
  // Near the end of the file Read can return fewer bytes; the vector shrinks to what arrived, so
  // callers compare its size with what they asked for.
  bytes.resize(file.Read(bytes));
  return bytes;
}

// The size of the entry at position, header included; 0 when the file does not hold it all.
int64_t EntrySize(platform::FileStream& file, LibraryTypeCode kind, int64_t position, int64_t fileSize) {
  const EntryLayout layout = LayoutOf(kind);
  if (position < layout.minPosition) return 0;
  const std::vector<uint8_t> header = ReadBytes(file, position, static_cast<size_t>(layout.headerSize));
  // A header cut off by the end of the file counts as no entry.
  if (header.size() < static_cast<size_t>(layout.headerSize)) return 0;
  int64_t stored = 0;
  if (kind == kLibraryJpk) {
    // A JPK header keeps the stored payload length at byte 12.
    stored = ReadU32LE(&header[12]);
  } else {
    const int32_t compressed = ReadI32LE(&header[12]);
    const int width = ReadI16LE(&header[4]);
    const int height = ReadI16LE(&header[6]);
    // In a WZL header, byte 0 equal to 3 marks 8-bit pixels; anything else is taken as 16-bit.
    const int bits = header[0] == 3 ? 8 : 16;
    // A compressed length above 4 is taken as is; otherwise the payload is raw rows, e.g. width
    // 100 at 8 bits and height 50 gives RowStrideFor(100, 8) * 50 bytes, and a zero width or
    // height gives no payload.
    stored = compressed > 4 ? compressed : width > 0 && height > 0 ? int64_t{RowStrideFor(width, bits)} * height : 0;
  }
  const int64_t size = layout.headerSize + stored;
  // An entry reaching past the end of the file gives 0, which makes its slot read as empty for
  // HasEntry, FormatOnDisk, UnreferencedBytes and Compact.
  return position + size <= fileSize ? size : 0;
}

// The index file of a WZL library: its header as it was with the new count, then the positions.
std::vector<uint8_t> WzxBytes(const fs::path& index, const std::vector<int32_t>& positions) {
  std::vector<uint8_t> bytes;
  // Without an index file on disk, the header starts from zeros.
  if (platform::FileExists(platform::TextFromPath(index))) {
    platform::FileStream file(index, platform::FileMode::Read);
    bytes = ReadBytes(file, 0, kWzxHeaderSize);
  }
  // Pads a short or missing header to full size before the count goes into it.
  bytes.resize(kWzxHeaderSize, 0);
  WriteI32LE(&bytes[kWzxCountField], static_cast<int32_t>(positions.size()));
  // Each position takes 4 bytes after the header: with 3 positions the file is the header plus 12
  // bytes, position i at kWzxHeaderSize + 4 * i.
  bytes.resize(kWzxHeaderSize + 4 * positions.size());
  for (size_t i = 0; i < positions.size(); ++i) WriteI32LE(&bytes[kWzxHeaderSize + 4 * i], positions[i]);
  return bytes;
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

LibraryEdit::LibraryEdit(const std::string& path, const std::string& password, Target target)
    : m_path(path), m_password(password), m_target(target) {
  const auto found = platform::FindFile(path);
  if (!found) throw EditError(DescribeOpenFailure(path));
  if (target == Target::CopyOnly) {
    // Only read: an interrupted edit of the library is left to its next writer, and readers
    // refuse the library meanwhile.
    m_path = platform::NativePathText(*found);
    Open();
    return;
  }
  // A bare file name locks the current folder.
  const fs::path folder = found->parent_path().empty() ? fs::path(".") : found->parent_path();
  // Any target other than CopyOnly holds the folder lock for as long as this edit lives.
  m_lock = std::make_unique<platform::FolderLock>(folder);
  if (m_lock->Status() == platform::FolderLock::State::Busy) {
    throw FolderBusyError(platform::NativePathText(folder));
  }
  if (m_lock->Status() == platform::FolderLock::State::Unavailable) {
    throw EditError(platform::NativePathText(folder) + ": cannot write here");
  }
  m_path = platform::NativePathText(*found);
  // A file that no one may write is not written through the back door of a replacement.
  const bool wzl = LibraryKindOfExtension(m_path) == kLibraryWzl;
  // For a WZL library both the data file and its index are checked; for other kinds the empty text
  // stands for no index and is skipped.
  for (const std::string& file : {m_path, wzl ? TTavoWzl::IndexFileNameFor(m_path) : std::string()}) {
    if (const auto onDisk = file.empty() ? std::nullopt : platform::FindFile(file);
        onDisk && platform::IsReadOnlyFile(*onDisk)) {
      throw EditError(platform::NativePathText(*onDisk) +
                      ": the file is read-only; make it writable to edit the library");
    }
  }
  // An interrupted earlier edit is settled before the library is read, so Open sees one consistent
  // state; only set-aside and finished recoveries are reported as warnings.
  const Recovery recovery = RecoverLibraryEdit(m_path);
  if (recovery.kind == Recovery::Kind::SetAside || recovery.kind == Recovery::Kind::Finished) {
    m_warnings.push_back(recovery.text);
  }
  Open();
}

LibraryEdit::~LibraryEdit() = default;

// Open drops the library and all edits, so calling it after a save or compaction rereads the files
// and starts with a clean slot list.
void LibraryEdit::Open() {
  m_library.reset();
  m_slots.clear();
  m_changed = false;
  // Read-only kinds are named before they are opened: a WIL without its index is refused the same way.
  if (const auto kind = LibraryKindOfExtension(m_path); kind == kLibraryWil || kind == kLibraryWis) {
    throw EditError(m_path + ": " + KindName(*kind) + " libraries are not edited in place; convert it to WZL or JPK " +
                    "first (orvo convert --to wzl " + m_path + ")");
  }
  // Only InPlace opens the data file for writing; any other target reads it.
  const FileAccess access = m_target == Target::InPlace ? FileAccess::ReadWrite : FileAccess::ReadOnly;
  auto library = OpenImageLibrary(m_path, m_password, true, access);
  if (!library || !library->DataStream) throw EditError(DescribeOpenFailure(m_path));
  m_kind = static_cast<LibraryTypeCode>(library->LibraryType);
  if (PasswordRefused(*library)) throw EditError(m_path + ": the password does not open this library");
  if (m_kind == kLibraryWzl && !platform::FileExists(library->IndexFileName)) {
    throw EditError(m_path + ": its index file " + library->IndexFileName + " is missing");
  }
  if (const auto damage = library->CountDamage()) throw EditError(*damage);
  platform::FileStream& file = *library->DataStream;
  const int64_t fileSize = file.Size();
  // A negative image count is taken as none.
  m_slots.resize(static_cast<size_t>(std::max(library->ImageCount, 0)));
  for (size_t i = 0; i < m_slots.size(); ++i) {
    Slot& slot = m_slots[i];
    // A slot past the end of the index list gets position 0, which EntrySize reports as empty.
    slot.position = i < library->IndexList.size() ? library->IndexList[i] : 0;
    slot.size = EntrySize(file, m_kind, slot.position, fileSize);
  }
  m_library = std::move(library);
}

void LibraryEdit::Check(int32_t index) const {
  if (index < 0 || index >= Count()) {
    // Count 1 reads "image 0 only" and count 5 reads "images 0 to 4".
    const std::string held = Count() == 0   ? "no images"
                             : Count() == 1 ? "image 0 only"
                                            : "images 0 to " + std::to_string(Count() - 1);
    throw EditError(m_path + ": there is no image " + std::to_string(index) + "; the library holds " + held);
  }
}

bool LibraryEdit::HasEntry(int32_t index) const {
  if (index < 0 || index >= Count()) return false;
  const Slot& slot = m_slots[static_cast<size_t>(index)];
  // A new slot holds an entry only when it was prepared as bytes; a slot read from disk holds one
  // when its size is above 0.
  if (slot.fresh) return slot.fresh->kind == PreparedEntry::Kind::Bytes;
  return slot.size > 0;
}

std::pair<int, int> LibraryEdit::Offset(int32_t index) const {
  Check(index);
  if (!HasEntry(index)) throw EditError(m_path + ": image " + std::to_string(index) + " is an empty slot");
  const Slot& slot = m_slots[static_cast<size_t>(index)];
  const EntryLayout layout = LayoutOf(m_kind);
  // A pending offset change wins over what the file holds.
  if (slot.offset) return {slot.offset->first, slot.offset->second};
  // A new entry's header is its prepared bytes; otherwise 12 bytes are read, enough for both
  // offsets in either layout (6 + 4 for JPK, 8 + 4 for WZL).
  const std::vector<uint8_t>& header =
      slot.fresh ? slot.fresh->bytes : ReadBytes(*m_library->DataStream, slot.position, 12);
  return {ReadI16LE(&header[layout.px]), ReadI16LE(&header[layout.px + 2])};
}

std::optional<LibraryEdit::StoredFormat> LibraryEdit::FormatOnDisk(int32_t index) {
  if (index < 0 || index >= Count()) return std::nullopt;
  const Slot& slot = m_slots[static_cast<size_t>(index)];
  // Only entries on disk have a stored format; new and empty slots give nothing.
  if (slot.fresh || slot.size == 0) return std::nullopt;
  const std::vector<uint8_t> header = ReadBytes(*m_library->DataStream, slot.position, 20);
  // For JPK, header byte 0 gives the bit depth, with 0 read as 8, and the flag is whether byte 16
  // is nonzero.
  if (m_kind == kLibraryJpk) return StoredFormat{header[0] == 0 ? 8 : header[0], header[16] != 0};
  // For WZL the depth follows the same byte-0 rule as EntrySize, and the flag is always false.
  return StoredFormat{header[0] == 3 ? 8 : 16, false};
}

void LibraryEdit::SetOffset(int32_t index, int px, int py) {
  Check(index);
  if (!HasEntry(index)) {
    throw EditError(m_path + ": image " + std::to_string(index) + " is an empty slot, which has no drawing offset");
  }
  // Values outside int16 would be cut short by the casts below.
  if (px < INT16_MIN || px > INT16_MAX || py < INT16_MIN || py > INT16_MAX) {
    throw EditError("drawing offsets lie between -32768 and 32767");
  }
  Slot& slot = m_slots[static_cast<size_t>(index)];
  // A new entry gets the offsets written into a copy of its prepared header bytes, and the copy
  // replaces the slot's pointer.
  if (slot.fresh) {
    auto entry = std::make_shared<PreparedEntry>(*slot.fresh);
    const EntryLayout layout = LayoutOf(m_kind);
    WriteI16LE(&entry->bytes[layout.px], static_cast<int16_t>(px));
    WriteI16LE(&entry->bytes[layout.px + 2], static_cast<int16_t>(py));
    slot.fresh = std::move(entry);
  } else {
    // An entry on disk only records the pair; EntryBytes or SetImageOrigin writes it at save time.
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
  // The slot would be empty: the formats keep no pixels for such an image.
  if (image.Width() < 2 || image.Height() < 2) {
    throw EditError("a picture of " + std::to_string(image.Width()) + " x " + std::to_string(image.Height()) +
                    " pixels cannot be stored: a library keeps no pixels, and so no drawing offset, for an image "
                    "narrower or lower than 2 pixels");
  }
  Slot slot;
  auto entry = std::make_shared<PreparedEntry>(
      m_library->PrepareEntry(&image, alpha, static_cast<int16_t>(px), static_cast<int16_t>(py), true));
  // Unwritten means the entry could not be enciphered, as happens with a JPK library that has no
  // password.
  if (entry->kind == PreparedEntry::Kind::Unwritten) {
    throw EditError(m_path + ": the library has no password to encipher a new image with");
  }
  slot.fresh = std::move(entry);
  return slot;
}

void LibraryEdit::Replace(int32_t index, const TDIB& image, const TDIB* alpha, int px, int py) {
  Check(index);
  // The whole slot is replaced, so any pending offset of the old entry goes with it.
  m_slots[static_cast<size_t>(index)] = NewSlot(image, alpha, px, py);
  m_changed = true;
}

void LibraryEdit::Insert(int32_t index, const TDIB& image, const TDIB* alpha, int px, int py) {
  // index == Count() is accepted and inserts at the end; any other index must name an existing
  // image.
  if (index != Count()) Check(index);
  m_slots.insert(m_slots.begin() + index, NewSlot(image, alpha, px, py));
  m_changed = true;
}

void LibraryEdit::Delete(int32_t index) {
  Check(index);
  // Delete keeps the slot as an empty one, so later images keep their numbers; Remove shifts them
  // down by one.
  m_slots[static_cast<size_t>(index)] = Slot{};
  m_changed = true;
}

void LibraryEdit::Append(const TDIB& image, const TDIB* alpha, int px, int py) {
  m_slots.push_back(NewSlot(image, alpha, px, py));
  m_changed = true;
}

void LibraryEdit::Remove(int32_t index) {
  Check(index);
  m_slots.erase(m_slots.begin() + index);
  m_changed = true;
}

std::vector<uint8_t> LibraryEdit::EntryBytes(const Slot& slot) {
  // Reads the whole stored entry, header included; a short read means the file no longer holds
  // what Open measured.
  std::vector<uint8_t> bytes = ReadBytes(*m_library->DataStream, slot.position, static_cast<size_t>(slot.size));
  if (bytes.size() != static_cast<size_t>(slot.size)) {
    throw EditError(m_path + ": the entry at " + std::to_string(slot.position) + " ends beyond the file");
  }
  // A pending offset goes into the copy only; the entry on disk is left as it is.
  if (slot.offset) {
    const EntryLayout layout = LayoutOf(m_kind);
    WriteI16LE(&bytes[layout.px], slot.offset->first);
    WriteI16LE(&bytes[layout.px + 2], slot.offset->second);
  }
  return bytes;
}

int64_t LibraryEdit::Save() {
  if (m_target != Target::InPlace) throw std::logic_error(m_path + ": opened to be saved as a copy only");
  // Nothing changed: nothing is written and no bytes are freed.
  if (!m_changed) return 0;
  const int32_t before = m_library->ImageCount;
  // How many images name each entry: an offset changed in place would move all of them.
  std::unordered_map<int32_t, int> sharing;
  // Counts how many indices name each position; patching an offset in place is allowed only when
  // one index alone names that entry.
  for (int32_t i = 0; i < before; ++i) {
    const int32_t position = m_library->IndexList[static_cast<size_t>(i)];
    if (position > 0) ++sharing[position];
  }
  // What changed apart from drawing offsets and images appended behind the old ones.
  bool others = Count() < before;
  int offsets = 0;
  int32_t offsetIndex = -1;
  for (int32_t i = 0; i < Count(); ++i) {
    const Slot& slot = m_slots[static_cast<size_t>(i)];
    // A slot past the old count that holds no new entry is an old entry moved up by an insert.
    if (i >= before) {
      others = others || !slot.fresh;
    } else if (slot.fresh || slot.position != m_library->IndexList[static_cast<size_t>(i)]) {
      others = true;
    } else if (slot.offset) {
      ++offsets;
      offsetIndex = i;
    }
  }
  // Example: 10 images with 2 appended and nothing else touched takes this path, and the 2 entries
  // are added behind the existing data.
  const bool appendsOnly = !others && offsets == 0 && Count() > before;
  // The patch must be the only change, with the count unchanged and the entry named by a single
  // index.
  const bool oneOffset =
      !others && offsets == 1 && Count() == before && sharing[m_slots[static_cast<size_t>(offsetIndex)].position] == 1;
  if (oneOffset) {
    // Four bytes of one entry header, in one write.
    const auto& [px, py] = *m_slots[static_cast<size_t>(offsetIndex)].offset;
    m_library->SetImageOrigin(offsetIndex, px, py);
    m_library->DataStream->Sync();
  } else if (appendsOnly) {
    for (int32_t i = before; i < Count(); ++i) m_library->AddPreparedEntry(*m_slots[static_cast<size_t>(i)].fresh);
    m_library->FlushAppends();
    m_library->DataStream->Sync();
  } else {
    WriteEdits();
  }
  // Rereads the saved library, clearing the slots and the changed flag.
  Open();
  const int64_t size = m_library->DataStream->Size();
  // Compaction runs only when unreferenced bytes exceed half the file: 600 of 1000 bytes compacts,
  // 500 does not.
  if (UnreferencedBytes() * 2 <= size) return 0;
  // The edit is saved whatever happens to the compaction.
  try {
    return Compact();
  } catch (const std::exception& error) {
    m_warnings.push_back(m_path + ": the edit is saved, but compacting the library failed: " + error.what());
    // A failed compaction can leave a journal or new files behind; recovery settles them before
    // the library is reopened.
    RecoverLibraryEdit(m_path);
    Open();
    return 0;
  }
}

void LibraryEdit::WriteEdits() {
  platform::FileStream& file = *m_library->DataStream;
  int64_t end = file.Size();
  const auto put = [&](std::span<const uint8_t> bytes) {
    // Index positions are int32, so no write may end past INT32_MAX; the check runs before each
    // write, and an edit that stops here has not yet changed the index.
    if (end + static_cast<int64_t>(bytes.size()) > INT32_MAX) {
      throw EditError(m_path + ": the library would grow beyond 2 GB; compact it first (orvo edit compact)");
    }
    file.Seek(end);
    file.Write(bytes);
    const int32_t position = static_cast<int32_t>(end);
    end += static_cast<int64_t>(bytes.size());
    // Returns where the bytes start and moves end past them for the next write.
    return position;
  };
  // New entries, and copies of entries with a new offset, go behind everything the library
  // names, where no reader looks.
  std::vector<int32_t> positions;
  positions.reserve(m_slots.size());
  for (const Slot& slot : m_slots) {
    if (slot.fresh) {
      // A new slot prepared as anything other than bytes writes nothing and gets position 0, an
      // empty slot.
      positions.push_back(slot.fresh->kind == PreparedEntry::Kind::Bytes ? put(slot.fresh->bytes) : 0);
    } else if (slot.offset) {
      // An entry with a new offset is copied whole with its header patched, so other indices
      // naming the old position keep the old offset.
      positions.push_back(put(EntryBytes(slot)));
    } else {
      // Untouched entries keep their positions and are not rewritten.
      positions.push_back(slot.position);
    }
  }
  const int32_t count = static_cast<int32_t>(positions.size());
  if (m_kind == kLibraryJpk) {
    // The new index goes last; the header naming it is the one write that makes the edit count.
    std::vector<uint8_t> index(positions.size() * 4);
    for (size_t i = 0; i < positions.size(); ++i) WriteI32LE(&index[4 * i], positions[i]);
    const int32_t indexOffset = put(index);
    // The index is synced before the header names it, so the header never points at an index that
    // is not yet on disk.
    file.Sync();
    auto& jpk = dynamic_cast<TJpkLib&>(*m_library);
    jpk.SetHeaderIndex(count, indexOffset);
    // The JPK edit is complete only once this header write lands; until then the old header still
    // names the old index.
    jpk.WriteHeader(count);
    file.Sync();
    return;
  }
  // A WZL library: the new index file takes the old one's place in one step. When the count
  // changes too, a journal decides the edit first, and an interrupted one is finished by the
  // next writer; readers refuse the library meanwhile.
  file.Sync();
  const LibraryPaths paths = LibraryPathsOf(m_path, kLibraryWzl);
  PendingFile index(WithSuffix(paths.index, kNewFileSuffix));
  // The new index is written durably under a suffixed name beside the old one before anything
  // replaces it.
  WriteFileDurably(index.Path(), WzxBytes(paths.index, positions), paths.index);
  // With an unchanged count, replacing the index file is the whole edit.
  if (count == m_library->ImageCount) {
    platform::MoveReplacing(index.Path(), paths.index);
    index.Keep();
    return;
  }
  EditJournal journal;
  // The journal records fingerprints of the old and new index and of the data file, with the new
  // count, so a later writer can tell which step was reached.
  journal.replacements.push_back({LibraryFileRole::Index, FingerprintOf(paths.index, LibraryFileRole::Index),
                                  FingerprintOf(index.Path(), LibraryFileRole::Index)});
  journal.data = FingerprintOf(paths.data, LibraryFileRole::Data);
  journal.count = count;
  WriteEditJournal(paths, journal);
  // The suffixed index is kept once the journal names it, since carrying out the journal, now or
  // in a later run, needs it.
  index.Keep();
  CarryOutEditJournal(paths, journal);
}

void LibraryEdit::SaveAs(const std::string& target) {
  // A copy keeps the library's kind; nothing is converted here.
  if (LibraryKindOfExtension(target) != m_kind) {
    throw EditError(target + ": a copy of a " + KindName(m_kind) + " library is a " + KindName(m_kind) +
                    " library; give it that extension");
  }
  const LibraryPaths own = LibraryPathsOf(m_path, m_kind);
  const LibraryPaths copy = LibraryPathsOf(target, m_kind);
  // Paths count as the same when they are one file on disk, so another spelling of the library's
  // own path is caught; an error, a missing file or an empty index path (JPK) counts as different.
  const auto same = [](const fs::path& a, const fs::path& b) {
    std::error_code error;
    return !a.empty() && fs::equivalent(a, b, error);
  };
  if (same(own.data, copy.data) || same(own.index, copy.index)) {
    throw EditError(target + ": these are the library's own files; save the edits in place instead");
  }
  // One run at a time writes the target's folder; this edit holds its own folder already.
  const fs::path folder = copy.data.has_parent_path() ? copy.data.parent_path() : fs::path(".");
  std::unique_ptr<platform::FolderLock> lock;
  // A second lock is taken only when no lock is held (CopyOnly) or when the target folder is not
  // the one this edit already locks.
  if (!m_lock || !same(folder, own.data.has_parent_path() ? own.data.parent_path() : fs::path("."))) {
    lock = std::make_unique<platform::FolderLock>(folder);
    if (lock->Status() == platform::FolderLock::State::Busy) {
      throw EditError(platform::NativePathText(folder) + " is being written by another run");
    }
  }
  std::optional<double> createTime;
  // A JPK copy keeps the creation time of the library it copies.
  if (m_kind == kLibraryJpk) createTime = dynamic_cast<const TJpkLib&>(*m_library).HeaderCreateTime();
  NewLibraryFiles files(target, m_kind, m_password, createTime);
  TKovaImages& library = files.Library();
  for (const Slot& slot : m_slots) {
    PreparedEntry entry;
    if (slot.fresh) {
      entry = *slot.fresh;
    } else if (slot.size > 0) {
      entry.kind = PreparedEntry::Kind::Bytes;
      entry.bytes = EntryBytes(slot);
    }
    library.AddPreparedEntry(entry);
  }
  // The target gets its files only after every entry has been added.
  files.PutInPlace();
}

int64_t LibraryEdit::UnreferencedBytes() {
  const int64_t size = m_library->DataStream->Size();
  // JPK counts its header and 4 index bytes per image; WZL only its data header, as its index is
  // another file.
  int64_t used = m_kind == kLibraryJpk ? kJpkHeaderSize + int64_t{4} * m_library->ImageCount : kWzlHeaderSize;
  std::set<int32_t> seen;
  for (int32_t i = 0; i < m_library->ImageCount; ++i) {
    const Slot& slot = m_slots[static_cast<size_t>(i)];
    // Only entries on disk count, each position once: two images sharing one 100-byte entry in a
    // JPK give used = header + 8 + 100.
    if (!slot.fresh && slot.size > 0 && seen.insert(slot.position).second) used += slot.size;
  }
  // Never below 0, as shared or overlapping entries could make used exceed the file size.
  return std::max<int64_t>(0, size - used);
}

int64_t LibraryEdit::Compact() {
  if (m_target != Target::InPlace) throw std::logic_error(m_path + ": opened to be saved as a copy only");
  // Compaction works from the slots as read from disk, so unsaved edits would be lost; they must
  // be saved first.
  if (m_changed) throw EditError(m_path + ": save the edits before compacting");
  const int64_t sizeBefore = m_library->DataStream->Size();
  const int32_t count = Count();
  // Entries in index order; an entry that several slots name is copied once.
  std::vector<uint8_t> entries;
  std::vector<int32_t> positions(m_slots.size(), 0);
  std::unordered_map<int32_t, int32_t> moved;  // old position, new position
  // Entries are packed right after the header, in index order.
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
    // Example: entries of 100 and 60 bytes land at first and first + 100.
    const int32_t position = static_cast<int32_t>(first + static_cast<int64_t>(entries.size()));
    const std::vector<uint8_t> bytes = EntryBytes(slot);
    entries.insert(entries.end(), bytes.begin(), bytes.end());
    moved.emplace(slot.position, position);
    positions[i] = position;
  }
  const LibraryPaths paths = LibraryPathsOf(m_path, m_kind);
  PendingFile data(WithSuffix(paths.data, kNewFileSuffix));
  if (m_kind == kLibraryJpk) {
    auto& jpk = dynamic_cast<TJpkLib&>(*m_library);
    // The JPK index follows the packed entries.
    const int32_t indexOffset = static_cast<int32_t>(first + static_cast<int64_t>(entries.size()));
    jpk.SetHeaderIndex(count, indexOffset);
    // The header is enciphered again because its index fields changed.
    const auto header = Rc4EncryptBuffer(jpk.Password, jpk.Header.data(), kJpkHeaderSize);
    if (!header) throw EditError(m_path + ": the library has no password to encipher its header with");
    std::vector<uint8_t> file(header->begin(), header->end());
    file.insert(file.end(), entries.begin(), entries.end());
    const size_t indexAt = file.size();
    file.resize(indexAt + 4 * positions.size());
    for (size_t i = 0; i < positions.size(); ++i) WriteI32LE(&file[indexAt + 4 * i], positions[i]);
    // Frees the entries buffer before the file is written, so only the assembled file stays in
    // memory.
    entries = {};
    WriteFileDurably(data.Path(), file, paths.data);
    m_library.reset();  // a file that is open cannot be replaced everywhere
    platform::MoveReplacing(data.Path(), paths.data);
    data.Keep();
  } else {
    auto& wzl = dynamic_cast<TTavoWzl&>(*m_library);
    // The WZL data header is kept as it was; the new positions go to the index file.
    std::vector<uint8_t> file(wzl.Header.begin(), wzl.Header.end());
    file.insert(file.end(), entries.begin(), entries.end());
    entries = {};
    PendingFile index(WithSuffix(paths.index, kNewFileSuffix));
    WriteFileDurably(data.Path(), file, paths.data);
    WriteFileDurably(index.Path(), WzxBytes(paths.index, positions), paths.index);
    EditJournal journal;
    // Both files are replaced under one journal, so an interruption between the two moves is
    // finished by the next writer.
    for (const LibraryFileRole role : {LibraryFileRole::Data, LibraryFileRole::Index}) {
      const fs::path& final = role == LibraryFileRole::Data ? paths.data : paths.index;
      journal.replacements.push_back(
          {role, FingerprintOf(final, role), FingerprintOf(WithSuffix(final, kNewFileSuffix), role)});
    }
    m_library.reset();
    WriteEditJournal(paths, journal);
    data.Keep();
    index.Keep();
    CarryOutEditJournal(paths, journal);
  }
  Open();
  // Returns the bytes saved, the old size minus the size of the reopened file.
  return sizeBefore - m_library->DataStream->Size();
}

}  // namespace orvo
