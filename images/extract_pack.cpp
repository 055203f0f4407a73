#include "images/extract_pack.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "imagelib/errors.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "images/png_file.h"
#include "platform/file_stream.h"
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

std::vector<Placement> ReadPlacements(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(platform::NativePathText(file) + ": cannot open");
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const bool alphaColumn = line == kPlacementsHeader;
  if (!alphaColumn && line != kPlacementsHeaderWithoutAlpha) {
    throw std::runtime_error(platform::NativePathText(file) + ": not a placements file");
  }
  std::vector<Placement> rows;
  int lineNumber = 1;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    Placement p;
    char comma[7] = {',', ',', ',', ',', ',', ',', ','};
    int image = 0;
    int alpha = 0;
    std::istringstream fields(line);
    fields >> p.index >> comma[0] >> p.width >> comma[1] >> p.height >> comma[2] >> p.bits >> comma[3] >> p.px >>
        comma[4] >> p.py >> comma[5] >> image;
    if (alphaColumn) fields >> comma[6] >> alpha;
    if (!fields || std::any_of(comma, comma + 7, [](char c) { return c != ','; }) || p.index < 0 || p.index > 9999999 ||
        p.px < -32768 || p.px > 32767 || p.py < -32768 || p.py > 32767) {
      throw std::runtime_error(platform::NativePathText(file) + ": line " + std::to_string(lineNumber) +
                               " is not a placement");
    }
    p.image = image != 0;
    p.alpha = alpha != 0;
    rows.push_back(p);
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

int ExtractLibrary(const std::string& path, const fs::path& folder, const ExtractOptions& options) {
  auto library = OpenImageLibrary(path, options.password, true, FileAccess::ReadOnly);
  if (!library) throw std::runtime_error(DescribeOpenFailure(path));
  if (PasswordRefused(*library)) throw std::runtime_error(path + ": the password does not open this library");
  if (const auto damage = library->CountDamage(); damage && options.warn) options.warn(*damage);
  const int count = std::max(library->ImageCount, 0);
  fs::create_directories(folder);

  // Each image is decoded and written on a worker thread with a handle of its own on the
  // library's open file, so every image comes from the version of the library that was
  // opened; its placement comes back in index order. With one job the library itself is read.
  const int jobs = platform::EffectiveJobs(options.jobs);
  using Pool = platform::OrderedPool<Placement>;
  Pool::Limits limits;
  limits.threads = jobs > 1 ? jobs : 0;
  limits.ahead = 2 * jobs + 2;
  const std::string fileName = library->FileName;
  Pool pool(count, limits, [&]() -> Pool::Maker {
    std::shared_ptr<TKovaImages> source;
    if (jobs > 1) {
      source = library->CloneForReading();
    } else {
      source = std::shared_ptr<TKovaImages>(library.get(), [](TKovaImages*) {});
    }
    return [source, &folder, fileName](int64_t index) {
      Placement p;
      p.index = static_cast<int>(index);
      int px = 0;
      int py = 0;
      const auto image = source->GetImage(static_cast<int32_t>(index), px, py);
      if (!image) return p;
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
      return p;
    };
  });
  std::vector<Placement> placements;
  placements.reserve(static_cast<size_t>(count));
  for (int index = 0; index < count; ++index) {
    placements.push_back(pool.Take(index));
    if (options.progress) options.progress(index + 1, count);
  }

  std::string csv = std::string(kPlacementsHeader) + '\n';
  for (const Placement& p : placements) csv += FormatPlacement(p) + '\n';
  platform::WriteWholeFile(folder / "placements.csv", {reinterpret_cast<const uint8_t*>(csv.data()), csv.size()});
  WriteLibraryFacts(folder, *library);
  return count;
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
  CreateEmptyLibrary(path, options.targetKind, options.password, ReadCreateTime(folder));
  auto library = OpenImageLibrary(path, options.password, true, FileAccess::ReadWrite);
  if (!library) throw std::runtime_error("cannot open library: " + path);
  for (int index = 0; index < count; ++index) {
    const Placement* p = byIndex[static_cast<size_t>(index)];
    PackedImage packed;
    if (p != nullptr && p->image) {
      packed = RgbaToLibraryImage(ReadPng(folder / PngFileName(index)), options.bits, jpk, {p->bits, p->alpha});
      if (packed.depthChanged && options.depthChanged) options.depthChanged(index, p->bits, packed.colour->BitCount());
    }
    const int16_t px = p ? static_cast<int16_t>(p->px) : 0;
    const int16_t py = p ? static_cast<int16_t>(p->py) : 0;
    library->AddPreparedEntry(library->PrepareEntry(packed.colour.get(), packed.alpha.get(), px, py, true));
    if (options.progress) options.progress(index + 1, count);
  }
  library->FlushAppends();
  return count;
}

}  // namespace orvo
