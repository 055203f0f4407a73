#include "wdat/export_format.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_library.h"
#include "imagelib/wzl_library.h"
#include "imagelib/zlib_codec.h"
#include "platform/file_lookup.h"
#include "platform/file_stream.h"
#include "platform/jobs.h"
#include "platform/ordered_pool.h"

namespace orvo {
namespace fs = std::filesystem;

namespace {

// Image file record (WdatImageRecord), 64 bytes.
constexpr int kRecordLibraryType = 0;     // unsigned 32-bit: 1 WZL, 3 JPK
constexpr int kRecordImageIndex = 4;      // signed 32-bit
constexpr int kRecordWzlHeader = 8;       // 16 bytes: the WZL entry header as stored
constexpr int kRecordJpkHeader = 24;      // 20 bytes: the JPK entry header as stored
constexpr int kRecordEntryPosition = 56;  // signed 32-bit: the position the index gives
constexpr int kRecordDataSize = 60;       // unsigned 32-bit: data bytes behind the record

// WZL entry header fields that decide the data length.
constexpr int kWzlEntryFormat = 0;
constexpr int kWzlEntryWidth = 4;
constexpr int kWzlEntryHeight = 6;
constexpr int kWzlEntryStoredSize = 12;
constexpr uint8_t kWzlFormat8Bit = 3;
constexpr uint8_t kWzlFormat16Bit = 5;

// JPK entry header fields that decide the data length.
constexpr int kJpkEntryWidth = 2;
constexpr int kJpkEntryHeight = 4;
constexpr int kJpkEntryDataSize = 12;

// Where an entry of a library is read from: the data file and its size, taken once.
struct EntrySource {
  TKovaImages& library;
  int64_t fileSize;

  explicit EntrySource(TKovaImages& from) : library(from), fileSize(from.DataStream ? from.DataStream->Size() : 0) {}

  // Refuses, before anything of that size exists, a block that does not lie wholly in the
  // file: the entry that declares it is damaged.
  void CheckHolds(int32_t index, int32_t entryPosition, int64_t position, int64_t size, bool header) const {
    if (position >= 0 && size <= fileSize - position) return;
    const std::string end = "the end of the file (" + std::to_string(fileSize) + " bytes)";
    throw DamagedEntryError(library.FileName, index, entryPosition,
                            header ? "the entry header lies beyond " + end
                                   : "its " + std::to_string(size) + " stored bytes run past " + end);
  }

