#include "images/extract_pack.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/byte_order.h"
#include "imagelib/jpk_passwords.h"
#include "imagelib/library_factory.h"
#include "images/png_file.h"
#include "sample/sample_client.h"
#include "test_support.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;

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
  const std::vector<Row> rows = {{0x0000, {0, 0, 0, 0}},     {0xF800, {255, 0, 0, 255}}, {0x07E0, {0, 255, 0, 255}},
                                 {0x001F, {0, 0, 255, 255}}, {0x0841, {8, 8, 8, 255}},   {0x8000, {0x84, 0, 0, 255}},
                                 {0x0220, {0, 0x45, 0, 255}}};
  auto sixteen = NewImageDib(16, static_cast<int>(rows.size()), 1);
  for (size_t i = 0; i < rows.size(); ++i) WriteU16LE(sixteen->Row(0) + 2 * i, rows[i].value);
  const TRgbaImage fromSixteen = ImageToRgba(*sixteen);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(fromSixteen.At(static_cast<int>(i), 0), rows[i].colour) << i;

  auto thirtyTwo = NewImageDib(32, 2, 1);
  WriteU32LE(thirtyTwo->Row(0), 0xFF000000);  // colour bits zero: transparent
  WriteU32LE(thirtyTwo->Row(0) + 4, 0x00123456);
  const TRgbaImage fromThirtyTwo = ImageToRgba(*thirtyTwo);
  EXPECT_EQ(fromThirtyTwo.At(0, 0), (TRgba{0, 0, 0, 0}));
  EXPECT_EQ(fromThirtyTwo.At(1, 0), (TRgba{0x12, 0x34, 0x56, 255}));
}

TEST(ImageToRgba, EverySixteenBitValueKeepsAColourOfItsOwn) {
  auto image = NewImageDib(16, 256, 256);
  for (int v = 0; v < 65536; ++v) WriteU16LE(image->Row(v / 256) + 2 * (v % 256), static_cast<uint16_t>(v));
  const PackedImage packed = RgbaToLibraryImage(ImageToRgba(*image), PackBits::Sixteen, false);
  EXPECT_EQ(std::vector<uint8_t>(packed.colour->Pixels().begin(), packed.colour->Pixels().end()),
            std::vector<uint8_t>(image->Pixels().begin(), image->Pixels().end()));
}

TRgbaImage Pixels(std::vector<TRgba> pixels) {
  TRgbaImage image(static_cast<int>(pixels.size()), 1);
  for (size_t i = 0; i < pixels.size(); ++i) image.At(static_cast<int>(i), 0) = pixels[i];
  return image;
}

TEST(RgbaToLibraryImage, PicksTheBitCountByTheColours) {
  const TRgba transparent{0, 0, 0, 0};
  const TRgba paletteRed{0x80, 0, 0, 255};  // entry 1
  const TRgba offPalette{0x81, 0, 0, 255};
  const TRgba opaqueBlack{0, 0, 0, 255};
  struct Row {
    const char* name;
    std::vector<TRgba> pixels;
    PackBits bits;
    bool jpk;
    int expectBits;
    bool expectAlpha;
  };
  const std::vector<Row> rows = {
      {"palette colours", {transparent, paletteRed}, PackBits::Automatic, false, 8, false},
      {"one colour off the palette", {paletteRed, offPalette}, PackBits::Automatic, false, 16, false},
      {"opaque black is no palette colour", {opaqueBlack, paletteRed}, PackBits::Automatic, false, 16, false},
      {"forced 16 bits", {paletteRed}, PackBits::Sixteen, false, 16, false},
      {"forced 8 bits", {offPalette}, PackBits::Eight, false, 8, false},
      {"half alpha for a WZL target", {{10, 20, 30, 128}}, PackBits::Automatic, false, 16, false},
      {"half alpha for a JPK target", {{10, 20, 30, 128}}, PackBits::Automatic, true, 32, true},
      {"32 bits for a JPK target", {offPalette, transparent}, PackBits::ThirtyTwo, true, 32, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PackedImage packed = RgbaToLibraryImage(Pixels(row.pixels), row.bits, row.jpk);
    ASSERT_NE(packed.colour, nullptr);
    EXPECT_EQ(packed.colour->BitCount(), row.expectBits);
    EXPECT_EQ(packed.alpha != nullptr, row.expectAlpha);
  }
}

TEST(RgbaToLibraryImage, TransparentPixelsBecomeZeroAndOpaqueOnesNever) {
  const PackedImage eight = RgbaToLibraryImage(Pixels({{0, 0, 0, 0}, {0x80, 0, 0, 255}}), PackBits::Automatic, false);
  EXPECT_EQ(eight.colour->Row(0)[0], 0);
  EXPECT_EQ(eight.colour->Row(0)[1], 1);
  const PackedImage forced = RgbaToLibraryImage(Pixels({{1, 2, 1, 255}}), PackBits::Eight, false);
  EXPECT_NE(forced.colour->Row(0)[0], 0);

  const PackedImage sixteen = RgbaToLibraryImage(
      Pixels({{9, 9, 9, 0}, {0, 0, 0, 255}, {7, 3, 7, 255}, {255, 0, 0, 255}}), PackBits::Sixteen, false);
  EXPECT_EQ(ReadU16LE(sixteen.colour->Row(0)), 0);
  EXPECT_EQ(ReadU16LE(sixteen.colour->Row(0) + 2), 0x0841);
  EXPECT_EQ(ReadU16LE(sixteen.colour->Row(0) + 4), 0x0841);
  EXPECT_EQ(ReadU16LE(sixteen.colour->Row(0) + 6), 0xF800);

  const PackedImage alpha = RgbaToLibraryImage(Pixels({{1, 2, 3, 0}, {4, 5, 6, 200}}), PackBits::Automatic, true);
  ASSERT_NE(alpha.alpha, nullptr);
  EXPECT_EQ(ReadU32LE(alpha.colour->Row(0)), 0x00010203u);
  EXPECT_EQ(alpha.alpha->Row(0)[0], 0);
  EXPECT_EQ(alpha.alpha->Row(0)[1], 200);
}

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

class ExtractAndPack : public ::testing::Test {
 protected:
  ScratchDir dir;
  void SetUp() override { WriteSampleClient(dir.path() / "client", {40, 5, kShippedJpkPassword}); }
  std::string Library(const std::string& name) { return (dir.path() / "client" / "data" / name).string(); }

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

  static std::vector<std::string> Files(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  void ExpectSameTree(const fs::path& a, const fs::path& b) {
    ASSERT_EQ(Files(a), Files(b));
    for (const std::string& name : Files(a))
      EXPECT_EQ(ReadFile((a / name).string()), ReadFile((b / name).string())) << name;
  }
};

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
    EXPECT_EQ(ExtractLibrary(Library(row.library), first, extract), 40);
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

TEST_F(ExtractAndPack, PlacementsNameEveryIndexAndMissingImagesStayEmptySlots) {
  const fs::path out = dir.path() / "out";
  ExtractOptions options;
  ExtractLibrary(Library("Effect.wis"), out, options);
  const std::vector<uint8_t> csv = ReadFile((out / "placements.csv").string());
  const std::string text(csv.begin(), csv.end());
  EXPECT_EQ(text.substr(0, text.find('\n')), "index,width,height,bits,px,py,image");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 41);

  // Drop image 3 from the placements: it packs as an empty slot and the rest keep their numbers.
  std::string edited;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("3,", 0) == 0) continue;
    edited += line + "\n";
  }
  test::WriteFile((out / "placements.csv").string(), std::vector<uint8_t>(edited.begin(), edited.end()));
  PackOptions pack;
  const std::string packed = dir / "effect.wzl";
  PackLibrary(out, packed, pack);
  auto library = OpenImageLibrary(packed, "", true);
  ASSERT_EQ(library->ImageCount, 40);
  EXPECT_EQ(library->IndexList[3], 0);
}

TEST_F(ExtractAndPack, ParallelExtractWritesTheSameFiles) {
  ExtractOptions one;
  one.jobs = 1;
  ExtractOptions two;
  two.jobs = 2;
  ExtractLibrary(Library("Tiles.WIL"), dir.path() / "one", one);
  ExtractLibrary(Library("Tiles.WIL"), dir.path() / "two", two);
  ExpectSameTree(dir.path() / "one", dir.path() / "two");
}

TEST_F(ExtractAndPack, BadInputIsReported) {
  EXPECT_THROW(ExtractLibrary(Library("none.wzl"), dir.path() / "x", {}), std::runtime_error);
  fs::create_directories(dir.path() / "empty");
  EXPECT_THROW(PackLibrary(dir.path() / "empty", dir / "x.wzl", {}), std::runtime_error);
  test::WriteFile(dir / "empty/placements.csv", {'n', 'o', '\n'});
  EXPECT_THROW(PackLibrary(dir.path() / "empty", dir / "x.wzl", {}), std::runtime_error);
}

}  // namespace
}  // namespace orvo
