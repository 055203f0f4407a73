/*
 * Checks the WIS image library: a single file with a 512-byte region, entries made of a 12-byte
 * header plus stored bytes, and a table of 12-byte records at the end of the file. Fixtures are
 * assembled with PutEntry and PutRecord, opened through the library factory, and decoded with
 * GetImage or DecodeLast. The tests pin how the table is scanned from the end, how codes 0, 1 and
 * 2 become raw 8-bit, run-length 8-bit and raw 16-bit bitmaps, which size and length faults give
 * no image and which throw DamagedEntryError, and that every writing operation throws
 * AbstractError.
 */
#include "imagelib/wis_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "imagelib/image_facts.h"
#include "imagelib/library_factory.h"
#include "test_support.h"

namespace orvo {
namespace {

using test::Bytes;
using test::ScratchDir;
namespace fs = std::filesystem;

// An entry header and its stored bytes.
struct Entry {
  // code selects the storage: 0 is raw 8-bit, 1 is run-length 8-bit and 2 is raw 16-bit. The
  // defaults give a 2 x 2 image at origin 0, 0.
  int32_t code = 0;
  uint16_t width = 2;
  uint16_t height = 2;
  int16_t px = 0;
  int16_t py = 0;
  std::vector<uint8_t> stored;
};

Bytes& PutEntry(Bytes& file, const Entry& entry) {
  // The 12-byte header (code, width, height, px, py, little-endian) followed by the stored bytes
  // as given.
  return file.i32(entry.code).u16(entry.width).u16(entry.height).i16(entry.px).i16(entry.py).raw(entry.stored);
}

Bytes& PutRecord(Bytes& file, int32_t position, int32_t storedLength) {
  // Position, StoredLength, and a third field written as zero: 12 bytes.
  return file.i32(position).i32(storedLength).i32(0);
}

// A header region, one entry at 512 and the table record naming it, whose stored length
// defaults to the entry's.
Bytes OneEntryFile(const Entry& entry, std::optional<int32_t> storedLength = {}) {
  // The entry starts at 512 and its header ends at 524. The record follows the stored bytes and
  // ends the file, and storedLength can override the recorded length to create mismatches.
  Bytes file;
  file.zeros(512);
  PutEntry(file, entry);
  return PutRecord(file, 512, storedLength.value_or(static_cast<int32_t>(entry.stored.size())));
}

// One entry at 512 and a second image whose record names position.
Bytes SecondRecordAt(const Entry& entry, int32_t position) {
  // Records are taken in file order, so the appended record becomes the second image.
  Bytes file = OneEntryFile(entry);
  return PutRecord(file, position, static_cast<int32_t>(entry.stored.size()));
}

std::unique_ptr<TKovaImages> OpenBytes(const ScratchDir& dir, const std::vector<uint8_t>& bytes,
                                       const std::string& name = "x.wis") {
  test::WriteFile(dir / name, bytes);
  return OpenImageLibrary(dir / name, "", true);
}

// Decodes the last image of a library as a bitmap; nullptr when it gives no image.
std::unique_ptr<TDIB> DecodeLast(TKovaImages& library) {
  int px = 0;
  int py = 0;
  auto image = library.GetImage(library.ImageCount - 1, px, py);
  if (!image) return nullptr;
  auto* dib = dynamic_cast<TDIB*>(image.get());
  if (dib == nullptr) {
    ADD_FAILURE() << "a WIS library decodes into bitmaps";
    return nullptr;
  }
  image.release();
  return std::unique_ptr<TDIB>(dib);
}

std::vector<uint8_t> RowBytes(const TDIB& image, int y) {
  const uint8_t* row = image.Row(y);
  // Takes only the pixel bytes of the row, width times bytes per pixel, so any row padding is left
  // out.
  return {row, row + image.Width() * image.BitCount() / 8};
}

std::vector<uint16_t> RowWords(const TDIB& image, int y) {
  std::vector<uint16_t> words;
  // Reads each 16-bit pixel least significant byte first.
  for (int x = 0; x < image.Width(); ++x) words.push_back(ReadU16LE(image.Row(y) + 2 * x));
  return words;
}

TEST(WisLibrary, ReadsFileWrittenFromLayout) {
  Bytes file;
  file.zeros(512);  // header region, never read
  // Entry at 512: raw 8-bit, 2 x 2, px 3, py -4, rows top first.
  file.i32(0).u16(2).u16(2).i16(3).i16(-4).u8(0x01).u8(0x02).u8(0x03).u8(0x04);
  // Entry at 528: raw 16-bit, 2 x 2, px -5, py 6: red, green / blue, white.
  file.i32(2).u16(2).u16(2).i16(-5).i16(6).u16(0xF800).u16(0x07E0).u16(0x001F).u16(0xFFFF);
  // The table ends the file; the third field of a record is not read.
  file.i32(512).i32(4).i32(0x55555555);
  // The first entry is 16 bytes long, so the second starts at 528, and its 8 pixel bytes put the
  // table at 548.
  file.i32(528).i32(8).i32(0x55555555);

  ScratchDir dir;
  auto library = OpenBytes(dir, file);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->LibraryType, kLibraryWis);
  EXPECT_EQ(library->BitCount, 8);
  EXPECT_TRUE(library->IndexFileName.empty());
  ASSERT_EQ(library->ImageCount, 2);

  int px = 0;
  int py = 0;
  auto first = library->GetImage(0, px, py);
  auto* eight = dynamic_cast<TDIB*>(first.get());
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ(eight->BitCount(), 8);
  EXPECT_EQ(eight->Palette, DefaultPalette());
  // WIS rows are stored top first, so Row(0) holds the first two stored bytes.
  EXPECT_EQ(RowBytes(*eight, 0), (std::vector<uint8_t>{0x01, 0x02}));
  EXPECT_EQ(RowBytes(*eight, 1), (std::vector<uint8_t>{0x03, 0x04}));
  EXPECT_EQ(px, 3);
  EXPECT_EQ(py, -4);

  auto second = library->GetImage(1, px, py);
  auto* sixteen = dynamic_cast<TDIB*>(second.get());
  ASSERT_NE(sixteen, nullptr);
  EXPECT_EQ(sixteen->BitCount(), 16);
  // Code 2 decodes to 16 bits in the 5-6-5 layout, the stored words kept as they are.
  EXPECT_EQ(sixteen->PixelLayout(), kLayout565);
  EXPECT_EQ(RowWords(*sixteen, 0), (std::vector<uint16_t>{0xF800, 0x07E0}));
  EXPECT_EQ(RowWords(*sixteen, 1), (std::vector<uint16_t>{0x001F, 0xFFFF}));
  EXPECT_EQ(px, -5);
  EXPECT_EQ(py, 6);
}

struct TableCase {
  const char* name;
  Bytes file;
  std::vector<int32_t> positions;  // of the images, in image order
};

TEST(WisTable, ScanFromTheEnd) {
  // Each record here is a Position followed by 8 zero bytes. The scan walks back from the end one
  // record at a time, leaves out a Position of 0 or less, stops after the record naming 512, and
  // yields the positions in file order. In the 17-byte case one record sits at 5, and the 5 bytes
  // before it are too few for another record.
  const std::vector<TableCase> cases = {
      {"records 512 4000 9000 in file order",
       Bytes().i32(512).zeros(8).i32(4000).zeros(8).i32(9000).zeros(8),
       {512, 4000, 9000}},
      {"Position 0 is left out", Bytes().i32(512).zeros(8).i32(0).zeros(8).i32(4000).zeros(8), {512, 4000}},
      {"negative Position is left out", Bytes().i32(512).zeros(8).i32(-1).zeros(8).i32(4000).zeros(8), {512, 4000}},
      {"records before the 512 record are not read",
       Bytes().i32(7000).zeros(8).i32(512).zeros(8).i32(4000).zeros(8),
       {512, 4000}},
      {"no 512 record keeps what the scan read",
       Bytes().i32(4000).zeros(8).i32(0).zeros(8).i32(9000).zeros(8),
       {4000, 9000}},
      // Reading a record before offset 0 would take the leading 1 as a position.
      {"a partial record at the start is not read", Bytes().u8(1).zeros(4).i32(4000).zeros(8), {4000}},
      {"file shorter than a record", Bytes().u8(1).zeros(10), {}},
      {"empty file", Bytes(), {}},
  };
  for (const TableCase& row : cases) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    auto library = OpenBytes(dir, row.file);
    ASSERT_NE(library, nullptr);
    auto* wis = dynamic_cast<TTavoWis*>(library.get());
    ASSERT_NE(wis, nullptr);
    EXPECT_TRUE(wis->Initialized);
    // The library opens and initializes even when it reads no records, with zero images.
    ASSERT_EQ(wis->ImageCount, static_cast<int32_t>(row.positions.size()));
    ASSERT_EQ(wis->IndexList.size(), row.positions.size());
    // SurfaceCache has one slot per image, just as IndexList does.
    ASSERT_EQ(wis->SurfaceCache.size(), row.positions.size());
    for (size_t i = 0; i < row.positions.size(); ++i) {
      // IndexList holds 1-based numbers into Items, one per image, and each image's record
      // Position is reached through them.
      const int32_t item = wis->IndexList[i];
      ASSERT_GE(item, 1);
      ASSERT_LE(static_cast<size_t>(item), wis->Items.size());
      EXPECT_EQ(wis->Items[static_cast<size_t>(item) - 1].Record.Position, row.positions[i]) << "image " << i;
    }
  }
}

TEST(WisTable, LeftOutRecordMovesLaterImagesUp) {
  Bytes file;
  file.zeros(512);
  PutEntry(file, {.code = 0, .px = 1, .stored = {1, 1, 1, 1}}).pad_to(4000);
  PutEntry(file, {.code = 0, .px = 2, .stored = {2, 2, 2, 2}}).pad_to(9000);
  PutEntry(file, {.code = 0, .px = 3, .stored = {3, 3, 3, 3}});
  // The 0 record between 512 and 4000 is skipped, so image 1 is the entry at 4000 and image 2 the
  // entry at 9000.
  PutRecord(file, 512, 4);
  PutRecord(file, 0, 4);
  PutRecord(file, 4000, 4);
  PutRecord(file, 9000, 4);

  ScratchDir dir;
  auto library = OpenBytes(dir, file);
  ASSERT_NE(library, nullptr);
  ASSERT_EQ(library->ImageCount, 3);
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    int px = 0;
    int py = 0;
    auto image = library->GetImage(index, px, py);
    auto* dib = dynamic_cast<TDIB*>(image.get());
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(px, index + 1);
    // px and the first pixel both carry index plus one, which identifies the entry that was
    // decoded.
    EXPECT_EQ(dib->Row(0)[0], index + 1);
  }
}

struct RunLengthCase {
  const char* name;
  std::vector<uint8_t> stored;
  std::optional<std::vector<std::vector<uint8_t>>> rows;  // top row first; nothing: no image
};

TEST(WisRunLength, TwoByTwoEntry) {
  using Rows = std::vector<std::vector<uint8_t>>;
  const Rows sevens = {{7, 7}, {7, 7}};
  // A nonzero count byte n repeats the next byte n times. A zero byte is followed by a length and
  // that many literal bytes. A 2 x 2 image needs exactly 4 pixels: overshooting or falling short
  // gives no image, while bytes left after the fourth pixel are ignored.
  const std::vector<RunLengthCase> cases = {
      {"one run fills the image", {0x04, 0x07}, sevens},
      {"literal rows top first", {0x00, 0x04, 0x01, 0x02, 0x03, 0x04}, Rows{{1, 2}, {3, 4}}},
      {"run then literal", {0x03, 0x07, 0x00, 0x01, 0x09}, Rows{{7, 7}, {7, 9}}},
      {"empty literal produces nothing", {0x00, 0x00, 0x04, 0x07}, sevens},
      {"bytes behind a full image are ignored", {0x04, 0x07, 0x09, 0x09}, sevens},
      {"run longer than the image", {0x05, 0x07}, std::nullopt},
      {"literal longer than the image", {0x00, 0x05, 1, 2, 3, 4, 5}, std::nullopt},
      {"data ends before the image is full", {0x03, 0x07}, std::nullopt},
      {"run without its value", {0x03, 0x07, 0x01}, std::nullopt},
      // The table record behind the stored bytes would supply a fourth byte.
      {"literal cut short by the stored bytes", {0x00, 0x04, 0x01, 0x02, 0x03}, std::nullopt},
      {"no stored bytes", {}, std::nullopt},
  };
  for (const RunLengthCase& row : cases) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    // A code 1 entry whose recorded StoredLength equals the bytes given, so decoding cannot read
    // into the table record.
    auto library = OpenBytes(dir, OneEntryFile({.code = 1, .stored = row.stored}));
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->ImageCount, 1);
    auto image = DecodeLast(*library);
    if (!row.rows) {
      EXPECT_EQ(image, nullptr);
      continue;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->BitCount(), 8);
    EXPECT_EQ(image->Palette, DefaultPalette());
    EXPECT_EQ(RowBytes(*image, 0), (*row.rows)[0]);
    EXPECT_EQ(RowBytes(*image, 1), (*row.rows)[1]);
  }
}

TEST(WisRunLength, LongRunsAndCountLimits) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stored;
    size_t count;
    std::optional<std::vector<uint8_t>> expected;
  };
  // A run count is one byte, so 255 is the longest single run and a 256th pixel needs a second
  // run.
  std::vector<uint8_t> ones(255, 1);
  std::vector<uint8_t> onesThenTwo = ones;
  onesThenTwo.push_back(2);
  const std::vector<Case> cases = {
      {"a run of 255", {0xFF, 0x01}, 255, ones},
      {"a run of 255 then a run of 1", {0xFF, 0x01, 0x01, 0x02}, 256, onesThenTwo},
      {"a run of 255 for 256 bytes", {0xFF, 0x01}, 256, std::nullopt},
      {"count 0 needs no data", {}, 0, std::vector<uint8_t>{}},
      {"a large count from little data", {0x00, 0x01, 0x05}, size_t{1} << 40, std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // DecodeRunLength returns the pixels only when the data fills count exactly. A count of 2 to
    // the 40th from three bytes yields nullopt.
    EXPECT_EQ(DecodeRunLength(row.stored, row.count), row.expected);
  }
}

struct DecodeCase {
  const char* name;
  Bytes file;
  bool image;
  // When true, decoding throws instead of returning no image.
  bool damaged = false;  // the entry lies beyond the end of the file
};

TEST(WisDecode, SizesAndDamagedEntries) {
  const std::vector<uint8_t> four(4, 9);
  const std::vector<uint8_t> wide(4097 * 2, 9);
  // A one-entry file holds 16 bytes behind the entry header: 4 stored bytes and the record.
  const Entry small{.code = 0, .stored = four};
  // Raw entries are limited to 4096 per side and need at least 2 per side. Data starts at 524 and
  // the file ends at 540, so a StoredLength of 16 reaches the end exactly and 17 runs one byte
  // past it. Running past the end is damage, while a negative length, or one shorter than the raw
  // pixels (4 bytes at 8 bits, 8 bytes at 16 bits), just gives no image.
  const std::vector<DecodeCase> cases = {
      {"2 x 2", OneEntryFile(small), true},
      {"width 4096", OneEntryFile({.code = 0, .width = 4096, .stored = std::vector<uint8_t>(4096 * 2, 9)}), true},
      {"width 4097", OneEntryFile({.code = 0, .width = 4097, .stored = wide}), false},
      {"height 4097", OneEntryFile({.code = 0, .height = 4097, .stored = wide}), false},
      {"width 1", OneEntryFile({.code = 0, .width = 1, .stored = four}), false},
      {"height 1", OneEntryFile({.code = 0, .height = 1, .stored = four}), false},
      {"code 3", OneEntryFile({.code = 3, .stored = four}), false},
      {"StoredLength reaching the end of the file", OneEntryFile(small, 16), true},
      {"StoredLength one past the end of the file", OneEntryFile(small, 17), false, true},
      {"StoredLength far beyond the file", OneEntryFile(small, 0x7FFFFFFF), false, true},
      {"negative StoredLength", OneEntryFile(small, -1), false},
      {"raw 8-bit StoredLength short of its pixels", OneEntryFile(small, 3), false},
      {"raw 16-bit StoredLength short of its pixels",
       OneEntryFile({.code = 2, .stored = std::vector<uint8_t>(8, 9)}, 7), false},
      {"entry position beyond the file", SecondRecordAt(small, 100000), false, true},
      // The file is 552 bytes: 6 bytes of a header at 546.
      {"entry header cut by the end of the file", SecondRecordAt(small, 546), false, true},
  };
  for (const DecodeCase& row : cases) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    auto library = OpenBytes(dir, row.file);
    ASSERT_NE(library, nullptr);
    // The last image is the one under test: image 0 for one-entry files, image 1 for
    // SecondRecordAt files.
    ASSERT_GE(library->ImageCount, 1);
    test::ExpectFactsAgreeWithDecoding(*library, library->ImageCount - 1);
    if (row.damaged) {
      EXPECT_THROW(DecodeLast(*library), DamagedEntryError);
      continue;
    }
    auto image = DecodeLast(*library);
    EXPECT_EQ(image != nullptr, row.image);
  }
}

TEST(WisDecode, UnknownCodeIsDamageNamedWithTheFileAndImage) {
  // Codes 7, 4 and -1 are unknown and throw, unlike code 3, which decodes to no image.
  for (const int32_t code : {7, 4, -1}) {
    const std::string cause = "not Encrypt code " + std::to_string(code);
    SCOPED_TRACE(cause);
    ScratchDir dir;
    // Image 1 holds the unknown code; image 0 and image 2 stay readable.
    const Entry good{.code = 0, .stored = {1, 2, 3, 4}};
    Bytes file;
    file.zeros(512);
    PutEntry(file, good);
    PutEntry(file, {.code = code, .stored = {1, 2, 3, 4}});
    PutEntry(file, good);
    // Entries are 16 bytes each, so the records name 512, 528 and 544.
    PutRecord(file, 512, 4).i32(528).i32(4).i32(0).i32(544).i32(4).i32(0);
    auto library = OpenBytes(dir, file);
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->ImageCount, 3);
    int px = 0;
    int py = 0;
    try {
      library->GetImage(1, px, py);
      ADD_FAILURE() << "no error";
    } catch (const DamagedEntryError& error) {
      // The message joins the file path, the image index, the entry position in hex (528 is 0x210)
      // and the cause.
      EXPECT_EQ(std::string(error.what()), dir / "x.wis" + ": image 1 at 0x210: " + cause);
      EXPECT_EQ(error.Index(), 1);
      EXPECT_EQ(error.Cause(), cause);
    }
    for (int32_t index = 0; index < 3; ++index) test::ExpectFactsAgreeWithDecoding(*library, index);
    // The failure on image 1 leaves image 2 decodable.
    EXPECT_NE(library->GetImage(2, px, py), nullptr);
  }
}

TEST(WisOrigin, FromTheEntryHeader) {
  Bytes file;
  file.zeros(512);
  PutEntry(file, {.code = 0, .px = -5, .py = 7, .stored = {1, 2, 3, 4}});  // at 512
  PutEntry(file, {.code = 3, .px = 300, .py = -300, .stored = {}});        // at 528
  PutRecord(file, 512, 4);
  PutRecord(file, 528, 0);
  // The third record points past the end of the file.
  PutRecord(file, 100000, 0);
  ScratchDir dir;
  auto library = OpenBytes(dir, file);
  ASSERT_NE(library, nullptr);
  ASSERT_EQ(library->ImageCount, 3);

  struct Case {
    const char* name;
    int32_t index;
    int px;
    int py;
  };
  // The origin comes from the entry header even for code 3, which has no picture. An entry beyond
  // the file, or an out-of-range index, gives 0, 0 without throwing and overwrites the 99 set
  // before.
  const std::vector<Case> cases = {
      {"negative px", 0, -5, 7},          {"entry without a picture", 1, 300, -300},
      {"entry beyond the file", 2, 0, 0}, {"index -1", -1, 0, 0},
      {"index ImageCount", 3, 0, 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    int px = 99;
    int py = 99;
    library->GetImageOrigin(row.index, px, py);
    EXPECT_EQ(px, row.px);
    EXPECT_EQ(py, row.py);
  }

  ImageInfo info;
  // DecodeImage takes an IndexList value, an item number, not an image index, and also reports the
  // origin through ImageInfo.
  ASSERT_NE(library->DecodeImage(library->IndexList[0], &info), nullptr);
  EXPECT_EQ(info.px, -5);
  EXPECT_EQ(info.py, 7);
}

TEST(WisOpen, NameInAnotherCase) {
  ScratchDir dir;
  test::WriteFile(dir / "Hum.WIS", OneEntryFile({.code = 0, .stored = {1, 2, 3, 4}}));
  // Asking for the lowercase name finds the file stored as Hum.WIS.
  auto library = OpenImageLibrary(dir / "hum.wis", "", true);
  ASSERT_NE(library, nullptr);
  ASSERT_EQ(library->ImageCount, 1);
  EXPECT_NE(DecodeLast(*library), nullptr);
}

TEST(WisOpen, ReadOnlyFileIsReadAndLeftAlone) {
  ScratchDir dir;
  const std::string path = dir / "ro.wis";
  const Bytes file = OneEntryFile({.code = 0, .stored = {1, 2, 3, 4}});
  test::WriteFile(path, file);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::perms before = fs::status(path).permissions();
  {
    auto library = OpenImageLibrary(path, "", true);
    ASSERT_NE(library, nullptr);
    // The stream is opened without write access for a file that has read permission only.
    ASSERT_NE(library->DataStream, nullptr);
    EXPECT_FALSE(library->DataStream->Writable());
    ASSERT_EQ(library->ImageCount, 1);
    EXPECT_NE(DecodeLast(*library), nullptr);
  }
  // Permissions and bytes are unchanged after the library is destroyed.
  EXPECT_EQ(fs::status(path).permissions(), before);
  EXPECT_EQ(test::ReadFile(path), file.data());
  // Gives the owner full permissions again once the checks are done.
  fs::permissions(path, fs::perms::owner_all);
}

TEST(WisOpen, MissingFileAndSecondInitialize) {
  ScratchDir dir;
  TTavoWis missing;
  missing.WriteMode = true;
  missing.FileName = dir / "none.wis";
  // A file that does not exist still initializes, with no stream and no images.
  missing.Initialize();
  EXPECT_TRUE(missing.Initialized);
  EXPECT_EQ(missing.LibraryType, kLibraryWis);
  EXPECT_EQ(missing.ImageCount, 0);
  EXPECT_EQ(missing.DataStream, nullptr);

  auto library = OpenBytes(dir, OneEntryFile({.code = 0, .stored = {1, 2, 3, 4}}));
  ASSERT_NE(library, nullptr);
  // A second Initialize on an opened library clears Initialized and drops the stream instead of
  // reopening it.
  library->Initialize();
  EXPECT_FALSE(library->Initialized);
  EXPECT_EQ(library->DataStream, nullptr);
}

TEST(WisLibrary, WritingOperationsAreAbstract) {
  ScratchDir dir;
  auto library = OpenBytes(dir, OneEntryFile({.code = 0, .stored = {1, 2, 3, 4}}));
  ASSERT_NE(library, nullptr);
  auto image = NewImageDib(8, 2, 2);
  // On a WIS library each of these calls, GetImagePosition included, throws AbstractError whatever
  // its arguments.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"WriteImage",
       [&] {
         int64_t position = 512;
         library->WriteImage(image.get(), nullptr, 0, 0, position, true);
       }},
      {"GetImagePosition", [&] { library->GetImagePosition(0); }},
      {"AppendIndexEntry", [&] { library->AppendIndexEntry(512, 600); }},
      {"SaveIndex", [&] { library->SaveIndex(0); }},
      {"WriteHeader", [&] { library->WriteHeader(1); }},
      {"SetImageOrigin", [&] { library->SetImageOrigin(0, 1, 1); }},
      {"AddImage", [&] { library->AddImage(image.get(), nullptr, 0, 0, true); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_THROW(call(), AbstractError);
  }
}

}  // namespace
}  // namespace orvo
