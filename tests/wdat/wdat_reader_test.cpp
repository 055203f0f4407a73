/*
 * Tests for the wdat reader: a library is exported with ExportLibraryFiles and the export is read
 * back with VerifyWdatLibrary and compared with the source, while hand-written header and image
 * files go straight to WdatLibraryReader, ParseWdatHeader and DecodeWdatImage. Export has to run
 * before Verify, since Verify only reads the files that Export wrote. Files that contradict
 * themselves or their header must throw WdatFormatError. Stored data that is not zlib must throw
 * DecompressionError. Entries with no usable picture give either no image or a one-pixel-wide
 * placeholder.
 */
#include "wdat/wdat_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_fixture.h"
#include "imagelib/jpk_passwords.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "imagelib/rgba_image.h"
#include "platform/file_lookup.h"
#include "sample/sample_client.h"
#include "test_support.h"
#include "wdat/export_format.h"
#include "wdat/wdat_fixture.h"

namespace orvo {
namespace {

// The output folder as the settings give it at the start.
const std::string kWdat = ".\\WClientdat";

namespace fs = std::filesystem;
using test::Bytes;
using test::ScratchDir;

// Used for the built JPK library, the hand-written JPK tree and the refusal cases, so that
// enciphered data is read back under the same password.
const std::string kPassword = "reader-pw";

// Each pixel byte is i * 13 + seed cut to a byte, so neighbouring bytes differ and each seed gives
// other images; with seed 1 the bytes run 1, 14, 27, 40 and so on.
std::unique_ptr<TDIB> Pattern(int bits, int width, int height, int seed) {
  auto image = NewImageDib(bits, width, height);
  for (size_t i = 0; i < image->Pixels().size(); ++i) image->PixelData()[i] = static_cast<uint8_t>(i * 13 + seed);
  return image;
}

// Every test works in a fresh working folder with the output folder at its start value.
class WdatReader : public ::testing::Test {
 protected:
  // Must be declared before working, because members are built in declaration order and working is
  // built from dir.path().
  ScratchDir dir;
  test::WorkingDir working{dir.path()};

  // The ASSERT_NE only leaves this helper, so a null library skips the export and the failure
  // shows up in the later checks.
  static void Export(const std::string& path, const std::string& password) {
    auto library = OpenImageLibrary(path, password, true);
    ASSERT_NE(library, nullptr);
    ExportLibraryFiles(*library, path, kWdat);
  }

