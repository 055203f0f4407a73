// Updating an export: `orvo export` of a generated client of 1,000,000 small images in ten
// libraries (nine of 110,000 images, one of 10,000) and 10,000 maps, first into an empty folder,
// then again with nothing changed, then again after the library of 10,000 images was written
// anew with other images (same size, same index, a new modification time), and that library
// alone into an empty folder. Every run is a process of its own, so that its peak resident memory
// can be read. The generated client (about 200 MB) is kept for later runs; the exported trees
// (about 4 GB on /dev/shm) are removed again.
//
// Targets: the unchanged re-export within 2 % of the first export's time; the re-export after
// the change within the time of exporting that library alone plus 2 % of the first export; every
// peak below 64 MB.
//
// ORVO_UPDATE_BENCH_SMALL=1 runs a tenth of it (100,000 images, 1,000 maps), for trying changes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/raw_wzl.h"
#include "imagelib/byte_order.h"
#include "platform/file_stream.h"
#include "sample/sample_client.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using bench::Measurement;
using bench::Run;

constexpr int kBigLibraries = 9;
constexpr int kSide = 8;
constexpr int kDistinctImages = 61;

bool Small() {
  const char* small = std::getenv("ORVO_UPDATE_BENCH_SMALL");
  return small != nullptr && std::string(small) == "1";
}

int Scale() { return Small() ? 10 : 1; }
int BigLibraryImages() { return 110000 / Scale(); }
int ChangedLibraryImages() { return 10000 / Scale(); }
int Maps() { return 10000 / Scale(); }
int TotalImages() { return kBigLibraries * BigLibraryImages() + ChangedLibraryImages(); }

fs::path Folder() {
  static const fs::path folder = bench::ScratchFolder(Small() ? "orvo-update-bench-small" : "orvo-update-bench");
  return folder;
}

fs::path Client() { return Folder() / "client"; }

// The sources look as if they were written long before the export.
void SetAge(const fs::path& file, std::chrono::minutes age) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

// Raw 16-bit entries (header and pixel block) of small sprites; seed makes other pictures of the
// same sizes.
std::vector<std::vector<uint8_t>> Entries(int seed) {
  SampleRandom random(seed);
  std::vector<std::vector<uint8_t>> entries;
  for (int i = 0; i < kDistinctImages; ++i) {
    auto image = NewImageDib(16, kSide, kSide);
    const int base = random.Between(0, 0xFFFF);
    for (int y = 0; y < kSide; ++y) {
      uint8_t* row = image->Row(y);
      for (int x = 0; x < kSide; ++x) WriteU16LE(&row[2 * x], static_cast<uint16_t>((base + 97 * y + 13 * x) | 1));
    }
    entries.push_back(bench::RawWzlEntry(*image));
  }
  return entries;
}

// A WZL library of count images and its index, written piece by piece.
void WriteLibrary(const fs::path& path, int count, int seed, std::chrono::minutes age) {
  bench::WriteRawWzl(path, count, Entries(seed));
  SetAge(path, age);
  SetAge(fs::path(path).replace_extension(".wzx"), age);
}

const fs::path kChangedLibrary = "data/changed.wzl";
constexpr int kFirstSeed = 13;
constexpr int kChangedSeed = 14;
constexpr std::chrono::minutes kOld{60};
constexpr std::chrono::minutes kLessOld{30};

// The client, made once and kept; its changed library is put back as it was on every run.
void PrepareClient() {
  const fs::path done = Folder() / "client.done";
  if (!fs::exists(done)) {
    fs::remove_all(Client());
    fs::create_directories(Client() / "data");
    fs::create_directories(Client() / "map");
    for (int i = 0; i < kBigLibraries; ++i) {
      WriteLibrary(Client() / "data" / ("big" + std::to_string(i) + ".wzl"), BigLibraryImages(), 100 + i, kOld);
    }
    SampleRandom random(29);
    for (int i = 0; i < Maps(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "m%d.map", i);
      const fs::path map = Client() / "map" / name;
      platform::WriteWholeFile(map, MakeSampleMap(random, random.Between(3, 6), random.Between(3, 6)));
      SetAge(map, kOld);
    }
    std::FILE* marker = std::fopen(done.c_str(), "w");
    if (marker != nullptr) std::fclose(marker);
  }
  WriteLibrary(Client() / kChangedLibrary, ChangedLibraryImages(), kFirstSeed, kOld);
}

// A folder for one run, emptied first.
fs::path RunFolder(const std::string& name) {
  const fs::path folder = Folder() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

Measurement Export(const fs::path& folder, const std::string& what) {
  return Run(folder, {bench::OrvoProgram().string(), "export", "--out", "out", what});
}

void BM_UpdateOfAMillionImages(benchmark::State& state) {
  PrepareClient();
  for (auto _ : state) {
    const fs::path run = RunFolder("update-run");
    const Measurement first = Export(run, Client().string());
    const Measurement unchanged = Export(run, Client().string());
    WriteLibrary(Client() / kChangedLibrary, ChangedLibraryImages(), kChangedSeed, kLessOld);
    const Measurement changed = Export(run, Client().string());
    fs::remove_all(run);
    const fs::path aloneRun = RunFolder("alone-run");
    const Measurement alone = Export(aloneRun, (Client() / kChangedLibrary).string());
    fs::remove_all(aloneRun);
    WriteLibrary(Client() / kChangedLibrary, ChangedLibraryImages(), kFirstSeed, kOld);

    state.counters["images"] = TotalImages();
    state.counters["maps"] = Maps();
    state.counters["first_s"] = first.seconds;
    state.counters["unchanged_s"] = unchanged.seconds;
    state.counters["changed_s"] = changed.seconds;
    state.counters["library_alone_s"] = alone.seconds;
    state.counters["unchanged_over_first"] = unchanged.seconds / first.seconds;
    state.counters["changed_over_alone_plus_2pc"] = changed.seconds / (alone.seconds + 0.02 * first.seconds);
    state.counters["first_peak_MB"] = first.peakMegabytes;
    state.counters["unchanged_peak_MB"] = unchanged.peakMegabytes;
    state.counters["changed_peak_MB"] = changed.peakMegabytes;
    state.counters["alone_peak_MB"] = alone.peakMegabytes;
    state.counters["failed"] = !first.succeeded || !unchanged.succeeded || !changed.succeeded || !alone.succeeded;
  }
}

BENCHMARK(BM_UpdateOfAMillionImages)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace orvo
