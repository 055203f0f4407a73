// Sample client speed: a whole sample client (five libraries, maps, sounds) written with one
// and two jobs, at a size where repeated drawings dominate. The images per second must stay
// about the same from the small size to the large one, and the peak memory of the process
// (max_rss_mb, the largest so far) must not grow with the images.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "sample/sample_client.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

void BM_SampleClient(benchmark::State& state) {
  const int images = static_cast<int>(state.range(0));
  SampleClientOptions options;
  options.images = images;
  options.jobs = static_cast<int>(state.range(1));
  options.jpkPassword = "bench";
  // On disk: a client of 30,000 images per library takes some 2 GB, too much to hold in memory.
  const fs::path folder = fs::temp_directory_path() / "orvo-sample-bench" / ("client" + std::to_string(images));
  int64_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder);
    state.ResumeTiming();
    WriteSampleClient(folder, options);
    written += int64_t{images} * 5;
  }
  fs::remove_all(folder);
  state.SetItemsProcessed(written);
  state.SetLabel("items = images of the five libraries");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["max_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_SampleClient)
    ->Args({1000, 1})
    ->Args({30000, 1})
    ->Args({30000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace orvo
