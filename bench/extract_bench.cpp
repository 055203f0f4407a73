// Extract throughput: every image of a generated library written as PNG, with one and two jobs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "images/extract_pack.h"
#include "sample/sample_client.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

// The library of 2,000 images is built once per process.
constexpr int kImages = 2000;

fs::path Folder() {
  static const fs::path folder = [] {
    // /dev/shm is used when it exists, so file system speed weighs less; otherwise the system temp
    // folder is used.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path path = base / "orvo-extract-bench";
    // Each start of the program empties the folder and builds the library again; nothing is kept
    // between runs.
    fs::remove_all(path);
    fs::create_directories(path);
    const std::string library = (path / "hum.wzl").string();
    CreateEmptyLibrary(library, kLibraryWzl);
    auto opened = OpenImageLibrary(library, "", true, FileAccess::ReadWrite);
    FillSampleLibrary(*opened, kImages, 7, 16);
    return path;
  }();
  return folder;
}

void BM_Extract(benchmark::State& state) {
  const std::string library = (Folder() / "hum.wzl").string();
  ExtractOptions options;
  // state.range(0) is the job count, 1 or 2 from the Arg calls.
  options.jobs = static_cast<int>(state.range(0));
  int64_t images = 0;
  for (auto _ : state) {
    // Each job count writes to its own folder. The folder is removed inside the timed loop, so
    // deleting it is counted.
    const fs::path out = Folder() / ("out" + std::to_string(options.jobs));
    fs::remove_all(out);
    // The count adds up what ExtractLibrary reports, not kImages times the iterations.
    images += ExtractLibrary(library, out, options).images;
  }
  state.SetItemsProcessed(images);
  state.SetLabel("items = images");
}

BENCHMARK(BM_Extract)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvo
