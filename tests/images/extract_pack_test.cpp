/*
 * Tests the conversions between library images and RGBA pictures, the PNG file helpers, and
 * extracting a library into a folder of PNGs with a placements.csv and packing such a folder back.
 * ImageToRgba widens stored colours, and RgbaToLibraryImage chooses bits, an alpha plane and
 * rounding for a target library; the colour tests check that applying one after the other gives
 * back the stored bytes. Round-trip tests build WZL and JPK libraries by hand or from a sample
 * client, then compare folders byte for byte and compare libraries per index through StoredImage
 * and Slot. Other tests cover empty slots, damaged entries, stopping, worker threads, malformed
 * placement rows and failed packs.
 */
#include "images/extract_pack.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_fixture.h"
#include "imagelib/jpk_library.h"
#include "imagelib/jpk_passwords.h"
#include "imagelib/library_factory.h"
#include "images/png_file.h"
#include "platform/file_stream.h"
#include "sample/sample_client.h"
#include "test_support.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReadFile;
using test::ScratchDir;

// In 8-bit images index 0 becomes fully transparent, and other indexes take their palette colour
// at full alpha.
TEST(ImageToRgba, GameColoursAndTransparency) {
  auto eight = NewImageDib(8, 3, 1);
  eight->Row(0)[0] = 0;
  eight->Row(0)[1] = 1;    // 800000
  eight->Row(0)[2] = 255;  // FFFFFF
  const TRgbaImage fromEight = ImageToRgba(*eight);
  EXPECT_EQ(fromEight.At(0, 0), (TRgba{0, 0, 0, 0}));
  EXPECT_EQ(fromEight.At(1, 0), (TRgba{0x80, 0, 0, 255}));
  EXPECT_EQ(fromEight.At(2, 0), (TRgba{255, 255, 255, 255}));

  struct Row {
    uint16_t value;
    TRgba colour;
  };
  // 5- and 6-bit fields are scaled to 0–255 with rounding. Red 16 of 31 gives 16 × 255 / 31 =
  // 131.6, so 0x84. Green 17 of 63 in 0x0220 gives 68.8, so 0x45. Value 0 alone is transparent,
  // and 0x0841 is opaque grey (8, 8, 8).
  const std::vector<Row> rows = {{0x0000, {0, 0, 0, 0}},     {0xF800, {255, 0, 0, 255}}, {0x07E0, {0, 255, 0, 255}},
                                 {0x001F, {0, 0, 255, 255}}, {0x0841, {8, 8, 8, 255}},   {0x8000, {0x84, 0, 0, 255}},
                                 {0x0220, {0, 0x45, 0, 255}}};
  auto sixteen = NewImageDib(16, static_cast<int>(rows.size()), 1);
  for (size_t i = 0; i < rows.size(); ++i) WriteU16LE(sixteen->Row(0) + 2 * i, rows[i].value);
  const TRgbaImage fromSixteen = ImageToRgba(*sixteen);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(fromSixteen.At(static_cast<int>(i), 0), rows[i].colour) << i;

  auto thirtyTwo = NewImageDib(32, 2, 1);
  // The top byte of a 32-bit pixel is ignored.
  WriteU32LE(thirtyTwo->Row(0), 0xFF000000);  // colour bits zero: transparent
  // Bytes are stored blue, green, red, so 0x00123456 reads as red 0x12, green 0x34, blue 0x56.
  WriteU32LE(thirtyTwo->Row(0) + 4, 0x00123456);
  const TRgbaImage fromThirtyTwo = ImageToRgba(*thirtyTwo);
  EXPECT_EQ(fromThirtyTwo.At(0, 0), (TRgba{0, 0, 0, 0}));
  EXPECT_EQ(fromThirtyTwo.At(1, 0), (TRgba{0x12, 0x34, 0x56, 255}));
}

// A library's stored image and alpha plane as bytes, to compare what pack stored with the source.
struct StoredImage {
  int bits = 0;
  std::vector<uint8_t> colour;
  std::vector<uint8_t> alpha;  // one byte per pixel, top row first; empty without a plane
  friend bool operator==(const StoredImage&, const StoredImage&) = default;
};

// Only the first Width bytes of each alpha row are copied, so the plane's row padding never takes
// part in a comparison.
StoredImage Stored(const PackedImage& packed) {
  StoredImage stored{packed.colour->BitCount(), {packed.colour->Pixels().begin(), packed.colour->Pixels().end()}, {}};
  if (packed.alpha) {
    for (int y = 0; y < packed.alpha->Height(); ++y)
      stored.alpha.insert(stored.alpha.end(), packed.alpha->Row(y), packed.alpha->Row(y) + packed.alpha->Width());
  }
  return stored;
}

// An RGBA image decoded from a library keeps its stored colour DIB and yields its alpha from the
// RGBA pixels. Any other image must be a DIB, or the reference cast throws.
StoredImage Stored(const TImage& image) {
  const auto* rgba = dynamic_cast<const TRgbaImage*>(&image);
  const TDIB& colour = rgba ? *rgba->StoredColour : dynamic_cast<const TDIB&>(image);
  StoredImage stored{colour.BitCount(), {colour.Pixels().begin(), colour.Pixels().end()}, {}};
  if (rgba) {
    for (const TRgba& p : rgba->Pixels()) stored.alpha.push_back(p.alpha);
  }
  return stored;
}

// Every stored value of a bit count, as a 256-pixel-wide image (one row for 8 bits, 256 rows for
// 16), or 4,096 scattered colours for 24 and 32 bits.
std::unique_ptr<TDIB> EveryValue(int bits) {
  // 8 bits take one row of all 256 values, 16 bits take 256 rows covering all 65536 values, and 24
  // or 32 bits take 16 rows of 4096 pixels.
  const int rows = bits == 8 ? 1 : bits == 16 ? 256 : 16;
  auto image = NewImageDib(bits, 256, rows);
  for (int y = 0; y < rows; ++y) {
    uint8_t* row = image->Row(y);
    for (int x = 0; x < 256; ++x) {
      const uint32_t v = static_cast<uint32_t>(y * 256 + x);
      if (bits == 8) row[x] = static_cast<uint8_t>(v);
      if (bits == 16) WriteU16LE(row + 2 * x, static_cast<uint16_t>(v));
      if (bits >= 24) {
        // Value 0 stays colour 0, so the first pixel is the transparent one. Every other value is
        // scattered over 24 bits. The fourth byte of a 32-bit pixel is left as NewImageDib made
        // it.
        const uint32_t colour = v == 0 ? 0 : (v * 2654435761u) & 0xFFFFFF;
        uint8_t* c = row + (bits / 8) * x;
        c[0] = static_cast<uint8_t>(colour);
        c[1] = static_cast<uint8_t>(colour >> 8);
        c[2] = static_cast<uint8_t>(colour >> 16);
      }
    }
  }
  return image;
}