  // Fills out with the bytes at position, which must lie in the file.
  void Read(int32_t index, int32_t entryPosition, int64_t position, std::span<uint8_t> out, bool header) const {
    CheckHolds(index, entryPosition, position, static_cast<int64_t>(out.size()), header);
    library.DataStream->Seek(position);
    // A file cut short while it is read is damaged as well.
    if (library.DataStream->Read(out) != out.size()) {
      throw DamagedEntryError(library.FileName, index, entryPosition, "the file ends while the entry is read");
    }
  }
};

std::optional<std::vector<uint8_t>> HeaderBlock(uint8_t libraryType, std::span<const uint8_t> headerRecord,
                                                std::span<const uint8_t> index) {
  std::vector<uint8_t> block(kWdatHeaderPrefixSize + headerRecord.size() + index.size());
  WriteU32LE(&block[0], libraryType);
  WriteU32LE(&block[4], kWdatFormatTag);
  std::copy(headerRecord.begin(), headerRecord.end(), block.begin() + kWdatHeaderPrefixSize);
  std::copy(index.begin(), index.end(),
            block.begin() + kWdatHeaderPrefixSize + static_cast<ptrdiff_t>(headerRecord.size()));
  return block;
}

// Image counts in the header records of a header file, counted from the start of each record.
constexpr size_t kWzlHeaderImageCount = 44;  // in the 64-byte WZL header
constexpr size_t kWzxHeaderIndexCount = 44;  // in the 48-byte WZX header
constexpr size_t kJpkHeaderImageCount = 48;  // in the 80-byte JPK header

// Cuts the header file of a library whose export stopped after its first `written` images:
// the header record's image count and the index name only those, so that a thin client never
// takes an image file that an earlier export left behind for one of this export's.
void CutHeaderBlock(std::vector<uint8_t>& block, uint8_t libraryType, int32_t written) {
  const bool jpk = libraryType == kLibraryJpk;
  const size_t record = kWdatHeaderPrefixSize;
  const size_t index = record + (jpk ? kJpkHeaderSize : kWzlHeaderSize);
  if (block.size() < index) return;
  WriteI32LE(&block[record + (jpk ? kJpkHeaderImageCount : kWzlHeaderImageCount)], written);
  size_t positions = index;
  // The WZX file is kept with its own header, whose count names the positions behind it.
  if (!jpk) {
    if (block.size() < index + kWzxHeaderSize) return;
    WriteI32LE(&block[index + kWzxHeaderIndexCount], written);
    positions += kWzxHeaderSize;
  }
  block.resize(std::min(block.size(), positions + 4 * static_cast<size_t>(std::max(written, 0))));
}

// Empties the index slot of image index in the header file of a library: the image is one
// without an entry.
void ClearIndexSlot(std::vector<uint8_t>& block, uint8_t libraryType, int32_t index) {
  const bool jpk = libraryType == kLibraryJpk;
  const size_t slot =
      kWdatHeaderPrefixSize + (jpk ? kJpkHeaderSize : kWzlHeaderSize + kWzxHeaderSize) + 4 * static_cast<size_t>(index);
  if (slot + 4 <= block.size()) WriteI32LE(&block[slot], 0);
}

std::optional<std::vector<uint8_t>> BuildWzlExportHeader(TTavoWzl& library) {
  const auto index = platform::FindFile(library.IndexFileName);
  if (library.IndexFileName.empty() || !index) return std::nullopt;
  return HeaderBlock(library.LibraryType, library.Header, platform::ReadWholeFile(*index));
}

std::optional<std::vector<uint8_t>> BuildJpkExportHeader(TJpkLib& library) {
  if (!library.IndexStream) return std::nullopt;
  return HeaderBlock(library.LibraryType, library.Header, *library.IndexStream);
}

// Makes file the image file of a WZL index: record, then data. False when the index has no
// record.
bool ReadWzlImageFile(const EntrySource& source, const TTavoWzl& library, int32_t index, std::vector<uint8_t>& file) {
  if (index < 0 || static_cast<size_t>(index) >= library.IndexList.size()) return false;
  const int32_t position = library.IndexList[static_cast<size_t>(index)];
  if (position < kWzlEntryHeaderSize) return false;

  file.assign(kWdatRecordSize, 0);
  uint8_t* record = file.data();
  WriteU32LE(&record[kRecordLibraryType], library.LibraryType);
  WriteI32LE(&record[kRecordEntryPosition], position);
  const std::span<uint8_t, kWzlEntryHeaderSize> header(&record[kRecordWzlHeader], kWzlEntryHeaderSize);
  source.Read(index, position, position, header, true);
  const int width = ReadI16LE(&header[kWzlEntryWidth]);
  const int height = ReadI16LE(&header[kWzlEntryHeight]);
  if (width * height == 0) return true;

  const int64_t size = WzlExportDataSize(header);
  WriteI32LE(&record[kRecordImageIndex], index);
  WriteU32LE(&record[kRecordDataSize], static_cast<uint32_t>(size));
  source.CheckHolds(index, position, int64_t{position} + kWzlEntryHeaderSize, size, false);
  file.resize(kWdatRecordSize + static_cast<size_t>(size));
  source.Read(index, position, int64_t{position} + kWzlEntryHeaderSize,
              std::span<uint8_t>(file).subspan(kWdatRecordSize), false);
  return true;
}

// The same for a JPK index, which always has a record.
bool ReadJpkImageFile(const EntrySource& source, const TJpkLib& library, int32_t index, std::vector<uint8_t>& file) {
  if (index < 0 || static_cast<size_t>(index) >= library.IndexList.size()) return false;
  const int32_t position = library.IndexList[static_cast<size_t>(index)];

  file.assign(kWdatRecordSize, 0);
  uint8_t* record = file.data();
  WriteU32LE(&record[kRecordLibraryType], library.LibraryType);
  WriteI32LE(&record[kRecordEntryPosition], position);
  // An image without an entry still gets its file: the record alone.
  if (position < kJpkEntryHeaderSize) return true;
  const std::span<uint8_t, kJpkEntryHeaderSize> header(&record[kRecordJpkHeader], kJpkEntryHeaderSize);
  source.Read(index, position, position, header, true);
  const int width = ReadI16LE(&header[kJpkEntryWidth]);
  const int height = ReadI16LE(&header[kJpkEntryHeight]);
  if (width * height == 0) return true;

  const uint32_t size = ReadU32LE(&header[kJpkEntryDataSize]);
  WriteU32LE(&record[kRecordDataSize], size);
  source.CheckHolds(index, position, int64_t{position} + kJpkEntryHeaderSize, size, false);
  file.resize(kWdatRecordSize + static_cast<size_t>(size));
  source.Read(index, position, int64_t{position} + kJpkEntryHeaderSize,
              std::span<uint8_t>(file).subspan(kWdatRecordSize), false);
  return true;
}

bool ReadImageFile(const EntrySource& source, int32_t index, std::vector<uint8_t>& file) {
  if (const auto* jpk = dynamic_cast<const TJpkLib*>(&source.library))
    return ReadJpkImageFile(source, *jpk, index, file);
  if (const auto* wzl = dynamic_cast<const TTavoWzl*>(&source.library)) {
    return ReadWzlImageFile(source, *wzl, index, file);
  }
  return false;
}

// The stored bytes are copied as they are, but they must still give the image: each entry is
// read as a decoder reads it, its bytes inflated (JPK ones deciphered first) through a small
// buffer, on worker threads ahead of the export, each with a handle of its own on the library's
// open file. Take throws the DamagedEntryError of a damaged entry.
class EntryChecks {
 public:
  EntryChecks(TKovaImages& library, int32_t count, int jobs) {
    if (library.LibraryType != kLibraryWzl && library.LibraryType != kLibraryJpk) return;
    using Pool = platform::OrderedPool<bool>;
    const int threads = platform::EffectiveJobs(jobs);
    // The handles are made here, while nothing else reads the library.
    std::vector<std::shared_ptr<TKovaImages>> readers;
    if (threads > 1 && count > 1) {
      for (int i = 0; i < threads; ++i) readers.push_back(library.CloneForReading());
    } else {
      readers.push_back(std::shared_ptr<TKovaImages>(&library, [](TKovaImages*) {}));
    }
    Pool::Limits limits;
    limits.threads = readers.size() > 1 ? threads : 0;
    limits.ahead = 8 * static_cast<int64_t>(threads) + 8;
    m_pool.emplace(count, limits, [readers = std::move(readers), next = std::make_shared<std::atomic<size_t>>(0)]() {
      const std::shared_ptr<TKovaImages> reader = readers[(*next)++ % readers.size()];
      return [reader](int64_t index) { return reader->CheckImage(static_cast<int32_t>(index)); };
    });
  }

  void Take(int32_t index) {
    if (m_pool) m_pool->Take(index);
  }

 private:
  std::optional<platform::OrderedPool<bool>> m_pool;
};

// A folder below parent, found without regard to case, or created (one level). A folder
// that cannot be created is not reported: the next write into it fails.
fs::path EnsureFolder(const fs::path& parent, const std::string& name) {
  const fs::path wanted = parent / platform::PathFromText(name);
  std::error_code error;
  auto found = platform::FindDirectory(wanted);
  // A link is never followed out of the output folder: it gives way to a folder of its own.
  const fs::path link = found ? *found : wanted;
  if (fs::is_symlink(fs::symlink_status(link, error))) {
    fs::remove(link, error);
    found.reset();
  }
  if (found) return *found;
  fs::create_directory(wanted, error);
  return wanted;
}

// Every file written, as an export into an empty folder writes it; the header file of an
// earlier export goes first, since it would name images this export has not written yet.
class WriteAllFiles final : public LibraryFiles {
 public:
  void Begin(const OutputFolder& folder) override {
    m_folder = &folder;
    std::error_code error;
    fs::remove(folder.FileFor(kWdatHeaderFileName), error);
  }
  void Image(int32_t index, std::span<const uint8_t> file) override {
    platform::WriteWholeFile(m_folder->FileFor(WdatImageFileName(index)), file);
  }
  void NoImage(int32_t) override {}
  void End(int32_t) override {}
  void Header(std::optional<std::span<const uint8_t>> block) override {
    if (block) platform::WriteWholeFile(m_folder->FileFor(kWdatHeaderFileName), *block);
  }

