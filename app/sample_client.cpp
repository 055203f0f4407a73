/*
 * Draws random sprites of shaded ellipses and writes them into image libraries to build a
 * reproducible sample client folder. SampleRandom is the only source of randomness, so the seed
 * fixes every size, offset and pixel. DrawSampleSprite picks a size class and offsets, and
 * DrawFigure paints ellipses through PutPixel, which writes palette indices or 16-bit colours.
 * WriteSampleClient creates the data, map and wav folders and fills two WZL libraries through
 * FillSampleLibrary, while CreateEmptyWilLibrary writes the headers of an empty WIL data file and
 * its WIX index.
 */
#include "app/sample_client.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "convert/library_creation.h"
#include "imagelib/byte_order.h"
#include "imagelib/library_factory.h"
#include "imagelib/wil_library.h"
#include "platform/file_stream.h"

namespace orvo {
namespace fs = std::filesystem;

// Each call advances the state by a fixed step and scrambles it with shifts and multiplications,
// so the whole sequence depends only on the seed.
uint64_t SampleRandom::Next() {
  uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Inclusive range by modulo, with high at least low: Between(2, 5) takes Next() % 4 and adds 2.
int SampleRandom::Between(int low, int high) {
  return low + static_cast<int>(Next() % static_cast<uint64_t>(high - low + 1));
}

namespace {

// Palette ramps that look like skin, cloth, metal and foliage.
constexpr int kRampStarts[] = {16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224};

void PutPixel(TDIB& image, int x, int y, int red, int green, int blue, int paletteIndex) {
  uint8_t* row = image.Row(y);
  if (image.BitCount() == 8) {
    // Index 0 becomes 1, so a drawn pixel never carries index 0.
    row[x] = static_cast<uint8_t>(paletteIndex == 0 ? 1 : paletteIndex);
    return;
  }
  // Packs the channels into 5-6-5 bits: red 200, green 100, blue 50 give (25 << 11) | (25 << 5) |
  // 6 = 0xCB26.
  uint16_t value = static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
  if (value == 0) value = 0x0841;  // opaque black must not read as the transparent colour
  WriteU16LE(row + 2 * x, value);
}

// A body of overlapping ellipses with shading and some noise, on a transparent background.
void DrawFigure(TDIB& image, SampleRandom& random) {
  const int width = image.Width();
  const int height = image.Height();
  const int parts = random.Between(2, 5);
  for (int part = 0; part < parts; ++part) {
    // Centres fall in the middle half of the width and the middle three fifths of the height; the
    // max keeps high from dropping below low.
    const double cx = random.Between(width / 4, std::max(width / 4, 3 * width / 4));
    const double cy = random.Between(height / 5, std::max(height / 5, 4 * height / 5));
    // Radii are at least 1 so the divisions below never divide by zero; a 1-pixel-wide image has
    // width / 6 = 0.
    const double rx = std::max(1, random.Between(width / 6, std::max(width / 6, width / 2)));
    const double ry = std::max(1, random.Between(height / 6, std::max(height / 6, height / 2)));
    const int ramp = kRampStarts[random.Between(0, 13)];
    const int baseRed = random.Between(40, 230);
    const int baseGreen = random.Between(30, 210);
    const int baseBlue = random.Between(20, 200);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const double dx = (x - cx) / rx;
        const double dy = (y - cy) / ry;
        const double d = dx * dx + dy * dy;
        // Only points inside the ellipse are painted, so a later part covers an earlier one where
        // they overlap.
        if (d > 1.0) continue;
        // Light falls towards the rim and is brighter on the left: 1.0 at the centre, 0.15 at the
        // right rim (dx = 1, d = 1), 0.65 at the left rim.
        const double light = 1.0 - 0.6 * d - 0.25 * dx;
        // One Next() per painted pixel, so every later sprite depends on the sizes drawn before
        // it.
        const int noise = static_cast<int>(random.Next() % 9) - 4;
        // Picks one of 16 entries after the ramp start: light 1.0 with noise 0 gives 12.
        const int shade = std::clamp(static_cast<int>(light * 12) + noise / 2, 0, 15);
        PutPixel(image, x, y, std::clamp(static_cast<int>(baseRed * light) + noise * 3, 0, 255),
                 std::clamp(static_cast<int>(baseGreen * light) + noise * 3, 0, 255),
                 std::clamp(static_cast<int>(baseBlue * light) + noise * 3, 0, 255), ramp + shade);
      }
    }
  }
}

}  // namespace

SampleSprite DrawSampleSprite(SampleRandom& random, int bitCount) {
  SampleSprite sprite;
  const int kind = random.Between(0, 99);
  // Kinds 0 to 2, about 3 in 100, leave sprite.image unset.
  if (kind < 3) return sprite;  // an index without an image
  int width;
  int height;
  // Kinds 3 to 7 give tiny images of 1–2 by 1–3 pixels, 8 to 94 ordinary ones, 95 to 99 large
  // ones.
  if (kind < 8) {
    width = random.Between(1, 2);
    height = random.Between(1, 3);
  } else if (kind < 95) {
    width = random.Between(20, 200);
    height = random.Between(20, 200);
  } else {
    width = random.Between(200, 400);
    height = random.Between(150, 300);
  }
  sprite.image = NewImageDib(bitCount, width, height);
  DrawFigure(*sprite.image, random);
  // The offsets put the sprite's horizontal centre and its bottom near the drawing point, jittered
  // by up to 8 pixels: a 100 by 60 image gets px near -50 and py near -60.
  sprite.px = static_cast<int16_t>(-width / 2 + random.Between(-8, 8));
  sprite.py = static_cast<int16_t>(-height + random.Between(-8, 8));
  return sprite;
}

void CreateEmptyWilLibrary(const std::string& path, int bitCount, bool longForm) {
  // Data header: title, image count, colour count, palette size and, in the long form, a
  // nonzero version flag at offset 56.
  std::vector<uint8_t> header(longForm ? kWilHeaderSize : kWilShortHeaderSize, 0);
  WriteTitleField(header.data(), "Sample WIL library");
  // Colour count by bit depth: 256, 65536 or 16777216, and 0 for any other depth; only 8-bit files
  // get the 1024 palette size.
  const int32_t colours = bitCount == 8 ? 256 : bitCount == 16 ? 65536 : bitCount == 24 ? 16777216 : 0;
  WriteI32LE(&header[48], colours);
  WriteI32LE(&header[52], bitCount == 8 ? 1024 : 0);
  if (longForm) WriteI32LE(&header[56], 0x2000);
  platform::WriteWholeFile(path, header);

  std::vector<uint8_t> indexHeader(longForm ? kWixHeaderSize : kWixShortHeaderSize, 0);
  WriteTitleField(indexHeader.data(), "Sample WIX index");
  if (longForm) WriteI32LE(&indexHeader[48], 0x2000);
  // The title bytes at offset 20 of the index differ from those at offset 24 of the data file.
  indexHeader[20] = 'x';
  // The index file takes the data file's base name with the extension .wix.
  platform::WriteWholeFile(ExtractFileDir(path) + ExtractBaseName(path) + ".wix", indexHeader);
}

void FillSampleLibrary(TKovaImages& library, int count, uint64_t seed, int bitCount) {
  SampleRandom random(seed);
  for (int i = 0; i < count; ++i) {
    SampleSprite sprite = DrawSampleSprite(random, bitCount);
    // The last argument is false only for WIL libraries.
    library.AddImage(sprite.image.get(), nullptr, sprite.px, sprite.py, library.LibraryType != kLibraryWil);
  }
}

void WriteSampleClient(const fs::path& folder, const SampleClientOptions& options) {
  const fs::path data = folder / "data";
  // The form without an error code throws when a folder cannot be created.
  fs::create_directories(data);
  fs::create_directories(folder / "map");
  fs::create_directories(folder / "wav");

  struct WzlPlan {
    const char* name;
    int bits;
  };
  // hum.wzl at 16 bits and items.wzl at 8; no WIL library is written here.
  for (const WzlPlan& plan : {WzlPlan{"hum.wzl", 16}, WzlPlan{"items.wzl", 8}}) {
    const std::string path = (data / plan.name).string();
    CreateEmptyLibrary(path, kLibraryWzl);
    auto library = OpenImageLibrary(path, "", true, FileAccess::ReadWrite);
    // Adding the bit count to the seed gives the two libraries different drawings: seed 1 gives 17
    // for hum.wzl and 9 for items.wzl.
    FillSampleLibrary(*library, options.images, options.seed + plan.bits, plan.bits);
  }
}

}  // namespace orvo
