// JPK decode and append speed on a generated library of a few thousand sprite-sized
// images: simple shapes drawn from a fixed seed, a quarter of them with an alpha plane.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imagelib/jpk_cipher.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_factory.h"
#include "platform/file_stream.h"

namespace {

constexpr int kImageCount = 3000;
constexpr const char* kPassword = "418K7.QXV";

struct Sprite {
  std::unique_ptr<orvo::TDIB> colour;
  std::unique_ptr<orvo::TDIB> alpha;  // nullptr for most
  int16_t px = 0;
  int16_t py = 0;
};

// A filled ellipse and a rectangle in two colours on a black background; the alpha plane
// is opaque inside the shapes.
Sprite DrawSprite(std::mt19937& random) {
  // Widths are 24 to 96; heights add 16, so they are 40 to 112.
  std::uniform_int_distribution<int> side(24, 96);
  std::uniform_int_distribution<int> byte(0, 255);
  Sprite sprite;
  const int width = side(random);
  const int height = side(random) + 16;
  sprite.colour = orvo::NewImageDib(32, width, height);
  // About one sprite in four gets an 8-bit alpha plane.
  const bool withAlpha = random() % 4 == 0;
  if (withAlpha) sprite.alpha = orvo::NewImageDib(8, width, height);
  // The three bytes fill the first three bytes of each 4-byte pixel; the fourth byte is never
  // written.
  const uint8_t ellipse[3] = {static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(byte(random)),
                              static_cast<uint8_t>(byte(random))};
  const uint8_t box[3] = {static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(byte(random)),
                          static_cast<uint8_t>(byte(random))};
  // The box spans from boxLeft to width - boxLeft: for width 40, boxLeft is 10 to 13, so with 10
  // the box covers x from 10 up to 29.
  const int boxLeft = width / 4 + static_cast<int>(random() % 4);
  const int boxTop = height / 2;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = sprite.colour->Row(y);
    for (int x = 0; x < width; ++x) {
      // The ellipse is centred at (width/2, height/3) with semi-axes width/2 and height/3; a point
      // is inside when dx² + dy² ≤ 1.
      const double dx = (x - width / 2.0) / (width / 2.0);
      const double dy = (y - height / 3.0) / (height / 3.0);
      const uint8_t* colour = nullptr;
      if (dx * dx + dy * dy <= 1.0) colour = ellipse;
      // The box is tested after the ellipse, so where they overlap the pixel takes the box colour.
      if (x >= boxLeft && x < width - boxLeft && y >= boxTop && y < height - 2) colour = box;
      // Background pixels and their alpha keep whatever NewImageDib gave them.
      if (colour == nullptr) continue;
      row[4 * x] = colour[0];
      row[4 * x + 1] = colour[1];
      row[4 * x + 2] = colour[2];
      // The alpha rises from 128 at the top toward 255 without reaching it: for height 40, row 0
      // gets 128 and row 39 gets 128 + 4953/40 = 251.
      if (sprite.alpha) sprite.alpha->Row(y)[x] = static_cast<uint8_t>(128 + y * 127 / height);
    }
  }
  // These offsets centre the sprite across x and put its bottom edge at the origin.
  sprite.px = static_cast<int16_t>(-width / 2);
  sprite.py = static_cast<int16_t>(-height);
  return sprite;
}

// The 3,000 sprites are drawn once from a fixed seed, and both benchmarks share them.
const std::vector<Sprite>& Sprites() {
  static const std::vector<Sprite> sprites = [] {
    std::mt19937 random(20240601);
    std::vector<Sprite> out;
    for (int i = 0; i < kImageCount; ++i) out.push_back(DrawSprite(random));
    return out;
  }();
  return sprites;
}

// Uncompressed bytes per pass, colour plus any alpha, used for the bytes-per-second figures.
int64_t PixelBytes() {
  int64_t total = 0;
  for (const Sprite& sprite : Sprites()) {
    total += sprite.colour->PixelDataSize() + (sprite.alpha ? sprite.alpha->PixelDataSize() : 0);
  }
  return total;
}

// A scratch folder for the libraries, removed when the program ends.
struct ScratchFolder {
  // The process id in the name keeps concurrent runs apart; the destructor passes an error_code,
  // so a failed removal at exit does not throw.
  ScratchFolder() : path(std::filesystem::temp_directory_path() / ("orvo-jpk-bench-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
  std::filesystem::path path;
};

const std::filesystem::path& Folder() {
  // The static is created on first use and destroyed when the program ends, which removes the
  // folder.
  static const ScratchFolder folder;
  return folder.path;
}

// An empty library as the conversion creates it, then every sprite appended.
void WriteLibrary(const std::filesystem::path& path) {
  // The header describes zero images and a size equal to the header alone; it is enciphered and
  // written as the whole file, then opened read-write so that each sprite is appended through
  // AddImage.
  const auto header = orvo::MakeJpkHeader(0, orvo::kJpkHeaderSize, 45123.75);
  const auto enciphered = orvo::Rc4EncryptBuffer(kPassword, header.data(), orvo::kJpkHeaderSize);
  orvo::platform::WriteWholeFile(path, *enciphered);
  auto library = orvo::OpenImageLibrary(path.string(), kPassword, true, orvo::FileAccess::ReadWrite);
  for (const Sprite& sprite : Sprites()) {
    library->AddImage(sprite.colour.get(), sprite.alpha.get(), sprite.px, sprite.py, true);
  }
}

void BM_JpkAppend(benchmark::State& state) {
  const std::filesystem::path path = Folder() / "append.jpk";
  // Each iteration starts again from an empty header and appends all 3,000 sprites, so timing
  // covers the whole build.
  for (auto _ : state) WriteLibrary(path);
  state.SetItemsProcessed(state.iterations() * kImageCount);
  state.SetBytesProcessed(state.iterations() * PixelBytes());
  // The size of the library left by the last iteration.
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_JpkAppend)->Unit(benchmark::kMillisecond);

void BM_JpkDecode(benchmark::State& state) {
  const std::filesystem::path path = Folder() / "decode.jpk";
  // The library is written before the loop, so only the GetImage calls over every index are timed.
  WriteLibrary(path);
  auto library = orvo::OpenImageLibrary(path.string(), kPassword, true, orvo::FileAccess::ReadOnly);
  for (auto _ : state) {
    for (int32_t i = 0; i < library->ImageCount; ++i) {
      int px = 0;
      int py = 0;
      benchmark::DoNotOptimize(library->GetImage(i, px, py));
    }
  }
  state.SetItemsProcessed(state.iterations() * kImageCount);
  state.SetBytesProcessed(state.iterations() * PixelBytes());
}
BENCHMARK(BM_JpkDecode)->Unit(benchmark::kMillisecond);

}  // namespace