 private:
  const OutputFolder* m_folder = nullptr;
};

}  // namespace

// A folder that existed before may hold a name in another case (a tree copied from a system
// that ignores case); its file is the one replaced. The folder is listed once, not once per
// file, and the answer is taken from the listing, not asked of the file system: one that
// ignores case (Windows) finds the lower-case name of a file listed in another case.
OutputFolder::OutputFolder(fs::path folder) : m_folder(std::move(folder)) {
  std::error_code error;
  std::set<std::string> lowerCase;
  for (fs::directory_iterator it(m_folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = platform::FileNameText(it->path());
    const std::string lowered = platform::LowerAscii(name);
    if (lowered != name) m_otherCase.emplace(lowered, name);
  }
  if (m_otherCase.empty()) return;
  // A name that is there in lower case as well is that file's (a system that tells case apart).
  error.clear();
  for (fs::directory_iterator it(m_folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = platform::FileNameText(it->path());
    if (m_otherCase.count(name) != 0) lowerCase.insert(name);
  }
  for (const std::string& name : lowerCase) m_otherCase.erase(name);
}

fs::path OutputFolder::FileFor(const std::string& lowerName) const {
  const auto other = m_otherCase.find(lowerName);
  if (other == m_otherCase.end()) return m_folder / platform::PathFromText(lowerName);
  return m_folder / platform::PathFromText(other->second);
}

WdatImageRecord WdatImageRecord::FromBytes(std::span<const uint8_t, kWdatRecordSize> bytes) {
  WdatImageRecord record;
  record.LibraryType = ReadU32LE(&bytes[kRecordLibraryType]);
  record.ImageIndex = ReadI32LE(&bytes[kRecordImageIndex]);
  std::copy_n(bytes.begin() + kRecordWzlHeader, record.WzlEntryHeader.size(), record.WzlEntryHeader.begin());
  std::copy_n(bytes.begin() + kRecordJpkHeader, record.JpkEntryHeader.size(), record.JpkEntryHeader.begin());
  record.EntryPosition = ReadI32LE(&bytes[kRecordEntryPosition]);
  record.DataSize = ReadU32LE(&bytes[kRecordDataSize]);
  return record;
}

int64_t WzlExportDataSize(std::span<const uint8_t, 16> entryHeader) {
  const int width = ReadI16LE(&entryHeader[kWzlEntryWidth]);
  const int height = ReadI16LE(&entryHeader[kWzlEntryHeight]);
  const int32_t stored = ReadI32LE(&entryHeader[kWzlEntryStoredSize]);
  if (stored > 4) return stored;
  // An uncompressed entry stores its whole pixel block, rows padded to 4 bytes: copying only
  // width x height bytes would cut the last rows off.
  if (width > 0 && height > 0) {
    const uint8_t format = entryHeader[kWzlEntryFormat];
    if (format == kWzlFormat8Bit) return int64_t{RowStrideFor(width, 8)} * height;
    if (format == kWzlFormat16Bit) return int64_t{RowStrideFor(width, 16)} * height;
  }
  return std::max<int64_t>(0, int64_t{width} * height);
}

std::optional<std::vector<uint8_t>> BuildExportHeader(TKovaImages& library) {
  if (auto* jpk = dynamic_cast<TJpkLib*>(&library)) return BuildJpkExportHeader(*jpk);
  if (auto* wzl = dynamic_cast<TTavoWzl*>(&library)) return BuildWzlExportHeader(*wzl);
  return std::nullopt;
}

std::optional<RawEntry> ReadRawEntry(TKovaImages& library, int32_t index) {
  std::vector<uint8_t> file;
  if (!ReadImageFile(EntrySource(library), index, file)) return std::nullopt;
  RawEntry entry;
  entry.record = WdatImageRecord::FromBytes(std::span<const uint8_t>(file).first<kWdatRecordSize>());
  entry.data.assign(file.begin() + kWdatRecordSize, file.end());
  return entry;
}

std::string WdatImageFileName(int32_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "%.5d.dat", index);
  return name;
}

fs::path EnsureWdatRoot(const std::string& wdatDir) {
  const fs::path root = platform::PathFromText(wdatDir);
  if (auto found = platform::FindDirectory(root)) return *found;
  std::error_code error;
  fs::create_directory(root, error);
  return root;
}

fs::path EnsureWdatSubfolder(const std::string& wdatDir, const std::string& name) {
  return EnsureFolder(EnsureWdatRoot(wdatDir), name);
}

void ExportLibraryFiles(TKovaImages& library, const std::string& listedPath, const std::string& wdatDir,
                        const LibraryExportSteps& steps) {
  const fs::path dataFolder = EnsureWdatSubfolder(wdatDir, "data");
  const OutputFolder folder(EnsureFolder(dataFolder, platform::LowerAscii(platform::FileNameOfPath(listedPath))));
  WriteAllFiles writeAll;
  LibraryFiles& files = steps.files != nullptr ? *steps.files : writeAll;
  files.Begin(folder);

  // The header file goes last: a run that fails on the way leaves none that names images it did
  // not write. A stopped run writes one that names only the images it wrote.
  std::optional<std::vector<uint8_t>> header = BuildExportHeader(library);
  // Images exported as ones without an entry because their entries are damaged.
  std::vector<int32_t> skipped;
  const auto writeHeader = [&](std::optional<int32_t> written = std::nullopt) {
    if (header && !header->empty()) {
      for (const int32_t index : skipped) ClearIndexSlot(*header, library.LibraryType, index);
    }
    if (header && written) CutHeaderBlock(*header, library.LibraryType, *written);
    std::optional<std::span<const uint8_t>> block;
    if (header && !header->empty()) block = *header;
    files.Header(block);
  };
  const int32_t count = std::max(library.ImageCount, 0);
  if (steps.begin) steps.begin(count);
  // Indexes beyond IndexList have no record; a damaged count that names far more images
  // than the index holds is not walked one index at a time.
  const int32_t listed = static_cast<int32_t>(std::min<size_t>(library.IndexList.size(), static_cast<size_t>(count)));
  const EntrySource source(library);
  EntryChecks checks(library, listed, steps.jobs);
  // Each image file is assembled in this one buffer (record and data) and written in one piece.
  std::vector<uint8_t> file;
  for (int32_t index = 0; index < listed; ++index) {
    if (steps.beforeImage && !steps.beforeImage()) return writeHeader(index);
    // A damaged entry ends the export before its file is written, and with no header file,
    // unless damage is skipped.
    bool read = false;
    try {
      checks.Take(index);
      read = ReadImageFile(source, index, file);
    } catch (const DamagedEntryError& damage) {
      if (!steps.damaged) throw;
      steps.damaged(damage.what());
      skipped.push_back(index);
      // What an image without an entry gets: for JPK the record alone, for WZL no file.
      read = library.LibraryType == kLibraryJpk;
      file.assign(kWdatRecordSize, 0);
      WriteU32LE(&file[kRecordLibraryType], library.LibraryType);
    }
    if (read) {
      files.Image(index, file);
    } else {
      files.NoImage(index);
    }
    if (steps.afterImage) steps.afterImage(index, count);
  }
  if (listed < count) {
    if (steps.beforeImage && !steps.beforeImage()) return writeHeader(listed);
    if (steps.afterImage) steps.afterImage(count - 1, count);
  }
  files.End(listed);
  // A header that names more images than the index holds is cut to the index (only an export
  // that skips damage gets here with one).
  if (library.CountDamage()) return writeHeader(listed);
  writeHeader();
}

std::vector<uint8_t> CompressedCopyOf(const std::string& path) {
  // Most paths name their file as written: opening it settles that without a look first.
  if (const auto data = platform::ReadWholeFileAsWritten(platform::PathFromText(path))) return DeflateLevel9(*data);
  const auto found = platform::FindFile(path);
  if (!found) throw std::runtime_error(path + ": no such file");
  return DeflateLevel9(platform::ReadWholeFile(*found));
}

void WriteCompressedCopy(const std::string& path, const std::string& wdatDir, const std::string& folderName,
                         std::span<const uint8_t> stream) {
  if (stream.empty()) return;
  WriteCompressedCopy(path, OutputFolder(EnsureWdatSubfolder(wdatDir, folderName)), stream);
}

void WriteCompressedCopy(const std::string& path, const OutputFolder& folder, std::span<const uint8_t> stream) {
  if (stream.empty()) return;
  platform::WriteWholeFile(folder.FileFor(platform::LowerAscii(platform::FileNameOfPath(path))), stream);
}

void ExportCompressedFile(const std::string& path, const std::string& wdatDir, const std::string& folderName) {
  EnsureWdatSubfolder(wdatDir, folderName);
  WriteCompressedCopy(path, wdatDir, folderName, CompressedCopyOf(path));
}

}  // namespace orvo
