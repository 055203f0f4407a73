/*
 * Moves a library's images out to a folder of numbered PNG files plus a placements.csv, and packs
 * such a folder back into a WZL or JPK library. ExtractLibrary spreads the images over several
 * threads, each reading through its own open handle. Each thread decodes its images with
 * ImageToRgba and writes their PNGs and placement slots; the CSV is written only after every
 * thread has joined. PackLibrary reads the CSV back, rebuilds each image in index order with
 * RgbaToLibraryImage and appends it to a freshly created library. The palette lookups share one
 * table that is only read once it is built.
 */
#include "convert/library_images.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/settings.h"
#include "convert/library_creation.h"
#include "convert/png_file.h"
#include "imagelib/byte_order.h"
#include "imagelib/library_factory.h"
#include "platform/file_lookup.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

// ReadPlacements rejects any file whose first line, after a trailing CR, differs from this. The
// column order matches FormatPlacement and the order in which ReadPlacements parses the fields.
const char* const kPlacementsHeader = "index,width,height,bits,px,py,image";

// Zero-pads the index to at least five digits: 7 becomes "00007.png", while 123456 stays
// "123456.png".
std::string ImageFileName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "%.5d.png", index);
  return name;
}

// One row of placements.csv.
struct Placement {
  int index = 0;
  int width = 0;
  int height = 0;
  int bits = 0;
  int px = 0;
  int py = 0;
  bool image = false;
};

std::string FormatPlacement(const Placement& p) {
  return std::to_string(p.index) + "," + std::to_string(p.width) + "," + std::to_string(p.height) + "," +
         std::to_string(p.bits) + "," + std::to_string(p.px) + "," + std::to_string(p.py) + "," +
         (p.image ? "1" : "0");
}

std::vector<Placement> ReadPlacements(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(file.string() + ": cannot open");
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line != kPlacementsHeader) throw std::runtime_error(file.string() + ": not a placements file");
  std::vector<Placement> rows;
  int lineNumber = 1;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    Placement p;
    // Each separator is read as one char, so a missing or wrong separator fails the check below
    // instead of being skipped.
    char comma[6];
    int image = 0;
    std::istringstream fields(line);
    fields >> p.index >> comma[0] >> p.width >> comma[1] >> p.height >> comma[2] >> p.bits >> comma[3] >> p.px >>
        comma[4] >> p.py >> comma[5] >> image;
    if (!fields || std::any_of(comma, comma + 6, [](char c) { return c != ','; }) || p.index < 0 ||
        p.index > 9999999 || p.px < -32768 || p.px > 32767 || p.py < -32768 || p.py > 32767) {
      throw std::runtime_error(file.string() + ": line " + std::to_string(lineNumber) + " is not a placement");
    }
    p.image = image != 0;
    rows.push_back(p);
  }
  return rows;
}

TRgba Transparent() { return {0, 0, 0, 0}; }

bool IsTransparent(const TRgba& p) { return p.alpha == 0; }

// The first palette entry from 1 on with exactly this colour; 0 when there is none.
class PaletteLookup {
 public:
  // Filling from 255 down to 1 lets a lower index overwrite a higher one with the same colour, so
  // the map keeps the first match. Index 0 is never entered, since it stands for transparency.
  PaletteLookup() {
    const TPalette& palette = DefaultPalette();
    for (int i = 255; i >= 1; --i) m_index[Key(palette[i].red, palette[i].green, palette[i].blue)] = static_cast<uint8_t>(i);
  }
  uint8_t Exact(const TRgba& p) const {
    auto it = m_index.find(Key(p.red, p.green, p.blue));
    return it == m_index.end() ? 0 : it->second;
  }
  // Falls back to the smallest squared RGB distance over entries 1 to 255. The strict comparison
  // keeps the lowest index among equal distances, and index 0 is never chosen, so an opaque pixel
  // never turns transparent.
  uint8_t Nearest(const TRgba& p) const {
    if (uint8_t exact = Exact(p)) return exact;
    const TPalette& palette = DefaultPalette();
    int best = 1;
    int bestDistance = 1 << 30;
    for (int i = 1; i < 256; ++i) {
      const int dr = palette[i].red - p.red;
      const int dg = palette[i].green - p.green;
      const int db = palette[i].blue - p.blue;
      const int distance = dr * dr + dg * dg + db * db;
      if (distance < bestDistance) {
        best = i;
        bestDistance = distance;
      }
    }
    return static_cast<uint8_t>(best);
  }

