// Conversion speed: a generated library of 20,000 sprites converted to WZL with one and two
// jobs, beside the time zlib alone needs to deflate the same pixel blocks at level 9. Each
// run happens in a child process so that its peak memory can be read.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "convert/conversion_driver.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "sample/sample_client.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

constexpr int kImages = 20000;

fs::path Folder() {
  static const fs::path folder = bench::ScratchFolder("orvo-convert-bench");
  return folder;
}

std::string Source() {
  static const std::string path = [] {
    const std::string name = (Folder() / "source.wzl").string();
    const std::string done = name + ".done";
    if (!fs::exists(done)) {
      CreateEmptyLibrary(name, kLibraryWzl);
      auto library = OpenImageLibrary(name, "", true, FileAccess::ReadWrite);
      FillSampleLibrary(*library, kImages, 2026, 16);
      std::FILE* marker = std::fopen(done.c_str(), "w");
      if (marker != nullptr) std::fclose(marker);
    }
    return name;
  }();
  return path;
}

class SilentSink : public ConversionSink {
 public:
  void Log(const std::string&) override {}
  int LogLineCount() override { return 0; }
  void ClearLog() override {}
  void SetFileProgress(int, int) override {}
  void SetImageProgress(int, int) override {}
  void PumpMessages() override {}
};

struct Measurement {
  double seconds = 0;
  long peakKilobytes = 0;
};

// Runs work in a child process; gives the child's wall time and peak resident memory.
template <class Work>
Measurement InChild(Work work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Measurement result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peakKilobytes = usage.ru_maxrss;
  return result;
}

// Only the deflating is timed: decoding happens before the clock runs for each image.
double ZlibAloneSeconds() {
  auto library = OpenImageLibrary(Source(), "", true);
  double seconds = 0;
  for (int32_t i = 0; i < library->ImageCount; ++i) {
    int px = 0;
    int py = 0;
    auto image = library->GetImage(i, px, py);
    auto* dib = dynamic_cast<TDIB*>(image.get());
    if (dib == nullptr || dib->Width() < 2 || dib->Height() < 2) continue;
    // zlib on its own, as a program calls it: a stream of its own per block, level 9,
    // window 15, memory level 8, default strategy, finished in one call.
    const auto start = std::chrono::steady_clock::now();
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(dib->Pixels().size())));
    stream.next_in = dib->PixelData();
    stream.avail_in = static_cast<uInt>(dib->Pixels().size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    benchmark::DoNotOptimize(out.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return seconds;
}

Measurement Convert(int jobs) {
  const std::string source = Source();
  return InChild([&] {
    ConversionSettings settings;
    settings.ChangeLibDir = (Folder() / ("out" + std::to_string(jobs))).string();
    settings.TargetKind = kTargetWzl;
    fs::create_directories(settings.ChangeLibDir);
    SilentSink sink;
    ConvertLibraries({source}, sink, settings, {.jobs = jobs});
  });
}

void BM_ConvertToWzl(benchmark::State& state) {
  Source();
  for (auto _ : state) {
    const double zlib = ZlibAloneSeconds();
    const Measurement one = Convert(1);
    const Measurement two = Convert(2);
    state.counters["zlib_alone_s"] = zlib;
    state.counters["jobs1_s"] = one.seconds;
    state.counters["jobs2_s"] = two.seconds;
    state.counters["jobs1_over_zlib"] = one.seconds / zlib;
    state.counters["jobs1_over_jobs2"] = one.seconds / two.seconds;
    state.counters["peak_MB_jobs1"] = static_cast<double>(one.peakKilobytes) / 1024.0;
    state.counters["peak_MB_jobs2"] = static_cast<double>(two.peakKilobytes) / 1024.0;
    state.counters["images"] = kImages;
  }
}

BENCHMARK(BM_ConvertToWzl)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace orvo