  // Looks for the export under WClientdat/data with the source file name in lower case, so
  // "Mixed.WZL" is read from WClientdat/data/mixed.wzl.
  static WdatVerification Verify(const std::string& path, const std::string& password) {
    auto library = OpenImageLibrary(path, password, true);
    const std::string name = fs::path(path).filename().string();
    return VerifyWdatLibrary(fs::path("WClientdat/data") / platform::LowerAscii(name), *library, password);
  }
};

// One image to add: its bit depth, size and drawing offset, whether AddImage stores it deflated,
// and whether an 8-bit alpha plane of the same size goes with it.
struct Sprite {
  int bits, width, height, px, py;
  bool compress;
  bool alpha;
};

// seed starts at 1 and goes up by one for each sprite. The alpha plane uses 100 + seed after that
// step, so the first sprite gets image seed 1 and alpha seed 102.
void Fill(TKovaImages& library, const std::vector<Sprite>& sprites) {
  int seed = 1;
  for (const Sprite& s : sprites) {
    auto image = Pattern(s.bits, s.width, s.height, seed++);
    auto alpha = s.alpha ? Pattern(8, s.width, s.height, 100 + seed) : nullptr;
    library.AddImage(image.get(), alpha.get(), static_cast<int16_t>(s.px), static_cast<int16_t>(s.py), s.compress);
  }
}

// Each row builds its library, exports it and verifies the export. The image count must match the
// source, and the source file must come out of the export byte for byte unchanged.
TEST_F(WdatReader, RoundTripGivesTheImagesOfTheSourceLibrary) {
  const struct {
    const char* name;
    std::string path;
    std::string password;
    std::function<void(const std::string&)> make;
  } rows[] = {
      {"WZL: deflated, raw odd widths at 8 and 16 bits, tiny images, far offsets", "Mixed.WZL", "",
       [](const std::string& path) {
         CreateEmptyLibrary(path, kLibraryWzl);
         auto library = OpenImageLibrary(path, "", true, FileAccess::ReadWrite);
         Fill(*library, {{16, 3, 2, -5, 7, true, false},
                         {8, 5, 3, 1, 2, false, false},
                         {8, 1, 1, 0, 0, true, false},
                         {16, 3, 5, 0, 0, false, false},
                         {8, 7, 2, 32767, -32768, true, false},
                         {16, 2, 1, 4, 4, false, false}});
       }},
      {"JPK: alpha planes, raw and deflated, 8 to 32 bits, tiny images", "magic.jpk", kPassword,
       [](const std::string& path) {
         CreateEmptyLibrary(path, kLibraryJpk, kPassword);
         auto library = OpenImageLibrary(path, kPassword, true, FileAccess::ReadWrite);
         Fill(*library, {{32, 3, 3, -1, -2, true, true},
                         {16, 5, 2, 3, 3, false, false},
                         {8, 1, 1, 0, 0, true, false},
                         {8, 6, 4, 9, 9, true, false},
                         {24, 3, 2, 0, 0, false, true},
                         {16, 7, 3, -9, 0, true, true}});
       }},
      {"sample client WZL", "client/data/hum.wzl", "", [](const std::string&) {}},
      {"sample client JPK with alpha entries", "client/data/magic.jpk", kShippedJpkPassword, [](const std::string&) {}},
  };
  // Written before the loop so that the two sample-client rows, whose make step does nothing, find
  // their libraries in place.
  WriteSampleClient("client", {24, 5, kShippedJpkPassword});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.make(row.path);
    const auto before = test::ReadFile(row.path);
    Export(row.path, row.password);
    const WdatVerification result = Verify(row.path, row.password);
    // The streamed message is only evaluated when the check fails, so the dereference happens only
    // when a difference is present.
    EXPECT_FALSE(result.difference) << *result.difference;
    EXPECT_EQ(result.images, OpenImageLibrary(row.path, row.password, true)->ImageCount);
    EXPECT_EQ(test::ReadFile(row.path), before);
  }
}

// Image 1 is 8 bits at width 5, so each row is padded to 8 bytes and the block holds 3 x 8 = 24
// bytes behind the 64-byte record.
TEST_F(WdatReader, RawEntryCutToWidthTimesHeightLosesItsLastRows) {
  CreateEmptyLibrary("raw.wzl", kLibraryWzl);
  Fill(*OpenImageLibrary("raw.wzl", "", true, FileAccess::ReadWrite),
       {{16, 2, 2, 0, 0, true, false}, {8, 5, 3, 0, 0, false, false}});
  Export("raw.wzl", "");
  // Image 1 carries its whole padded block: 3 rows of 8 bytes.
  const std::string file = "WClientdat/data/raw.wzl/00001.dat";
  auto bytes = test::ReadFile(file);
  ASSERT_EQ(bytes.size(), 64u + 24u);
  EXPECT_FALSE(Verify("raw.wzl", "").difference);

  // Only width x height bytes, as an entry's pixel count would give them, fall short.
  bytes.resize(64 + 15);
  // Offset 60 holds the data size that follows the position at 56. It must agree with the cut
  // file, or the file would be refused instead of compared.
  WriteU32LE(&bytes[60], 15);
  test::WriteFile(file, bytes);
  const WdatVerification result = Verify("raw.wzl", "");
  ASSERT_TRUE(result.difference);
  EXPECT_EQ(*result.difference, "image 1: pixel bytes differ from byte 15 of the pixel block on");
  EXPECT_EQ(result.images, 1);
}

// Builds an exported tree by hand: a header.dat followed by one file per entry, with each file's
// position matching the index.
TEST_F(WdatReader, RebuildsImagesFromAHandWrittenTree) {
  fs::create_directories("wzl");
  // WZL: header record with 3 images; slot 1 has no entry.
  Bytes wzx;
  // The index header is padded to 44 bytes, then holds the count 3 and the positions 64, 0 and
  // 200. The 0 in slot 1 marks a slot with no entry, so no file 00001.dat is written.
  wzx.pad_to(44).i32(3).i32(64).i32(0).i32(200);
  // The type and format tag take 8 bytes, the 64-byte data header puts its image count at 8 + 44 =
  // 52, and the index starts at 72.
  test::WriteFile("wzl/header.dat", Bytes().u32(1).u32(220112).pad_to(8 + 44).i32(3).pad_to(72).raw(wzx));
  // 3 pixels of 2 bytes make 6 bytes per row, padded to 8 with 9, 9. The test expects these pad
  // bytes to come back unchanged.
  const std::vector<uint8_t> raw16 = {1, 0, 2, 0, 3, 0, 9, 9, 4, 0, 5, 0, 6, 0, 9, 9};  // 3 x 2, rows padded
  test::WriteFile("wzl/00000.dat", test::WzlImageFile(0, test::WzlEntryHeader(5, 3, 2, -4, 6, 0), 64, raw16));
  const std::vector<uint8_t> pixels8 = {10, 11, 0, 0, 12, 13, 0, 0};  // 2 x 2
  const auto stored = test::Zlib(pixels8);
  test::WriteFile(
      "wzl/00002.dat",
      test::WzlImageFile(2, test::WzlEntryHeader(3, 2, 2, 7, 8, static_cast<int32_t>(stored.size())), 200, stored));
  const WdatLibraryReader wzl("wzl", "");
  ASSERT_EQ(wzl.ImageCount(), 3);
  const WdatImage first = wzl.ReadImage(0);
  const auto* dib = dynamic_cast<const TDIB*>(first.image.get());
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->BitCount(), 16);
  EXPECT_EQ(std::vector<uint8_t>(dib->Pixels().begin(), dib->Pixels().end()), raw16);
  EXPECT_EQ(std::make_pair(first.px, first.py), std::make_pair(-4, 6));
  // A slot with no entry still reads as an image, one pixel wide, and not as null.
  const WdatImage empty = wzl.ReadImage(1);
  ASSERT_NE(empty.image, nullptr);
  EXPECT_EQ(empty.image->Width(), 1);
  const WdatImage third = wzl.ReadImage(2);
  dib = dynamic_cast<const TDIB*>(third.image.get());
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->BitCount(), 8);
  EXPECT_EQ(std::vector<uint8_t>(dib->Pixels().begin(), dib->Pixels().end()), pixels8);
  // Index 3 is past the count of 3, so there is no image at all.
  EXPECT_EQ(wzl.ReadImage(3).image, nullptr);

  fs::create_directories("jpk");
  // JPK: one 2 x 2 32-bit image with an alpha plane, stored raw under the password.
  const std::vector<uint8_t> colour = {1, 2, 3, 0, 4,  5,  6,  0,   // bottom row: blue, green, red, unused
                                       7, 8, 9, 0, 10, 11, 12, 0};  // top row
  // Each alpha row of 2 bytes is padded to 4.
  const std::vector<uint8_t> alpha = {50, 60, 0, 0, 70, 80, 0, 0};  // bottom row, top row
  std::vector<uint8_t> plain = colour;
  plain.insert(plain.end(), alpha.begin(), alpha.end());
  const auto entry = test::JpkEntryHeaderBytes({32, 0, 2, 2, -3, 5, static_cast<uint32_t>(plain.size()), 1});
  // The JPK header record holds 1 image, and its single index position, 80, must match the
  // position written in 00000.dat.
  test::WriteFile("jpk/header.dat", Bytes().u32(3).u32(220112).raw(test::JpkHeaderBytes(1, 500)).i32(80));
  test::WriteFile("jpk/00000.dat", test::JpkImageFile(entry, 80, test::Encipher(kPassword, plain)));
  const WdatImage image = WdatLibraryReader("jpk", kPassword).ReadImage(0);
  const auto* rgba = dynamic_cast<const TRgbaImage*>(image.image.get());
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(rgba->ColourBitCount, 32);
  EXPECT_EQ(rgba->At(0, 0), (TRgba{9, 8, 7, 70}));
  EXPECT_EQ(rgba->At(1, 0), (TRgba{12, 11, 10, 80}));
  EXPECT_EQ(rgba->At(0, 1), (TRgba{3, 2, 1, 50}));
  EXPECT_EQ(rgba->At(1, 1), (TRgba{6, 5, 4, 60}));
  EXPECT_EQ(std::make_pair(image.px, image.py), std::make_pair(-3, 5));
}

// A WZL header needs 64 bytes after the type and tag and a JPK header needs 80, so 63 and 79 bytes
// are too short.
TEST(WdatHeader, MalformedHeaderFilesAreRefused) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"shorter than type and tag", Bytes().u32(1)},
      {"wrong format tag", Bytes().u32(1).u32(220113).zeros(64)},
      {"a kind that is not exported", Bytes().u32(0).u32(220112).zeros(64)},
      {"WZL record cut short", Bytes().u32(1).u32(220112).zeros(63)},
      {"JPK record cut short", Bytes().u32(3).u32(220112).zeros(79)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THROW(ParseWdatHeader(row.bytes), WdatFormatError);
  }
}

// The positions end at the image count, at the last whole 4-byte value, or at zero when the index
// cannot hold its header.
TEST(WdatHeader, PositionsStopAtTheCountOrAtTheEndOfTheIndex) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> positions;
  } rows[] = {
      {"WZL count below the index",
       Bytes().u32(1).u32(220112).pad_to(52).i32(1).pad_to(72).pad_to(120).i32(64).i32(99),
       {64}},
      {"WZL index shorter than its header", Bytes().u32(1).u32(220112).pad_to(52).i32(5).pad_to(72).zeros(40), {}},
      {"JPK count beyond the index",
       Bytes().u32(3).u32(220112).pad_to(56).i32(9).pad_to(88).i32(80).i32(0).u16(1),
       {80, 0}},
      {"JPK negative count", Bytes().u32(3).u32(220112).pad_to(56).i32(-1).pad_to(88).i32(80), {}},
  };
  // WZL positions start at 72 + 48 = 120 and JPK positions at 88. With 40 index bytes, 112 falls
  // short of 120 and gives none. The JPK count of 9 yields only the two whole values, and the
  // trailing u16 is ignored.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ParseWdatHeader(row.bytes).Positions, row.positions);
  }
}

// Each file differs from a valid one in a single field, such as position 65 instead of 64, image
// index 1 instead of 0, or a data size one byte past the end.
TEST(WdatImageFile, FilesThatContradictTheHeaderAreRefused) {
  const WdatHeader wzl =
      ParseWdatHeader(Bytes().u32(1).u32(220112).pad_to(52).i32(2).pad_to(120).i32(64).i32(200).data());
  const WdatHeader jpk = ParseWdatHeader(Bytes().u32(3).u32(220112).pad_to(56).i32(1).pad_to(88).i32(80).data());
  const auto header = test::WzlEntryHeader(3, 2, 2, 0, 0, 0);
  const std::vector<uint8_t> pixels(8, 1);
  const struct {
    const char* name;
    const WdatHeader* header;
    std::optional<std::vector<uint8_t>> file;
  } rows[] = {
      {"missing file of an entry", &wzl, std::nullopt},
      {"missing file of a JPK index", &jpk, std::nullopt},
      {"shorter than its record", &wzl, std::vector<uint8_t>(63, 0)},
      {"other library type", &wzl, test::JpkImageFile(std::vector<uint8_t>(20, 0), 64, {})},
      {"other entry position", &wzl, test::WzlImageFile(0, header, 65, pixels)},
      {"data size larger than the data", &wzl,
       [&] {
         auto file = test::WzlImageFile(0, header, 64, pixels);
         file.pop_back();
         return file;
       }()},
      {"other image index", &wzl, test::WzlImageFile(1, header, 64, pixels)},
      {"JPK record and entry disagree on the data size", &jpk,
       test::JpkImageFile(test::JpkEntryHeaderBytes({32, 0, 2, 2, 0, 0, 17, 0}), 80, std::vector<uint8_t>(16, 0))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty view stands for an entry whose file does not exist.
    std::optional<std::span<const uint8_t>> view;
    if (row.file) view = std::span<const uint8_t>(*row.file);
    EXPECT_THROW(DecodeWdatImage(*row.header, 0, view, kPassword), WdatFormatError);
  }
}

// Code 4 gives no image but keeps px 5. A one-pixel-wide image comes back with its offset. Raw
// data far short of 1000 x 1000 gives no image.
TEST(WdatImageFile, EntriesWithoutAPictureGiveNoImageOrThePlaceholder) {
  const WdatHeader wzl = ParseWdatHeader(Bytes().u32(1).u32(220112).pad_to(52).i32(1).pad_to(120).i32(64).data());
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    int width;  // 0: no image
    int px;
  } rows[] = {
      {"unknown pixel format keeps its offset",
       test::WzlImageFile(0, test::WzlEntryHeader(4, 2, 2, 5, 5, 0), 64, std::vector<uint8_t>(8, 1)), 0, 5},
      {"one pixel wide", test::WzlImageFile(0, test::WzlEntryHeader(3, 1, 9, -2, 0, 0), 64, std::vector<uint8_t>(9, 1)),
       1, -2},
      {"raw bytes far short of the block",
       test::WzlImageFile(0, test::WzlEntryHeader(5, 1000, 1000, 0, 0, 0), 64, std::vector<uint8_t>(8, 1)), 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const WdatImage image = DecodeWdatImage(wzl, 0, std::span<const uint8_t>(row.file), "");
    EXPECT_EQ(image.image ? image.image->Width() : 0, row.width);
    EXPECT_EQ(image.px, row.px);
  }
  // A nonzero stored size marks the data as deflated. These six bytes are not zlib, so
  // decompression throws DecompressionError rather than WdatFormatError.
  const auto notZlib = test::WzlImageFile(0, test::WzlEntryHeader(3, 2, 2, 0, 0, 6), 64, {1, 2, 3, 4, 5, 6});
  EXPECT_THROW(DecodeWdatImage(wzl, 0, std::span<const uint8_t>(notZlib), ""), DecompressionError);
}

TEST_F(WdatReader, VerifyReportsTheFirstDifference) {
  CreateEmptyLibrary("hum.wzl", kLibraryWzl);
  Fill(*OpenImageLibrary("hum.wzl", "", true, FileAccess::ReadWrite),
       {{16, 3, 2, 1, 1, true, false}, {16, 3, 2, 1, 1, true, false}, {8, 4, 4, 2, 2, true, false}});
  const std::string folder = "WClientdat/data/hum.wzl/";
  const struct {
    const char* name;
    std::function<void()> spoil;
    std::string difference;
  } rows[] = {
      {"drawing offset",
       [&] {
         auto bytes = test::ReadFile(folder + "00001.dat");
         // The entry header is copied at offset 8 of the image file, and its px field lies 8 bytes
         // into that header.
         WriteI16LE(&bytes[8 + 8], -1);
         test::WriteFile(folder + "00001.dat", bytes);
       },
       "image 1: drawing offset (-1, 1) in the export, (1, 1) in the source"},
      {"size",
       [&] {
         auto bytes = test::ReadFile(folder + "00002.dat");
         // Height sits 6 bytes into the entry header, so this turns the 4 x 4 image into 4 x 3.
         WriteI16LE(&bytes[8 + 6], 3);
         test::WriteFile(folder + "00002.dat", bytes);
       },
       "image 2: 4 x 3 at 8 bits in the export, 4 x 4 at 8 bits in the source"},
      {"image count",
       [&] {
         auto bytes = test::ReadFile(folder + "header.dat");
         // Offset 52 of header.dat holds the image count from the copied data header.
         WriteI32LE(&bytes[52], 2);
         test::WriteFile(folder + "header.dat", bytes);
       },
       "image count 2 in the export, 3 in the source"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row exports again into an emptied folder, so the damage from the previous row does not
    // carry over.
    fs::remove_all("WClientdat");
    Export("hum.wzl", "");
    row.spoil();
    const WdatVerification result = Verify("hum.wzl", "");
    ASSERT_TRUE(result.difference);
    EXPECT_EQ(*result.difference, row.difference);
  }
}

}  // namespace
}  // namespace orvo