 private:
  // Packs three 8-bit channels into 24 bits; for example, (1,2,3) becomes 0x010203.
  static uint32_t Key(int r, int g, int b) { return static_cast<uint32_t>((r << 16) | (g << 8) | b); }
  std::unordered_map<uint32_t, uint8_t> m_index;
};

// Built once on first use; a static local's initialisation is thread-safe, and worker threads only
// read it afterwards.
const PaletteLookup& Palette() {
  static const PaletteLookup lookup;
  return lookup;
}

// Alpha other than "opaque" or "the transparent colour" needs an alpha plane to survive.
bool NeedsAlphaPlane(const TRgbaImage& image) {
  // Opaque black also counts, because ImageToRgba reads an all-zero colour back as transparent, so
  // without an alpha plane it would vanish.
  for (const TRgba& p : image.Pixels()) {
    const bool black = p.red == 0 && p.green == 0 && p.blue == 0;
    if (p.alpha != 0 && p.alpha != 255) return true;
    if (p.alpha == 0 && !black) return true;
    if (p.alpha == 255 && black) return true;
  }
  return false;
}

// Transparent pixels become 0, the value ImageToRgba reads as transparent; other pixels keep the
// top 5, 6 and 5 bits of red, green and blue.
uint16_t Pack565(const TRgba& p) {
  if (IsTransparent(p)) return 0;
  // For example, an opaque (4,2,4) keeps no bits at all and would pack to 0, so the check below
  // writes 0x0841 instead.
  const uint16_t value = static_cast<uint16_t>(((p.red << 8) & 0xF800) | ((p.green << 3) & 0x07E0) | (p.blue >> 3));
  // An opaque pixel too dark for 5-6-5 would read as the transparent colour.
  return value == 0 ? 0x0841 : value;
}

// With nearest set, colours off the palette take the closest entry. Without it they become index 0
// and turn transparent, which is why Automatic takes this form only after AllPaletteColours has
// passed.
std::unique_ptr<TDIB> EightBit(const TRgbaImage& image, bool nearest) {
  auto dib = NewImageDib(8, image.Width(), image.Height());
  for (int y = 0; y < image.Height(); ++y) {
    uint8_t* row = dib->Row(y);
    const auto pixels = image.Row(y);
    for (int x = 0; x < image.Width(); ++x) {
      const TRgba& p = pixels[static_cast<size_t>(x)];
      row[x] = IsTransparent(p) ? 0 : nearest ? Palette().Nearest(p) : Palette().Exact(p);
    }
  }
  return dib;
}

std::unique_ptr<TDIB> SixteenBit(const TRgbaImage& image) {
  auto dib = NewImageDib(16, image.Width(), image.Height());
  for (int y = 0; y < image.Height(); ++y) {
    uint8_t* row = dib->Row(y);
    const auto pixels = image.Row(y);
    for (int x = 0; x < image.Width(); ++x) WriteU16LE(row + 2 * x, Pack565(pixels[static_cast<size_t>(x)]));
  }
  return dib;
}

// Each pixel is stored as 0x00RRGGBB little-endian, so its bytes are blue, green, red, zero, the
// order ImageToRgba reads back. Unless keepTransparentColours is set, a transparent pixel's colour
// is zeroed, because here the colour alone marks transparency.
std::unique_ptr<TDIB> ThirtyTwoBit(const TRgbaImage& image, bool keepTransparentColours) {
  auto dib = NewImageDib(32, image.Width(), image.Height());
  for (int y = 0; y < image.Height(); ++y) {
    uint8_t* row = dib->Row(y);
    const auto pixels = image.Row(y);
    for (int x = 0; x < image.Width(); ++x) {
      TRgba p = pixels[static_cast<size_t>(x)];
      if (IsTransparent(p) && !keepTransparentColours) p = Transparent();
      WriteU32LE(row + 4 * x, static_cast<uint32_t>((p.red << 16) | (p.green << 8) | p.blue));
    }
  }
  return dib;
}

bool AllPaletteColours(const TRgbaImage& image) {
  return std::all_of(image.Pixels().begin(), image.Pixels().end(),
                     [](const TRgba& p) { return IsTransparent(p) || Palette().Exact(p) != 0; });
}

