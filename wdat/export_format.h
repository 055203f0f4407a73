// The micro-client tree under the output folder WClientdatDir: for every WZL or JPK library a
// folder with "header.dat" and one "%.5d.dat" file per image holding the entry bytes as the library
// stores them, and a zlib copy of every map and sound file.
//
//   data\LIBNAME\header.dat   type, format tag, header record, index
//   data\LIBNAME\NNNNN.dat    WdatImageRecord (64 bytes), then DataSize stored bytes
//   map\FILENAME, wav\FILENAME   the whole source file as one zlib stream
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "imagelib/image_library.h"

namespace orvo {

// Always the second 32-bit field of a header file and nothing else: hexadecimal 35BD0.
inline constexpr uint32_t kWdatFormatTag = 220112;
// Type code and format tag in front of the header record of a header file.
inline constexpr int kWdatHeaderPrefixSize = 8;
inline constexpr int kWdatRecordSize = 64;

inline constexpr const char* kWdatHeaderFileName = "header.dat";

// The 64-byte record at the start of an image file.
struct WdatImageRecord {
  uint32_t LibraryType = 0;
  // WZL: the image index when the entry has pixels, else 0. JPK: always 0.
  int32_t ImageIndex = 0;
  // The entry header exactly as stored; the one of the other format stays zero.
  std::array<uint8_t, 16> WzlEntryHeader{};
  std::array<uint8_t, 20> JpkEntryHeader{};
  // The entry's file position in the library, as the library's index gives it.
  int32_t EntryPosition = 0;
  // Number of data bytes that follow the record in the file.
  uint32_t DataSize = 0;

  static WdatImageRecord FromBytes(std::span<const uint8_t, kWdatRecordSize> bytes);
};

// One image as the export takes it from a library: the record and the stored bytes behind
// the entry header (empty when DataSize is 0).
struct RawEntry {
  WdatImageRecord record;
  std::vector<uint8_t> data;
};

// The bytes of a library's "header.dat", chosen by the library's kind: for WZL the 64-byte
// header record as read and the whole WZX file, for JPK the deciphered 80-byte header and
// the index as stored. Nothing when the WZX file is missing, when a JPK library holds no
// copy of its index (its header did not verify), or for a kind that is not exported.
std::optional<std::vector<uint8_t>> BuildExportHeader(TKovaImages& library);

// The record and data of one image index, chosen by the library's kind; nothing for an
// index beyond IndexList and for a WZL position below 16. A JPK position below 20 gives a
// record without an entry header. An entry whose header or declared bytes do not lie wholly
// in the library file is damaged: DamagedEntryError, naming the file, the image, the entry's
// position and the cause.
std::optional<RawEntry> ReadRawEntry(TKovaImages& library, int32_t index);

// The number of data bytes an image file of a WZL entry carries: CompressedSize when the
// entry is deflated; otherwise the whole stored pixel block of the entry's bit count (8 bits
// for code 3, 16 for code 5, rows padded to 4 bytes), and width x height for other codes.
int64_t WzlExportDataSize(std::span<const uint8_t, 16> entryHeader);

// "%.5d.dat": 00000.dat, ..., 99999.dat, 100000.dat.
std::string WdatImageFileName(int32_t index);

// The output folder text (WClientdatDir) as a path, created when missing (one level).
std::filesystem::path EnsureWdatRoot(const std::string& wdatDir);
// wdatDir\name ("data", "map" or "wav"), each level created when missing.
std::filesystem::path EnsureWdatSubfolder(const std::string& wdatDir, const std::string& name);

// The files of an output folder by their lower-case names. A folder that existed before may
// hold a name in another case (a tree copied from a system that ignores case); its file is
// the one replaced. The folder is listed once, not once per file, and only the names in
// another case are kept.
class OutputFolder {
 public:
  explicit OutputFolder(std::filesystem::path folder);
  // The file to write for a lower-case name.
  std::filesystem::path FileFor(const std::string& lowerName) const;
  const std::filesystem::path& Path() const { return m_folder; }

 private:
  std::filesystem::path m_folder;
  std::map<std::string, std::string> m_otherCase;
};

// How ExportLibraryFiles puts the files of a library's folder in place, one call per file in
// this order: Begin, then Image or NoImage for every index, End, and Header last (a stopped
// export calls Header with the cut header file and no End). Without one, every file is written
// and the header file of an earlier export goes first.
class LibraryFiles {
 public:
  virtual ~LibraryFiles() = default;
  virtual void Begin(const OutputFolder& folder) = 0;
  // The image file of an index, assembled in memory (record, then data).
  virtual void Image(int32_t index, std::span<const uint8_t> file) = 0;
  // An index that has no image file.
  virtual void NoImage(int32_t index) = 0;
  // After the last index; slots is the number of indexes the export went through.
  virtual void End(int32_t imageSlots) = 0;
  // The header file; nothing when the library gives none, and none is written then.
  virtual void Header(std::optional<std::span<const uint8_t>> block) = 0;
};

// How ExportLibraryFiles hands control to the driver. Each step may be empty.
struct LibraryExportSteps {
  // After the header file, before the first image.
  std::function<void(int32_t imageCount)> begin;
  // Before each image; false ends the loop.
  std::function<bool()> beforeImage;
  // After each image index, whether or not a file was written for it.
  std::function<void(int32_t index, int32_t imageCount)> afterImage;
  // Threads that check the entries ahead of the export; 0 takes the number of cores, 1 checks
  // each entry at its turn.
  int jobs = 0;
  // With it, a damaged entry does not end the export: it is told here, and the image is
  // exported as one without an entry (no image file for WZL, the record alone for JPK, and no
  // position in the header file's index); a header that names more images than the index
  // holds is cut to the index in the header file.
  std::function<void(const std::string& damage)> damaged;
  // Where the files go; nullptr writes every one.
  LibraryFiles* files = nullptr;
};

// Writes wdatDir\data\LIBNAME with the header file and one file per image for a library
// opened from listedPath. Folders are created one level at a time; files of the same name are
// replaced, others are left alone. Each entry of a WZL or JPK library is checked as a decoder
// reads it (inflated, deciphered first for JPK) although its bytes are copied as stored: a
// damaged entry (ReadRawEntry, or stored bytes that do not inflate) throws DamagedEntryError
// before its file is written, and no header file is written then. The header file is written
// last; when the driver ends the loop, its image count and index name only the images written
// before.
void ExportLibraryFiles(TKovaImages& library, const std::string& listedPath, const std::string& wdatDir,
                        const LibraryExportSteps& steps = {});

// The whole file at path as one zlib stream at level 9 (the content of its copy).
std::vector<uint8_t> CompressedCopyOf(const std::string& path);

// Writes stream as the copy of the file at path into wdatDir\folderName, named with the
// file's lower-cased name.
void WriteCompressedCopy(const std::string& path, const std::string& wdatDir, const std::string& folderName,
                         std::span<const uint8_t> stream);

// The same into a folder of the tree listed before, for a run that writes many copies.
void WriteCompressedCopy(const std::string& path, const OutputFolder& folder, std::span<const uint8_t> stream);

// CompressedCopyOf and WriteCompressedCopy: a map ("map") or sound ("wav") file's copy.
void ExportCompressedFile(const std::string& path, const std::string& wdatDir, const std::string& folderName);

}  // namespace orvo
