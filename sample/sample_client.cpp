#include "sample/sample_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "imagelib/byte_order.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "imagelib/wil_library.h"
#include "platform/file_stream.h"
#include "platform/jobs.h"
#include "platform/path_text.h"

namespace orvo {
namespace fs = std::filesystem;

uint64_t SampleRandom::Next() {
  uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int SampleRandom::Between(int low, int high) {
  return low + static_cast<int>(Next() % static_cast<uint64_t>(high - low + 1));
}

namespace {

// Palette ramps that look like skin, cloth, metal and foliage.
constexpr int kRampStarts[] = {16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224};

// No entry header of a library that stores pixels as they are takes more bytes than this.
constexpr int64_t kMaxEntryHeader = 64;

void PutPixel(TDIB& image, int x, int y, int red, int green, int blue, int paletteIndex) {
  uint8_t* row = image.Row(y);
  if (image.BitCount() == 8) {
    row[x] = static_cast<uint8_t>(paletteIndex == 0 ? 1 : paletteIndex);
    return;
  }
  uint16_t value = static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
  if (value == 0) value = 0x0841;  // opaque black must not read as the transparent colour
  WriteU16LE(row + 2 * x, value);
}

// A body of overlapping ellipses with shading and some noise, on a transparent background.
void DrawFigure(TDIB& image, SampleRandom& random) {
  const int width = image.Width();
  const int height = image.Height();
  const int parts = random.Between(2, 5);
  for (int part = 0; part < parts; ++part) {
    const double cx = random.Between(width / 4, std::max(width / 4, 3 * width / 4));
    const double cy = random.Between(height / 5, std::max(height / 5, 4 * height / 5));
    const double rx = std::max(1, random.Between(width / 6, std::max(width / 6, width / 2)));
    const double ry = std::max(1, random.Between(height / 6, std::max(height / 6, height / 2)));
    const int ramp = kRampStarts[random.Between(0, 13)];
    const int baseRed = random.Between(40, 230);
    const int baseGreen = random.Between(30, 210);
    const int baseBlue = random.Between(20, 200);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const double dx = (x - cx) / rx;
        const double dy = (y - cy) / ry;
        const double d = dx * dx + dy * dy;
        if (d > 1.0) continue;
        const double light = 1.0 - 0.6 * d - 0.25 * dx;
        const int noise = static_cast<int>(random.Next() % 9) - 4;
        const int shade = std::clamp(static_cast<int>(light * 12) + noise / 2, 0, 15);
        PutPixel(image, x, y, std::clamp(static_cast<int>(baseRed * light) + noise * 3, 0, 255),
                 std::clamp(static_cast<int>(baseGreen * light) + noise * 3, 0, 255),
                 std::clamp(static_cast<int>(baseBlue * light) + noise * 3, 0, 255), ramp + shade);
      }
    }
  }
}

}  // namespace

SampleSprite DrawSampleSprite(SampleRandom& random, int bitCount) {
  SampleSprite sprite;
  const int kind = random.Between(0, 99);
  if (kind < 3) return sprite;  // an index without an image
  int width;
  int height;
  if (kind < 8) {
    width = random.Between(1, 2);
    height = random.Between(1, 3);
  } else if (kind < 95) {
    width = random.Between(20, 200);
    height = random.Between(20, 200);
  } else {
    width = random.Between(200, 400);
    height = random.Between(150, 300);
  }
  sprite.image = NewImageDib(bitCount, width, height);
  DrawFigure(*sprite.image, random);
  sprite.px = static_cast<int16_t>(-width / 2 + random.Between(-8, 8));
  sprite.py = static_cast<int16_t>(-height + random.Between(-8, 8));
  return sprite;
}

void CreateEmptyWilLibrary(const std::string& path, int bitCount, bool longForm) {
  // Data header: title, image count, colour count, palette size and, in the long form, a
  // nonzero version flag at offset 56. The palette follows the header; its first entry,
  // black, is what keeps offset 56 of a short-form file zero.
  std::vector<uint8_t> header(longForm ? kWilHeaderSize : kWilShortHeaderSize, 0);
  WriteTitleField(header.data(), "Sample WIL library");
  const int32_t colours = bitCount == 8 ? 256 : bitCount == 16 ? 65536 : bitCount == 24 ? 16777216 : 0;
  WriteI32LE(&header[48], colours);
  WriteI32LE(&header[52], 1024);
  if (longForm) WriteI32LE(&header[56], 0x2000);
  for (const TRGBQuad& entry : DefaultPalette()) header.insert(header.end(), {entry.blue, entry.green, entry.red, 0});
  platform::WriteWholeFile(platform::PathFromText(path), header);

  std::vector<uint8_t> indexHeader(longForm ? kWixHeaderSize : kWixShortHeaderSize, 0);
  WriteTitleField(indexHeader.data(), "Sample WIX index");
  if (longForm) WriteI32LE(&indexHeader[48], 0x2000);
  // The title bytes at offset 20 of the index differ from those at offset 24 of the data file.
  indexHeader[20] = 'x';
  platform::WriteWholeFile(
      platform::PathFromText(platform::ExtractFileDir(path) + platform::ExtractBaseName(path) + ".wix"), indexHeader);
}

namespace {

// An alpha plane for a sprite: opaque inside, fading out towards the edges of the figure,
// transparent where the sprite shows the background.
std::unique_ptr<TDIB> MakeAlphaPlane(const TDIB& sprite) {
  auto alpha = NewImageDib(8, sprite.Width(), sprite.Height());
  const int bytesPerPixel = sprite.BitCount() / 8;
  for (int y = 0; y < sprite.Height(); ++y) {
    const uint8_t* row = sprite.Row(y);
    uint8_t* out = alpha->Row(y);
    for (int x = 0; x < sprite.Width(); ++x) {
      bool background = true;
      for (int k = 0; k < bytesPerPixel; ++k) background = background && row[x * bytesPerPixel + k] == 0;
      out[x] = background ? 0 : static_cast<uint8_t>(std::min(255, 96 + (x * 160) / std::max(1, sprite.Width())));
    }
  }
  return alpha;
}

}  // namespace

namespace {

// A library's images are drawn one by one up to this many; each later image repeats one of
// them, so that a large sample costs little more than writing its files, in memory that does
// not grow with the images.
constexpr int kDrawnSprites = 256;

// The drawing that image index (kDrawnSprites or later) repeats: one whose index leaves the
// same remainder by every, so that every every-th image still carries an alpha plane.
int RepeatedDrawing(SampleRandom& random, int index, int every) {
  const int step = std::max(every, 1);
  const int remainder = index % step;
  return remainder + step * random.Between(0, (kDrawnSprites - 1 - remainder) / step);
}

// Library files name their entries with signed 32-bit positions: a sample that would grow a
// file beyond them is refused before the entry is written.
void RefuseBeyondPositions(const std::string& file, int index, int64_t end) {
  if (end <= INT32_MAX) return;
  throw std::runtime_error(file + ": image " + std::to_string(index) + " would end at byte " + std::to_string(end) +
                           ", beyond what the library's 32-bit positions can name; ask for fewer images");
}

}  // namespace

void FillSampleLibrary(TKovaImages& library, int count, uint64_t seed, int bitCount, int alphaEvery,
                       const SampleProgress& made) {
  SampleRandom random(seed);
  // WZL and JPK libraries keep each drawing as the entry it was stored as; a WIL library,
  // which stores pixels as they are, keeps the drawing.
  const bool prepared = library.LibraryType == kLibraryWzl || library.LibraryType == kLibraryJpk;
  const bool compress = library.LibraryType != kLibraryWil;
  struct Drawing {
    SampleSprite sprite;
    std::unique_ptr<TDIB> alpha;
    PreparedEntry entry;
  };
  std::vector<Drawing> drawings;
  drawings.reserve(static_cast<size_t>(std::min(count, kDrawnSprites)));
  for (int i = 0; i < count; ++i) {
    if (i < kDrawnSprites) {
      Drawing& drawing = drawings.emplace_back();
      SampleSprite& sprite = drawing.sprite;
      sprite = DrawSampleSprite(random, bitCount == 32 || bitCount == 24 ? 16 : bitCount);
      if (sprite.image && (bitCount == 24 || bitCount == 32)) ConvertDibBitCount(*sprite.image, bitCount);
      if (alphaEvery > 0 && i % alphaEvery == alphaEvery - 1 && sprite.image && sprite.image->BitCount() != 8) {
        drawing.alpha = MakeAlphaPlane(*sprite.image);
      }
      if (prepared) {
        drawing.entry = library.PrepareEntry(sprite.image.get(), drawing.alpha.get(), sprite.px, sprite.py, compress);
        sprite.image.reset();
        drawing.alpha.reset();
      }
    }
    const Drawing& drawing = i < kDrawnSprites ? drawings[static_cast<size_t>(i)]
                                               : drawings[static_cast<size_t>(RepeatedDrawing(random, i, alphaEvery))];
    if (prepared) {
      library.AddPreparedEntry(drawing.entry);
    } else {
      const TDIB* image = drawing.sprite.image.get();
      if (library.DataStream) {
        RefuseBeyondPositions(library.FileName, i,
                              library.DataStream->Size() + (image ? image->PixelDataSize() : 0) + kMaxEntryHeader);
      }
      library.AddImage(image, drawing.alpha.get(), drawing.sprite.px, drawing.sprite.py, compress);
    }
    if (made) made();
  }
  library.FlushAppends();
}

