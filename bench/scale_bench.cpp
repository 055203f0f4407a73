// Whether the cost of an image stays flat as libraries and lists grow: `orvo convert` of
// generated WZL sources of 25,000 and 1,000,000 small 16-bit images (16 x 16, raw) into WZL
// and into JPK, `orvo export` of the large source, and `orvo export` of a client with 100,000
// small map files beside `tar -x` of its output. Every run is a process of its own, so that
// its peak resident memory can be read. The generated sources (about 550 MB) are kept for
// later runs; the export of the million images writes a million files (about 4 GB on
// /dev/shm) and removes them again.
//
// Targets: the time per image at 1,000,000 images within 1.15 x that at 25,000 for both target
// kinds, the map export within 1.5 x tar, and every peak below 64 MB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/raw_wzl.h"
#include "imagelib/byte_order.h"
#include "imagelib/zlib_codec.h"
#include "platform/file_stream.h"
#include "sample/sample_client.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using bench::Measurement;
using bench::Run;

constexpr int kSmallLibrary = 25000;
constexpr int kLargeLibrary = 1000000;
constexpr int kMaps = 100000;
constexpr int kSide = 16;
constexpr int kDistinctImages = 61;
// Short runs are repeated and the best taken; the long ones run once.
constexpr int kShortRounds = 3;

fs::path Folder() {
  static const fs::path folder = bench::ScratchFolder("orvo-scale-bench");
  return folder;
}

void MarkDone(const fs::path& marker) {
  std::FILE* file = std::fopen(marker.c_str(), "w");
  if (file != nullptr) std::fclose(file);
}

// Raw 16-bit entries (header and pixel block) of small sprites: a shape on a transparent
// background, shaded, with some noise, so that deflating them is work as it is for a client.
std::vector<std::vector<uint8_t>> SmallEntries() {
  SampleRandom random(13);
  std::vector<std::vector<uint8_t>> entries;
  for (int i = 0; i < kDistinctImages; ++i) {
    auto image = NewImageDib(16, kSide, kSide);
    const int radius = random.Between(4, 8);
    const int base = random.Between(0, 0xFFFF);
    for (int y = 0; y < kSide; ++y) {
      uint8_t* row = image->Row(y);
      for (int x = 0; x < kSide; ++x) {
        const int dx = x - kSide / 2;
        const int dy = y - kSide / 2;
        if (dx * dx + dy * dy > radius * radius) continue;
        const int value = (base + 97 * y + 13 * x + random.Between(0, 3)) & 0xFFFF;
        WriteU16LE(&row[2 * x], static_cast<uint16_t>(value | 1));
      }
    }
    entries.push_back(bench::RawWzlEntry(*image));
  }
  return entries;
}

// A WZL source of count raw images, written piece by piece so that the benchmark's own memory
// stays small, and kept for later runs.
std::string Source(int count) {
  const fs::path path = Folder() / ("source" + std::to_string(count) + ".wzl");
  const fs::path done = Folder() / ("source" + std::to_string(count) + ".done");
  if (fs::exists(done)) return path.string();
  bench::WriteRawWzl(path, count, SmallEntries());
  MarkDone(done);
  return path.string();
}

// A client whose map folder holds kMaps small maps, a few hundred bytes each: the export
// deflates every file at level 9, and small files keep that from hiding the cost per file.
fs::path MapClient() {
  const fs::path client = Folder() / "map-client";
  const fs::path done = Folder() / "map-client.done";
  if (fs::exists(done)) return client;
  fs::remove_all(client);
  fs::create_directories(client / "map");
  SampleRandom random(29);
  for (int i = 0; i < kMaps; ++i) {
    const int width = random.Between(3, 6);
    const int height = random.Between(3, 6);
    char name[32];
    std::snprintf(name, sizeof name, "m%d.map", i);
    platform::WriteWholeFile(client / "map" / name, MakeSampleMap(random, width, height));
  }
  MarkDone(done);
  return client;
}

