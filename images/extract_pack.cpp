#include "images/extract_pack.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "imagelib/library_files.h"
#include "imagelib/wzl_library.h"
#include "images/png_file.h"
#include "platform/file_lookup.h"
#include "platform/file_stream.h"
#include "platform/folder_lock.h"
#include "platform/jobs.h"
#include "platform/ordered_pool.h"
#include "platform/path_text.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

const char* const kPlacementsHeader = "index,width,height,bits,px,py,image,alpha";
// Folders written before images kept their alpha flag; pack still reads them.
const char* const kPlacementsHeaderWithoutAlpha = "index,width,height,bits,px,py,image";

std::string FormatPlacement(const Placement& p) {
  return std::to_string(p.index) + "," + std::to_string(p.width) + "," + std::to_string(p.height) + "," +
         std::to_string(p.bits) + "," + std::to_string(p.px) + "," + std::to_string(p.py) + "," +
         (p.image ? "1" : "0") + "," + (p.alpha ? "1" : "0");
}

}  // namespace

namespace {

// The fields of a row, in the order of the header.
constexpr const char* kFieldNames[] = {"index", "width", "height", "bits", "px", "py", "image", "alpha"};

// A field as a whole decimal number, "-" allowed in front; nothing for any other text.
std::optional<long long> WholeNumber(std::string_view text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

bool IsImageBitCount(long long bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

}  // namespace

std::vector<Placement> ReadPlacements(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(platform::NativePathText(file) + ": cannot open");
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const bool alphaColumn = line == kPlacementsHeader;
  if (!alphaColumn && line != kPlacementsHeaderWithoutAlpha) {
    throw std::runtime_error(platform::NativePathText(file) + ": not a placements file");
  }
  const size_t columns = alphaColumn ? 8 : 7;
  std::vector<Placement> rows;
  std::map<int, int> lineOfIndex;
  int maxIndex = -1;
  int maxIndexLine = 0;
  int lineNumber = 1;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto refuse = [&](const std::string& what) {
      throw std::runtime_error(platform::NativePathText(file) + ": line " + std::to_string(lineNumber) +
                               " is not a placement: " + what);
    };
    if (line.find('\0') != std::string::npos) refuse("it holds a NUL byte");
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
      const size_t comma = line.find(',', start);
      fields.emplace_back(std::string_view(line).substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (fields.size() != columns) {
      refuse(std::to_string(fields.size()) + " fields instead of " + std::to_string(columns) + " (" + line + ")");
    }
    long long values[8] = {};
    for (size_t i = 0; i < columns; ++i) {
      const auto value = WholeNumber(fields[i]);
      if (!value) refuse(std::string(kFieldNames[i]) + " '" + std::string(fields[i]) + "' is no whole number");
      values[i] = *value;
    }
    const auto within = [&](size_t field, long long low, long long high) {
      if (values[field] < low || values[field] > high) {
        refuse(std::string(kFieldNames[field]) + " " + std::to_string(values[field]) + " lies outside " +
               std::to_string(low) + " to " + std::to_string(high));
      }
    };
    within(0, 0, 9999999);
    within(1, 0, 65535);
    within(2, 0, 65535);
    within(4, -32768, 32767);
    within(5, -32768, 32767);
    within(6, 0, 1);
    if (alphaColumn) within(7, 0, 1);
    // An empty slot (image 0) may say 0 bits.
    if (!IsImageBitCount(values[3]) && !(values[6] == 0 && values[3] == 0)) {
      refuse("bits " + std::to_string(values[3]) + ": images have 8, 16, 24 or 32 bits");
    }
    Placement p;
    p.index = static_cast<int>(values[0]);
    p.width = static_cast<int>(values[1]);
    p.height = static_cast<int>(values[2]);
    p.bits = static_cast<int>(values[3]);
    p.px = static_cast<int>(values[4]);
    p.py = static_cast<int>(values[5]);
    p.image = values[6] != 0;
    p.alpha = alphaColumn && values[7] != 0;
    if (const auto [earlier, added] = lineOfIndex.emplace(p.index, lineNumber); !added) {
      refuse("index " + std::to_string(p.index) + " is placed on line " + std::to_string(earlier->second) + " already");
    }
    if (p.index > maxIndex) {
      maxIndex = p.index;
      maxIndexLine = lineNumber;
    }
    rows.push_back(p);
  }
  // Every index without a row becomes an empty slot: a stray large index would make a library
  // of millions of them.
  const int64_t emptySlots = int64_t{maxIndex} + 1 - static_cast<int64_t>(rows.size());
  if (emptySlots > kMaxEmptySlotsBeyondRows) {
    throw std::runtime_error(platform::NativePathText(file) + ": line " + std::to_string(maxIndexLine) + ": index " +
                             std::to_string(maxIndex) + " lies far beyond the " + std::to_string(rows.size()) +
                             " rows of the file: it would leave " + std::to_string(emptySlots) +
                             " empty slots, more than the " + std::to_string(kMaxEmptySlotsBeyondRows) + " taken");
  }
  return rows;
}

namespace {

// library.csv: what a library keeps beyond its images. A JPK header's creation time, so that a
// library packed back from its extracted folder is the same file.
const char* const kLibraryFacts = "library.csv";
const char* const kLibraryFactsHeader = "created";

void WriteLibraryFacts(const fs::path& folder, const TKovaImages& library) {
  const auto* jpk = dynamic_cast<const TJpkLib*>(&library);
  if (jpk == nullptr) return;
  // The shortest text that reads back as the same double, whatever the locale.
  char created[40];
  const auto written = std::to_chars(created, created + sizeof created, jpk->HeaderCreateTime());
  const std::string text = std::string(kLibraryFactsHeader) + '\n' + std::string(created, written.ptr) + '\n';
  platform::WriteWholeFile(folder / kLibraryFacts, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::optional<double> ReadCreateTime(const fs::path& folder) {
  std::ifstream in(folder / kLibraryFacts);
  std::string header;
  std::string created;
  if (!in || !std::getline(in, header) || !std::getline(in, created)) return std::nullopt;
  if (!header.empty() && header.back() == '\r') header.pop_back();
  if (header != kLibraryFactsHeader) return std::nullopt;
  double value = 0;
  const auto read = std::from_chars(created.data(), created.data() + created.size(), value);
  if (read.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string PngFileName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "%.5d.png", index);
  return name;
}

namespace {

// Where an entry header keeps its width and height, and the index position below which a slot
// names no entry, for the kinds whose decoders give an empty slot the 1 x 1 placeholder.
struct EntrySides {
  LibraryTypeCode kind;
  int32_t minPosition;
  int width;   // offset of the signed 16-bit width in the entry header
  int height;  // offset of the signed 16-bit height
};
constexpr EntrySides kEntrySides[] = {
    {kLibraryWil, 12, 0, 2},
    {kLibraryWzl, kWzlEntryHeaderSize, 4, 6},
    {kLibraryJpk, kJpkEntryHeaderSize, 2, 4},
};

// Whether an index of library is an empty slot: its index position names no entry, or its
// entry is narrower or lower than 2 pixels and stores no pixels. Told by the index and the
// entry, not by the decoded picture.
bool EmptySlot(TKovaImages& library, int32_t index) {
  const auto sides = std::find_if(std::begin(kEntrySides), std::end(kEntrySides),
                                  [&](const EntrySides& s) { return s.kind == library.LibraryType; });
  if (sides == std::end(kEntrySides) || index < 0 || static_cast<size_t>(index) >= library.IndexList.size()) {
    return false;
  }
  const int32_t position = library.IndexList[static_cast<size_t>(index)];
  if (position < sides->minPosition) return true;
  if (!library.DataStream) return false;
  uint8_t header[8] = {};
  library.DataStream->Seek(position);
  const size_t size = static_cast<size_t>(std::max(sides->width, sides->height) + 2);
  if (library.DataStream->Read(std::span<uint8_t>(header, size)) != size) return false;
  return ReadI16LE(&header[sides->width]) < 2 || ReadI16LE(&header[sides->height]) < 2;
}

}  // namespace

void WritePlacements(const fs::path& folder, const std::vector<Placement>& placements) {
  std::string csv = std::string(kPlacementsHeader) + '\n';
  for (const Placement& p : placements) csv += FormatPlacement(p) + '\n';
  platform::WriteWholeFile(folder / "placements.csv", {reinterpret_cast<const uint8_t*>(csv.data()), csv.size()});
}

ExtractResult ExtractLibrary(const std::string& path, const fs::path& folder, const ExtractOptions& options) {
  auto library = OpenImageLibrary(path, options.password, true, FileAccess::ReadOnly);
  if (!library) throw std::runtime_error(DescribeOpenFailure(path));
  if (PasswordRefused(*library)) throw std::runtime_error(path + ": the password does not open this library");
  ExtractResult result;
  // Images that the header names and the index does not hold are lost: damage, which ends the
  // extract unless damaged images are to be skipped.
  if (const auto damage = library->CountDamage()) {
    if (!options.skipDamaged) throw LibraryError(*damage);
    if (options.warn) options.warn(*damage);
    result.countDamaged = true;
  }
  const int count = std::max(library->ImageCount, 0);
  result.images = count;
  fs::create_directories(folder);

  // The pictures written, by index: those made ahead of a stop or an error are removed again,
  // so that the folder holds what placements.csv names.
  std::mutex writtenMutex;
  std::set<int> written;
  std::vector<Placement> placements;
  placements.reserve(static_cast<size_t>(count));
  try {
    // Each image is decoded and written on a worker thread; its placement comes back in index
    // order. With one job the library itself is read.
    const int jobs = platform::EffectiveJobs(options.jobs);
    using Pool = platform::OrderedPool<Placement>;
    Pool::Limits limits;
    limits.threads = jobs > 1 ? jobs : 0;
    limits.ahead = 2 * jobs + 2;
    const std::string fileName = library->FileName;
    Pool pool(count, limits, [&]() -> Pool::Maker {
      // A handle of its own on the library's open file: every image comes from the version of
      // the library that was opened.
      std::shared_ptr<TKovaImages> source;
      if (jobs > 1) {
        source = library->CloneForReading();
      } else {
        source = std::shared_ptr<TKovaImages>(library.get(), [](TKovaImages*) {});
      }
      return [source, &folder, &writtenMutex, &written, fileName](int64_t index) {
        Placement p;
        p.index = static_cast<int>(index);
        int px = 0;
        int py = 0;
        const auto image = source->GetImage(static_cast<int32_t>(index), px, py);
        // The placeholder of an empty slot is 1 x 1; whether a 1 x 1 picture is one, the
        // index and the entry tell.
        if (!image || (image->Width() == 1 && image->Height() == 1 && EmptySlot(*source, p.index))) return p;
        p.image = true;
        p.width = image->Width();
        p.height = image->Height();
        const auto* dib = dynamic_cast<const TDIB*>(image.get());
        p.bits = dib ? dib->BitCount() : dynamic_cast<const TRgbaImage&>(*image).ColourBitCount;
        p.alpha = dib == nullptr;
        p.px = px;
        p.py = py;
        try {
          WritePng(folder / PngFileName(p.index), ImageToRgba(*image));
        } catch (const std::bad_alloc&) {
          throw OutOfMemoryError(fileName, p.index);
        }
        const std::lock_guard lock(writtenMutex);
        written.insert(p.index);
        return p;
      };
    });
    for (int index = 0; index < count; ++index) {
      if (options.stopRequested && options.stopRequested()) {
        result.stopped = true;
        break;
      }
      Placement p;
      try {
        p = pool.Take(index);
      } catch (const DamagedEntryError& error) {
        if (!options.skipDamaged) throw;
        // The number stays, as an empty slot.
        if (options.warn) options.warn(error.what());
        ++result.damaged;
        p = Placement{};
        p.index = index;
      }
      placements.push_back(p);
      if (options.progress) options.progress(index + 1, count);
    }
  } catch (...) {
    // The pool is gone here: no picture is written any more.
    for (auto it = written.lower_bound(static_cast<int>(placements.size())); it != written.end(); ++it) {
      std::error_code error;
      fs::remove(folder / PngFileName(*it), error);
    }
    try {
      WritePlacements(folder, placements);
    } catch (const std::exception&) {
      // The error that ended the extract is the one to report.
    }
    throw;
  }
  for (auto it = written.lower_bound(static_cast<int>(placements.size())); it != written.end(); ++it) {
    std::error_code error;
    fs::remove(folder / PngFileName(*it), error);
  }
  result.placed = static_cast<int>(placements.size());
  WritePlacements(folder, placements);
  WriteLibraryFacts(folder, *library);
  return result;
}

PackedImage ReadPicture(const fs::path& png, LibraryTypeCode targetKind, const PackRequest& request) {
  return RgbaToLibraryImage(ReadPng(png), PackBits::Automatic, targetKind == kLibraryJpk, request);
}

int PackLibrary(const fs::path& folder, const std::string& path, const PackOptions& options) {
  const std::vector<Placement> rows = ReadPlacements(folder / "placements.csv");
  int count = 0;
  for (const Placement& p : rows) count = std::max(count, p.index + 1);
  std::vector<const Placement*> byIndex(static_cast<size_t>(count), nullptr);
  for (const Placement& p : rows) byIndex[static_cast<size_t>(p.index)] = &p;

  const bool jpk = options.targetKind == kLibraryJpk;
  // One run at a time writes the target's folder; the new library takes the place of one that
  // is there only when it is complete, so a pack that fails leaves the earlier library.
  const fs::path target = platform::ResolveForWriting(path);
  const platform::FolderLock lock(target.has_parent_path() ? target.parent_path() : fs::path("."));
  if (lock.Status() == platform::FolderLock::State::Busy) {
    throw FolderBusyError(platform::NativePathText(target.parent_path()));
  }
  NewLibraryFiles files(path, options.targetKind, options.password, ReadCreateTime(folder));
  TKovaImages* library = &files.Library();
  // Each picture is read and encoded on a worker thread; the entries are appended in index order.
  struct Packed {
    PreparedEntry entry;
    std::optional<int> storedBits;  // when the picture's colours did not fit its placed bits
  };
  const int jobs = platform::EffectiveJobs(options.jobs);
  using Pool = platform::OrderedPool<Packed>;
  Pool::Limits limits;
  limits.threads = jobs > 1 ? jobs : 0;
  limits.ahead = 2 * jobs + 2;
  Pool pool(count, limits, [&]() -> Pool::Maker {
    return [&](int64_t index) {
      const Placement* p = byIndex[static_cast<size_t>(index)];
      Packed result;
      PackedImage packed;
      if (p != nullptr && p->image) {
        packed = RgbaToLibraryImage(ReadPng(folder / PngFileName(static_cast<int>(index))), options.bits, jpk,
                                    {p->bits, p->alpha});
        if (packed.depthChanged) result.storedBits = packed.colour->BitCount();
      }
      const int16_t px = p ? static_cast<int16_t>(p->px) : 0;
      const int16_t py = p ? static_cast<int16_t>(p->py) : 0;
      result.entry = library->PrepareEntry(packed.colour.get(), packed.alpha.get(), px, py, true);
      return result;
    };
  });
  for (int index = 0; index < count; ++index) {
    const Packed packed = pool.Take(index);
    if (packed.storedBits && options.depthChanged) {
      options.depthChanged(index, byIndex[static_cast<size_t>(index)]->bits, *packed.storedBits);
    }
    library->AddPreparedEntry(packed.entry);
    if (options.progress) options.progress(index + 1, count);
  }
  files.PutInPlace();
  return count;
}

}  // namespace orvo
