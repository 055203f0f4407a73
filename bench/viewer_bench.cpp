// The library viewer on a library of 100,000 images: the time from constructing the viewer
// (which opens the library) until its first screen of thumbnails is decoded and shown, and
// the time until the screen is filled again after a jump to an unseen part of the library.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QListView>

#include "desktop/library_viewer_form.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "sample/sample_client.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kImages = 100000;
constexpr int kDistinctSprites = 97;
// Small sprites keep the generated library near 100 MB.
constexpr int kLargestSpriteSide = 64;
constexpr auto kGiveUpAfter = std::chrono::seconds(60);

std::string LibraryPath() {
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  fs::create_directories(base / "orvo-viewer-bench");
  return (base / "orvo-viewer-bench" / "viewer.wzl").string();
}

// A WZL library of kImages 16-bit sprites, written once and kept for later runs.
std::string GeneratedLibrary() {
  const std::string path = LibraryPath();
  if (fs::exists(path)) {
    if (auto library = OpenImageLibrary(path, "", true); library && library->ImageCount == kImages) return path;
  }
  CreateEmptyLibrary(path, kLibraryWzl);
  auto library = OpenImageLibrary(path, "", true, FileAccess::ReadWrite);
  // Entries made once and appended over and over, so writing the library costs little.
  SampleRandom random(7);
  std::vector<PreparedEntry> entries;
  while (static_cast<int>(entries.size()) < kDistinctSprites) {
    const SampleSprite sprite = DrawSampleSprite(random, 16);
    if (!sprite.image || sprite.image->Width() > kLargestSpriteSide || sprite.image->Height() > kLargestSpriteSide) {
      continue;
    }
    entries.push_back(library->PrepareEntry(sprite.image.get(), nullptr, sprite.px, sprite.py, true));
  }
  for (int i = 0; i < kImages; ++i) library->AddPreparedEntry(entries[static_cast<size_t>(i) % entries.size()]);
  return path;
}

// Handles events until every cell the viewer's grid shows has its thumbnail; false when that
// takes longer than anyone would wait.
bool WaitForThumbnails(const TFormLibraryViewer& viewer) {
  const auto deadline = Clock::now() + kGiveUpAfter;
  for (;;) {
    QCoreApplication::processEvents();
    if (viewer.VisibleThumbnailsDecoded()) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

std::unique_ptr<TFormLibraryViewer> OpenViewer(const std::string& path) {
  auto library = OpenImageLibrary(path, "", true, FileAccess::ReadOnly);
  return std::make_unique<TFormLibraryViewer>(path, std::move(library), "");
}

int CellsOnScreen(const TFormLibraryViewer& viewer) {
  const QSize cell = viewer.ThumbnailGrid->gridSize();
  const QSize area = viewer.ThumbnailGrid->viewport()->size();
  return (area.width() / cell.width()) * ((area.height() + cell.height() - 1) / cell.height());
}

void BM_ViewerFirstScreen(benchmark::State& state) {
  const std::string path = GeneratedLibrary();
  int cells = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto viewer = OpenViewer(path);
    viewer->show();
    const bool done = WaitForThumbnails(*viewer);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!done) state.SkipWithError("the first screen of thumbnails did not come");
    cells = CellsOnScreen(*viewer);
  }
  state.counters["thumbnails"] = cells;
  state.SetLabel("open a 100,000-image WZL library, show the viewer, first screen of thumbnails decoded");
}
BENCHMARK(BM_ViewerFirstScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ViewerJumpToUnseenRows(benchmark::State& state) {
  const std::string path = GeneratedLibrary();
  auto viewer = OpenViewer(path);
  viewer->show();
  WaitForThumbnails(*viewer);
  int row = 1000;
  for (auto _ : state) {
    const auto start = Clock::now();
    viewer->ThumbnailGrid->scrollTo(viewer->Model().index(row), QAbstractItemView::PositionAtTop);
    const bool done = WaitForThumbnails(*viewer);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!done) state.SkipWithError("the screen of thumbnails did not come");
    row += 4999;
  }
  state.SetLabel("scroll to rows not seen before, until their thumbnails are decoded");
}
BENCHMARK(BM_ViewerJumpToUnseenRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
}  // namespace orvo

namespace {

// The offscreen platform warns each time a window's size limits change, which the viewer's
// pictures do as they change; the warning says nothing about the bench.
void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QStringLiteral("propagateSizeHints"))) return;
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(&QuietMessages);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