// The same image decoded from a JPK entry with an alpha plane: alphas cycle through 0, 1, 128
// and 255, so colours under full transparency are among them.
TRgbaImage WithAlpha(const TDIB& colour) {
  // The RGBA colours come from a 24-bit copy of the stored image, while StoredColour keeps the
  // stored bits for Stored and ImageToRgba.
  TRgbaImage image(colour.Width(), colour.Height());
  auto stored = std::make_shared<TDIB>();
  stored->CopyFrom(colour);
  image.StoredColour = stored;
  image.ColourBitCount = colour.BitCount();
  auto widened = std::make_unique<TDIB>();
  widened->CopyFrom(colour);
  ConvertDibBitCount(*widened, 24);
  const uint8_t alphas[] = {0, 1, 128, 255};
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      const uint8_t* c = widened->Row(y) + 3 * x;
      // The widened copy is in blue-green-red order, so its bytes are swapped into the RGBA
      // fields.
      image.At(x, y) = {c[2], c[1], c[0], alphas[(x + y) % 4]};
    }
  }
  return image;
}

// Extracting then packing must give back exactly the stored bytes, bit count and, where present,
// alpha, with no depth change reported. 24- and 32-bit images are tried for JPK targets only.
TEST(ColourRules, ExtractAndPackAreExactInversesAtEveryBitCount) {
  for (int bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    const auto image = EveryValue(bits);
    const StoredImage source = Stored(*image);
    // 24 and 32 bits fit JPK libraries only.
    for (bool jpk : {false, true}) {
      if (bits > 16 && !jpk) continue;
      const PackedImage packed = RgbaToLibraryImage(ImageToRgba(*image), PackBits::Automatic, jpk, {bits, false});
      EXPECT_FALSE(packed.depthChanged);
      EXPECT_EQ(Stored(packed), source) << (jpk ? "JPK" : "WZL");
    }
    const TRgbaImage alpha = WithAlpha(*image);
    const PackedImage packed = RgbaToLibraryImage(ImageToRgba(alpha), PackBits::Automatic, true, {bits, true});
    EXPECT_FALSE(packed.depthChanged);
    EXPECT_EQ(Stored(packed), Stored(alpha)) << "with alpha";
  }
}

TEST(ImageToRgba, ColoursOfAnAlphaImageAreItsStoredOnesWidenedLikeAnyOther) {
  // Red 18 of 5 bits: a 24-bit conversion makes 0x92 of it, extract 0x94 as without alpha.
  auto colour = NewImageDib(16, 2, 1);
  WriteU16LE(colour->Row(0), 0x9000);
  WriteU16LE(colour->Row(0) + 2, 0x9000);
  const TRgbaImage alpha = WithAlpha(*colour);
  EXPECT_EQ(alpha.At(0, 0).red, 0x92);
  // Pixels 0 and 1 take alphas 0 and 1 from the WithAlpha cycle, yet their colour is widened as if
  // they were opaque.
  EXPECT_EQ(ImageToRgba(alpha).At(0, 0), (TRgba{0x94, 0, 0, 0}));
  EXPECT_EQ(ImageToRgba(alpha).At(1, 0), (TRgba{0x94, 0, 0, 1}));
  EXPECT_EQ(ImageToRgba(*colour).At(0, 0), (TRgba{0x94, 0, 0, 255}));
}

// Lays the given pixels out as a single row.
TRgbaImage Pixels(std::vector<TRgba> pixels) {
  TRgbaImage image(static_cast<int>(pixels.size()), 1);
  for (size_t i = 0; i < pixels.size(); ++i) image.At(static_cast<int>(i), 0) = pixels[i];
  return image;
}

// A request holds the bits the picture had in its source library and whether it had an alpha
// plane; an empty request stands for a new picture. Expected bits follow what the target can hold.
// A WZL holds 8 and 16 bits and no alpha plane, so colours off 5-6-5 are rounded there, while a
// JPK widens to 32. A depth change is reported only for pictures that came from a library.
TEST(RgbaToLibraryImage, KeepsTheImagesBitsWhereTheColoursFitAndWidensThemWhereNot) {
  const TRgba transparent{0, 0, 0, 0};
  const TRgba paletteRed{0x80, 0, 0, 255};  // entry 1, and not a 5-6-5 colour
  const TRgba white{255, 255, 255, 255};    // entry 255 and 5-6-5 FFFF
  const TRgba sixteenBit{0x84, 0, 0, 255};  // 5-6-5 8000
  const TRgba offBoth{0x81, 0, 0, 255};
  const TRgba opaqueBlack{0, 0, 0, 255};
  struct Row {
    const char* name;
    std::vector<TRgba> pixels;
    PackBits bits;
    bool jpk;
    PackRequest request;
    int expectBits;
    bool expectAlpha;
    bool expectChanged;
    bool expectRounded = false;  // some colours are not stored as they are
  };
  const PackBits keep = PackBits::Automatic;
  const std::vector<Row> rows = {
      {"16 bits whose colours are palette colours stay 16",
       {white, transparent},
       keep,
       false,
       {16, false},
       16,
       false,
       false},
      {"8 bits stay 8", {white, paletteRed}, keep, true, {8, false}, 8, false, false},
      {"8 bits off the palette widen to 16", {white, sixteenBit}, keep, false, {8, false}, 16, false, true},
      {"8 bits off 5-6-5 widen to 32 in a JPK", {paletteRed, offBoth}, keep, true, {8, false}, 32, false, true},
      {"8 bits off 5-6-5 round to 16 in a WZL", {paletteRed, offBoth}, keep, false, {8, false}, 16, false, true, true},
      {"16 bits off 5-6-5 widen to 32 in a JPK", {offBoth}, keep, true, {16, false}, 32, false, true},
      {"32 bits stay 32 in a JPK", {white}, keep, true, {32, false}, 32, false, false},
      {"32 bits round to 16 in a WZL", {white}, keep, false, {32, false}, 16, false, true},
      {"24 bits stay 24", {offBoth}, keep, true, {24, false}, 24, false, false},
      {"an alpha plane stays, even of opaque pixels", {white}, keep, true, {16, true}, 16, true, false},
      {"no alpha plane in a WZL", {{8, 8, 8, 128}}, keep, false, {16, true}, 16, false, false},
      {"alpha 0, 1 and 255 need a plane",
       {{8, 8, 8, 0}, {8, 8, 8, 1}, white},
       keep,
       true,
       {16, false},
       16,
       true,
       false},
      {"opaque black needs a plane in a JPK", {opaqueBlack, white}, keep, true, {8, false}, 8, true, false},
      {"a new picture of palette colours", {transparent, paletteRed}, keep, false, {}, 8, false, false},
      {"a new picture off the palette", {sixteenBit}, keep, false, {}, 16, false, false},
      {"a new picture off 5-6-5 for a WZL", {paletteRed, sixteenBit}, keep, false, {}, 16, false, false, true},
      {"a new picture off 5-6-5 for a JPK", {offBoth}, keep, true, {}, 32, false, false},
      {"a new picture with opaque black", {opaqueBlack, paletteRed}, keep, false, {}, 16, false, false, true},
      {"a new picture with half alpha for a JPK", {{8, 8, 8, 128}}, keep, true, {}, 16, true, false},
      {"forced 16 bits", {paletteRed}, PackBits::Sixteen, false, {8, false}, 16, false, false, true},
      {"forced 8 bits", {offBoth}, PackBits::Eight, false, {32, false}, 8, false, false, true},
      {"forced 32 bits for a JPK", {offBoth, transparent}, PackBits::ThirtyTwo, true, {}, 32, false, false},
  };
  // Each row checks the bits chosen, the presence of an alpha plane, and the depth-change and
  // rounding flags.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PackedImage packed = RgbaToLibraryImage(Pixels(row.pixels), row.bits, row.jpk, row.request);
    ASSERT_NE(packed.colour, nullptr);
    EXPECT_EQ(packed.colour->BitCount(), row.expectBits);
    EXPECT_EQ(packed.alpha != nullptr, row.expectAlpha);
    EXPECT_EQ(packed.depthChanged, row.expectChanged);
    EXPECT_EQ(packed.rounded, row.expectRounded);
  }
}

// Transparent pixels store as 0 at any depth. Opaque pixels never do, because 0 would read back as
// transparent: forced to 8 bits, a near-black pixel still avoids index 0.
TEST(RgbaToLibraryImage, TransparentPixelsBecomeZeroAndOpaqueOnesNever) {
  const PackedImage eight = RgbaToLibraryImage(Pixels({{0, 0, 0, 0}, {0x80, 0, 0, 255}}), PackBits::Automatic, false);
  EXPECT_EQ(eight.colour->Row(0)[0], 0);
  EXPECT_EQ(eight.colour->Row(0)[1], 1);
  const PackedImage forced = RgbaToLibraryImage(Pixels({{1, 2, 1, 255}}), PackBits::Eight, false);
  EXPECT_NE(forced.colour->Row(0)[0], 0);

  const PackedImage sixteen = RgbaToLibraryImage(
      Pixels({{9, 9, 9, 0}, {0, 0, 0, 255}, {7, 3, 7, 255}, {255, 0, 0, 255}}), PackBits::Sixteen, false);
  // At 16 bits opaque black and (7, 3, 7) both round to 0x0841, the darkest value that is not 0,
  // and pure red becomes 0xF800.
  EXPECT_EQ(ReadU16LE(sixteen.colour->Row(0)), 0);
  EXPECT_EQ(ReadU16LE(sixteen.colour->Row(0) + 2), 0x0841);
  EXPECT_EQ(ReadU16LE(sixteen.colour->Row(0) + 4), 0x0841);
  EXPECT_EQ(ReadU16LE(sixteen.colour->Row(0) + 6), 0xF800);

  // In a JPK with an alpha plane, the colour stays under the transparent pixel (0x00010203), and
  // the alpha bytes are stored as given.
  const PackedImage alpha = RgbaToLibraryImage(Pixels({{1, 2, 3, 0}, {4, 5, 6, 200}}), PackBits::Automatic, true);
  ASSERT_NE(alpha.alpha, nullptr);
  EXPECT_EQ(ReadU32LE(alpha.colour->Row(0)), 0x00010203u);
  EXPECT_EQ(alpha.alpha->Row(0)[0], 0);
  EXPECT_EQ(alpha.alpha->Row(0)[1], 200);
}

// The written PNG is read by libpng's simplified API as RGBA, and its first and last pixels must
// match. ReadPng must agree, and must throw on bytes that are no PNG.
TEST(PngFile, WhatExtractWritesLibpngReadsBack) {
  ScratchDir dir;
  TRgbaImage image(3, 2);
  image.At(0, 0) = {1, 2, 3, 4};
  image.At(2, 1) = {250, 251, 252, 253};
  const fs::path file = dir.path() / "x.png";
  WritePng(file, image);

  // Read with libpng directly, not through the project's reader.
  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&read, file.string().c_str()));
  EXPECT_EQ(read.width, 3u);
  EXPECT_EQ(read.height, 2u);
  read.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(read));
  ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<uint8_t>(pixels.end() - 4, pixels.end()), (std::vector<uint8_t>{250, 251, 252, 253}));

  EXPECT_EQ(ReadPng(file).At(2, 1), (TRgba{250, 251, 252, 253}));
  test::WriteFile(dir / "bad.png", {1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_THROW(ReadPng(dir.path() / "bad.png"), std::runtime_error);
}

// Every test writes a fresh sample client whose libraries hold 40 images, the count the extracts
// below expect.
class ExtractAndPack : public ::testing::Test {
 protected:
  ScratchDir dir;
  void SetUp() override { WriteSampleClient(dir.path() / "client", {40, 5, kShippedJpkPassword}); }
  std::string Library(const std::string& name) { return (dir.path() / "client" / "data" / name).string(); }

  // Each image becomes one block: px and py cut to their low bytes, then the bit count and pixel
  // bytes of a DIB, or the RGBA bytes of an RGBA image.
  static std::vector<std::vector<uint8_t>> DecodedBlocks(const std::string& path) {
    auto library = OpenImageLibrary(path, kShippedJpkPassword, true);
    std::vector<std::vector<uint8_t>> blocks;
    for (int i = 0; i < library->ImageCount; ++i) {
      int px = 0;
      int py = 0;
      auto image = library->GetImage(i, px, py);
      std::vector<uint8_t> block = {static_cast<uint8_t>(px), static_cast<uint8_t>(py)};
      if (auto* dib = dynamic_cast<TDIB*>(image.get())) {
        block.push_back(static_cast<uint8_t>(dib->BitCount()));
        block.insert(block.end(), dib->Pixels().begin(), dib->Pixels().end());
      } else if (auto* rgba = dynamic_cast<TRgbaImage*>(image.get())) {
        for (const TRgba& p : rgba->Pixels()) block.insert(block.end(), {p.red, p.green, p.blue, p.alpha});
      }
      blocks.push_back(block);
    }
    return blocks;
  }

  // Names are sorted so that two folders compare regardless of the order the directory listing
  // gives.
  static std::vector<std::string> Files(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The two folders must hold the same file names, and each file must hold the same bytes.
  void ExpectSameTree(const fs::path& a, const fs::path& b) {
    ASSERT_EQ(Files(a), Files(b));
    for (const std::string& name : Files(a))
      EXPECT_EQ(ReadFile((a / name).string()), ReadFile((b / name).string())) << name;
  }
};

// Extract, pack, extract again: the second folder must equal the first byte for byte, and the
// packed library must decode to the source's blocks. The JPK is packed with 32 bits forced.
TEST_F(ExtractAndPack, RoundTripsKeepPngsPlacementsAndPixelBlocks) {
  struct Row {
    const char* library;
    LibraryTypeCode kind;
    PackBits bits;
    const char* packed;
  };
  for (const Row& row : std::vector<Row>{{"hum.wzl", kLibraryWzl, PackBits::Automatic, "hum2.wzl"},
                                         {"magic.jpk", kLibraryJpk, PackBits::ThirtyTwo, "magic2.jpk"}}) {
    SCOPED_TRACE(row.library);
    const fs::path first = dir.path() / (std::string(row.library) + ".first");
    const fs::path second = dir.path() / (std::string(row.library) + ".second");
    ExtractOptions extract;
    extract.password = kShippedJpkPassword;
    EXPECT_EQ(ExtractLibrary(Library(row.library), first, extract).images, 40);
    PackOptions pack;
    pack.targetKind = row.kind;
    pack.password = kShippedJpkPassword;
    pack.bits = row.bits;
    const std::string packed = (dir.path() / row.packed).string();
    EXPECT_EQ(PackLibrary(first, packed, pack), 40);
    ExtractLibrary(packed, second, extract);
    ExpectSameTree(first, second);
    EXPECT_EQ(DecodedBlocks(packed), DecodedBlocks(Library(row.library)));
  }
}

// What a library stores per index: drawing offset and stored image, or nothing.
struct Slot {
  int px = 0;
  int py = 0;
  std::optional<StoredImage> image;
  friend bool operator==(const Slot&, const Slot&) = default;
};

// A library that fails to open is reported once and gives no slots, because the loop condition
// checks it.
std::vector<Slot> Slots(const std::string& path) {
  auto library = OpenImageLibrary(path, test::kShippedPassword, true);
  EXPECT_NE(library, nullptr) << path;
  std::vector<Slot> slots;
  for (int i = 0; library && i < library->ImageCount; ++i) {
    Slot slot;
    auto image = library->GetImage(i, slot.px, slot.py);
    if (image) slot.image = Stored(*image);
    slots.push_back(slot);
  }
  return slots;
}

// A JPK library of every bit count, with and without alpha planes, written from the layout
// tables. Padding bytes are zero, as a writer leaves them.
std::vector<uint8_t> MixedJpk() {
  test::JpkFileBuilder file;
  std::vector<int32_t> slots;
  // 16 bits: red 16 and red 18 of 5 bits, the transparent 0, the darkest grey.
  slots.push_back(file.Entry({16, 0, 2, 2, -3, 7, 0, 0}, Bytes().u16(0x8000).u16(0x9000).u16(0).u16(0x0841)));
  // 16 bits, 3 x 2 (rows of 6 bytes padded to 8), deflated, with an alpha plane of only 0, 1
  // and 255; colours stay under the transparent pixels.
  slots.push_back(file.Entry({16, 1, 3, 2, 4, -5, 0, 1}, test::Zlib(Bytes()
                                                                        .u16(0x9000)
                                                                        .u16(0x1234)
                                                                        .u16(0)
                                                                        .zeros(2)
                                                                        .u16(0xFFFF)
                                                                        .u16(0x8000)
                                                                        .u16(0x07E0)
                                                                        .zeros(2)
                                                                        .raw({0, 1, 255, 0})
                                                                        .raw({255, 255, 0, 0}))));
  // 8 bits, 3 x 2 (rows padded to 4 bytes).
  slots.push_back(file.Entry({8, 0, 3, 2, 0, 0, 0, 0}, Bytes().raw({0, 1, 255, 0}).raw({7, 200, 0, 0})));
  // 8 bits with an alpha plane.
  slots.push_back(
      file.Entry({8, 0, 2, 2, 1, 1, 0, 1}, Bytes().raw({0, 9, 0, 0, 3, 4, 0, 0}).raw({128, 255, 0, 0, 0, 7, 0, 0})));
  // Position 0 makes the fifth slot empty.
  slots.push_back(0);
  // 24 bits, 2 x 2 (rows of 6 bytes padded to 8), deflated.
  slots.push_back(file.Entry({24, 1, 2, 2, 0, 0, 0, 0},
                             test::Zlib(Bytes().raw({1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0xFF, 0xFE, 0xFD, 0, 0}))));
  // 32 bits with an alpha plane.
  slots.push_back(
      file.Entry({32, 0, 2, 2, 0, 0, 0, 1},
                 Bytes().u32(0x00304364).u32(0).u32(0x00FFFFFF).u32(0x00010101).raw({10, 0, 0, 0, 20, 30, 0, 0})));
  // 16 bits whose colours are palette colours (FFFFFF and FF0000) stay 16 bits.
  slots.push_back(file.Entry({16, 0, 2, 2, 0, 0, 0, 0}, Bytes().u16(0xFFFF).u16(0xF800).u16(0).u16(0xFFFF)));
  // 32 bits whose colours are 5-6-5 ones stay 32 bits.
  slots.push_back(
      file.Entry({32, 0, 2, 2, 0, 0, 0, 0}, Bytes().u32(0x00FFFFFF).u32(0x00FF0000).u32(0).u32(0x00304364)));
  return file.Build(slots);
}

// A WZL library of 8- and 16-bit images with an empty slot, written from the layout tables.
void WriteMixedWzl(const std::string& path) {
  // The same title layout as the data and index headers in the WZL tests: a length byte, the text,
  // and padding to 44.
  const auto title = [](Bytes& b) { b.u8(25).text("ZALTOR Entertainment inc.").pad_to(44); };
  Bytes data;
  title(data);
  data.i32(3).zeros(16);
  std::vector<int32_t> positions;
  const auto entry = [&](uint8_t code, int16_t width, int16_t height, int16_t px, int16_t py,
                         const std::vector<uint8_t>& pixels) {
    // Each entry's position is recorded before its header is written, so it points at that header.
    positions.push_back(static_cast<int32_t>(data.size()));
    const std::vector<uint8_t> stored = test::Zlib(pixels);
    // Every entry here is deflated, so the stored size is the stream's length.
    data.u8(code).zeros(3).i16(width).i16(height).i16(px).i16(py).i32(static_cast<int32_t>(stored.size())).raw(stored);
  };
  // 8-bit rows of 3 pixels are padded to 4 bytes.
  entry(3, 3, 2, -1, 2, Bytes().raw({0, 1, 255, 0}).raw({7, 200, 0, 0}));
  positions.push_back(0);
  entry(5, 2, 2, 5, 6, Bytes().u16(0x9000).u16(0).u16(0xFFFF).u16(0x0841));
  Bytes index;
  title(index);
  index.i32(3);
  for (int32_t position : positions) index.i32(position);
  test::WriteFile(path, data);
  // The index file shares the data file's stem: the four-character extension is replaced with
  // .wzx.
  test::WriteFile(path.substr(0, path.size() - 4) + ".wzx", index);
}

// Each library goes through extract, pack, extract, pack. The two folders must match file for
// file, the first pack must store what the source stores at every index, and the second pack must
// equal the first byte for byte. Any reported depth change fails the test.
TEST(ExtractAndPackRoundTrip, MixedLibrariesKeepEveryImageAndPackToTheSameBytes) {
  ScratchDir dir;
  test::WriteFile(dir / "mixed.jpk", MixedJpk());
  WriteMixedWzl(dir / "mixed.wzl");
  struct Row {
    const char* library;
    LibraryTypeCode kind;
  };
  for (const Row& row : std::vector<Row>{{"mixed.jpk", kLibraryJpk}, {"mixed.wzl", kLibraryWzl}}) {
    SCOPED_TRACE(row.library);
    const std::string name = row.library;
    const std::string extension = name.substr(name.size() - 4);
    ExtractOptions extract;
    extract.password = test::kShippedPassword;
    PackOptions pack;
    pack.targetKind = row.kind;
    pack.password = test::kShippedPassword;
    pack.depthChanged = [](int index, int, int) { ADD_FAILURE() << "image " << index << " changed its bits"; };

    ExtractLibrary(dir / name, dir.path() / (name + ".1"), extract);
    PackLibrary(dir.path() / (name + ".1"), dir / ("once" + extension), pack);
    ExtractLibrary(dir / ("once" + extension), dir.path() / (name + ".2"), extract);
    PackLibrary(dir.path() / (name + ".2"), dir / ("twice" + extension), pack);

    EXPECT_EQ(ReadFile(dir / (name + ".1/placements.csv")), ReadFile(dir / (name + ".2/placements.csv")));
    for (const auto& file : fs::directory_iterator(dir.path() / (name + ".1"))) {
      const std::string other = (dir.path() / (name + ".2") / file.path().filename()).string();
      EXPECT_EQ(ReadFile(file.path().string()), ReadFile(other)) << file.path().filename();
    }
    EXPECT_EQ(Slots(dir / ("once" + extension)), Slots(dir / name));
    EXPECT_EQ(ReadFile(dir / ("twice" + extension)), ReadFile(dir / ("once" + extension)));
  }
  // The creation time travels with the folder.
  auto packed = OpenImageLibrary(dir / "once.jpk", test::kShippedPassword, true);
  // The source JPK's creation time must survive the trip through the folder.
  EXPECT_EQ(dynamic_cast<TJpkLib&>(*packed).HeaderCreateTime(), 45123.75);
}

TEST_F(ExtractAndPack, PlacementsNameEveryIndexAndMissingImagesStayEmptySlots) {
  const fs::path out = dir.path() / "out";
  ExtractOptions options;
  ExtractLibrary(Library("Effect.wis"), out, options);
  const std::vector<uint8_t> csv = ReadFile((out / "placements.csv").string());
  const std::string text(csv.begin(), csv.end());
  // The header lists eight columns, and 40 images give 41 lines.
  EXPECT_EQ(text.substr(0, text.find('\n')), "index,width,height,bits,px,py,image,alpha");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 41);

  // Drop image 3 from the placements: it packs as an empty slot and the rest keep their numbers.
  // The file is written without the alpha column, as older folders have it.
  std::string edited;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Row 3 is dropped entirely.
    if (line.rfind("3,", 0) == 0) continue;
    // Each remaining line loses its last field, the alpha column.
    edited += line.substr(0, line.rfind(',')) + "\n";
  }
  test::WriteFile((out / "placements.csv").string(), std::vector<uint8_t>(edited.begin(), edited.end()));
  PackOptions pack;
  const std::string packed = dir / "effect.wzl";
  PackLibrary(out, packed, pack);
  auto library = OpenImageLibrary(packed, "", true);
  ASSERT_EQ(library->ImageCount, 40);
  // The dropped index becomes position 0, and the count stays 40.
  EXPECT_EQ(library->IndexList[3], 0);
}

// One worker and two workers must write identical files.
TEST_F(ExtractAndPack, ParallelExtractWritesTheSameFiles) {
  ExtractOptions one;
  one.jobs = 1;
  ExtractOptions two;
  two.jobs = 2;
  ExtractLibrary(Library("Tiles.WIL"), dir.path() / "one", one);
  ExtractLibrary(Library("Tiles.WIL"), dir.path() / "two", two);
  ExpectSameTree(dir.path() / "one", dir.path() / "two");
}

// The worker threads read the library the extract opened: one put in its place by name after
// the opening (here while the extract reports the library's damaged count, its last step before
// the images) is not mixed into the pictures.
TEST_F(ExtractAndPack, ALibraryReplacedDuringTheExtractIsExtractedAsItWasOpened) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not put a file in the place of one that is open";
#endif
  // The replacement client is written with different settings, so its hum.wzl does not hold the
  // same bytes as the one being extracted.
  WriteSampleClient(dir.path() / "other", {40, 9, kShippedJpkPassword});
  const std::string opened = Library("hum.wzl");
  const std::string replacement = (dir.path() / "other" / "data" / "hum.wzl").string();
  // Both headers name one image more than their index holds.
  for (const std::string& path : {opened, replacement}) {
    auto bytes = ReadFile(path);
    // Byte 44 is the low byte of the header's count. Setting it to 41, one more than the 40
    // positions, makes the extract warn about the count, and the warn callback below acts at that
    // moment.
    bytes[44] = 41;
    test::WriteFile(path, bytes);
  }
  fs::create_directories(dir.path() / "copy");
  // An untouched copy of the opened library gives the expected output to compare against.
  fs::copy_file(opened, dir.path() / "copy" / "hum.wzl");
  fs::copy_file(Library("hum.wzx"), dir.path() / "copy" / "hum.wzx");
  ExtractOptions expected;
  expected.jobs = 3;
  expected.skipDamaged = true;
  ExtractLibrary((dir.path() / "copy" / "hum.wzl").string(), dir.path() / "expected", expected);

  ExtractOptions replaced;
  replaced.jobs = 3;
  replaced.skipDamaged = true;
  // Moves the other library and its index over the opened files while the extract is running.
  replaced.warn = [&](const std::string&) {
    platform::MoveReplacing(replacement, opened);
    platform::MoveReplacing((dir.path() / "other" / "data" / "hum.wzx").string(), Library("hum.wzx"));
  };
  ExtractLibrary(opened, dir.path() / "replaced", replaced);
  ExpectSameTree(dir.path() / "expected", dir.path() / "replaced");
}

// Each of these must throw: a library that does not exist, a folder without placements.csv, and a
// placements.csv whose header is wrong.
TEST_F(ExtractAndPack, BadInputIsReported) {
  EXPECT_THROW(ExtractLibrary(Library("none.wzl"), dir.path() / "x", {}), std::runtime_error);
  fs::create_directories(dir.path() / "empty");
  EXPECT_THROW(PackLibrary(dir.path() / "empty", dir / "x.wzl", {}), std::runtime_error);
  test::WriteFile(dir / "empty/placements.csv", {'n', 'o', '\n'});
  EXPECT_THROW(PackLibrary(dir.path() / "empty", dir / "x.wzl", {}), std::runtime_error);
}

// The placements.csv of a folder, line by line, its header left out.
std::vector<std::string> PlacementLines(const fs::path& folder) {
  const std::vector<uint8_t> bytes = ReadFile((folder / "placements.csv").string());
  std::istringstream text(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> lines;
  std::string line;
  // Reads the header line and discards it.
  std::getline(text, line);
  while (std::getline(text, line)) lines.push_back(line);
  return lines;
}

// A WZL library with an empty slot and entries 1 pixel wide or high, written from the layout
// tables: 2 x 2, no entry, 1 x 5, 5 x 1, 3 x 2; the pixels stored raw (stored size 0).
void WriteWzlWithEmptySlots(const std::string& path) {
  const auto title = [](Bytes& b) { b.u8(25).text("ZALTOR Entertainment inc.").pad_to(44); };
  Bytes data;
  title(data);
  data.i32(5).zeros(16);
  std::vector<int32_t> positions;
  const auto entry = [&](int16_t width, int16_t height, const std::vector<uint8_t>& pixels) {
    positions.push_back(static_cast<int32_t>(data.size()));
    data.u8(3).zeros(3).i16(width).i16(height).i16(7).i16(-7).i32(0).raw(pixels);
  };
  entry(2, 2, Bytes().raw({1, 2, 0, 0, 3, 4, 0, 0}));
  positions.push_back(0);
  entry(1, 5, std::vector<uint8_t>(20, 9));
  entry(5, 1, std::vector<uint8_t>(8, 9));
  entry(3, 2, Bytes().raw({5, 6, 7, 0, 8, 9, 10, 0}));
  Bytes index;
  title(index);
  index.i32(5);
  for (int32_t position : positions) index.i32(position);
  test::WriteFile(path, data);
  test::WriteFile(path.substr(0, path.size() - 4) + ".wzx", index);
}

// The same as a JPK library: 2 x 2, no entry, 1 x 4, 4 x 1, 2 x 2, at 16 bits.
std::vector<uint8_t> JpkWithEmptySlots() {
  test::JpkFileBuilder file;
  const int32_t first = file.Entry({16, 0, 2, 2, 1, 1, 0, 0}, Bytes().u16(0x8000).u16(1).u16(2).u16(3));
  const int32_t narrow = file.Entry({16, 0, 1, 4, 1, 1, 0, 0}, std::vector<uint8_t>(16, 5));
  const int32_t low = file.Entry({16, 0, 4, 1, 1, 1, 0, 0}, std::vector<uint8_t>(8, 5));
  const int32_t last = file.Entry({16, 0, 2, 2, 2, 2, 0, 0}, Bytes().u16(4).u16(5).u16(6).u16(7));
  return file.Build({first, 0, narrow, low, last});
}

TEST(ExtractEmptySlots, AnEmptySlotIsARowWithImageZeroAndNoPicture) {
  ScratchDir dir;
  WriteWzlWithEmptySlots(dir / "slots.wzl");
  test::WriteFile(dir / "slots.jpk", JpkWithEmptySlots());
  const struct {
    const char* library;
    LibraryTypeCode kind;
  } rows[] = {{"slots.wzl", kLibraryWzl}, {"slots.jpk", kLibraryJpk}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.library);
    const fs::path out = dir.path() / (std::string(row.library) + ".png");
    ExtractOptions extract;
    extract.password = test::kShippedPassword;
    const ExtractResult result = ExtractLibrary(dir / row.library, out, extract);
    EXPECT_EQ(result.images, 5);
    EXPECT_EQ(result.placed, 5);
    const std::vector<std::string> lines = PlacementLines(out);
    ASSERT_EQ(lines.size(), 5u);
    for (int index : {1, 2, 3}) {
      // Empty slots and one-pixel-thin entries alike give an all-zero row after the index, and no
      // PNG.
      EXPECT_EQ(lines[static_cast<size_t>(index)], std::to_string(index) + ",0,0,0,0,0,0,0");
      EXPECT_FALSE(fs::exists(out / PngFileName(index))) << index;
    }
    for (int index : {0, 4}) {
      EXPECT_EQ(ReadPlacements(out / "placements.csv")[static_cast<size_t>(index)].image, true) << index;
      EXPECT_TRUE(fs::exists(out / PngFileName(index))) << index;
    }
    // Packed again, the rows are empty slots and the pictures keep their numbers.
    PackOptions pack;
    pack.targetKind = row.kind;
    pack.password = test::kShippedPassword;
    const std::string packed = dir / (std::string("packed.") + (row.kind == kLibraryJpk ? "jpk" : "wzl"));
    EXPECT_EQ(PackLibrary(out, packed, pack), 5);
    auto library = OpenImageLibrary(packed, test::kShippedPassword, true);
    ASSERT_EQ(library->ImageCount, 5);
    // Comparing against a copy of the list with its middle set to 0 checks that indexes 1 to 3 are
    // empty slots, while the two lines that follow keep the ends real.
    EXPECT_EQ(library->IndexList, (std::vector<int32_t>{library->IndexList[0], 0, 0, 0, library->IndexList[4]}));
    EXPECT_NE(library->IndexList[0], 0);
    EXPECT_NE(library->IndexList[4], 0);
  }
}

// A WZL library of four 8 x 8 16-bit images, deflated, written from the layout tables; the
// stream of image 2 is spoiled inside.
void WriteSpoiledWzl(const std::string& path) {
  const auto title = [](Bytes& b) { b.u8(25).text("ZALTOR Entertainment inc.").pad_to(44); };
  Bytes data;
  title(data);
  data.i32(4).zeros(16);
  std::vector<int32_t> positions;
  for (int i = 0; i < 4; ++i) {
    Bytes pixels;
    for (int p = 0; p < 64; ++p) pixels.u16(static_cast<uint16_t>(p * 977 + i * 131 + 1));
    std::vector<uint8_t> stored = test::Zlib(pixels);
    if (i == 2) {
      for (size_t b = 4; b < 10; ++b) stored[b] ^= 0xA5;
    }
    positions.push_back(static_cast<int32_t>(data.size()));
    // Image i is drawn at px = i, which the placement rows below show.
    data.u8(5).zeros(3).i16(8).i16(8).i16(static_cast<int16_t>(i)).i16(0).i32(static_cast<int32_t>(stored.size()));
    data.raw(stored);
  }
  Bytes index;
  title(index);
  index.i32(4);
  for (int32_t position : positions) index.i32(position);
  test::WriteFile(path, data);
  test::WriteFile(path.substr(0, path.size() - 4) + ".wzx", index);
}

std::vector<std::string> PngsIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Without skipping, the extract throws DamagedEntryError and leaves only what came before image 2
// in both placements and pictures, even with three workers. With skipping, image 2 becomes an
// empty-slot row, one warning names it, and image 3 is still written.
TEST(ExtractDamaged, ADamagedImageEndsTheExtractOrBecomesAnEmptySlot) {
  ScratchDir dir;
  WriteSpoiledWzl(dir / "spoiled.wzl");
  for (int jobs : {1, 3}) {
    for (bool skip : {false, true}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs) + (skip ? ", skipping" : ""));
      const fs::path out = dir.path() / ("out" + std::to_string(jobs) + (skip ? "skip" : ""));
      std::vector<std::string> warnings;
      ExtractOptions extract;
      extract.jobs = jobs;
      extract.skipDamaged = skip;
      extract.warn = [&](const std::string& text) { warnings.push_back(text); };
      if (!skip) {
        EXPECT_THROW(ExtractLibrary(dir / "spoiled.wzl", out, extract), DamagedEntryError);
        // placements.csv names what was written before the damage, and nothing beyond it is left.
        EXPECT_EQ(PlacementLines(out), (std::vector<std::string>{"0,8,8,16,0,0,1,0", "1,8,8,16,1,0,1,0"}));
        EXPECT_EQ(PngsIn(out), (std::vector<std::string>{"00000.png", "00001.png"}));
        continue;
      }
      const ExtractResult result = ExtractLibrary(dir / "spoiled.wzl", out, extract);
      EXPECT_EQ(result.damaged, 1);
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find("spoiled.wzl: image 2 at 0x"), std::string::npos) << warnings[0];
      EXPECT_EQ(PlacementLines(out), (std::vector<std::string>{"0,8,8,16,0,0,1,0", "1,8,8,16,1,0,1,0",
                                                               "2,0,0,0,0,0,0,0", "3,8,8,16,3,0,1,0"}));
      EXPECT_EQ(PngsIn(out), (std::vector<std::string>{"00000.png", "00001.png", "00003.png"}));
    }
  }
}