std::vector<uint8_t> EncodeRunLength(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out;
  size_t i = 0;
  std::vector<uint8_t> literal;
  auto flushLiteral = [&] {
    if (literal.empty()) return;
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(literal.size()));
    out.insert(out.end(), literal.begin(), literal.end());
    literal.clear();
  };
  while (i < bytes.size()) {
    size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i] && run < 255) ++run;
    if (run >= 3) {
      flushLiteral();
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(bytes[i]);
      i += run;
    } else {
      literal.push_back(bytes[i++]);
      if (literal.size() == 255) flushLiteral();
    }
  }
  flushLiteral();
  return out;
}

void WriteSampleWis(const std::string& path, int count, uint64_t seed, const SampleProgress& made) {
  // A 512-byte header region, the entries, then one 12-byte record per image at the end. The
  // entries go to the file as they are made.
  platform::FileStream file(platform::PathFromText(path), platform::FileMode::Create);
  std::vector<uint8_t> head(512, 0);
  const char title[] = "Sample WIS library";
  std::copy(title, title + sizeof title - 1, head.begin());
  file.Write(head);
  int64_t position = static_cast<int64_t>(head.size());
  std::vector<uint8_t> table;
  table.reserve(static_cast<size_t>(count) * 12);
  // Each drawing as its entry: the 12-byte entry header and the stored bytes.
  std::vector<std::vector<uint8_t>> drawings;
  drawings.reserve(static_cast<size_t>(std::min(count, kDrawnSprites)));
  SampleRandom random(seed);
  for (int i = 0; i < count; ++i) {
    if (i < kDrawnSprites) {
      const int encoding = random.Between(0, 9) < 2 ? 2 : random.Between(0, 1);
      SampleSprite sprite = DrawSampleSprite(random, encoding == 2 ? 16 : 8);
      const int width = sprite.image ? sprite.image->Width() : 1;
      const int height = sprite.image ? sprite.image->Height() : 1;
      // Rows top row first and without padding.
      std::vector<uint8_t> rows;
      const int bytesPerPixel = encoding == 2 ? 2 : 1;
      for (int y = 0; y < height; ++y) {
        if (sprite.image) {
          const uint8_t* row = sprite.image->Row(y);
          rows.insert(rows.end(), row, row + width * bytesPerPixel);
        } else {
          rows.insert(rows.end(), static_cast<size_t>(width * bytesPerPixel), 0);
        }
      }
      const std::vector<uint8_t> stored = encoding == 1 ? EncodeRunLength(rows) : rows;
      std::vector<uint8_t>& entry = drawings.emplace_back(12);
      WriteI32LE(&entry[0], sprite.image ? encoding : 3);
      WriteU16LE(&entry[4], static_cast<uint16_t>(width));
      WriteU16LE(&entry[6], static_cast<uint16_t>(height));
      WriteI16LE(&entry[8], sprite.px);
      WriteI16LE(&entry[10], sprite.py);
      entry.insert(entry.end(), stored.begin(), stored.end());
    }
    const std::vector<uint8_t>& entry = i < kDrawnSprites
                                            ? drawings[static_cast<size_t>(i)]
                                            : drawings[static_cast<size_t>(RepeatedDrawing(random, i, 1))];
    RefuseBeyondPositions(path, i, position + static_cast<int64_t>(entry.size()) + (int64_t{count} * 12));
    file.Write(entry);
    uint8_t record[12] = {};
    WriteI32LE(record, static_cast<int32_t>(position));
    WriteI32LE(record + 4, static_cast<int32_t>(entry.size() - 12));
    table.insert(table.end(), record, record + 12);
    position += static_cast<int64_t>(entry.size());
    if (made) made();
  }
  file.Write(table);
}

std::vector<uint8_t> MakeSampleMap(SampleRandom& random, int width, int height) {
  std::vector<uint8_t> map(52, 0);
  WriteU16LE(&map[0], static_cast<uint16_t>(width));
  WriteU16LE(&map[2], static_cast<uint16_t>(height));
  for (int i = 0; i < width * height; ++i) {
    uint8_t tile[12] = {};
    WriteU16LE(tile, static_cast<uint16_t>(random.Between(0, 20) == 0 ? 0x8000 | random.Between(0, 99)
                                                                      : random.Between(0, 30)));
    WriteU16LE(tile + 2, static_cast<uint16_t>(random.Between(0, 6) == 0 ? random.Between(1, 400) : 0));
    WriteU16LE(tile + 4, static_cast<uint16_t>(random.Between(0, 9) == 0 ? random.Between(1, 900) : 0));
    map.insert(map.end(), tile, tile + 12);
  }
  return map;
}

std::vector<uint8_t> MakeSampleSound(int samples, int frequency) {
  std::vector<uint8_t> wave(44, 0);
  const char* riff = "RIFF";
  std::copy(riff, riff + 4, wave.begin());
  WriteU32LE(&wave[4], static_cast<uint32_t>(36 + samples * 2));
  const char* format = "WAVEfmt ";
  std::copy(format, format + 8, wave.begin() + 8);
  WriteU32LE(&wave[16], 16);
  WriteU16LE(&wave[20], 1);
  WriteU16LE(&wave[22], 1);
  WriteU32LE(&wave[24], 22050);
  WriteU32LE(&wave[28], 44100);
  WriteU16LE(&wave[32], 2);
  WriteU16LE(&wave[34], 16);
  const char* data = "data";
  std::copy(data, data + 4, wave.begin() + 36);
  WriteU32LE(&wave[40], static_cast<uint32_t>(samples * 2));
  for (int i = 0; i < samples; ++i) {
    const double t = i / 22050.0;
    const double value = std::sin(2 * 3.14159265358979 * frequency * t) * std::exp(-4 * t) * 12000;
    uint8_t sample[2];
    WriteI16LE(sample, static_cast<int16_t>(value));
    wave.insert(wave.end(), sample, sample + 2);
  }
  return wave;
}

void WriteSampleClient(const fs::path& folder, const SampleClientOptions& options) {
  const fs::path data = folder / "data";
  fs::create_directories(data);
  fs::create_directories(folder / "map");
  fs::create_directories(folder / "wav");
  const int count = options.images;
  std::atomic<int64_t> made{0};
  const SampleProgress one = [&made] { ++made; };

  // Names in the case a client copied from Windows has them. Each library is one task.
  const std::vector<std::function<void()>> libraries = {
      [&] {
        CreateEmptyWilLibrary(platform::NativePathText(data / "Objects.WIL"), 8, true);
        if (auto wil =
                OpenImageLibrary(platform::NativePathText(data / "Objects.WIL"), "", true, FileAccess::ReadWrite)) {
          FillSampleLibrary(*wil, count, options.seed + 1, 8, 0, one);
        }
      },
      [&] {
        CreateEmptyWilLibrary(platform::NativePathText(data / "Tiles.WIL"), 16, false);
        if (auto wil =
                OpenImageLibrary(platform::NativePathText(data / "Tiles.WIL"), "", true, FileAccess::ReadWrite)) {
          FillSampleLibrary(*wil, count, options.seed + 2, 16, 0, one);
        }
      },
      [&] { WriteSampleWis(platform::NativePathText(data / "Effect.wis"), count, options.seed + 3, one); },
      [&] {
        const std::string wzl = platform::NativePathText(data / "hum.wzl");
        CreateEmptyLibrary(wzl, kLibraryWzl);
        if (auto library = OpenImageLibrary(wzl, "", true, FileAccess::ReadWrite)) {
          FillSampleLibrary(*library, count, options.seed + 4, 16, 0, one);
        }
      },
      [&] {
        const std::string jpk = platform::NativePathText(data / "magic.jpk");
        CreateEmptyLibrary(jpk, kLibraryJpk, options.jpkPassword);
        if (auto library = OpenImageLibrary(jpk, options.jpkPassword, true, FileAccess::ReadWrite)) {
          FillSampleLibrary(*library, count, options.seed + 5, 32, 3, one);
        }
      },
  };
  const int64_t total = static_cast<int64_t>(count) * static_cast<int64_t>(libraries.size());

  // The libraries are written side by side, and the calling thread reports progress meanwhile;
  // what a thread that cannot start would have done, the calling thread does afterwards.
  std::atomic<size_t> next{0};
  std::atomic<size_t> finished{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  const auto work = [&] {
    for (size_t task = next++; task < libraries.size(); task = next++) {
      try {
        libraries[task]();
      } catch (...) {
        std::lock_guard lock(failureMutex);
        if (!failure) failure = std::current_exception();
      }
      ++finished;
    }
  };
  std::vector<std::thread> threads;
  const int jobs = std::min<int>(platform::EffectiveJobs(options.jobs), static_cast<int>(libraries.size()));
  for (int i = 0; i < jobs; ++i) {
    try {
      threads.push_back(platform::StartThread(work));
    } catch (const std::system_error&) {
      break;
    }
  }
  if (threads.empty()) work();
  while (finished < libraries.size()) {
    if (options.progress) options.progress(made, total);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (std::thread& thread : threads) thread.join();
  if (options.progress) options.progress(made, total);
  if (failure) std::rethrow_exception(failure);

  SampleRandom random(options.seed + 6);
  platform::WriteWholeFile(folder / "map" / "0.map", MakeSampleMap(random, 40, 30));
  platform::WriteWholeFile(folder / "wav" / "click.wav", MakeSampleSound(4000, 440));
}

}  // namespace orvo
