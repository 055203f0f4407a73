/*
 * Reads, checks and writes the export record file. At construction a RecordReader walks the record
 * once from its start, hashing every byte before the trailing digest, so the constructor checks
 * the layout and the digest in one pass. It keeps each source's facts and byte offsets in memory,
 * and Files later seeks to a source's entries to read them in batches. ExportRecordWriter sends
 * every byte through Put, which hashes and buffers it. After construction or Restart, each source
 * is either a BeginSource followed by its AddFile entries (slots plus one for a library, one for a
 * copy) or one CopySource, and PutInPlace comes last.
 */
#include "wdat/export_record.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "imagelib/byte_order.h"
#include "imagelib/sha1.h"
#include "platform/file_facts.h"
#include "platform/path_text.h"

namespace orvo {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTitle = "orvo export record\n";
// Size and digest of one file.
constexpr size_t kFileEntrySize = 4 + 20;
// Kind, then after the two texts: size, modification time, header digest.
constexpr size_t kFingerprintSize = 8 + 8 + 20;
// The end marker is 0, while the kinds are 1 and 2, so the first byte of a source always tells the
// two apart.
constexpr uint8_t kEndOfSources = 0;
// The record is read and written in pieces of this size.
constexpr size_t kPiece = size_t{1} << 16;
// File entries read at a time.
constexpr uint32_t kEntriesAtATime = 4096;

[[noreturn]] void Damaged(const std::string& why) { throw ExportRecordError("the record is damaged: " + why); }

// Reads a record from its start through a buffer, hashing every byte it hands out.
class RecordReader {
 public:
  RecordReader(platform::FileStream& file, int64_t end) : m_file(file), m_end(end) {}

  int64_t Position() const { return m_position; }

  // Only the bytes handed out are hashed, in file order, so HashSoFar covers exactly what has been
  // read; m_position is the absolute file offset of the next byte.
  void Read(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
      if (m_at == m_buffer.size()) Refill();
      const size_t piece = std::min(out.size() - done, m_buffer.size() - m_at);
      std::memcpy(out.data() + done, m_buffer.data() + m_at, piece);
      m_hash.Add(std::span<const uint8_t>(m_buffer.data() + m_at, piece));
      m_at += piece;
      done += piece;
      m_position += static_cast<int64_t>(piece);
    }
  }
  // Skipped bytes go through Read, so the file entries that are not kept in memory are still part
  // of the digest check.
  void Skip(int64_t count) {
    uint8_t scratch[256];
    while (count > 0) {
      const auto piece = static_cast<size_t>(std::min<int64_t>(count, sizeof scratch));
      Read(std::span<uint8_t>(scratch, piece));
      count -= static_cast<int64_t>(piece);
    }
  }
  uint8_t U8() {
    uint8_t value = 0;
    Read(std::span<uint8_t>(&value, 1));
    return value;
  }
  uint16_t U16() {
    uint8_t bytes[2];
    Read(bytes);
    return ReadU16LE(bytes);
  }
  uint32_t U32() {
    uint8_t bytes[4];
    Read(bytes);
    return ReadU32LE(bytes);
  }
  int64_t I64() {
    uint8_t bytes[8];
    Read(bytes);
    // The low half comes first, matching PutI64.
    return static_cast<int64_t>(static_cast<uint64_t>(ReadU32LE(bytes)) | static_cast<uint64_t>(ReadU32LE(bytes + 4))
                                                                              << 32);
  }
  std::string Text() {
    // The u16 length is read before the text's bytes; a zero length gives an empty string.
    std::string text(U16(), '\0');
    Read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size()));
    return text;
  }
  FileDigest Digest() {
    FileDigest digest;
    Read(digest);
    return digest;
  }
  FileDigest HashSoFar() { return m_hash.Finish(); }

 private:
  // Reads stop at m_end, so the trailing digest never enters the hash, and a read past it throws.
  // The stream is sought before each read, so its position may be moved by others between refills.
  void Refill() {
    const int64_t left = m_end - m_position;
    if (left <= 0) Damaged("it ends early");
    m_buffer.resize(static_cast<size_t>(std::min<int64_t>(left, kPiece)));
    m_file.Seek(m_position);
    m_file.ReadExact(m_buffer);
    m_at = 0;
  }

  platform::FileStream& m_file;
  int64_t m_end;
  int64_t m_position = 0;
  std::vector<uint8_t> m_buffer;
  size_t m_at = 0;
  Sha1 m_hash;
};

bool PlainName(std::string_view name) {
  // The explicit length 3 keeps the NUL in the set of rejected characters; the string literal
  // alone would stop before it.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == name.npos;
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[4];
  WriteU32LE(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

void PutI64(std::vector<uint8_t>& out, int64_t value) {
  PutU32(out, static_cast<uint32_t>(static_cast<uint64_t>(value)));
  PutU32(out, static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
}

void PutText(std::vector<uint8_t>& out, const std::string& text) {
  if (text.size() > 0xFFFF) throw std::runtime_error("a name of more than 65535 bytes cannot be recorded: " + text);
  uint8_t bytes[2];
  WriteU16LE(bytes, static_cast<uint16_t>(text.size()));
  out.insert(out.end(), bytes, bytes + 2);
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

FileDigest DigestOf(std::span<const uint8_t> bytes) {
  Sha1 hash;
  hash.Add(bytes);
  return hash.Finish();
}

RecordedFile RecordedFile::Of(std::span<const uint8_t> bytes) {
  // Such a file is recorded with the size UINT32_MAX and a default digest, without being hashed.
  if (bytes.size() > UINT32_MAX) return {UINT32_MAX, {}};
  return {static_cast<uint32_t>(bytes.size()), DigestOf(bytes)};
}

bool ValidRecordedName(RecordedSourceKind kind, std::string_view name) {
  // The name is split at the first slash, so "data/a/b" fails because its remainder holds a slash.
  // "map/0.map" passes for a copy and fails for a library.
  const size_t slash = name.find('/');
  if (slash == name.npos || !PlainName(name.substr(slash + 1))) return false;
  const std::string_view folder = name.substr(0, slash);
  if (kind == RecordedSourceKind::Library) return folder == "data";
  return kind == RecordedSourceKind::Copy && (folder == "map" || folder == "wav");
}

ExportRecord::ExportRecord(const fs::path& file)
    : m_file(file), m_stream(std::make_unique<platform::FileStream>(file, platform::FileMode::Read)) {
  platform::FileStream& stream = *m_stream;
  const int64_t size = stream.Size();
  // The shortest possible record is the title, the version, the end marker and the digest.
  if (size < static_cast<int64_t>(kTitle.size() + 4 + 1 + 20)) Damaged("it is too short");
  RecordReader reader(stream, size - 20);
  std::string title(kTitle.size(), '\0');
  reader.Read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(title.data()), title.size()));
  if (title != kTitle) Damaged("it does not start as a record does");
  const uint32_t version = reader.U32();
  if (version != kExportRecordVersion) {
    throw ExportRecordError("the record was written by another version of orvo (record version " +
                            std::to_string(version) + ", this one writes " + std::to_string(kExportRecordVersion) +
                            ")");
  }
  // Each distinct source folder is stored once in m_folders, and every source keeps only its index
  // there.
  std::unordered_map<std::string, uint32_t> folders;
  while (true) {
    Source source;
    // The offset is taken before the kind byte, so CopySource copies a source whole, kind
    // included.
    source.offset = reader.Position();
    const uint8_t kind = reader.U8();
    if (kind == kEndOfSources) break;
    if (kind != static_cast<uint8_t>(RecordedSourceKind::Library) &&
        kind != static_cast<uint8_t>(RecordedSourceKind::Copy)) {
      Damaged("a source of unknown kind " + std::to_string(kind));
    }
    source.kind = static_cast<RecordedSourceKind>(kind);
    source.name = reader.Text();
    if (!ValidRecordedName(source.kind, source.name)) Damaged("a source with the output name \"" + source.name + "\"");
    const std::string path = reader.Text();
    const size_t slash = path.rfind('/');
    // rfind splits at the last slash; a path without one, or ending in one, is rejected.
    if (slash == path.npos || slash + 1 == path.size()) Damaged("the source path \"" + path + "\"");
    const auto [folder, added] = folders.try_emplace(path.substr(0, slash), static_cast<uint32_t>(m_folders.size()));
    if (added) m_folders.push_back(folder->first);
    source.folder = folder->second;
    source.fileName = path.substr(slash + 1);
    source.size = reader.I64();
    source.modified = reader.I64();
    source.header = reader.Digest();
    uint32_t entries = 1;
    if (source.kind == RecordedSourceKind::Library) {
      source.imageSlots = reader.U32();
      // Each entry takes 24 bytes, so 240 remaining bytes allow at most 10 slots. This also
      // rejects a value near UINT32_MAX before slots plus one is computed.
      if (source.imageSlots > (size - reader.Position()) / kFileEntrySize)
        Damaged(source.name + " names more files than it holds");
      entries = source.imageSlots + 1;
    }
    source.files = reader.Position();
    // The entries are hashed but not kept; Files reads them later from source.files.
    reader.Skip(static_cast<int64_t>(entries) * static_cast<int64_t>(kFileEntrySize));
    source.end = reader.Position();
    m_sources.push_back(std::move(source));
  }
  // After the end marker the reader must stand exactly at the digest.
  if (reader.Position() != size - 20) Damaged("bytes follow its end");
  const FileDigest computed = reader.HashSoFar();
  FileDigest stored;
  // The stored digest is read straight from the stream, outside the reader, so it is not hashed.
  stream.Seek(size - 20);
  stream.ReadExact(stored);
  if (computed != stored) Damaged("its digest does not match its content");

  // m_byName holds source indexes sorted by name, for the binary search in Find; the sort puts
  // duplicate names side by side, where the loop below rejects them.
  m_byName.resize(m_sources.size());
  for (uint32_t i = 0; i < m_byName.size(); ++i) m_byName[i] = i;
  std::sort(m_byName.begin(), m_byName.end(),
            [&](uint32_t a, uint32_t b) { return m_sources[a].name < m_sources[b].name; });
  for (size_t i = 1; i < m_byName.size(); ++i) {
    if (m_sources[m_byName[i]].name == m_sources[m_byName[i - 1]].name) {
      Damaged(m_sources[m_byName[i]].name + " is named twice");
    }
  }
  // Written() comes from the record file's modification time, not from its content.
  const auto facts = platform::RegularFileFacts(file);
  if (!facts) throw ExportRecordError("the record cannot be looked at");
  m_written = facts->modified;
}

const ExportRecord::Source* ExportRecord::Find(std::string_view name) const {
  const auto it =
      std::lower_bound(m_byName.begin(), m_byName.end(), name,
                       [&](uint32_t index, std::string_view wanted) { return m_sources[index].name < wanted; });
  if (it == m_byName.end() || m_sources[*it].name != name) return nullptr;
  return &m_sources[*it];
}

std::string ExportRecord::SourcePath(const Source& source) const {
  return m_folders[source.folder] + "/" + source.fileName;
}

SourceFingerprint ExportRecord::FingerprintOf(const Source& source) const {
  return {SourcePath(source), source.size, source.modified, source.header};
}

ExportRecord::Files::Files(platform::FileStream& record, const Source& source)
    : m_stream(&record),
      m_start(source.files),
      m_count(source.kind == RecordedSourceKind::Library ? source.imageSlots + 1 : 1) {}

RecordedFile ExportRecord::Files::At(uint32_t index) {
  // An index past the end reads as an absent file of size 0.
  if (index >= m_count) return {};
  // On a miss, up to 4096 entries are loaded starting at the index asked for. With 10000 entries,
  // At(9000) loads entries 9000 to 9999, and a later At(8999) reloads 1001 entries from 8999.
  if (index < m_first || index >= m_first + m_held) {
    m_first = index;
    m_held = std::min(kEntriesAtATime, m_count - index);
    m_buffer.resize(static_cast<size_t>(m_held) * kFileEntrySize);
    m_stream->Seek(m_start + static_cast<int64_t>(index) * static_cast<int64_t>(kFileEntrySize));
    m_stream->ReadExact(m_buffer);
  }
  const uint8_t* entry = &m_buffer[static_cast<size_t>(index - m_first) * kFileEntrySize];
  RecordedFile file;
  file.size = ReadU32LE(entry);
  std::copy_n(entry + 4, file.digest.size(), file.digest.begin());
  return file;
}

struct ExportRecordWriter::Hash {
  Sha1 sha1;
};

ExportRecordWriter::ExportRecordWriter(fs::path path) : m_path(std::move(path)) { Restart(); }

// The stream is closed before the unfinished file is removed.
ExportRecordWriter::~ExportRecordWriter() {
  if (m_inPlace) return;
  m_stream.reset();
  platform::RemoveFileQuietly(m_path);
}

// Create truncates any existing file, and a fresh hash makes the digest cover only the new
// content. The title and version are written again each time.
void ExportRecordWriter::Restart() {
  m_stream.reset();
  m_stream = std::make_unique<platform::FileStream>(m_path, platform::FileMode::Create);
  m_hash = std::make_unique<Hash>();
  m_buffer.clear();
  Put(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kTitle.data()), kTitle.size()));
  uint8_t version[4];
  WriteU32LE(version, kExportRecordVersion);
  Put(version);
}

void ExportRecordWriter::BeginSource(RecordedSourceKind kind, const std::string& name, const SourceFingerprint& source,
                                     uint32_t imageSlots) {
  std::vector<uint8_t> bytes;
  // The reserve counts 1 byte for the kind, 4 for the two u16 lengths, the two texts, the
  // fingerprint, and 4 for the slot count.
  bytes.reserve(1 + 4 + name.size() + source.path.size() + kFingerprintSize + 4);
  bytes.push_back(static_cast<uint8_t>(kind));
  PutText(bytes, name);
  PutText(bytes, source.path);
  PutI64(bytes, source.size);
  PutI64(bytes, source.modified);
  bytes.insert(bytes.end(), source.header.begin(), source.header.end());
  // Only a library carries a slot count, as the reader expects.
  if (kind == RecordedSourceKind::Library) PutU32(bytes, imageSlots);
  Put(bytes);
}

void ExportRecordWriter::AddFile(const RecordedFile& file) {
  uint8_t bytes[kFileEntrySize];
  WriteU32LE(bytes, file.size);
  std::copy(file.digest.begin(), file.digest.end(), bytes + 4);
  Put(bytes);
}

// The raw bytes from the source's offset to its end go through Put, so they are hashed into the
// new record. Each piece seeks first because Files reads from the same stream.
void ExportRecordWriter::CopySource(const ExportRecord& record, const ExportRecord::Source& source) {
  platform::FileStream& stream = record.Stream();
  std::vector<uint8_t> piece;
  for (int64_t at = source.offset; at < source.end; at += static_cast<int64_t>(piece.size())) {
    piece.resize(static_cast<size_t>(std::min<int64_t>(source.end - at, kPiece)));
    stream.Seek(at);
    stream.ReadExact(piece);
    Put(piece);
  }
}

// The end marker is hashed before the digest is finished, and the digest is written outside Put so
// it is not hashed itself.
void ExportRecordWriter::PutInPlace(const fs::path& finalPath) {
  const uint8_t end = kEndOfSources;
  Put(std::span<const uint8_t>(&end, 1));
  const FileDigest digest = m_hash->sha1.Finish();
  Flush();
  m_stream->Write(digest);
  // The file is synced before the rename, so the final name never shows a partly written record.
  m_stream->Sync();
  m_stream.reset();
  platform::MoveReplacing(m_path, finalPath);
  // If MoveReplacing throws, m_inPlace stays false and the destructor removes the temporary file.
  m_inPlace = true;
}

void ExportRecordWriter::Put(std::span<const uint8_t> bytes) {
  m_hash->sha1.Add(bytes);
  m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
  // The buffer is written out once it reaches 64 KiB; PutInPlace flushes the rest.
  if (m_buffer.size() >= kPiece) Flush();
}

void ExportRecordWriter::Flush() {
  if (m_buffer.empty()) return;
  m_stream->Write(m_buffer);
  m_buffer.clear();
}

}  // namespace orvo