TEST_F(ExtractAndPack, AStoppedExtractPlacesTheImagesWrittenBeforeTheStop) {
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    const fs::path out = dir.path() / ("stopped" + std::to_string(jobs));
    int asked = 0;
    ExtractOptions extract;
    extract.jobs = jobs;
    // The callback reports a stop from its eleventh call on, so 10 images are placed although the
    // library holds 40.
    extract.stopRequested = [&] { return ++asked > 10; };
    const ExtractResult result = ExtractLibrary(Library("hum.wzl"), out, extract);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.placed, 10);
    EXPECT_EQ(result.images, 40);
    const std::vector<Placement> rows = ReadPlacements(out / "placements.csv");
    ASSERT_EQ(rows.size(), 10u);
    std::vector<std::string> pictures;
    for (const Placement& row : rows) {
      if (row.image) pictures.push_back(PngFileName(row.index));
    }
    // Pictures made ahead of the stop are gone again.
    EXPECT_EQ(PngsIn(out), pictures);
  }
}

TEST(ReadPlacements, RowsThatAreNoPlacementAreNamedWithTheirLine) {
  ScratchDir dir;
  const std::string header = "index,width,height,bits,px,py,image,alpha\n";
  const std::string image = "0,2,2,8,0,0,1,0\n";
  std::string far = header + image;
  // With only two rows, index 100002 is out of reach, while index 100001 is still accepted.
  far += "100002,2,2,8,0,0,1,0\n";  // 100,001 indexes without a row
  const struct {
    const char* name;
    std::string text;
    std::string error;  // empty: the file reads
  } rows[] = {
      {"an extra column", header + "0,2,2,8,0,0,1,0,5\n", "line 2 is not a placement: 9 fields instead of 8"},
      {"a column too few", header + "0,2,2,8,0,0,1\n", "line 2 is not a placement: 7 fields instead of 8"},
      {"text after a NUL", header + image + std::string("1,2,2,8,0,0,1,0\0junk\n", 21),
       "line 3 is not a placement: it holds a NUL byte"},
      {"no number", header + "0,2,2,8,0,0,1,x\n", "line 2 is not a placement: alpha 'x' is no whole number"},
      {"a blank in a number", header + "0, 2,2,8,0,0,1,0\n", "width ' 2' is no whole number"},
      {"7 bits", header + "0,2,2,7,0,0,1,0\n", "line 2 is not a placement: bits 7: images have 8, 16, 24 or 32 bits"},
      {"64 bits", header + "0,2,2,64,0,0,1,0\n", "bits 64: images have 8, 16, 24 or 32 bits"},
      {"image neither 0 nor 1", header + "0,2,2,8,0,0,2,0\n", "image 2 lies outside 0 to 1"},
      {"px beyond 16 bits", header + "0,2,2,8,40000,0,1,0\n", "px 40000 lies outside -32768 to 32767"},
      {"an index placed twice", header + image + "1,2,2,8,0,0,1,0\n" + image,
       "line 4 is not a placement: index 0 is placed on line 2 already"},
      {"an index far beyond the rows", far, "line 3: index 100002 lies far beyond the 2 rows of the file"},
      {"an index just within reach", header + image + "100001,2,2,8,0,0,1,0\n", ""},
      {"an empty slot with 0 bits", header + image + "1,0,0,0,0,0,0,0\n", ""},
      {"a file without the alpha column", "index,width,height,bits,px,py,image\n0,2,2,16,-1,1,1\n", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = dir.path() / "placements.csv";
    test::WriteFile(file.string(), std::vector<uint8_t>(row.text.begin(), row.text.end()));
    if (row.error.empty()) {
      EXPECT_NO_THROW(ReadPlacements(file));
      continue;
    }
    try {
      ReadPlacements(file);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      const std::string text = error.what();
      // Every error must start with the file's native path text and ": ", then name the line and
      // the fault.
      EXPECT_EQ(text.rfind(platform::NativePathText(file) + ": ", 0), 0u) << text;
      EXPECT_NE(text.find(row.error), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace orvo

namespace orvo {
namespace {

// A pack that fails half way (a damaged picture, a wrong password) leaves the library it was to
// replace as it was, and nothing of its own.
TEST_F(ExtractAndPack, APackThatFailsLeavesTheLibraryItWasToReplace) {
  // Each library is extracted and packed once into its own folder, and that folder's contents are
  // recorded. Then the last existing PNG is cut to half its size, and packing again must throw and
  // leave every file there unchanged.
  for (const auto& [source, kind] : {std::pair{"hum.wzl", kLibraryWzl}, std::pair{"magic.jpk", kLibraryJpk}}) {
    SCOPED_TRACE(source);
    const fs::path pngs = dir.path() / (std::string(source) + ".pngs");
    ExtractOptions extract;
    extract.password = kShippedJpkPassword;
    const int count = ExtractLibrary(Library(source), pngs, extract).images;
    ASSERT_GT(count, 4);
    const fs::path out = dir.path() / ("out-" + std::string(source));
    fs::create_directories(out);
    PackOptions pack;
    pack.targetKind = kind;
    pack.password = kShippedJpkPassword;
    const std::string target = platform::NativePathText(out / source);
    PackLibrary(pngs, target, pack);
    std::map<std::string, std::vector<uint8_t>> before;
    for (const std::string& name : Files(out)) before[name] = ReadFile((out / name).string());
    // The last picture cut short.
    fs::path damaged;
    // Searches backward because some indexes are empty slots without a PNG.
    for (int index = count - 1; index >= 0 && damaged.empty(); --index) {
      if (fs::exists(pngs / PngFileName(index))) damaged = pngs / PngFileName(index);
    }
    ASSERT_FALSE(damaged.empty());
    fs::resize_file(damaged, fs::file_size(damaged) / 2);
    EXPECT_THROW(PackLibrary(pngs, target, pack), std::runtime_error);
    std::map<std::string, std::vector<uint8_t>> after;
    for (const std::string& name : Files(out)) after[name] = ReadFile((out / name).string());
    EXPECT_EQ(after, before);
  }
}

}  // namespace
}  // namespace orvo
