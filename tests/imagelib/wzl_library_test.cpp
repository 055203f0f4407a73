/*
 * Checks the WZL image library reader and writer against data (.wzl) and index (.wzx) files built
 * byte by byte. The helpers lay out the data header, whose image count sits at byte 44 and whose
 * end is byte 64; the index header, whose 32-bit positions start at byte 48; and the 16-byte entry
 * header. Read tests write these files into a scratch directory, open them through
 * OpenImageLibrary, and compare decoded pixels, drawing offsets, empty-slot placeholders and
 * DamagedEntryError texts. Write tests create an empty library, append images with AddImage, and
 * read both files back at fixed byte offsets.
 */
#include "imagelib/wzl_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "imagelib/image_facts.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "test_support.h"

namespace orvo {
namespace {

using test::Bytes;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// A data header: title field, image count, 16 reserved bytes.
Bytes WzlHeader(int32_t count) {
  // The title is written as a length byte (25) followed by its text and padded to 44, so the count
  // lands at byte 44. The 4 count bytes and 16 reserved bytes then end the header at 64, the
  // position every first entry in these tests has.
  Bytes b;
  b.u8(25).text("ZALTOR Entertainment inc.").pad_to(44).i32(count).zeros(16);
  return b;
}

// The index header carries the same title and count but no reserved bytes, so it ends at 48. An
// index naming one image is therefore 48 + 4 = 52 bytes.
Bytes WzxHeader(int32_t count) {
  Bytes b;
  b.u8(25).text("ZALTOR Entertainment inc.").pad_to(44).i32(count);
  return b;
}

// An entry header: format code, 3 reserved, width, height, px, py, stored size.
Bytes& EntryHeader(Bytes& b, uint8_t code, int16_t width, int16_t height, int16_t px, int16_t py, int32_t stored) {
  // 1 + 3 + 4 × 2 + 4 makes 16 bytes, so an entry at 64 has its pixels at 80. A stored size of 0
  // means the pixels follow raw. Code 5 entries hold 16-bit pixels and code 3 entries 8-bit
  // pixels, as the decoding checks below show.
  return b.u8(code).zeros(3).i16(width).i16(height).i16(px).i16(py).i32(stored);
}

// Opens with an empty password string, as WZL files take none.
std::unique_ptr<TKovaImages> Open(const std::string& path, FileAccess access = FileAccess::ReadOnly) {
  return OpenImageLibrary(path, "", true, access);
}

// Gives an empty vector for a null or non-DIB image, so a comparison against expected pixels fails
// instead of dereferencing null.
std::vector<uint8_t> PixelsOf(const TImage* image) {
  auto* dib = dynamic_cast<const TDIB*>(image);
  if (dib == nullptr) return {};
  return {dib->Pixels().begin(), dib->Pixels().end()};
}

// Three images: a deflated 3 x 2 16-bit one, an empty slot, a raw 5 x 3 8-bit one.
struct HandWrittenLibrary {
  std::vector<uint8_t> pixels16;
  std::vector<uint8_t> pixels8;
  // Byte position of the third image's entry. It is known only after the first entry is written,
  // and the index needs it.
  int32_t thirdPosition = 0;

  explicit HandWrittenLibrary(const ScratchDir& dir, const std::string& dataName = "hum.wzl",
                              const std::string& indexName = "hum.wzx") {
    // 16-bit rows of 3 pixels are padded to 8 bytes; the bottom row comes first.
    pixels16 = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0, 0xFF, 0xFF, 0x41, 0x08, 0x00, 0x00, 0, 0};
    // 5 pixels of 8 bits are padded to 8 bytes per row, so 3 rows take 24 bytes, numbered 1 to 24.
    for (int i = 0; i < 24; ++i) pixels8.push_back(static_cast<uint8_t>(i + 1));  // 3 rows of 8
    const std::vector<uint8_t> stream = test::Zlib(pixels16);
    Bytes data = WzlHeader(3);
    // The first entry starts at 64, right after the data header. Its stored size is the deflated
    // stream's length, and its offsets are (-7, 12).
    EntryHeader(data, 5, 3, 2, -7, 12, static_cast<int32_t>(stream.size())).raw(stream);
    thirdPosition = static_cast<int32_t>(data.size());
    // Stored size 0 makes this entry raw: the 24 pixel bytes follow its header directly.
    EntryHeader(data, 3, 5, 3, 100, -200, 0).raw(pixels8);
    WriteFile(dir / dataName, data);
    Bytes index = WzxHeader(3);
    // Position 0 marks the second image as an empty slot with no entry in the data file.
    index.i32(64).i32(0).i32(thirdPosition);
    WriteFile(dir / indexName, index);
  }
};

TEST(WzlRead, DecodesHandWrittenEntriesWithTheirOffsets) {
  ScratchDir dir;
  HandWrittenLibrary fixture(dir);
  auto library = Open(dir / "hum.wzl");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->LibraryType, kLibraryWzl);
  EXPECT_EQ(library->BitCount, 16);
  ASSERT_EQ(library->ImageCount, 3);

  int px = 0;
  int py = 0;
  auto first = library->GetImage(0, px, py);
  auto* dib = dynamic_cast<TDIB*>(first.get());
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->BitCount(), 16);
  EXPECT_EQ(dib->Width(), 3);
  EXPECT_EQ(dib->Height(), 2);
  EXPECT_EQ(PixelsOf(dib), fixture.pixels16);
  EXPECT_EQ(ReadU16LE(dib->Row(1)), 0xF800);  // the bottom row is stored first
  EXPECT_EQ(px, -7);
  EXPECT_EQ(py, 12);

  // The empty slot decodes to a 1-pixel-wide 8-bit placeholder, not null, and resets both offsets
  // to 0.
  auto empty = library->GetImage(1, px, py);
  auto* placeholder = dynamic_cast<TDIB*>(empty.get());
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->Width(), 1);
  EXPECT_EQ(placeholder->BitCount(), 8);
  EXPECT_EQ(px, 0);
  EXPECT_EQ(py, 0);

  auto third = library->GetImage(2, px, py);
  auto* raw = dynamic_cast<TDIB*>(third.get());
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->BitCount(), 8);
  // 8-bit entries carry no palette in the file, so they decode with the default palette.
  EXPECT_EQ(raw->Palette, DefaultPalette());
  EXPECT_EQ(PixelsOf(raw), fixture.pixels8);
  EXPECT_EQ(px, 100);
  EXPECT_EQ(py, -200);

  EXPECT_TRUE(library->IsEntryCompressed(0));
  EXPECT_FALSE(library->IsEntryCompressed(1));
  EXPECT_FALSE(library->IsEntryCompressed(2));
  EXPECT_EQ(library->DetectBitCount(), 16);
  // Indexes -1 and 3 lie just outside the range, so the facts are also checked where no image
  // exists.
  for (int32_t index = -1; index <= 3; ++index) test::ExpectFactsAgreeWithDecoding(*library, index);
}

TEST(WzlRead, IndexesOutOfRangeGiveNoImage) {
  ScratchDir dir;
  HandWrittenLibrary fixture(dir);
  auto library = Open(dir / "hum.wzl");
  // Each out-of-range index gives null and also sets both offsets to 0, which is why they start at
  // 5.
  for (int index : {-1, 3, 1000}) {
    int px = 5;
    int py = 5;
    EXPECT_EQ(library->GetImage(index, px, py), nullptr) << index;
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 0);
  }
}

TEST(WzlRead, FindsFilesWhateverTheCaseOfTheirNames) {
  ScratchDir dir;
  // The data file is named in mixed case and the index in lower case. Opening by a lower-case
  // name, an upper-case name or the bare stem must still find both.
  HandWrittenLibrary fixture(dir, "Hum.WZL", "hum.wzx");
  for (const std::string& name : {std::string("hum.wzl"), std::string("HUM.wzl"), std::string("hum")}) {
    SCOPED_TRACE(name);
    auto library = Open(dir / name);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->ImageCount, 3);
    EXPECT_EQ(library->IndexList.size(), 3u);
  }
}

// Each row becomes a library with one entry at 64 built from its fields. Its outcome states
// whether GetImage returns an image, returns null, or throws DamagedEntryError with a message that
// contains the row's cause.
TEST(WzlRead, DamagedEntriesNeverCrashOrAllocateWhatTheFileCannotHold) {
  enum class Outcome { Image, NoImage, Damaged };
  struct Row {
    const char* name;
    uint8_t code;
    int16_t width, height;
    int32_t stored;
    std::vector<uint8_t> bytes;
    Outcome outcome;  // Image: the placeholder or a decoded image
    const char* cause = "";
  };
  // A valid stream of 32 inflated bytes, whose first 6 bytes serve as a stream that ends early.
  const std::vector<uint8_t> stream = test::Zlib(std::vector<uint8_t>(32, 7));
  // In the short raw row, 8 × 8 at 8 bits needs 64 pixel bytes, but the file holds only 64 + 16 +
  // 10 = 90 bytes. A huge deflated entry fed a small stream gives no image rather than damage.
  // Sizes too small to hold pixels decode to the placeholder.
  const std::vector<Row> rows = {
      {"unknown format code 4", 4, 3, 2, 0, std::vector<uint8_t>(16, 0), Outcome::NoImage},
      {"huge raw entry with a few bytes", 5, 32000, 32000, 0, std::vector<uint8_t>(16, 0), Outcome::Damaged,
       "pixel bytes run past the end of the file"},
      {"huge deflated entry with a small stream", 5, 32000, 32000, 10, test::Zlib(std::vector<uint8_t>(16, 1)),
       Outcome::NoImage},
      {"stored size far beyond the file", 5, 2, 2, 0x7FFFFFF0, test::Zlib(std::vector<uint8_t>(8, 1)), Outcome::Damaged,
       "stored bytes run past the end of the file"},
      {"raw entry cut short by the end of the file", 3, 8, 8, 0, std::vector<uint8_t>(10, 1), Outcome::Damaged,
       "its 64 pixel bytes run past the end of the file (90 bytes)"},
      {"stored bytes that are no zlib stream", 5, 2, 2, 8, {1, 2, 3, 4, 5, 6, 7, 8}, Outcome::Damaged, "zlib: "},
      {"zlib stream cut short", 5, 4, 4, 6, std::vector<uint8_t>(stream.begin(), stream.begin() + 6), Outcome::Damaged,
       "zlib: the stream ends early"},
      {"width below 2", 5, 1, 50, 0, {}, Outcome::Image},
      {"negative height", 5, 4, -3, 0, {}, Outcome::Image},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    Bytes data = WzlHeader(1);
    EntryHeader(data, row.code, row.width, row.height, 0, 0, row.stored).raw(row.bytes);
    WriteFile(dir / "x.wzl", data);
    // The index holds one position, 64, the single entry.
    WriteFile(dir / "x.wzx", WzxHeader(1).i32(64));
    auto library = Open(dir / "x.wzl");
    // The facts are checked before any decoding, so they must hold without a prior GetImage call.
    test::ExpectFactsAgreeWithDecoding(*library, 0);
    int px = 0;
    int py = 0;
    if (row.outcome != Outcome::Damaged) {
      EXPECT_EQ(library->GetImage(0, px, py) != nullptr, row.outcome == Outcome::Image);
      continue;
    }
    // The error names the file, the image, the entry's position and the cause.
    try {
      library->GetImage(0, px, py);
      ADD_FAILURE() << "no error";
    } catch (const DamagedEntryError& error) {
      const std::string text = error.what();
      // The message must begin with the data path and ": image 0 at 0x40: ". 0x40 is the entry
      // position 64.
      EXPECT_EQ(text.rfind(dir / "x.wzl" + ": image 0 at 0x40: ", 0), 0u) << text;
      EXPECT_NE(text.find(row.cause), std::string::npos) << text;
    }
  }
}

// The data file is the 64-byte header alone. Position 0 is an empty slot, but position 5000
// (0x1388) lies beyond the end of the file, which counts as damage.
TEST(WzlRead, AnEntryPastTheEndOfTheFileIsDamageNotAnEmptySlot) {
  ScratchDir dir;
  WriteFile(dir / "x.wzl", WzlHeader(2));
  WriteFile(dir / "x.wzx", WzxHeader(2).i32(0).i32(5000));
  auto library = Open(dir / "x.wzl");
  int px = 0;
  int py = 0;
  EXPECT_NE(library->GetImage(0, px, py), nullptr);  // position 0: an image without an entry
  try {
    library->GetImage(1, px, py);
    ADD_FAILURE() << "no error";
  } catch (const DamagedEntryError& error) {
    EXPECT_EQ(error.Index(), 1);
    EXPECT_EQ(error.Position(), 5000);
    EXPECT_NE(std::string(error.what()).find("image 1 at 0x1388: the entry header lies beyond the end of the file"),
              std::string::npos)
        << error.what();
  }
}

// A 4 × 2 8-bit image needs 8 bytes in two 4-byte rows. Inflating stops there although the stream
// holds 100000 bytes.
TEST(WzlRead, AStreamLongerThanThePixelsStopsAtThePixels) {
  ScratchDir dir;
  const std::vector<uint8_t> stream = test::Zlib(std::vector<uint8_t>(100000, 0xAB));
  Bytes data = WzlHeader(1);
  EntryHeader(data, 3, 4, 2, 0, 0, static_cast<int32_t>(stream.size())).raw(stream);
  WriteFile(dir / "x.wzl", data);
  WriteFile(dir / "x.wzx", WzxHeader(1).i32(64));
  auto library = Open(dir / "x.wzl");
  int px = 0;
  int py = 0;
  auto image = library->GetImage(0, px, py);
  EXPECT_EQ(PixelsOf(image.get()), std::vector<uint8_t>(8, 0xAB));
}

// The index list has as many entries as the smaller of the data header's count and the positions
// the index file holds. The index header's own count plays no part: 0x7FFFFFFF claimed with 40
// positions gives 40, and a negative claim gives 0.
TEST(WzlIndex, CountsComeFromTheDataHeaderAndAreCappedByTheIndexFile) {
  struct Row {
    const char* name;
    int32_t dataCount;
    int32_t indexCount;
    int positions;
    size_t expected;
    int32_t offered;  // ImageCount as the library gives it: what the index holds
  };
  for (const Row& row : std::vector<Row>{{"index header says more", 2, 9, 5, 2, 2},
                                         {"index holds fewer positions", 4, 4, 2, 2, 2},
                                         {"count far beyond the file", 0x7FFFFFFF, 1, 40, 40, 40},
                                         {"negative count", -5, 1, 1, 0, 0}}) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    WriteFile(dir / "x.wzl", WzlHeader(row.dataCount));
    Bytes index = WzxHeader(row.indexCount);
    for (int i = 0; i < row.positions; ++i) index.i32(0);
    WriteFile(dir / "x.wzx", index);
    auto library = Open(dir / "x.wzl");
    EXPECT_EQ(library->ClaimedImageCount, row.dataCount);
    EXPECT_EQ(library->ImageCount, row.offered);
    EXPECT_EQ(library->IndexList.size(), row.expected);
    // A claim beyond the index, or a negative one, is reported with both counts.
    const auto damage = library->CountDamage();
    // The damage report appears only when the claim exceeds the positions read or is negative.
    // With a claim of 2 and 5 positions, none is given.
    EXPECT_EQ(damage.has_value(), row.dataCount > static_cast<int32_t>(row.expected) || row.dataCount < 0);
    if (damage) {
      EXPECT_EQ(*damage, dir / "x.wzl" + ": damaged: the header names " + std::to_string(row.dataCount) +
                             " images, the index holds " + std::to_string(row.expected));
    }
  }
}

TEST(WzlIndex, MissingIndexOrDataFile) {
  ScratchDir dir;
  HandWrittenLibrary fixture(dir);
  // With the index file removed, only the data file remains.
  std::filesystem::remove(dir.path() / "hum.wzx");
  // Through the factory the library is refused, as a WIL library without its WIX is, and the
  // reason names the index file.
  EXPECT_EQ(Open(dir / "hum.wzl"), nullptr);
  EXPECT_EQ(DescribeOpenFailure(dir / "hum.wzl"),
            dir / "hum.wzl" + ": its index file " + dir / "hum.wzx" + " is missing");
  // Opened directly it names no image.
  TTavoWzl direct;
  direct.WriteMode = true;
  direct.FileName = dir / "hum.wzl";
  direct.Initialize();
  EXPECT_TRUE(direct.IndexList.empty());
  EXPECT_EQ(direct.ImageCount, 0);
  EXPECT_EQ(direct.ClaimedImageCount, 3);
  int px = 0;
  int py = 0;
  EXPECT_EQ(direct.GetImage(0, px, py), nullptr);

  // A data file that does not exist still leaves the library initialized, with no stream and no
  // images.
  TTavoWzl missing;
  missing.WriteMode = true;
  missing.FileName = dir / "none.wzl";
  missing.Initialize();
  EXPECT_TRUE(missing.Initialized);
  EXPECT_EQ(missing.ImageCount, 0);
  EXPECT_EQ(missing.DataStream, nullptr);
}

class WzlWrite : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string path = dir / "out.wzl";

  // The library is reopened read-write so that AddImage can extend both files.
  std::unique_ptr<TKovaImages> CreateAndOpen() {
    CreateEmptyLibrary(path, kLibraryWzl);
    return Open(path, FileAccess::ReadWrite);
  }
};

TEST_F(WzlWrite, EmptyLibraryIsTheTwoHeadersAlone) {
  CreateEmptyLibrary(path, kLibraryWzl);
  // A new library is the 64-byte data header and the 48-byte index header, both with count 0.
  EXPECT_EQ(ReadFile(path), WzlHeader(0).data());
  EXPECT_EQ(ReadFile(dir / "out.wzx"), WzxHeader(0).data());
}

TEST_F(WzlWrite, AppendingADeflatedImageWritesHeaderEntryAndIndex) {
  auto library = CreateAndOpen();
  auto image = NewImageDib(16, 3, 2);
  for (size_t i = 0; i < image->Pixels().size(); ++i) image->PixelData()[i] = static_cast<uint8_t>(i + 1);
  // Adds a 16-bit 3 × 2 image with offsets (-3, 4), deflated.
  ASSERT_TRUE(library->AddImage(image.get(), nullptr, -3, 4, true));

  const std::vector<uint8_t> data = ReadFile(path);
  ASSERT_GT(data.size(), 80u);
  // After the append the data header's count at byte 44 is 1. The entry follows at 64: code 5 for
  // 16 bits, width and height at 68 and 70, offsets at 72 and 74, stored size at 76 and the stream
  // from 80.
  EXPECT_EQ(ReadI32LE(&data[44]), 1);
  EXPECT_EQ(data[64], 5);
  EXPECT_EQ(ReadI16LE(&data[68]), 3);
  EXPECT_EQ(ReadI16LE(&data[70]), 2);
  EXPECT_EQ(ReadI16LE(&data[72]), -3);
  EXPECT_EQ(ReadI16LE(&data[74]), 4);
  const int32_t stored = ReadI32LE(&data[76]);
  ASSERT_EQ(data.size(), 80u + static_cast<size_t>(stored));
  const std::vector<uint8_t> stream(data.begin() + 80, data.end());
  EXPECT_EQ(test::Unzlib(stream), std::vector<uint8_t>(image->Pixels().begin(), image->Pixels().end()));
  // Deflated at level 9 with the default window and memory level, as zlib's compress2 at 9 does.
  EXPECT_EQ(stream, test::Zlib(std::vector<uint8_t>(image->Pixels().begin(), image->Pixels().end())));

  const std::vector<uint8_t> index = ReadFile(dir / "out.wzx");
  // 48 header bytes and one position make 52 bytes; that position is 64.
  ASSERT_EQ(index.size(), 52u);
  EXPECT_EQ(ReadI32LE(&index[44]), 1);
  EXPECT_EQ(ReadI32LE(&index[48]), 64);
}

TEST_F(WzlWrite, TinyImagesTakeASlotWithoutAnEntry) {
  auto library = CreateAndOpen();
  auto tiny = NewImageDib(8, 1, 1);
  // A 1 × 1 image writes no entry. The data file stays at 64 bytes, and the index records position
  // 0 for it.
  ASSERT_TRUE(library->AddImage(tiny.get(), nullptr, 9, 9, true));
  EXPECT_EQ(ReadFile(path).size(), 64u);
  const std::vector<uint8_t> index = ReadFile(dir / "out.wzx");
  ASSERT_EQ(index.size(), 52u);
  EXPECT_EQ(ReadI32LE(&index[48]), 0);
  EXPECT_EQ(library->ImageCount, 1);

  auto reopened = Open(path);
  int px = 1;
  int py = 1;
  // Reading the slot back gives the placeholder with offsets 0, not the (9, 9) it was added with.
  auto image = reopened->GetImage(0, px, py);
  auto* dib = dynamic_cast<TDIB*>(image.get());
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->Width(), 1);
  EXPECT_EQ(px, 0);
  EXPECT_EQ(py, 0);
}

// The order is big, tiny, big. The tiny image's slot has position 0 in the index, yet
// GetImagePosition reports the position of the next entry. One past the last index gives the end
// of the data file, and anything further out gives -1.
TEST_F(WzlWrite, PositionsOfSlotsWithoutAnEntryPointAtTheNextEntry) {
  auto library = CreateAndOpen();
  auto big = NewImageDib(16, 4, 4);
  auto tiny = NewImageDib(16, 1, 1);
  library->AddImage(big.get(), nullptr, 0, 0, true);
  library->AddImage(tiny.get(), nullptr, 0, 0, true);
  library->AddImage(big.get(), nullptr, 0, 0, true);
  EXPECT_EQ(library->GetImagePosition(0), 64);
  EXPECT_EQ(library->GetImagePosition(1), library->IndexList[2]);
  EXPECT_EQ(library->GetImagePosition(3), static_cast<int64_t>(ReadFile(path).size()));
  EXPECT_EQ(library->GetImagePosition(4), -1);
  EXPECT_EQ(library->GetImagePosition(-1), -1);
}

TEST_F(WzlWrite, RoundTripKeepsPixelsOffsetsAndNumbers) {
  auto library = CreateAndOpen();
  std::vector<std::unique_ptr<TDIB>> images;
  for (int i = 0; i < 6; ++i) {
    auto image = NewImageDib(i % 2 == 0 ? 16 : 8, 2 + i * 3, 2 + i);
    for (size_t k = 0; k < image->Pixels().size(); ++k) image->PixelData()[k] = static_cast<uint8_t>(k * 31 + i);
    // Bits alternate between 16 and 8, with widths 2, 5, 8 and so on. Image 3 alone is added
    // without compression, and IsEntryCompressed must report that after reopening.
    library->AddImage(image.get(), nullptr, static_cast<int16_t>(-i * 1000), static_cast<int16_t>(i * 77), i != 3);
    images.push_back(std::move(image));
  }
  auto reopened = Open(path);
  ASSERT_EQ(reopened->ImageCount, 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    int px = 0;
    int py = 0;
    auto image = reopened->GetImage(i, px, py);
    auto* dib = dynamic_cast<TDIB*>(image.get());
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->BitCount(), images[i]->BitCount());
    EXPECT_EQ(dib->Width(), images[i]->Width());
    EXPECT_EQ(PixelsOf(dib), PixelsOf(images[i].get()));
    EXPECT_EQ(px, -i * 1000);
    EXPECT_EQ(py, i * 77);
    EXPECT_EQ(reopened->IsEntryCompressed(i), i != 3);
  }
}

// A 32-bit pixel is stored as 16-bit 5-6-5 by dropping low bits. For 0x123456, red 0x12 >> 3 = 2,
// green 0x34 >> 2 = 0x0D and blue 0x56 >> 3 = 0x0A give (2 << 11) | (0x0D << 5) | 0x0A = 0x11AA.
TEST_F(WzlWrite, DeeperImagesAreStoredAsFiveSixFive) {
  auto library = CreateAndOpen();
  auto image = NewImageDib(32, 2, 2);
  WriteU32LE(image->Row(0), 0x00123456);
  library->AddImage(image.get(), nullptr, 0, 0, true);
  int px = 0;
  int py = 0;
  auto decoded = library->GetImage(0, px, py);
  auto* dib = dynamic_cast<TDIB*>(decoded.get());
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->BitCount(), 16);
  EXPECT_EQ(ReadU16LE(dib->Row(0)), 0x11AA);
}

// Seven bytes appended to the index are cut by the next append. The index ends at 52 bytes with
// the new position 64.
TEST_F(WzlWrite, AppendingCutsStrayIndexBytes) {
  auto library = CreateAndOpen();
  std::vector<uint8_t> index = ReadFile(dir / "out.wzx");
  index.insert(index.end(), {9, 9, 9, 9, 9, 9, 9});
  WriteFile(dir / "out.wzx", index);
  auto image = NewImageDib(8, 4, 4);
  library->AddImage(image.get(), nullptr, 0, 0, true);
  const std::vector<uint8_t> after = ReadFile(dir / "out.wzx");
  ASSERT_EQ(after.size(), 52u);
  EXPECT_EQ(ReadI32LE(&after[48]), 64);
}

// Without the index file AddImage fails, and the data file is not grown past its 64-byte header.
TEST_F(WzlWrite, RefusesWhenTheIndexFileVanished) {
  auto library = CreateAndOpen();
  std::filesystem::remove(dir.path() / "out.wzx");
  auto image = NewImageDib(8, 4, 4);
  EXPECT_FALSE(library->AddImage(image.get(), nullptr, 0, 0, true));
  EXPECT_EQ(ReadFile(path).size(), 64u);
}

TEST_F(WzlWrite, OriginsCanBeRewritten) {
  auto library = CreateAndOpen();
  auto image = NewImageDib(8, 4, 4);
  library->AddImage(image.get(), nullptr, 1, 2, true);
  // The values cover both ends of the 16-bit range: -32768 pairs with 32767, and 32767 with
  // -32768.
  for (int value : {-32768, -1, 0, 32767}) {
    library->SetImageOrigin(0, value, -value - 1);
    int px = 0;
    int py = 0;
    library->GetImageOrigin(0, px, py);
    EXPECT_EQ(px, value);
    EXPECT_EQ(py, static_cast<int16_t>(-value - 1));
  }
}

// SaveIndex writes the in-memory list as it stands. Dropping the second position leaves a 52-byte
// index with count 1, although two entries remain in the data file.
TEST_F(WzlWrite, SaveIndexWritesTheListAndCutsTheFile) {
  auto library = CreateAndOpen();
  auto image = NewImageDib(8, 4, 4);
  library->AddImage(image.get(), nullptr, 0, 0, true);
  library->AddImage(image.get(), nullptr, 0, 0, true);
  library->IndexList.pop_back();
  library->SaveIndex(0);
  const std::vector<uint8_t> index = ReadFile(dir / "out.wzx");
  ASSERT_EQ(index.size(), 52u);
  EXPECT_EQ(ReadI32LE(&index[44]), 1);
}

// Calling Initialize on an open library closes it instead of reopening it.
TEST(WzlLifecycle, ASecondInitializeClosesTheLibrary) {
  ScratchDir dir;
  HandWrittenLibrary fixture(dir);
  auto library = Open(dir / "hum.wzl");
  ASSERT_TRUE(library->Initialized);
  library->Initialize();
  EXPECT_FALSE(library->Initialized);
  EXPECT_EQ(library->DataStream, nullptr);
}

// The files are made read-only for everyone. The library must open and decode them, and after it
// is released, the data bytes and the missing owner-write bit must both be unchanged.
TEST(WzlAccess, SourcesOnReadOnlyFilesOpenAndStayUntouched) {
  ScratchDir dir;
  HandWrittenLibrary fixture(dir);
  const std::vector<uint8_t> before = ReadFile(dir / "hum.wzl");
  for (const char* name : {"hum.wzl", "hum.wzx"}) {
    std::filesystem::permissions(dir.path() / name, std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
  }
  auto library = Open(dir / "hum.wzl");
  ASSERT_NE(library, nullptr);
  for (int i = 0; i < library->ImageCount; ++i) {
    int px = 0;
    int py = 0;
    EXPECT_NE(library->GetImage(i, px, py), nullptr);
  }
  library.reset();
  EXPECT_EQ(ReadFile(dir / "hum.wzl"), before);
  EXPECT_EQ(std::filesystem::status(dir.path() / "hum.wzl").permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
}

}  // namespace
}  // namespace orvo
