// A deterministic sample client: libraries of procedurally drawn sprites, for `make run`,
// the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imagelib/dib.h"
#include "imagelib/image_library.h"

namespace orvo {

// A small fast generator whose sequence is the same on every platform.
class SampleRandom {
 public:
  explicit SampleRandom(uint64_t seed) : m_state(seed) {}
  uint64_t Next();
  // A number from low to high, both included.
  int Between(int low, int high);

 private:
  uint64_t m_state;
};

struct SampleSprite {
  std::unique_ptr<TDIB> image;  // nullptr for an index without an image
  int16_t px = 0;
  int16_t py = 0;
};

// Draws sprite number index of a library: most between 20 and 200 pixels a side, some tiny,
// some slots empty; the background is index 0 (8 bits) or the value 0 (16 bits), the offsets
// put the sprite's foot at the drawing point.
SampleSprite DrawSampleSprite(SampleRandom& random, int bitCount);

// Creates an empty WIL/WIX pair (long form when longForm) for bitCount bits per pixel.
void CreateEmptyWilLibrary(const std::string& path, int bitCount, bool longForm);

// Called once per sprite made.
using SampleProgress = std::function<void()>;

// Fills a library that was created empty with count sprites. With alphaEvery above 0, every
// alphaEvery-th sprite carries an alpha plane (JPK libraries only). The first 256 sprites are
// drawn one by one; each later one repeats one of them with its offsets, picked by the seed, so
// that a large library takes little more than the time its files take to write, and memory
// that does not grow with count. A file that would grow beyond its 32-bit positions is refused.
void FillSampleLibrary(TKovaImages& library, int count, uint64_t seed, int bitCount, int alphaEvery = 0,
                       const SampleProgress& made = {});

// Writes a WIS library of count sprites: raw and run-length 8-bit entries and raw 16-bit ones,
// the later sprites repeating the first 256 as FillSampleLibrary's do.
void WriteSampleWis(const std::string& path, int count, uint64_t seed, const SampleProgress& made = {});

// Expands to run-length data that the WIS reader turns back into the same bytes.
std::vector<uint8_t> EncodeRunLength(std::span<const uint8_t> bytes);

// A map: a small header and a grid of 12-byte tile records, as a client's map folder holds them.
std::vector<uint8_t> MakeSampleMap(SampleRandom& random, int width, int height);

// A short 16-bit mono PCM sound: a RIFF header and a decaying tone.
std::vector<uint8_t> MakeSampleSound(int samples, int frequency);

struct SampleClientOptions {
  int images = 40;  // images per library
  uint64_t seed = 1;
  std::string jpkPassword;  // of data/magic.jpk (GBK bytes)
  // Threads that write the libraries side by side (0: the number of cores). Each library has
  // its own sequence of sprites, so the files are the same whatever the number.
  int jobs = 0;
  // Told now and then, on the calling thread, how many sprites of all are made.
  std::function<void(int64_t made, int64_t total)> progress;
};

// Writes the sample client folder: data/ with its libraries, map/ and wav/.
void WriteSampleClient(const std::filesystem::path& folder, const SampleClientOptions& options);

}  // namespace orvo