// A folder for one run, emptied first.
fs::path RunFolder(const std::string& name) {
  const fs::path folder = Folder() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

Measurement Convert(const std::string& to, int count) {
  const std::string source = Source(count);
  const fs::path run = RunFolder("convert-run");
  const Measurement measured = Run(
      run, {bench::OrvoProgram().string(), "convert", "--quiet", "--to", to, "--out", (run / "out").string(), source});
  fs::remove_all(run);
  return measured;
}

Measurement Best(int rounds, const std::function<Measurement()>& run) {
  Measurement best;
  for (int round = 0; round < rounds; ++round) {
    const Measurement measured = run();
    if (round == 0 || measured.seconds < best.seconds) best = measured;
  }
  return best;
}

void BM_ConversionCostPerImage(benchmark::State& state) {
  Source(kSmallLibrary);
  Source(kLargeLibrary);
  for (auto _ : state) {
    for (const std::string to : {"wzl", "jpk"}) {
      const Measurement small = Best(kShortRounds, [&] { return Convert(to, kSmallLibrary); });
      const Measurement large = Convert(to, kLargeLibrary);
      const double smallMicroseconds = small.seconds * 1e6 / kSmallLibrary;
      const double largeMicroseconds = large.seconds * 1e6 / kLargeLibrary;
      state.counters[to + "_25k_us_per_image"] = smallMicroseconds;
      state.counters[to + "_1M_us_per_image"] = largeMicroseconds;
      state.counters[to + "_1M_over_25k"] = largeMicroseconds / smallMicroseconds;
      // On a machine shared with other work the processor time per image is the steadier
      // figure; the target is set in wall time.
      state.counters[to + "_cpu_1M_over_25k"] = (large.cpuSeconds / kLargeLibrary) / (small.cpuSeconds / kSmallLibrary);
      state.counters[to + "_25k_peak_MB"] = small.peakMegabytes;
      state.counters[to + "_1M_peak_MB"] = large.peakMegabytes;
      state.counters[to + "_failed"] = !small.succeeded || !large.succeeded;
    }
  }
}

void BM_ExportOfAMillionImages(benchmark::State& state) {
  const std::string source = Source(kLargeLibrary);
  for (auto _ : state) {
    const fs::path run = RunFolder("export-run");
    const Measurement measured = Run(run, {bench::OrvoProgram().string(), "export", source});
    fs::remove_all(run);
    state.counters["images"] = kLargeLibrary;
    state.counters["us_per_image"] = measured.seconds * 1e6 / kLargeLibrary;
    state.counters["peak_MB"] = measured.peakMegabytes;
    state.counters["failed"] = !measured.succeeded;
  }
}

// Exports the map client into run/WClientdat.
Measurement ExportMaps() {
  const fs::path run = RunFolder("map-export-run");
  return Run(run, {bench::OrvoProgram().string(), "export", MapClient().string()});
}

// The time tar takes to lay the exported tree out in an empty folder.
Measurement TarExtract(const fs::path& archive) {
  const fs::path run = RunFolder("tar-run");
  return Run(run, {"/usr/bin/tar", "-xf", archive.string()});
}

// What reading and deflating every map takes on one thread, with nothing written: the part
// of the export that tar does not do.
double ReadAndDeflateAloneSeconds() {
  const auto start = std::chrono::steady_clock::now();
  for (const auto& entry : fs::directory_iterator(MapClient() / "map")) {
    benchmark::DoNotOptimize(DeflateLevel9(platform::ReadWholeFile(entry.path())).size());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs of the export and of tar take turns, so that a machine whose speed drifts (a shared
// or virtual one) slows both alike; the ratio of each pair is kept besides the best times.
constexpr int kMapRounds = 5;

void BM_MapExportAgainstTarExtract(benchmark::State& state) {
  MapClient();
  for (auto _ : state) {
    // The first export lays out the tree that tar packs; its time counts like the others.
    Measurement exported = ExportMaps();
    bool succeeded = exported.succeeded;
    const fs::path archive = Folder() / "maps.tar";
    const std::string create =
        "tar -cf '" + archive.string() + "' -C '" + (Folder() / "map-export-run").string() + "' WClientdat";
    if (std::system(create.c_str()) != 0) std::fprintf(stderr, "tar -c failed\n");
    Measurement extracted;
    std::vector<double> ratios;
    for (int round = 0; round < kMapRounds; ++round) {
      const Measurement tar = TarExtract(archive);
      const Measurement again = round == 0 ? exported : ExportMaps();
      succeeded = succeeded && tar.succeeded && again.succeeded;
      if (round == 0 || tar.seconds < extracted.seconds) extracted = tar;
      if (again.seconds < exported.seconds) exported = again;
      ratios.push_back(again.seconds / tar.seconds);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["maps"] = kMaps;
    state.counters["export_s"] = exported.seconds;
    state.counters["tar_extract_s"] = extracted.seconds;
    state.counters["export_cpu_s"] = exported.cpuSeconds;
    state.counters["tar_extract_cpu_s"] = extracted.cpuSeconds;
    state.counters["export_over_tar"] = exported.seconds / extracted.seconds;
    state.counters["export_over_tar_median_pair"] = ratios[ratios.size() / 2];
    state.counters["export_peak_MB"] = exported.peakMegabytes;
    state.counters["read_and_deflate_alone_s"] = ReadAndDeflateAloneSeconds();
    state.counters["failed"] = !succeeded;
  }
  for (const char* name : {"map-export-run", "tar-run", "maps.tar"}) fs::remove_all(Folder() / name);
}

BENCHMARK(BM_ConversionCostPerImage)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ExportOfAMillionImages)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MapExportAgainstTarExtract)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace orvo