// A jobs value of 0 or less means one job per hardware thread. hardware_concurrency may report 0,
// so the result is at least 1.
int EffectiveJobs(int jobs) {
  return jobs > 0 ? jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

// An RGBA image comes back as a copy. Anything else must be a TDIB, or the reference dynamic_cast
// throws std::bad_cast.
TRgbaImage ImageToRgba(const TImage& image) {
  if (const auto* rgba = dynamic_cast<const TRgbaImage*>(&image)) return *rgba;
  const auto& dib = dynamic_cast<const TDIB&>(image);
  TRgbaImage result(dib.Width(), dib.Height());
  const int bits = dib.BitCount();
  for (int y = 0; y < dib.Height(); ++y) {
    const uint8_t* row = dib.Row(y);
    auto out = result.Row(y);
    for (int x = 0; x < dib.Width(); ++x) {
      TRgba& p = out[static_cast<size_t>(x)];
      switch (bits) {
        case 8: {
          const TRGBQuad& entry = dib.Palette[row[x]];
          // Index 0 is transparent whatever colour the palette gives it.
          p = row[x] == 0 ? Transparent() : TRgba{entry.red, entry.green, entry.blue, 255};
          break;
        }
        case 16: {
          // The channel bits repeated into the low bits, so that every 5-6-5 value has a
          // colour of its own and packs back to itself.
          const uint16_t v = ReadU16LE(row + 2 * x);
          // For example, a red field of 31 widens to (31<<3)|(31>>2) = 255, and 1 widens to 8;
          // Pack565 turns 8 back into field 8>>3 = 1.
          const int red = v >> 11;
          const int green = (v >> 5) & 0x3F;
          const int blue = v & 0x1F;
          p = v == 0 ? Transparent()
                     : TRgba{static_cast<uint8_t>((red << 3) | (red >> 2)), static_cast<uint8_t>((green << 2) | (green >> 4)),
                             static_cast<uint8_t>((blue << 3) | (blue >> 2)), 255};
          break;
        }
        // 24- and 32-bit rows hold each pixel's bytes in blue, green, red order, with bits/8 bytes
        // per pixel.
        default: {
          const uint8_t* c = row + (bits / 8) * x;
          const bool zero = c[0] == 0 && c[1] == 0 && c[2] == 0;  // a fourth byte is no colour
          p = zero ? Transparent() : TRgba{c[2], c[1], c[0], 255};
          break;
        }
      }
    }
  }
  return result;
}

// A JPK target with real alpha takes this path whatever bits asks for: a 32-bit colour image
// keeping every colour, plus an 8-bit image of the alpha values. Otherwise the requested form is
// used, except that a WZL target gets 16 bits when 32 are asked for.
PackedImage RgbaToLibraryImage(const TRgbaImage& image, PackBits bits, bool jpkTarget) {
  PackedImage packed;
  if (jpkTarget && NeedsAlphaPlane(image)) {
    packed.colour = ThirtyTwoBit(image, true);
    packed.alpha = NewImageDib(8, image.Width(), image.Height());
    for (int y = 0; y < image.Height(); ++y) {
      uint8_t* row = packed.alpha->Row(y);
      const auto pixels = image.Row(y);
      for (int x = 0; x < image.Width(); ++x) row[x] = pixels[static_cast<size_t>(x)].alpha;
    }
    return packed;
  }
  switch (bits) {
    case PackBits::Eight:
      packed.colour = EightBit(image, true);
      break;
    case PackBits::Sixteen:
      packed.colour = SixteenBit(image);
      break;
    case PackBits::ThirtyTwo:
      packed.colour = jpkTarget ? ThirtyTwoBit(image, false) : SixteenBit(image);
      break;
    case PackBits::Automatic:
      // An image whose every opaque pixel exactly matches a palette colour packs to 8 bits without
      // loss; any other colour sends the whole image to 5-6-5.
      packed.colour = AllPaletteColours(image) ? EightBit(image, false) : SixteenBit(image);
      break;
  }
  return packed;
}

// Image indexes are handed out through the atomic counter next, so each index is decoded at most
// once, by whichever thread takes it. Each thread writes only its own placements slot, so the
// vector needs no lock. Slots of empty images keep zero sizes with image false, and a negative
// ImageCount counts as 0.
int ExtractLibrary(const std::string& path, const fs::path& folder, const ExtractOptions& options) {
  auto library = OpenImageLibrary(path, options.password, true, FileAccess::ReadOnly);
  if (!library) throw std::runtime_error("cannot open library: " + path);
  const int count = std::max(library->ImageCount, 0);
  fs::create_directories(folder);
  std::vector<Placement> placements(static_cast<size_t>(count));
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  std::mutex progressMutex;
  std::exception_ptr failure;
  std::mutex failureMutex;

  auto work = [&](TKovaImages& source) {
    for (int index = next++; index < count; index = next++) {
      int px = 0;
      int py = 0;
      auto image = source.GetImage(index, px, py);
      Placement& p = placements[static_cast<size_t>(index)];
      p.index = index;
      if (image) {
        p.image = true;
        p.width = image->Width();
        p.height = image->Height();
        const auto* dib = dynamic_cast<const TDIB*>(image.get());
        p.bits = dib ? dib->BitCount() : dynamic_cast<const TRgbaImage&>(*image).ColourBitCount;
        p.px = px;
        p.py = py;
        WritePng(folder / ImageFileName(index), ImageToRgba(*image));
      }
      const int finished = ++done;
      // The mutex serialises progress calls. Because finished is taken before the lock, calls may
      // arrive with counts out of order.
      if (options.progress) {
        std::lock_guard lock(progressMutex);
        options.progress(finished, count);
      }
    }
  };
  // Only the first exception from any thread is kept. Setting next to count stops every thread
  // from taking another index, while threads already in an image finish it.
  auto guarded = [&](TKovaImages& source) {
    try {
      work(source);
    } catch (...) {
      std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
      next = count;
    }
  };

  // Never more threads than images, and at least one even for an empty library. For example, 8
  // cores and 3 images give 3 jobs: two extra handles plus the calling thread.
  const int jobs = std::min(EffectiveJobs(options.jobs), std::max(count, 1));
  std::vector<std::thread> workers;
  std::vector<std::unique_ptr<TKovaImages>> handles;
  // Extra handles are opened by the library's file name. If one fails to open, the extract goes on
  // with fewer threads.
  for (int i = 1; i < jobs; ++i) {
    auto handle = OpenImageLibrary(library->FileName, options.password, true, FileAccess::ReadOnly);
    if (!handle) break;
    handles.push_back(std::move(handle));
  }
  for (auto& handle : handles) workers.emplace_back([&guarded, &handle] { guarded(*handle); });
  // The calling thread works on the first handle alongside the workers. All threads are joined
  // before any failure is rethrown, so none outlives the locals it uses.
  guarded(*library);
  for (std::thread& worker : workers) worker.join();
  if (failure) std::rethrow_exception(failure);

  // Written only after every image has succeeded, so a failed extract leaves PNG files but no
  // placements.csv. Binary mode keeps LF line endings on every platform.
  std::ofstream csv(folder / "placements.csv", std::ios::binary | std::ios::trunc);
  csv << kPlacementsHeader << '\n';
  for (const Placement& p : placements) csv << FormatPlacement(p) << '\n';
  if (!csv) throw std::runtime_error((folder / "placements.csv").string() + ": cannot write");
  return count;
}

// The image count is one past the highest index, so gaps become empty slots with offset (0,0). A
// duplicate index keeps its last row. Rows without an image are also empty slots, and their PNG is
// never read. A CSV with no rows yields an empty library and 0.
int PackLibrary(const fs::path& folder, const std::string& path, const PackOptions& options) {
  const std::vector<Placement> rows = ReadPlacements(folder / "placements.csv");
  int count = 0;
  for (const Placement& p : rows) count = std::max(count, p.index + 1);
  std::vector<const Placement*> byIndex(static_cast<size_t>(count), nullptr);
  for (const Placement& p : rows) byIndex[static_cast<size_t>(p.index)] = &p;

  // Any target kind other than kTargetJpk builds a WZL.
  const bool jpk = options.targetKind == kTargetJpk;
  {
    // A new JPK file is enciphered under the password in force.
    struct PasswordInForce {
      std::string previous = CurrentJpkPassword();
      ~PasswordInForce() { CurrentJpkPassword() = previous; }
    } restore;
    // The global password is swapped in only while the empty library is created, and restore's
    // destructor puts the old value back even if creation throws. The library is then reopened
    // read-write under the same password for appending.
    CurrentJpkPassword() = options.password;
    CreateEmptyLibrary(path, jpk ? kLibraryJpk : kLibraryWzl);
  }
  auto library = OpenImageLibrary(path, options.password, true, FileAccess::ReadWrite);
  if (!library) throw std::runtime_error("cannot open library: " + path);
  for (int index = 0; index < count; ++index) {
    const Placement* p = byIndex[static_cast<size_t>(index)];
    PackedImage packed;
    if (p != nullptr && p->image) {
      packed = RgbaToLibraryImage(ReadPng(folder / ImageFileName(index)), options.bits, jpk);
    }
    const int16_t px = p ? static_cast<int16_t>(p->px) : 0;
    const int16_t py = p ? static_cast<int16_t>(p->py) : 0;
    // Entries are prepared and appended on this thread in index order, so the library's slot
    // numbers match the CSV indexes. An empty PackedImage passes null colour and alpha.
    library->AddPreparedEntry(library->PrepareEntry(packed.colour.get(), packed.alpha.get(), px, py, true));
    if (options.progress) options.progress(index + 1, count);
  }
  return count;
}

}  // namespace orvo
