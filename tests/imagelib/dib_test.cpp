/*
 * Tests of the bitmap type: row layout and padding, allocation and resizing, copies, drawing,
 * filling with black, and mostly ConvertDibBitCount between 8, 16, 24 and 32 bits per pixel. Most
 * cases build a small image with NewImageDib, write pixels through Row, convert, and read the
 * result back as little-endian words with Pixel16 or Pixel32. Table rows run under SCOPED_TRACE so
 * that a failing row names itself.
 */
#include "imagelib/dib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imagelib/byte_order.h"
#include "imagelib/image_library.h"

namespace orvo {
namespace {

// Reads pixel x of row y as a little-endian word. Row(0) is the top row, as the layout test shows,
// so (0, 0) is the top-left pixel.
uint16_t Pixel16(const TDIB& image, int x, int y) { return ReadU16LE(image.Row(y) + 2 * x); }
uint32_t Pixel32(const TDIB& image, int x, int y) { return ReadU32LE(image.Row(y) + 4 * x); }

TEST(DibPalette, SpotChecksOfTheBuiltInColours) {
  const TPalette& palette = DefaultPalette();
  struct Row {
    int index;
    uint8_t red, green, blue;
  };
  for (const Row& row : std::vector<Row>{{0, 0x00, 0x00, 0x00},
                                         {1, 0x80, 0x00, 0x00},
                                         {8, 0x55, 0x80, 0x97},
                                         {127, 0x31, 0x29, 0x10},
                                         {191, 0xCA, 0x35, 0x2C},
                                         {215, 0x10, 0xFF, 0x00},
                                         {246, 0xFF, 0xFB, 0xF0},
                                         {255, 0xFF, 0xFF, 0xFF}}) {
    SCOPED_TRACE(row.index);
    // Palette entries compare as blue, green, red and a fourth byte, so each row's colours are put
    // in that order with the fourth byte 0.
    EXPECT_EQ(palette[row.index], (TRGBQuad{row.blue, row.green, row.red, 0}));
  }
  // Only entry 0 is black with a zero fourth byte, so only index 0 becomes the 16-bit value 0.
  for (int i = 1; i < 256; ++i) EXPECT_NE(PaletteEntryTo565(palette[i]), 0) << i;
}

TEST(DibLayout, RowsAreStoredBottomRowFirstAndPaddedToFourBytes) {
  TDIB image;
  image.Allocate(2, 2, 8);
  // Two 8-bit pixels take 2 bytes, padded to 4, so two rows need 8 bytes. Row(0) lies at offset 4
  // because the bottom row is stored first.
  EXPECT_EQ(image.RowStride(), 4);
  EXPECT_EQ(image.PixelDataSize(), 8);
  EXPECT_EQ(image.Row(0), image.PixelData() + 4);
  EXPECT_EQ(image.Row(1), image.PixelData());
  EXPECT_THROW(image.Row(2), std::out_of_range);
  EXPECT_THROW(image.Row(-1), std::out_of_range);

  struct Row {
    int width, bits, stride;
  };
  // A stride is width times bits over 8, rounded up to 4: three 16-bit pixels take 6 bytes and get
  // 8, three 24-bit pixels take 9 and get 12, and one 24-bit pixel takes 3 and gets 4.
  for (const Row& row : std::vector<Row>{
           {3, 8, 4}, {4, 8, 4}, {5, 8, 8}, {3, 16, 8}, {2, 16, 4}, {3, 24, 12}, {1, 24, 4}, {3, 32, 12}}) {
    EXPECT_EQ(RowStrideFor(row.width, row.bits), row.stride) << row.width << "x" << row.bits;
  }
  EXPECT_EQ(PaddedWidth(3), 4);
  EXPECT_EQ(PaddedWidth(4), 4);
  EXPECT_EQ(PaddedWidth(5), 8);
}

TEST(DibAllocate, ZeroSidesLeaveTheBitmapEmptyAndResizeKeepsTheBitCount) {
  TDIB image;
  image.Allocate(0, 5, 16);
  EXPECT_TRUE(image.Empty());
  EXPECT_EQ(image.PixelDataSize(), 0);

  image.ChannelLayout = kLayout565;
  image.Allocate(3, 3, 16);
  image.PixelData()[0] = 7;
  image.Allocate(3, 3, 16);  // same size, bits and layout: nothing changes
  EXPECT_EQ(image.PixelData()[0], 7);
  // Resize keeps the 16 bits of the earlier Allocate, and the new pixel reads 0 rather than the 7
  // written before.
  image.Resize(1, 1);
  EXPECT_EQ(image.BitCount(), 16);
  EXPECT_EQ(image.PixelData()[0], 0);

  TDIB blank;
  blank.Resize(1, 1);  // the driver's stand-in for an image that could not be decoded
  EXPECT_EQ(blank.BitCount(), 8);
  // A default bitmap resized to 1x1 has 8 bits, and its one pixel byte is padded to a 4-byte row.
  EXPECT_EQ(blank.PixelDataSize(), 4);

  TDIB wide;
  wide.SetWidth(5);
  EXPECT_EQ(wide.Width(), 5);
  EXPECT_EQ(wide.Height(), 1);
  EXPECT_EQ(wide.BitCount(), 8);
}

TEST(DibConvert, EightToSixteenBitRule) {
  TPalette palette = DefaultPalette();
  palette[2] = {0x01, 0x01, 0x01, 0};  // blue, green, red 01
  palette[3] = {0x10, 0x0C, 0x10, 0};
  palette[4] = {0x00, 0x00, 0x00, 5};  // black with a nonzero fourth byte
  palette[5] = {0x00, 0x00, 0x00, 0};  // all zero, but an index the game draws
  struct Row {
    const char* name;
    uint8_t index;
    uint16_t expected;
  };
  const std::vector<Row> rows = {
      {"index 0 is transparent", 0, 0x0000},
      {"800000", 1, 0x8041},
      {"010101", 2, 0x0841},
      {"100C10", 3, 0x1062},
      {"black with a fourth byte", 4, 0x0841},
      {"an all-zero entry at an index other than 0 stays visible", 5, 0x0841},
      {"FFFFFF", 255, 0xFFFF},
  };
  TDIB image;
  image.Palette = palette;
  image.Allocate(static_cast<int>(rows.size()), 1, 8);
  for (size_t i = 0; i < rows.size(); ++i) image.Row(0)[i] = rows[i].index;
  // Worked example for row "100C10": red 0x10 and blue 0x10 keep their top five bits, 2 each, and
  // green 0x0C keeps its top six, 3. The word is 2<<11 | 3<<5 | 2 = 0x1062.
  ConvertDibBitCount(image, 16);
  ASSERT_EQ(image.BitCount(), 16);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(Pixel16(image, static_cast<int>(i), 0), rows[i].expected);
  }
}

// The value 0 is transparent: a pixel the game draws never becomes 0 at 16 bits, and one
// stored as 0 stays 0.
TEST(DibConvert, DrawnPixelsTooDarkForFiveSixFiveTakeTheDarkestGreyNotZero) {
  struct Row {
    const char* name;
    int bits;
    std::vector<uint8_t> pixel;  // as stored: blue, green, red (and a fourth byte)
    uint16_t expected;
  };
  const std::vector<Row> rows = {
      {"24-bit 010101", 24, {0x01, 0x01, 0x01}, 0x0841},
      {"24-bit 070307, each channel below its 5-6-5 step", 24, {0x07, 0x03, 0x07}, 0x0841},
      {"24-bit blue 08 keeps its own value", 24, {0x08, 0x00, 0x00}, 0x0001},
      {"24-bit green 04 keeps its own value", 24, {0x00, 0x04, 0x00}, 0x0020},
      {"24-bit 000000 stays transparent", 24, {0x00, 0x00, 0x00}, 0x0000},
      {"32-bit 00010101", 32, {0x01, 0x01, 0x01, 0x00}, 0x0841},
      {"32-bit 00000007", 32, {0x07, 0x00, 0x00, 0x00}, 0x0841},
      {"32-bit 00080000 keeps its own value", 32, {0x00, 0x00, 0x08, 0x00}, 0x0800},
      {"32-bit FF000000: the fourth byte is no colour", 32, {0x00, 0x00, 0x00, 0xFF}, 0x0000},
      {"32-bit 00000000 stays transparent", 32, {0x00, 0x00, 0x00, 0x00}, 0x0000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Two pixels: the one under test and a bright one beside it, which keeps its value.
    auto image = NewImageDib(row.bits, 2, 1);
    // The stored bytes, blue first, fill the first bits/8 bytes of the top row, and the next
    // bits/8 bytes become 0xFF for the bright neighbour.
    std::copy(row.pixel.begin(), row.pixel.end(), image->Row(0));
    std::fill(image->Row(0) + row.bits / 8, image->Row(0) + 2 * (row.bits / 8), 0xFF);
    ConvertDibBitCount(*image, 16);
    ASSERT_EQ(image->BitCount(), 16);
    // Blue 0x08 keeps one step of its top five bits and green 0x04 one step of its top six, giving
    // 0x0001 and 0x0020. Channels that all truncate to 0, such as 070307, take 0x0841 instead.
    EXPECT_EQ(Pixel16(*image, 0, 0), row.expected);
    EXPECT_EQ(Pixel16(*image, 1, 0), 0xFFFF);
  }
}

TEST(DibConvert, SixteenToThirtyTwoRepeatsTheChannelBitsAsSpecified) {
  struct Row {
    uint16_t from;
    uint32_t to;
  };
  const std::vector<Row> rows = {{0xF800, 0x00FF0000}, {0x8000, 0x00900000}, {0x07E0, 0x0000FF00},
                                 {0x0841, 0x00090A09}, {0x0000, 0x00000000}, {0xFFFF, 0x00FFFFFF}};
  auto image = NewImageDib(16, static_cast<int>(rows.size()), 2);
  for (size_t i = 0; i < rows.size(); ++i) {
    WriteU16LE(image->Row(0) + 2 * i, rows[i].from);
    WriteU16LE(image->Row(1) + 2 * i, rows[i].from);
  }
  ConvertDibBitCount(*image, 32);
  ASSERT_EQ(image->BitCount(), 32);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].from);
    EXPECT_EQ(Pixel32(*image, static_cast<int>(i), 0), rows[i].to);
    EXPECT_EQ(Pixel32(*image, static_cast<int>(i), 1), rows[i].to);
  }
}

TEST(DibConvert, ThirtyTwoToSixteenKeepsTheTopBits) {
  auto image = NewImageDib(32, 2, 1);
  WriteU32LE(image->Row(0), 0x00123456);
  WriteU32LE(image->Row(0) + 4, 0xAB000000);  // the fourth byte is not a colour
  ConvertDibBitCount(*image, 16);
  // Worked example: 0x00123456 holds red 0x12, green 0x34 and blue 0x56. Their top 5, 6 and 5 bits
  // are 2, 13 and 10, so the word is 2<<11 | 13<<5 | 10 = 0x11AA. The second pixel has only its
  // fourth byte set and becomes 0.
  EXPECT_EQ(Pixel16(*image, 0, 0), 0x11AA);
  EXPECT_EQ(Pixel16(*image, 1, 0), 0x0000);
}

TEST(DibConvert, TwentyFourBitPixelsAreBlueGreenRed) {
  auto image = NewImageDib(16, 1, 1);
  // 0xF800 is full red at 5-6-5; at 24 bits it is stored as the bytes 00, 00, FF, because the
  // order is blue, green, red.
  WriteU16LE(image->Row(0), 0xF800);
  ConvertDibBitCount(*image, 24);
  ASSERT_EQ(image->BitCount(), 24);
  EXPECT_EQ(image->Row(0)[0], 0x00);
  EXPECT_EQ(image->Row(0)[1], 0x00);
  EXPECT_EQ(image->Row(0)[2], 0xFF);
  ConvertDibBitCount(*image, 32);
  EXPECT_EQ(Pixel32(*image, 0, 0), 0x00FF0000u);
}

TEST(DibConvert, EightToThirtyTwoUsesThePaletteBytes) {
  auto image = NewImageDib(8, 2, 1);
  image->Row(0)[0] = 8;  // 558097
  image->Row(0)[1] = 0;
  ConvertDibBitCount(*image, 32);
  EXPECT_EQ(Pixel32(*image, 0, 0), 0x00558097u);
  EXPECT_EQ(Pixel32(*image, 1, 0), 0u);
}

TEST(DibConvert, SameFormatOrUnknownBitCountLeavesThePixelsAlone) {
  for (int bits : {16, 32}) {
    SCOPED_TRACE(bits);
    auto image = NewImageDib(bits, 3, 2);
    for (size_t i = 0; i < image->Pixels().size(); ++i) image->PixelData()[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::vector<uint8_t> before(image->Pixels().begin(), image->Pixels().end());
    ConvertDibBitCount(*image, bits);
    EXPECT_EQ(std::vector<uint8_t>(image->Pixels().begin(), image->Pixels().end()), before);
    // The conversion has no case for a bit count of 12, so the bits and pixels stay as they were.
    ConvertDibBitCount(*image, 12);
    EXPECT_EQ(image->BitCount(), bits);
    EXPECT_EQ(std::vector<uint8_t>(image->Pixels().begin(), image->Pixels().end()), before);
  }
}

TEST(DibConvert, ToEightBitsPadsTheWidthToAMultipleOfFour) {
  auto image = NewImageDib(8, 3, 2);
  image->Row(0)[0] = 9;
  image->Row(0)[1] = 200;
  image->Row(0)[2] = 255;
  image->Row(1)[2] = 17;
  ConvertDibBitCount(*image, 8);
  // The width of 3 becomes 4. Existing pixels keep their place in each row, and the new column is
  // set to 0.
  ASSERT_EQ(image->Width(), 4);
  EXPECT_EQ(image->Row(0)[0], 9);
  EXPECT_EQ(image->Row(0)[1], 200);
  EXPECT_EQ(image->Row(0)[2], 255);
  EXPECT_EQ(image->Row(0)[3], 0);  // the added column is black
  EXPECT_EQ(image->Row(1)[2], 17);

  auto four = NewImageDib(8, 4, 1);
  four->Row(0)[1] = 33;
  const uint8_t* before = four->PixelData();
  ConvertDibBitCount(*four, 8);
  // A width that is already a multiple of four keeps the very same pixel buffer, not only the same
  // bytes.
  EXPECT_EQ(four->PixelData(), before);
  EXPECT_EQ(four->Row(0)[1], 33);
}

TEST(DibConvert, TrueColourToEightBitsFindsTheNearestPaletteEntry) {
  auto image = NewImageDib(32, 3, 1);
  WriteU32LE(image->Row(0), 0x00558097);      // exactly entry 8
  WriteU32LE(image->Row(0) + 4, 0x00FEFEFE);  // nearly white
  WriteU32LE(image->Row(0) + 8, 0x00010000);  // nearly black
  // A target of 0 converts to 8 bits, and each pixel takes the index of the nearest palette entry.
  ConvertDibBitCount(*image, 0);
  ASSERT_EQ(image->BitCount(), 8);
  EXPECT_EQ(image->Row(0)[0], 8);
  EXPECT_EQ(image->Row(0)[1], 255);
  EXPECT_EQ(image->Row(0)[2], 0);
}

TEST(DibConvert, OneByOneImagesConvertLikeAnyOther) {
  for (int bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    auto image = NewImageDib(bits, 1, 1);
    ConvertDibBitCount(*image, 16);
    EXPECT_EQ(image->BitCount(), 16);
    EXPECT_EQ(image->Width(), 1);
    EXPECT_EQ(Pixel16(*image, 0, 0), 0);
  }
}

TEST(DibCopy, CopiesAreIndependent) {
  auto image = NewImageDib(16, 2, 2);
  image->PixelData()[0] = 1;
  TDIB copy;
  copy.CopyFrom(*image);
  // Writing to the copy leaves the source byte as it was, so CopyFrom gives the copy its own
  // pixels.
  copy.PixelData()[0] = 2;
  EXPECT_EQ(image->PixelData()[0], 1);
  EXPECT_EQ(copy.BitCount(), 16);
  EXPECT_EQ(copy.Width(), 2);
}

TEST(DibDraw, DrawsTopLeftCornersTogetherClipped) {
  auto target = NewImageDib(16, 3, 3);
  auto source = NewImageDib(16, 5, 2);
  for (int x = 0; x < 5; ++x) {
    WriteU16LE(source->Row(0) + 2 * x, 0xF800);
    WriteU16LE(source->Row(1) + 2 * x, 0x001F);
  }
  // The 5x2 source is drawn at the target's top-left corner. Its top row fills target row 0 and
  // its second row fills row 1, each cut at the target width of 3. Row 2 lies below the source and
  // stays 0.
  target->Draw(*source);
  EXPECT_EQ(Pixel16(*target, 0, 0), 0xF800);
  EXPECT_EQ(Pixel16(*target, 2, 1), 0x001F);
  EXPECT_EQ(Pixel16(*target, 2, 2), 0);
}

TEST(DibFillBlack, EightBitImagesTakeTheIndexNearestToBlack) {
  auto image = NewImageDib(8, 4, 1);
  image->Palette[0] = {255, 255, 255, 0};
  image->Row(0)[0] = 5;
  image->FillBlack();
  // With entry 0 made white, the closest to black is entry 52 (080000).
  EXPECT_EQ(image->Row(0)[0], 52);
  EXPECT_EQ(image->Row(0)[3], 52);
}

}  // namespace
}  // namespace orvo
