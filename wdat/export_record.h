// The record of the last export into an output folder, kept there as ".orvo-export": for every
// source what it was when it was exported, and for every file written its size and SHA-1 digest.
// A new record is written under a temporary name and put in place with one rename, so a run
// that ends in any way leaves the old record or the new one, whole.
//
// Layout, little-endian:
//   "orvo export record\n", u32 format version
//   per source: u8 kind (1 library, 2 copy of a map or sound),
//     u16 length + output name ("data/hum.wzl", "map/0.map", "wav/1.wav"),
//     u16 length + source path (absolute, "/" between folders),
//     i64 source size, i64 source modification time (ns since 1970),
//     20 bytes: SHA-1 of the library's header file (zero for a copy);
//     a library: u32 image slots, per slot a file, then the header file; a copy: its file.
//     A file is u32 size (0: no file) and the 20-byte SHA-1 of its bytes.
//   u8 0, then the SHA-1 of every byte before it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_stream.h"

namespace orvo {

// The record's name in the output folder, and the name it is written under until complete.
inline constexpr const char* kExportRecordName = ".orvo-export";
inline constexpr const char* kNewExportRecordName = ".orvo-export.orvo-new";
// Changes whenever the record's layout or the bytes an export writes for a source change: a
// record of another version names files that this version would write differently.
inline constexpr uint32_t kExportRecordVersion = 1;

using FileDigest = std::array<uint8_t, 20>;
FileDigest DigestOf(std::span<const uint8_t> bytes);

// A file of the output tree as a record names it.
struct RecordedFile {
  uint32_t size = 0;  // 0: no file
  FileDigest digest{};

  bool Present() const { return size != 0; }
  bool operator==(const RecordedFile&) const = default;
  // A file too large for the record's size field is recorded as one that matches no file.
  static RecordedFile Of(std::span<const uint8_t> bytes);
};

enum class RecordedSourceKind : uint8_t { Library = 1, Copy = 2 };

// What a source was when it was exported.
struct SourceFingerprint {
  std::string path;  // absolute, links in its folders followed, "/" between folders
  int64_t size = -1;
  int64_t modified = 0;
  FileDigest header{};  // a library's header file: its header record and index

  bool operator==(const SourceFingerprint&) const = default;
};

// A record that cannot be used: damaged, or written by another version.
class ExportRecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether name is an output name a record may hold for kind: "data/NAME" for a library,
// "map/NAME" or "wav/NAME" for a copy, NAME a plain file name.
bool ValidRecordedName(RecordedSourceKind kind, std::string_view name);

// A record read from its file. The sources are kept in memory; the files of a source are read
// from the record file when they are needed.
class ExportRecord {
 public:
  struct Source {
    RecordedSourceKind kind = RecordedSourceKind::Copy;
    std::string name;
    uint32_t folder = 0;   // of the source path, in Folders()
    std::string fileName;  // of the source path
    int64_t size = -1;
    int64_t modified = 0;
    FileDigest header{};
    uint32_t imageSlots = 0;  // image slots of a library
    int64_t offset = 0;       // where the source starts in the record file
    int64_t files = 0;        // where its files start
    int64_t end = 0;          // where it ends
  };

  // Reads and checks the record file; ExportRecordError when it is damaged or of another version.
  explicit ExportRecord(const std::filesystem::path& file);

  const std::vector<Source>& Sources() const { return m_sources; }
  // The source exported under an output name.
  const Source* Find(std::string_view name) const;
  size_t IndexOf(const Source& source) const { return static_cast<size_t>(&source - m_sources.data()); }
  const std::vector<std::string>& Folders() const { return m_folders; }
  std::string SourcePath(const Source& source) const;
  SourceFingerprint FingerprintOf(const Source& source) const;
  // The modification time of the record file: the files it names were all written before.
  int64_t Written() const { return m_written; }
  const std::filesystem::path& File() const { return m_file; }

  // The files of one source, read in order: a library's slots, then its header file (at index
  // slots); a copy's file at index 0.
  class Files {
   public:
    Files(platform::FileStream& record, const Source& source);
    RecordedFile At(uint32_t index);

   private:
    platform::FileStream* m_stream;
    int64_t m_start;
    uint32_t m_count;
    std::vector<uint8_t> m_buffer;
    uint32_t m_first = 0;  // the index of the first entry in the buffer
    uint32_t m_held = 0;   // entries in the buffer
  };
  Files FilesOf(const Source& source) const { return Files(*m_stream, source); }
  // The record file, open for reading while the record lives; whoever reads seeks first.
  platform::FileStream& Stream() const { return *m_stream; }

 private:
  std::filesystem::path m_file;
  std::unique_ptr<platform::FileStream> m_stream;
  int64_t m_written = 0;
  std::vector<Source> m_sources;
  std::vector<uint32_t> m_byName;  // source indexes in the order of their names
  std::vector<std::string> m_folders;
};

// Writes a new record under its temporary name, source by source, and puts it in place.
class ExportRecordWriter {
 public:
  // Creates the file at path (the temporary name), replacing whatever is there.
  explicit ExportRecordWriter(std::filesystem::path path);
  // Removes the file unless it was put in place.
  ~ExportRecordWriter();
  ExportRecordWriter(const ExportRecordWriter&) = delete;
  ExportRecordWriter& operator=(const ExportRecordWriter&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  // Makes the file anew, empty: its modification time becomes the moment of the call.
  void Restart();

  void BeginSource(RecordedSourceKind kind, const std::string& name, const SourceFingerprint& source,
                   uint32_t imageSlots);
  void AddFile(const RecordedFile& file);
  // A source of an older record as it stands there.
  void CopySource(const ExportRecord& record, const ExportRecord::Source& source);
  // Ends the record, waits until it is on the disk and puts it in the place of finalPath.
  void PutInPlace(const std::filesystem::path& finalPath);

 private:
  void Put(std::span<const uint8_t> bytes);
  void Flush();

  std::filesystem::path m_path;
  std::unique_ptr<platform::FileStream> m_stream;
  std::vector<uint8_t> m_buffer;
  struct Hash;
  std::unique_ptr<Hash> m_hash;
  bool m_inPlace = false;
};

}  // namespace orvo
