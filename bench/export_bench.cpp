// Export speed: `orvo export` over a generated client of 50,000 images (a WZL and a JPK
// library, maps and sounds) beside GNU tar extracting an archive of the same output tree
// into an empty folder. Exporting is copying, so the two should take about as long.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "imagelib/byte_order.h"
#include "imagelib/jpk_cipher.h"
#include "imagelib/jpk_library.h"
#include "imagelib/jpk_passwords.h"
#include "imagelib/wzl_library.h"
#include "imagelib/zlib_codec.h"
#include "platform/file_stream.h"
#include "sample/sample_client.h"
#include "wdat/export_driver.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

// The client holds kWzlImages + kJpkImages = 50,000 images, which is also the "images" counter;
// each tool is timed kRounds times and only its shortest run is kept.
constexpr int kWzlImages = 30000;
constexpr int kJpkImages = 20000;
// Only this many drawings are made; both libraries repeat them in turn, image i taking sprite i %
// 97, so generating the client stays short while the files reach full size.
constexpr int kDistinctSprites = 97;
constexpr int kMaps = 8;
constexpr int kSounds = 40;
constexpr int kRounds = 3;

// The function-local static builds the scratch folder once per process; the client, the run
// folders and the archive all live under it.
fs::path Folder() {
  static const fs::path folder = bench::ScratchFolder("orvo-export-bench");
  return folder;
}

struct Sprite {
  std::unique_ptr<TDIB> image;
  int16_t px;
  int16_t py;
};

// Sprites as a client has them, most of them with pixels.
std::vector<Sprite> Sprites(int bitCount) {
  SampleRandom random(77);
  std::vector<Sprite> sprites;
  while (sprites.size() < kDistinctSprites) {
    SampleSprite sprite = DrawSampleSprite(random, bitCount);
    // Empty drawings, or ones under 2 pixels in either direction, are dropped and another is
    // drawn, so the loop ends only once 97 usable sprites exist.
    if (!sprite.image || sprite.image->Width() < 2 || sprite.image->Height() < 2) continue;
    sprites.push_back({std::move(sprite.image), sprite.px, sprite.py});
  }
  return sprites;
}

// Writes the WZL data file and its index in one go: every entry deflated at level 9.
void WriteWzl(const fs::path& path, int count) {
  const std::vector<Sprite> sprites = Sprites(16);
  std::vector<std::vector<uint8_t>> entries;
  for (const Sprite& sprite : sprites) {
    // Each distinct sprite is deflated once; the repeated entries below copy these bytes rather
    // than compressing again.
    const std::vector<uint8_t> stored = DeflateLevel9(sprite.image->Pixels());
    std::vector<uint8_t> entry(kWzlEntryHeaderSize, 0);
    entry[0] = 5;
    WriteI16LE(&entry[4], static_cast<int16_t>(sprite.image->Width()));
    WriteI16LE(&entry[6], static_cast<int16_t>(sprite.image->Height()));
    WriteI16LE(&entry[8], sprite.px);
    WriteI16LE(&entry[10], sprite.py);
    WriteI32LE(&entry[12], static_cast<int32_t>(stored.size()));
    entry.insert(entry.end(), stored.begin(), stored.end());
    entries.push_back(std::move(entry));
  }
  // The image count goes at byte 44 of both the data header and the index header.
  std::vector<uint8_t> data(kWzlHeaderSize, 0);
  WriteI32LE(&data[44], count);
  std::vector<uint8_t> index(kWzxHeaderSize, 0);
  WriteI32LE(&index[44], count);
  // Each index slot holds the offset at which its entry starts, read before the entry is appended:
  // image 0 starts at kWzlHeaderSize, image 1 at that plus the size of entry 0. Offsets are
  // written as 32-bit values.
  for (int i = 0; i < count; ++i) {
    uint8_t slot[4];
    WriteI32LE(slot, static_cast<int32_t>(data.size()));
    index.insert(index.end(), slot, slot + 4);
    const auto& entry = entries[static_cast<size_t>(i) % entries.size()];
    data.insert(data.end(), entry.begin(), entry.end());
  }
  platform::WriteWholeFile(path, data);
  // replace_extension changes the path in place, so a copy is taken: hum.wzl gives hum.wzx.
  fs::path indexPath = path;
  platform::WriteWholeFile(indexPath.replace_extension(".wzx"), index);
}

// Writes a JPK file in one go: enciphered header, entries (deflated, then enciphered), index.
void WriteJpk(const fs::path& path, int count, const std::string& password) {
  const std::vector<Sprite> sprites = Sprites(16);
  std::vector<std::vector<uint8_t>> entries;
  for (const Sprite& sprite : sprites) {
    // Each sprite is copied and widened to 32 bits per pixel before deflating, so the JPK entries
    // hold wider pixels than the 16-bit WZL ones.
    TDIB colour;
    colour.CopyFrom(*sprite.image);
    ConvertDibBitCount(colour, 32);
    const std::vector<uint8_t> deflated = DeflateLevel9(colour.Pixels());
    // The deflated bytes are enciphered with the password, and the entry header records the
    // enciphered length.
    const auto stored = Rc4EncryptBuffer(password, deflated.data(), static_cast<int32_t>(deflated.size()));
    std::vector<uint8_t> entry(kJpkEntryHeaderSize, 0);
    entry[0] = 32;
    entry[1] = 1;
    WriteI16LE(&entry[2], static_cast<int16_t>(colour.Width()));
    WriteI16LE(&entry[4], static_cast<int16_t>(colour.Height()));
    WriteI16LE(&entry[6], sprite.px);
    WriteI16LE(&entry[8], sprite.py);
    WriteU32LE(&entry[12], static_cast<uint32_t>(stored->size()));
    entry.insert(entry.end(), stored->begin(), stored->end());
    entries.push_back(std::move(entry));
  }
  // The header bytes stay zero at the front until the total size is known; the index offsets count
  // from the start of the file, header included.
  std::vector<uint8_t> file(kJpkHeaderSize, 0);
  std::vector<uint8_t> index;
  for (int i = 0; i < count; ++i) {
    uint8_t slot[4];
    WriteI32LE(slot, static_cast<int32_t>(file.size()));
    index.insert(index.end(), slot, slot + 4);
    const auto& entry = entries[static_cast<size_t>(i) % entries.size()];
    file.insert(file.end(), entry.begin(), entry.end());
  }
  // file.size() here covers the header and all entries but not the index, which is appended right
  // after; the header is enciphered and then copied over the zero placeholder.
  const auto header = MakeJpkHeader(count, static_cast<int32_t>(file.size()), 45000.5);
  const auto enciphered = Rc4EncryptBuffer(password, header.data(), kJpkHeaderSize);
  std::copy(enciphered->begin(), enciphered->end(), file.begin());
  file.insert(file.end(), index.begin(), index.end());
  platform::WriteWholeFile(path, file);
}

// The client is built once per process. The client.done marker is written only after every file,
// so an interrupted build leaves no marker and the next run deletes the partial folder and starts
// again.
fs::path Client() {
  static const fs::path client = [] {
    const fs::path folder = Folder() / "client";
    const fs::path done = Folder() / "client.done";
    if (!fs::exists(done)) {
      fs::remove_all(folder);
      fs::create_directories(folder / "data");
      fs::create_directories(folder / "map");
      fs::create_directories(folder / "wav");
      WriteWzl(folder / "data" / "hum.wzl", kWzlImages);
      WriteJpk(folder / "data" / "magic.jpk", kJpkImages, kShippedJpkPassword);
      // Maps and sounds as a client has them: grids of tile records and short tones.
      SampleRandom random(5);
      for (int i = 0; i < kMaps; ++i)
        platform::WriteWholeFile(folder / "map" / (std::to_string(i) + ".map"), MakeSampleMap(random, 120, 100));
      // Sound i gets 4000 + 300 * i and 220 + 20 * i: sound 0 gets 4000 and 220, sound 39 gets
      // 15700 and 1000.
      for (int i = 0; i < kSounds; ++i) {
        platform::WriteWholeFile(folder / "wav" / (std::to_string(i) + ".wav"),
                                 MakeSampleSound(4000 + 300 * i, 220 + 20 * i));
      }
      std::FILE* marker = std::fopen(done.c_str(), "w");
      if (marker != nullptr) std::fclose(marker);
    }
    return folder;
  }();
  return client;
}

// Sink for the in-process export: it drops every message, reports no log lines and answers each
// password prompt with the preset it is offered, so the export never waits for input.
class SilentSink : public ExportSink {
 public:
  void Log(const std::string&) override {}
  int LogLineCount() override { return 0; }
  void ClearLog() override {}
  void SetFileProgress(int, int) override {}
  void SetImageProgress(int, int) override {}
  void PumpMessages() override {}
  std::string AskPassword(const std::string&, const std::string&, const std::string& preset) override { return preset; }
};

double Seconds(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Exports the client into run/WClientdat; the run folder is emptied first, off the clock.
double Export() {
  const fs::path run = Folder() / "export-run";
  fs::remove_all(run);
  fs::create_directories(run);
  const fs::path program = bench::OrvoProgram();
  // The clock starts before fork, so the time covers creating the process, exec, the whole export
  // and the wait.
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    // The child changes into the emptied run folder, so the export writes its tree there.
    fs::current_path(run);
    // When bench::OrvoProgram gives a path, the child runs that program with stdout and stdin on
    // /dev/null; if execl returns, the child exits with 127, which the parent reports as a
    // failure.
    if (!program.empty()) {
      const std::string client = Client().string();
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "r", stdin);
      execl(program.c_str(), "orvo", "export", client.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // With no program found, the forked copy runs the export itself; _exit then skips the static
    // destructors and atexit handlers of this copy.
    SilentSink sink;
    const ExportSettings settings{.Passwords = {kShippedJpkPassword, {}}};
    ExportResources(ScanResourceFolder(Client().string()), sink, settings);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds = Seconds(start);
  // A failed export is only reported; its time is still returned and can become the minimum.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "the export failed\n");
  return seconds;
}

// An archive of the exported tree, and the time tar takes to lay it out in an empty folder.
double TarExtract() {
  // The archive is packed from whatever tree export-run holds when it is first missing; packing
  // happens before the clock starts.
  const fs::path archive = Folder() / "tree.tar";
  if (!fs::exists(archive)) {
    const std::string create =
        "tar -cf '" + archive.string() + "' -C '" + (Folder() / "export-run").string() + "' WClientdat";
    if (std::system(create.c_str()) != 0) std::fprintf(stderr, "tar -c failed\n");
  }
  const fs::path target = Folder() / "tar-run";
  fs::remove_all(target);
  fs::create_directories(target);
  const std::string extract = "tar -xf '" + archive.string() + "' -C '" + target.string() + "'";
  // Only the extraction is timed, including the shell that std::system starts.
  const auto start = std::chrono::steady_clock::now();
  if (std::system(extract.c_str()) != 0) std::fprintf(stderr, "tar -x failed\n");
  return Seconds(start);
}

void BM_ExportAgainstTarExtract(benchmark::State& state) {
  // Building the client here keeps the one-time generation out of the first timed export.
  Client();
  Export();  // the first run leaves the tree that the archive is made of
  // Removing any stale archive makes the first TarExtract pack the tree of this run's exports.
  fs::remove(Folder() / "tree.tar");
  // With Iterations(1) the body runs once. Each round runs one export and then one extraction, and
  // the 1e9 starting values make the first result of each replace them.
  for (auto _ : state) {
    double exportSeconds = 1e9;
    double tarSeconds = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      exportSeconds = std::min(exportSeconds, Export());
      tarSeconds = std::min(tarSeconds, TarExtract());
    }
    state.counters["images"] = kWzlImages + kJpkImages;
    state.counters["export_s"] = exportSeconds;
    state.counters["tar_extract_s"] = tarSeconds;
    // For example, 12 s of export against 10 s of tar gives 1.2.
    state.counters["export_over_tar"] = exportSeconds / tarSeconds;
    // Set to 1 when an orvo program was found and run, and to 0 when the forked copy of this
    // process did the export.
    state.counters["orvo_program"] = bench::OrvoProgram().empty() ? 0 : 1;
  }
  // The trees live in memory where the system has it; only the generated client is kept.
  for (const char* name : {"export-run", "tar-run", "tree.tar"}) fs::remove_all(Folder() / name);
}

// Wall time is measured because the export and tar run in child processes.
BENCHMARK(BM_ExportAgainstTarExtract)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace orvo
