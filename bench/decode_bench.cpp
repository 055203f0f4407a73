// Decoding speed of WZL and WIL libraries and of the bit-count conversions.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "imagelib/dib.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "sample/sample_client.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

// Each generated library holds this many images.
constexpr int kImages = 3000;

fs::path BenchFolder() {
  // Runs once per process, and empties the folder first, so every benchmark run generates its
  // libraries afresh; the folder sits under /dev/shm when that exists.
  static const fs::path folder = [] {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path path = base / "orvo-decode-bench";
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
  }();
  return folder;
}

// A library of kImages generated sprites, written once per run.
std::string GeneratedLibrary(const std::string& name, int bitCount) {
  const std::string path = (BenchFolder() / name).string();
  // A library already made in this run is reused by name alone, so asking for the same name with
  // another bitCount gives the first library.
  if (fs::exists(path)) return path;
  // Names ending in .wzl make a WZL library, and any other name makes a WIL library with the given
  // bit count.
  if (name.ends_with(".wzl")) {
    CreateEmptyLibrary(path, kLibraryWzl);
  } else {
    CreateEmptyWilLibrary(path, bitCount, true);
  }
  auto library = OpenImageLibrary(path, "", true, FileAccess::ReadWrite);
  // The fixed seed 42 gives the same sprites on every run.
  FillSampleLibrary(*library, kImages, 42, bitCount);
  return path;
}

void DecodeAll(benchmark::State& state, const std::string& path) {
  auto library = OpenImageLibrary(path, "", true);
  int64_t images = 0;
  int64_t bytes = 0;
  // Each iteration decodes every image, and the totals grow over all iterations.
  for (auto _ : state) {
    for (int32_t i = 0; i < library->ImageCount; ++i) {
      int px = 0;
      int py = 0;
      auto image = library->GetImage(i, px, py);
      // Only TDIB results add to the byte count; any other image type counts only as an image.
      if (auto* dib = dynamic_cast<TDIB*>(image.get())) bytes += dib->PixelDataSize();
      benchmark::DoNotOptimize(image);
      ++images;
    }
  }
  state.SetItemsProcessed(images);
  state.SetBytesProcessed(bytes);
  state.SetLabel("items = images, bytes = decoded pixel bytes");
}

void BM_DecodeWzl16(benchmark::State& state) { DecodeAll(state, GeneratedLibrary("hum.wzl", 16)); }
void BM_DecodeWzl8(benchmark::State& state) { DecodeAll(state, GeneratedLibrary("items.wzl", 8)); }
void BM_DecodeWil8(benchmark::State& state) { DecodeAll(state, GeneratedLibrary("objects.wil", 8)); }
void BM_DecodeWil16(benchmark::State& state) { DecodeAll(state, GeneratedLibrary("effect.wil", 16)); }

BENCHMARK(BM_DecodeWzl16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWzl8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWil8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWil16)->Unit(benchmark::kMillisecond);

// One megapixel per conversion; items are pixels, so items/s reads as megapixels per second
// divided by a million.
void Convert(benchmark::State& state, int from, int to) {
  auto source = NewImageDib(from, 1000, 1000);
  // Each byte is i*131+7 cut to eight bits, so neighbouring bytes differ: byte 1 is 138, and byte
  // 2 is 269 mod 256, which is 13.
  for (size_t i = 0; i < source->Pixels().size(); ++i) source->PixelData()[i] = static_cast<uint8_t>(i * 131 + 7);
  TDIB image;
  for (auto _ : state) {
    // The conversion changes image in place, so each iteration restarts from a fresh copy of
    // source, and the copy is kept off the clock.
    state.PauseTiming();
    image.CopyFrom(*source);
    state.ResumeTiming();
    ConvertDibBitCount(image, to);
    benchmark::DoNotOptimize(image.PixelData());
  }
  // Each iteration counts one million pixels, so 50 iterations report 50,000,000 items.
  state.SetItemsProcessed(state.iterations() * 1000 * 1000);
  state.SetLabel("items = pixels");
}

void BM_Convert8To16(benchmark::State& state) { Convert(state, 8, 16); }
void BM_Convert16To32(benchmark::State& state) { Convert(state, 16, 32); }
void BM_Convert32To16(benchmark::State& state) { Convert(state, 32, 16); }

BENCHMARK(BM_Convert8To16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert16To32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert32To16)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvo
