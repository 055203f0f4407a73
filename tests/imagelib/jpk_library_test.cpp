/*
 * Tests TJpkLib on JPK files assembled byte by byte with JpkFileBuilder: an RC4-enciphered 80-byte
 * header, 20-byte plain entry headers each followed by their enciphered stored bytes, and a plain
 * index of int32 positions at the header's index offset. Reading tests cover each bit count, the
 * alpha plane, the password and title checks that decide whether the header verifies, image
 * positions, drawing offsets and damaged or truncated files. There ExpectFactsAgreeWithDecoding
 * checks what the entry headers alone say against GetImage. Writing tests open the file ReadWrite,
 * append with AddImage and read the result back with the layout tables, not the reader.
 */
#include "imagelib/jpk_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imagelib/errors.h"
#include "imagelib/image_facts.h"
#include "imagelib/jpk_fixture.h"
#include "imagelib/library_factory.h"
#include "imagelib/rgba_image.h"
#include "test_support.h"

namespace orvo {
namespace {

using test::Bytes;
using test::JpkEntryFields;
using test::JpkFileBuilder;
using test::kShippedPassword;

// Four slots written from the layout tables:
//   0: 16 bits, 2 x 2, raw, drawing offset (-3, 7)
//   1: 24 bits, 3 x 2, deflated, with an alpha plane, drawing offset (5, -9)
//   2: no entry (position 0)
//   3: bit count 0 (reads as 8), 4 x 2, raw
std::vector<uint8_t> HandMadeLibrary(const std::string& password = kShippedPassword) {
  JpkFileBuilder file(password);
  // Rows are stored bottom row first; 2 x 16 bits is 4 bytes a row.
  const std::vector<uint8_t> raw16 = Bytes().u16(0x001F).u16(0xF800).u16(0x07E0).u16(0xFFFF).data();
  // Fields in order: bit count, compressed, width, height, px, py, dataSize (0 takes the stored
  // size), hasAlpha.
  const int32_t first = file.Entry({16, 0, 2, 2, -3, 7, 0, 0}, raw16);
  // 3 x 24 bits is 9 bytes, padded to 12; the alpha plane's rows are padded to 4 bytes.
  const std::vector<uint8_t> colourAndAlpha = Bytes()
                                                  .raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0})
                                                  .raw({10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0})
                                                  .raw({0x10, 0x20, 0x30, 0})
                                                  .raw({0xA0, 0xB0, 0xC0, 0})
                                                  .data();
  // Compressed and with an alpha plane: the deflated stream holds 2 colour rows of 12 bytes, then
  // 2 alpha rows of 4 bytes.
  const int32_t second = file.Entry({24, 1, 3, 2, 5, -9, 0, 1}, test::Zlib(colourAndAlpha));
  // Bit count 0 reads as 8 bits, so four pixels fill one 4-byte row and two rows are 8 bytes.
  const int32_t fourth = file.Entry({0, 0, 4, 2, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7});
  // Slot 2 is position 0, which the reader takes as no entry.
  return file.Build({first, second, 0, fourth});
}

// access decides whether DataStream can be written; the tests that open ReadWrite are the ones
// that change the file.
std::unique_ptr<TKovaImages> Open(const std::string& path, const std::string& password,
                                  FileAccess access = FileAccess::ReadOnly) {
  return OpenImageLibrary(path, password, true, access);
}

// Channels in red, green, blue, alpha order, so RGBA pixels compare as plain vectors.
std::vector<uint8_t> Rgba(const TRgba& p) { return {p.red, p.green, p.blue, p.alpha}; }

TEST(JpkLibrary, HandMadeFileDecodes) {
  test::ScratchDir scratch;
  test::WriteFile(scratch / "lib.jpk", HandMadeLibrary());
  auto library = Open(scratch / "lib.jpk", kShippedPassword);
  ASSERT_NE(library, nullptr);
  auto* jpk = dynamic_cast<TJpkLib*>(library.get());
  ASSERT_NE(jpk, nullptr);
  EXPECT_TRUE(jpk->HeaderValid);
  EXPECT_EQ(jpk->LibraryType, kLibraryJpk);
  EXPECT_EQ(jpk->BitCount, 32);
  // A JPK keeps its index inside the data file, so there is no separate index file name.
  EXPECT_TRUE(jpk->IndexFileName.empty());
  ASSERT_EQ(jpk->ImageCount, 4);
  ASSERT_TRUE(jpk->IndexStream.has_value());
  // Four slots of four bytes each, copied into IndexStream once the header verifies.
  EXPECT_EQ(jpk->IndexStream->size(), 16u);

  int px = 0;
  int py = 0;
  auto image = jpk->GetImage(0, px, py);
  const auto* dib = dynamic_cast<const TDIB*>(image.get());
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->BitCount(), 16);
  // The first stored row comes back as visual row 1, because rows are stored bottom first. 0x001F
  // appears as 1F 00, little-endian.
  EXPECT_EQ(std::vector<uint8_t>(dib->Row(1), dib->Row(1) + 4), (std::vector<uint8_t>{0x1F, 0x00, 0x00, 0xF8}));
  EXPECT_EQ(std::vector<uint8_t>(dib->Row(0), dib->Row(0) + 4), (std::vector<uint8_t>{0xE0, 0x07, 0xFF, 0xFF}));
  EXPECT_EQ(px, -3);
  EXPECT_EQ(py, 7);

  image = jpk->GetImage(1, px, py);
  const auto* rgba = dynamic_cast<const TRgbaImage*>(image.get());
  ASSERT_NE(rgba, nullptr) << "an entry with an alpha plane decodes to an RGBA image";
  EXPECT_EQ(rgba->Width(), 3);
  EXPECT_EQ(rgba->Height(), 2);
  EXPECT_EQ(rgba->ColourBitCount, 24);
  // Visual row 0 is the second stored row, for the colour and the alpha plane alike.
  EXPECT_EQ(Rgba(rgba->At(0, 0)), (std::vector<uint8_t>{12, 11, 10, 0xA0}));
  // Colour bytes are stored blue, green, red, so the stored 10 11 12 reads as red 12, green 11,
  // blue 10. Pixel 2 of that row starts at byte 6 and gives 18 17 16. At(1,1) takes bytes 3 to 5
  // of the first stored row and alpha 0x20.
  EXPECT_EQ(Rgba(rgba->At(2, 0)), (std::vector<uint8_t>{18, 17, 16, 0xC0}));
  EXPECT_EQ(Rgba(rgba->At(1, 1)), (std::vector<uint8_t>{6, 5, 4, 0x20}));
  EXPECT_EQ(px, 5);
  EXPECT_EQ(py, -9);

  image = jpk->GetImage(2, px, py);
  dib = dynamic_cast<const TDIB*>(image.get());
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->Width(), 1) << "an image without an entry gives the placeholder";
  EXPECT_EQ(dib->BitCount(), 8);
  EXPECT_EQ(px, 0);

  image = jpk->GetImage(3, px, py);
  dib = dynamic_cast<const TDIB*>(image.get());
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->BitCount(), 8);
  EXPECT_EQ(std::vector<uint8_t>(dib->Pixels().begin(), dib->Pixels().end()),
            (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  // An entry header has no palette field, so an 8-bit entry gets the default palette.
  EXPECT_EQ(dib->Palette, DefaultPalette());

  // An index outside 0 to ImageCount - 1 gives nullptr rather than an error.
  EXPECT_EQ(jpk->GetImage(4, px, py), nullptr);
  EXPECT_EQ(jpk->GetImage(-1, px, py), nullptr);
  // The entry headers alone tell the same, the alpha plane and the placeholder included.
  for (int32_t index = -1; index <= 4; ++index) test::ExpectFactsAgreeWithDecoding(*jpk, index);
}

TEST(JpkLibrary, PasswordDecidesWhetherTheLibraryOpens) {
  const std::string gbkPassword = "\xc3\xdc\xc2\xeb";
  const struct {
    const char* name;
    std::string writtenWith;
    std::string openedWith;
    int images;
  } rows[] = {
      {"right password", kShippedPassword, kShippedPassword, 4},
      {"password differing in case", kShippedPassword, "418k7.qxv", 0},
      {"empty password", kShippedPassword, "", 0},
      {"double-byte password", gbkPassword, gbkPassword, 4},
      {"shipped password on a library of another", gbkPassword, kShippedPassword, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::ScratchDir scratch;
    test::WriteFile(scratch / "lib.jpk", HandMadeLibrary(row.writtenWith));
    std::unique_ptr<TKovaImages> library;
    // A wrong password is not an error. The library still opens, with no images, HeaderValid and
    // Initialized false, and no index copy. The password match is exact, so the same letters in
    // another case fail.
    ASSERT_NO_THROW(library = Open(scratch / "lib.jpk", row.openedWith));
    ASSERT_NE(library, nullptr);
    auto& jpk = dynamic_cast<TJpkLib&>(*library);
    EXPECT_EQ(jpk.ImageCount, row.images);
    EXPECT_EQ(jpk.HeaderValid, row.images > 0);
    EXPECT_EQ(jpk.Initialized, row.images > 0);
    EXPECT_EQ(jpk.IndexStream.has_value(), row.images > 0) << "no index copy without a verified header";
    int px = 0;
    int py = 0;
    EXPECT_EQ(jpk.GetImage(0, px, py) != nullptr, row.images > 0);
  }
}

TEST(JpkLibrary, HeaderVerifiesWhenItsTitleHoldsGameLib) {
  const struct {
    const char* name;
    std::string title;
    int lengthByte;  // -1: the title's length
    bool valid;
  } rows[] = {
      {"the library title", "GameLib", -1, true},
      {"all lower case", "gamelib", -1, false},
      {"among other characters", "MyGameLibrary", -1, true},
      {"length byte shorter than the text", "GameLib", 3, false},
      {"ending at the 40th character", std::string(33, 'x') + "GameLib", -1, true},
      {"beyond 40 characters is not seen", std::string(36, 'x') + "GameLib", -1, false},
      {"empty title", "", 0, false},
  };
  // Only the characters the length byte counts, up to 40, are searched for GameLib, and the case
  // must match. 33 x's plus 7 letters end at character 40 and verify; 36 x's push the end to 43
  // and do not.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::ScratchDir scratch;
    // No entries and no slots: the header alone, naming 0 images with the index right behind it at
    // 80.
    test::WriteFile(scratch / "t.jpk", JpkFileBuilder().Build({}, 0, 80, row.title, row.lengthByte));
    auto library = Open(scratch / "t.jpk", kShippedPassword);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(dynamic_cast<TJpkLib&>(*library).HeaderValid, row.valid);
    EXPECT_EQ(library->Initialized, row.valid);
  }
}

TEST(JpkLibrary, InitializeErrorsAndQuietCases) {
  test::ScratchDir scratch;
  // 79 bytes, one short of the 80-byte header.
  test::WriteFile(scratch / "short.jpk", std::vector<uint8_t>(79, 0x41));
  const struct {
    const char* name;
    std::string fileName;
    bool writeMode;
    const char* error;  // nullptr: no error and no images
  } rows[] = {
      {"no file name", "", true, "FileName not assigned.."},
      {"no display device without write mode", scratch / "short.jpk", false, "DDraw not assigned.."},
      {"missing file", scratch / "missing.jpk", true, nullptr},
      {"file shorter than the header", scratch / "short.jpk", true, nullptr},
  };
  // A missing FileName, or no display outside write mode, throws LibraryError. A missing or
  // too-short file is quiet and leaves the library uninitialised with no images.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TJpkLib library(kShippedPassword);
    library.FileName = row.fileName;
    library.WriteMode = row.writeMode;
    if (row.error != nullptr) {
      try {
        library.Initialize();
        ADD_FAILURE() << "no error";
      } catch (const LibraryError& error) {
        EXPECT_STREQ(error.what(), row.error);
      }
      continue;
    }
    EXPECT_NO_THROW(library.Initialize());
    EXPECT_FALSE(library.Initialized);
    EXPECT_FALSE(library.HeaderValid);
    EXPECT_EQ(library.ImageCount, 0);
  }
}

TEST(JpkLibrary, FactoryHandsOverThePasswordAndFindsTheExtension) {
  test::ScratchDir scratch;
  test::WriteFile(scratch / "Hum.JPK", HandMadeLibrary());
  // The bare path finds Hum.JPK through the extension search, and the password given here reaches
  // the TJpkLib unchanged.
  auto library = Open(scratch / "Hum", kShippedPassword);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(dynamic_cast<TJpkLib&>(*library).Password, kShippedPassword);
  EXPECT_EQ(library->ImageCount, 4);
  EXPECT_FALSE(library->DataStream->Writable()) << "a library that is only read is opened for reading only";
}

// An empty library as the conversion creates it: the header alone, naming 0 images and
// the index right behind it.
std::string EmptyLibrary(const test::ScratchDir& scratch, const std::string& name = "new.jpk") {
  // Enciphered header naming 0 images and index offset 80, so the file ends where its empty index
  // begins.
  test::WriteFile(scratch / name, test::Encipher(kShippedPassword, test::JpkHeaderBytes(0, 80)));
  return scratch / name;
}

std::unique_ptr<TDIB> Pattern(int bits, int width, int height, int seed) {
  auto image = NewImageDib(bits, width, height);
  // Every byte, row padding included, is i * 31 + seed, so images with different seeds differ.
  for (size_t i = 0; i < image->Pixels().size(); ++i) image->Pixels()[i] = static_cast<uint8_t>(i * 31 + seed);
  return image;
}

TEST(JpkLibrary, AppendWritesTheLayout) {
  test::ScratchDir scratch;
  const std::string path = EmptyLibrary(scratch);
  auto library = Open(path, kShippedPassword, FileAccess::ReadWrite);
  ASSERT_NE(library, nullptr);
  ASSERT_EQ(library->ImageCount, 0);
  // With no images, position 0 is the end of the header, 80.
  EXPECT_EQ(library->GetImagePosition(0), 80);

  const auto image = Pattern(32, 10, 10, 1);
  // A deflated 10 x 10 32-bit image with drawing offset (-12, 34).
  ASSERT_TRUE(library->AddImage(image.get(), nullptr, -12, 34, true));

  // Read back with the layout tables, not with the reader.
  const std::vector<uint8_t> file = test::ReadFile(path);
  ASSERT_GT(file.size(), 100u);
  // XOR with the key stream undoes itself, so Encipher also deciphers the header.
  const std::vector<uint8_t> header = test::Encipher(kShippedPassword, {file.begin(), file.begin() + 80});
  const std::vector<uint8_t> entry(file.begin() + 80, file.begin() + 100);
  // dataSize is the little-endian uint32 at bytes 12 to 15 of the entry header.
  const uint32_t dataSize = entry[12] | (entry[13] << 8) | (entry[14] << 16) | (static_cast<uint32_t>(entry[15]) << 24);
  // The index follows the entry: 80 header bytes, 20 entry-header bytes, then dataSize stored
  // bytes.
  const int32_t indexOffset = static_cast<int32_t>(100 + dataSize);
  EXPECT_EQ(header, test::JpkHeaderBytes(1, indexOffset)) << "count and index position; the rest kept";
  EXPECT_EQ(entry, test::JpkEntryHeaderBytes({32, 1, 10, 10, -12, 34, dataSize, 0}));
  ASSERT_EQ(file.size(), 100u + dataSize + 4u) << "the index is the last thing in the file";
  const std::vector<uint8_t> stored(file.begin() + 100, file.begin() + 100 + dataSize);
  const std::vector<uint8_t> pixels(image->Pixels().begin(), image->Pixels().end());
  EXPECT_EQ(test::Unzlib(test::Encipher(kShippedPassword, stored)), pixels);
  // The one slot names the entry at 80.
  EXPECT_EQ(std::vector<uint8_t>(file.end() - 4, file.end()), Bytes().i32(80).data());
  EXPECT_EQ(dynamic_cast<TJpkLib&>(*library).IndexStream->size(), 4u);

  // An image too small to store: no entry, the index written again one slot longer.
  const auto thin = Pattern(16, 1, 5, 2);
  ASSERT_TRUE(library->AddImage(thin.get(), nullptr, 0, 0, true));
  const std::vector<uint8_t> after = test::ReadFile(path);
  // Only the index grew, by one 4-byte slot holding 0. The header now names 2 images with the
  // index offset unchanged, since no entry was written before the index.
  ASSERT_EQ(after.size(), file.size() + 4);
  EXPECT_EQ(std::vector<uint8_t>(after.end() - 8, after.end()), Bytes().i32(80).i32(0).data());
  EXPECT_EQ(test::Encipher(kShippedPassword, {after.begin(), after.begin() + 80}),
            test::JpkHeaderBytes(2, indexOffset));
  int px = 0;
  int py = 0;
  const auto placeholder = library->GetImage(1, px, py);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->Width(), 1);
  EXPECT_EQ(placeholder->Height(), 1);
}

struct RoundTripRow {
  const char* name;
  int bits;
  bool compress;
  bool alpha;
};

TEST(JpkLibrary, AppendedImagesDecodeAgainAndTheFileIsCompleteAfterEach) {
  const RoundTripRow rows[] = {
      {"8 bits raw", 8, false, false},        {"8 bits deflated", 8, true, false},
      {"16 bits raw", 16, false, false},      {"16 bits deflated", 16, true, false},
      {"24 bits raw", 24, false, false},      {"32 bits deflated", 32, true, false},
      {"16 bits with alpha", 16, true, true}, {"24 bits with alpha raw", 24, false, true},
      {"32 bits with alpha", 32, true, true}, {"8 bits with alpha", 8, true, true},
  };
  test::ScratchDir scratch;
  const std::string path = EmptyLibrary(scratch);
  auto writer = Open(path, kShippedPassword, FileAccess::ReadWrite);
  ASSERT_NE(writer, nullptr);
  int32_t count = 0;
  for (const RoundTripRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Widths 3 to 12 and heights 2 to 4 vary the row padding from one row to the next.
    const int width = 3 + count;
    const int height = 2 + count % 3;
    const auto image = Pattern(row.bits, width, height, count);
    const auto alpha = row.alpha ? Pattern(8, width, height, 100 + count) : nullptr;
    // px is -count, so each entry's drawing offset is distinct and checkable.
    ASSERT_TRUE(writer->AddImage(image.get(), alpha.get(), static_cast<int16_t>(-count), 1000, row.compress));
    ++count;
    // IsEntryCompressed follows the compress flag given to AddImage.
    EXPECT_EQ(writer->IsEntryCompressed(count - 1), row.compress);

    // A second reader sees the whole library as it is now.
    auto reader = Open(path, kShippedPassword);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->ImageCount, count);
    int px = 0;
    int py = 0;
    const auto decoded = reader->GetImage(count - 1, px, py);
    EXPECT_EQ(px, -(count - 1));
    EXPECT_EQ(py, 1000);
    // Without alpha, the DIB comes back byte for byte at its own bit count and size.
    if (!row.alpha) {
      const auto* dib = dynamic_cast<const TDIB*>(decoded.get());
      ASSERT_NE(dib, nullptr);
      EXPECT_EQ(dib->BitCount(), row.bits);
      EXPECT_EQ(dib->Width(), width);
      EXPECT_EQ(dib->Height(), height);
      EXPECT_TRUE(
          std::equal(dib->Pixels().begin(), dib->Pixels().end(), image->Pixels().begin(), image->Pixels().end()));
      continue;
    }
    const auto* rgba = dynamic_cast<const TRgbaImage*>(decoded.get());
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->ColourBitCount, row.bits);
    // With alpha, the expected colour comes from a 24-bit conversion of the source. Its bytes are
    // blue, green, red, hence c[2] as red.
    TDIB colour;
    colour.CopyFrom(*image);
    ConvertDibBitCount(colour, 24);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint8_t* c = colour.Row(y) + 3 * x;
        ASSERT_EQ(Rgba(rgba->At(x, y)), (std::vector<uint8_t>{c[2], c[1], c[0], alpha->Row(y)[x]}))
            << "pixel " << x << "," << y;
      }
    }
  }
}

TEST(JpkLibrary, AlphaPlaneMustMatchTheColourImage) {
  test::ScratchDir scratch;
  auto library = Open(EmptyLibrary(scratch), kShippedPassword, FileAccess::ReadWrite);
  const auto image = Pattern(32, 4, 4, 0);
  const auto wrongSize = Pattern(8, 3, 4, 0);
  EXPECT_THROW(library->AddImage(image.get(), wrongSize.get(), 0, 0, true), std::invalid_argument);
}

// Image positions come from the index slots. Below 0 or beyond the count gives -1, image 0 is
// always 80, and the count itself gives the header's index position.
TEST(JpkLibrary, ImagePositions) {
  const struct {
    const char* name;
    std::vector<int32_t> slots;
    int32_t index;
    int64_t position;  // kIndex: the header's index position
  } rows[] = {
      {"below 0", {0, 0}, -1, -1},
      {"beyond the count", {100, 200}, 3, -1},
      {"0 even when the first image has no entry", {0, 200}, 0, 80},
      {"the count: the index position", {100, 200}, 2, 5000},
      {"first later slot above 0", {100, 0, 0, 300, 0}, 1, 300},
      {"no later entry: the index position", {100, 200, 0, 0}, 2, 5000},
      {"last slot negative", {100, 0, -7}, 1, -7},
  };
  // Zero slots are passed over. With slots 100, 0, 0, 300, 0, image 1 gets 300; with 100, 0, -7 it
  // gets -7, so a negative slot is not passed over. With only zeros left, the position is the
  // header's 5000.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::ScratchDir scratch;
    Bytes file;
    // The header names 5000 as the index position; padding brings the file there and the slots
    // follow.
    file.raw(JpkFileBuilder().Build({}, static_cast<int32_t>(row.slots.size()), 5000)).pad_to(5000);
    for (int32_t slot : row.slots) file.i32(slot);
    test::WriteFile(scratch / "p.jpk", file);
    auto library = Open(scratch / "p.jpk", kShippedPassword);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->GetImagePosition(row.index), row.position);
  }
}

TEST(JpkLibrary, DrawingOffsetsAreRewrittenInPlace) {
  test::ScratchDir scratch;
  const std::string path = scratch / "o.jpk";
  test::WriteFile(path, HandMadeLibrary());
  const std::vector<uint8_t> before = test::ReadFile(path);
  auto library = Open(path, kShippedPassword, FileAccess::ReadWrite);
  const std::pair<int, int> values[] = {{-32768, 32767}, {0, -1}, {1234, -4321}};
  for (const auto& [x, y] : values) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    // The offset is written into the entry header in place; the int16 extremes come back
    // unchanged.
    library->SetImageOrigin(0, x, y);
    int px = 0;
    int py = 0;
    library->GetImageOrigin(0, px, py);
    EXPECT_EQ(px, x);
    EXPECT_EQ(py, y);
  }
  // Only the four bytes of the drawing offset changed.
  std::vector<uint8_t> after = test::ReadFile(path);
  ASSERT_EQ(after.size(), before.size());
  // Bytes 6 to 9 of the first entry header hold px and py. Copying the old ones back must restore
  // the whole file.
  std::copy(before.begin() + 80 + 6, before.begin() + 80 + 10, after.begin() + 80 + 6);
  EXPECT_EQ(after, before);
  // An image without an entry has no drawing offset to change.
  library->SetImageOrigin(2, 5, 5);
  int px = 1;
  int py = 1;
  library->GetImageOrigin(2, px, py);
  EXPECT_EQ(px, 0);
  EXPECT_EQ(py, 0);
}

TEST(JpkLibrary, CompressedFlagAndBitCountOfEntries) {
  JpkFileBuilder builder;
  const std::vector<uint8_t> pixels(8, 0);
  const int32_t one = builder.Entry({16, 1, 2, 2, 0, 0, 0, 0}, test::Zlib(pixels));
  const int32_t two = builder.Entry({16, 2, 2, 2, 0, 0, 0, 0}, test::Zlib(pixels));
  const int32_t raw = builder.Entry({16, 0, 2, 2, 0, 0, 0, 0}, pixels);
  test::ScratchDir scratch;
  test::WriteFile(scratch / "c.jpk", builder.Build({one, two, raw, 0}));
  auto library = Open(scratch / "c.jpk", kShippedPassword);
  ASSERT_NE(library, nullptr);
  const struct {
    const char* name;
    int32_t index;
    bool compressed;
  } rows[] = {
      {"Compressed byte 1", 0, true}, {"Compressed byte 2", 1, false}, {"Compressed byte 0", 2, false},
      {"no entry", 3, false},         {"beyond the count", 4, false},  {"below 0", -1, false},
  };
  // IsEntryCompressed is true only for the byte value 1. It is false for entries without a slot
  // and for indices out of range.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(library->IsEntryCompressed(row.index), row.compressed);
  }
  int px = 0;
  int py = 0;
  EXPECT_NE(library->GetImage(1, px, py), nullptr) << "any nonzero Compressed byte inflates";
  EXPECT_EQ(library->DetectBitCount(), 32) << "16-bit entries do not lower the library's 32";

  // A 48-bit entry raises DetectBitCount above the library's 32, even behind an empty first slot.
  JpkFileBuilder deeper;
  const int32_t wide = deeper.Entry({48, 0, 2, 2, 0, 0, 0, 0}, pixels);
  test::WriteFile(scratch / "d.jpk", deeper.Build({0, wide}));
  EXPECT_EQ(Open(scratch / "d.jpk", kShippedPassword)->DetectBitCount(), 48);
}

// A library of one entry whose header and stored bytes a row sets freely.
struct DamagedEntryRow {
  const char* name;
  JpkEntryFields fields;
  std::vector<uint8_t> plainStored;
  // Damaged: the entry lies beyond the end of the file or does not inflate.
  enum { NoImage, Placeholder, Damaged } outcome;
  size_t cutFileBy = 0;  // bytes removed from the end of the entry
};

std::vector<uint8_t> OneEntryLibrary(const DamagedEntryRow& row) {
  JpkFileBuilder builder;
  const int32_t position = builder.Entry(row.fields, row.plainStored);
  // The one index slot sits inside the header's reserved bytes, so that cutting the end of
  // the file cuts the entry and leaves the index whole.
  std::vector<uint8_t> file = builder.Build({}, 1, 68);
  file.resize(file.size() - row.cutFileBy);
  const std::vector<uint8_t> slot = Bytes().i32(position).data();
  std::copy(slot.begin(), slot.end(), file.begin() + 68);
  return file;
}

TEST(JpkLibrary, DamagedEntriesNeverCrash) {
  const std::vector<uint8_t> rows4x2x32(32, 7);
  // A 2 x 2 32-bit image needs 16 colour bytes, plus 8 more for two alpha rows padded to 4 bytes.
  // Rows one short of these decode to nothing rather than fail.
  const DamagedEntryRow rows[] = {
      {"bit count 4", {4, 0, 2, 2, 0, 0, 0, 0}, std::vector<uint8_t>(8, 0), DamagedEntryRow::NoImage},
      {"data size beyond the end of the file",
       {32, 0, 2, 2, 0, 0, 0xFFFFFFF0u, 0},
       rows4x2x32,
       DamagedEntryRow::Damaged},
      {"data size 0", {32, 0, 2, 2, 0, 0, 0, 0}, {}, DamagedEntryRow::NoImage},
      {"raw bytes fewer than the rows need",
       {32, 0, 2, 2, 0, 0, 0, 0},
       std::vector<uint8_t>(15, 1),
       DamagedEntryRow::NoImage},
      {"raw bytes without the alpha plane",
       {32, 0, 2, 2, 0, 0, 0, 1},
       std::vector<uint8_t>(16, 1),
       DamagedEntryRow::NoImage},
      {"deflated bytes fewer than the rows need",
       {32, 1, 2, 2, 0, 0, 0, 0},
       test::Zlib(std::vector<uint8_t>(15, 1)),
       DamagedEntryRow::NoImage},
      {"deflated bytes without the alpha plane",
       {32, 1, 2, 2, 0, 0, 0, 1},
       test::Zlib(std::vector<uint8_t>(16, 1)),
       DamagedEntryRow::NoImage},
      {"huge image claimed by a few deflated bytes",
       {32, 1, 32767, 32767, 0, 0, 0, 1},
       test::Zlib(std::vector<uint8_t>(64, 1)),
       DamagedEntryRow::NoImage},
      {"stored bytes cut by the end of the file",
       {32, 0, 2, 2, 0, 0, 0, 0},
       std::vector<uint8_t>(16, 1),
       DamagedEntryRow::Damaged,
       1},
      {"entry header cut by the end of the file", {32, 0, 2, 2, 0, 0, 0, 0}, {}, DamagedEntryRow::Damaged, 1},
      {"width 1", {32, 0, 1, 9, 0, 0, 0, 0}, std::vector<uint8_t>(36, 1), DamagedEntryRow::Placeholder},
      {"negative height", {32, 0, 4, -4, 0, 0, 0, 0}, std::vector<uint8_t>(64, 1), DamagedEntryRow::Placeholder},
      {"stored bytes that are no zlib stream",
       {32, 1, 2, 2, 0, 0, 0, 0},
       std::vector<uint8_t>(40, 0x55),
       DamagedEntryRow::Damaged},
  };
  for (const DamagedEntryRow& row : rows) {
    SCOPED_TRACE(row.name);
    test::ScratchDir scratch;
    test::WriteFile(scratch / "d.jpk", OneEntryLibrary(row));
    auto library = Open(scratch / "d.jpk", kShippedPassword);
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->ImageCount, 1);
    // What the entry header alone tells must agree with the outcome below, damage included.
    test::ExpectFactsAgreeWithDecoding(*library, 0);
    int px = 0;
    int py = 0;
    switch (row.outcome) {
      // A NoImage row gives nullptr and a Placeholder row the 1 x 1 image, without throwing. A
      // Damaged row throws DamagedEntryError carrying the index and a message with the file name
      // and a hexadecimal position.
      case DamagedEntryRow::NoImage: EXPECT_EQ(library->GetImage(0, px, py), nullptr); break;
      case DamagedEntryRow::Placeholder: {
        const auto image = library->GetImage(0, px, py);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->Width(), 1);
        break;
      }
      case DamagedEntryRow::Damaged:
        try {
          library->GetImage(0, px, py);
          ADD_FAILURE() << "no error";
        } catch (const DamagedEntryError& error) {
          EXPECT_EQ(error.Index(), 0);
          EXPECT_NE(std::string(error.what()).find("d.jpk: image 0 at 0x"), std::string::npos) << error.what();
        }
        break;
    }
  }
}

TEST(JpkLibrary, TheCountIsWhatTheIndexInTheFileHolds) {
  JpkFileBuilder builder;
  const int32_t entry = builder.Entry({16, 0, 2, 2, 0, 0, 0, 0}, std::vector<uint8_t>(8, 3));
  const int32_t end = builder.EntriesEnd();
  const struct {
    const char* name;
    int32_t count;
    int32_t indexOffset;
    std::vector<int32_t> slots;
    std::vector<int32_t> loaded;  // the index the library offers
  } rows[] = {
      {"whole index", 2, end, {entry, 0}, {entry, 0}},
      {"count far beyond the file", 0x7FFFFFFF, end, {entry, entry}, {entry, entry}},
      {"file cut inside the index", 3, end, {entry}, {entry}},
      // A file cut short before its index, as a copy that stopped half way leaves it.
      {"index position beyond the file", 2, 1 << 30, {entry, entry}, {}},
      {"negative index position", 2, -8, {entry, entry}, {}},
      {"negative count", -4, end, {entry}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::ScratchDir scratch;
    test::WriteFile(scratch / "i.jpk", builder.Build(row.slots, row.count, row.indexOffset));
    auto library = Open(scratch / "i.jpk", kShippedPassword);
    ASSERT_NE(library, nullptr);
    // ClaimedImageCount is the header's count. IndexList holds only the slots actually read: at
    // most the count, cut at the end of the file, and none at all for a negative count or an index
    // position outside the file.
    EXPECT_EQ(library->ClaimedImageCount, row.count);
    EXPECT_EQ(library->IndexList, row.loaded);
    EXPECT_EQ(library->ImageCount, static_cast<int32_t>(row.loaded.size()));
    // Images the header names beyond the index are damage, named with both counts.
    const bool damaged = row.count != static_cast<int32_t>(row.loaded.size());
    ASSERT_EQ(library->CountDamage().has_value(), damaged);
    if (damaged) {
      EXPECT_EQ(*library->CountDamage(), scratch / "i.jpk" + ": damaged: the header names " +
                                             std::to_string(row.count) + " images, the index holds " +
                                             std::to_string(row.loaded.size()));
    }
    int px = 0;
    int py = 0;
    for (size_t i = 0; i < row.loaded.size(); ++i) {
      const auto image = library->GetImage(static_cast<int32_t>(i), px, py);
      ASSERT_NE(image, nullptr);
      // A slot of 0 gives the placeholder of width 1, and the real entry gives its 2 x 2 image.
      EXPECT_EQ(image->Width(), row.loaded[i] == entry ? 2 : 1);
    }
  }
}

TEST(JpkLibrary, LibraryWhoseHeaderDidNotVerifyIsNeverWritten) {
  test::ScratchDir scratch;
  const std::string path = scratch / "w.jpk";
  test::WriteFile(path, HandMadeLibrary());
  const std::vector<uint8_t> before = test::ReadFile(path);
  auto library = Open(path, "wrong", FileAccess::ReadWrite);
  ASSERT_NE(library, nullptr);
  const auto image = Pattern(32, 4, 4, 0);
  // The wrong password leaves the header unverified. AddImage then returns false, and WriteHeader
  // and SaveIndex leave every byte as it was.
  EXPECT_FALSE(library->AddImage(image.get(), nullptr, 0, 0, true));
  library->WriteHeader(3);
  library->SaveIndex(80);
  EXPECT_EQ(test::ReadFile(path), before);
}

TEST(JpkLibrary, OpeningChangesNoFileAttributes) {
  test::ScratchDir scratch;
  const std::string path = scratch / "a.jpk";
  test::WriteFile(path, HandMadeLibrary());
  const auto permissions =
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read;
  std::filesystem::permissions(path, permissions);
  // As the system keeps them: Windows keeps only whether a file may be written.
  const auto kept = std::filesystem::status(path).permissions();
  // Opening for reading or for writing leaves the permission bits as they were set.
  for (FileAccess access : {FileAccess::ReadOnly, FileAccess::ReadWrite}) {
    auto library = Open(path, kShippedPassword, access);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->DataStream->Writable(), access == FileAccess::ReadWrite);
    EXPECT_EQ(std::filesystem::status(path).permissions(), kept);
  }
}

TEST(JpkLibrary, EmptyHeaderHelperMatchesTheLayout) {
  // MakeJpkHeader gives the plain, unenciphered header bytes, equal to the fixture's for the same
  // count, index offset and time argument.
  const auto header = MakeJpkHeader(0, 80, 45123.75);
  EXPECT_EQ(std::vector<uint8_t>(header.begin(), header.end()), test::JpkHeaderBytes(0, 80));
}

}  // namespace
}  // namespace orvo
