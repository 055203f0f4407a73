/*
 * Exercises the export of image libraries and of single compressed files into the WClientdat
 * output tree. Each test builds WZL or JPK library bytes with the test builders and writes them
 * into the fixture's scratch working folder. It opens them through OpenImageLibrary, runs
 * ExportLibraryFiles or ExportCompressedFile, and compares what lands under WClientdat against
 * bytes it computes itself. The cases cover the per-image file layout and header file, names past
 * index 99999, exporting over an earlier export, damaged or oversized entries that end the export,
 * and the LibraryExportSteps callbacks. Table-driven tests share one working folder across their
 * rows, so each row uses its own source name.
 */
#include "wdat/export_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "imagelib/errors.h"
#include "imagelib/jpk_fixture.h"
#include "imagelib/jpk_passwords.h"
#include "imagelib/library_factory.h"
#include "imagelib/wzl_library.h"
#include "test_support.h"
#include "wdat/wdat_fixture.h"

namespace orvo {
namespace {

// The output folder as the settings give it at the start.
const std::string kWdat = ".\\WClientdat";

namespace fs = std::filesystem;
using test::Bytes;
using test::FilesIn;
using test::JpkEntryFields;
using test::JpkEntryHeaderBytes;
using test::JpkFileBuilder;
using test::JpkImageFile;
using test::ScratchDir;
using test::WzlEntryHeader;
using test::WzlFileBuilder;
using test::WzlImageFile;
using Files = std::map<std::string, std::vector<uint8_t>>;

// JPK builders encipher with this password. Open must be given the same value for the entries to
// be readable, and JpkWithoutImages compares against it to decide whether a header file is
// expected.
const std::string kPassword = "pw-for-test";

// Gives first, first+7, first+14 and so on, wrapped to a byte by the cast, so blocks made from
// different starting values differ; for example Sequence(3, 250) is 250, 1, 8.
std::vector<uint8_t> Sequence(size_t size, uint8_t first) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i * 7);
  return bytes;
}

// A source library, how it is listed, and the files its folder must hold afterwards.
struct LibraryCase {
  // File name to bytes, written into the working folder before the library is opened.
  Files source;
  // The name handed to both Open and ExportLibraryFiles, from which the output folder is derived.
  std::string listed;
  // Left empty for the WZL case, so Open gets an empty password there.
  std::string password;
  std::string folder;  // below WClientdat/data
  // Compared both ways against the folder's contents, so a missing file and an extra file each
  // fail the test.
  Files expected;
};

// Builds seven index slots: a deflated 16-bit entry, a height-0 entry, raw 8- and 16-bit entries,
// a deflated 8-bit entry with offsets of 300 and -300, and two slots that must yield no file.
LibraryCase WzlEntries() {
  WzlFileBuilder wzl;
  const auto pixels0 = Sequence(16, 1);  // 3 x 2 at 16 bits: rows of 6 bytes padded to 8
  // The header's last argument carries this deflated length.
  const auto stored0 = test::Zlib(pixels0);
  const auto header0 = WzlEntryHeader(5, 3, 2, -5, 7, static_cast<int32_t>(stored0.size()));
  // Entry returns where the entry starts in the data file; that position goes into the index slot
  // and into the expected image file.
  const int32_t p0 = wzl.Entry(header0, stored0);
  // Height 0 with no bytes still gives a file, 00001.dat, carrying the header and position with an
  // empty block.
  const auto header1 = WzlEntryHeader(5, 4, 0, 1, 1, 0);  // height 0
  const int32_t p1 = wzl.Entry(header1, {});
  const auto raw2 = Sequence(24, 3);  // 5 x 3 at 8 bits, stored size 0: rows padded to 8 bytes
  const auto header2 = WzlEntryHeader(3, 5, 3, 0, 0, 0);
  const int32_t p2 = wzl.Entry(header2, raw2);
  const auto raw3 = Sequence(16, 9);  // 3 x 2 at 16 bits, stored size 4 still means raw
  const auto header3 = WzlEntryHeader(5, 3, 2, -1, -1, 4);
  const int32_t p3 = wzl.Entry(header3, raw3);
  const auto stored5 = test::Zlib(Sequence(8, 5));  // 2 x 2 at 8 bits
  // Negative offsets are carried into the expected file unchanged, as are -5 and -1 above.
  const auto header5 = WzlEntryHeader(3, 2, 2, 300, -300, static_cast<int32_t>(stored5.size()));
  const int32_t p5 = wzl.Entry(header5, stored5);
  // Slot 4 holds 0 and slot 6 a position below the size of an entry header: no files.
  const std::vector<int32_t> slots = {p0, p1, p2, p3, 0, p5, 8};
  // The count written into the data file, matching the seven slots here;
  // ACountBeyondTheIndexIsCutToWhatItHolds gives a larger one.
  const auto data = wzl.Data(7);
  const auto index = WzlFileBuilder::Index(slots);

  LibraryCase c;
  c.source = {{"Hum.WZL", data}, {"Hum.WZX", index}};
  c.listed = "Hum.WZL";
  // The library name in lower case: Hum.WZL is exported into hum.wzl.
  c.folder = "hum.wzl";
  // A leading 1 (3 for the JPK libraries below), the format tag, the first 64 bytes of the data
  // file and then the index file as it stands.
  c.expected["header.dat"] =
      Bytes().u32(1).u32(test::kFormatTag).raw(std::vector<uint8_t>(data.begin(), data.begin() + 64)).raw(index);
  // Each image file is built from the entry header, its position and the entry's bytes as stored,
  // deflated or raw, not from decoded pixels.
  c.expected["00000.dat"] = WzlImageFile(0, header0, p0, stored0);
  c.expected["00001.dat"] = WzlImageFile(0, header1, p1, {});
  c.expected["00002.dat"] = WzlImageFile(2, header2, p2, raw2);
  c.expected["00003.dat"] = WzlImageFile(3, header3, p3, raw3);
  c.expected["00005.dat"] = WzlImageFile(5, header5, p5, stored5);
  return c;
}

// Five slots enciphered with kPassword: a deflated 32-bit entry with an alpha plane, an empty
// slot, a raw 16-bit entry, a height-0 entry and a slot below the entry header size. Unlike WZL,
// every JPK slot here is expected to give a file, the empty ones included.
LibraryCase JpkEntries() {
  JpkFileBuilder jpk(kPassword);
  // The seventh field is the stored data size, left at 0 here and filled in below once the
  // deflated length is known.
  JpkEntryFields f0{32, 1, 2, 2, 3, -4, 0, 1};  // 2 x 2 at 32 bits with an alpha plane, deflated
  auto colourAndAlpha = Sequence(16, 2);
  const auto alpha = Sequence(8, 200);  // rows of 2 alpha bytes padded to 4
  // 16 colour bytes (2 x 2 x 4) followed by the 8 alpha bytes, deflated together as one block.
  colourAndAlpha.insert(colourAndAlpha.end(), alpha.begin(), alpha.end());
  const auto plain0 = test::Zlib(colourAndAlpha);
  const int32_t p0 = jpk.Entry(f0, plain0);
  // Set after Entry so the expected entry header carries the deflated length, which the exported
  // file is checked to hold.
  f0.dataSize = static_cast<uint32_t>(plain0.size());
  // 3 x 2 at 16 bits stored raw: its 16 bytes go in unchanged, and its data size is set to 16
  // below.
  JpkEntryFields f2{16, 0, 3, 2, -7, 8, 0, 0};
  const auto plain2 = Sequence(16, 40);
  const int32_t p2 = jpk.Entry(f2, plain2);
  f2.dataSize = 16;
  JpkEntryFields f3{8, 0, 5, 0, 2, 2, 0, 0};  // height 0
  const int32_t p3 = jpk.Entry(f3, {});
  // Slot 1 holds 0 and slot 4 a position below the size of an entry header.
  const std::vector<int32_t> slots = {p0, 0, p2, p3, 12};

  LibraryCase c;
  c.source = {{"Magic.JPK", jpk.Build(slots)}};
  c.listed = "Magic.JPK";
  c.password = kPassword;
  c.folder = "magic.jpk";
  Bytes header;
  // A leading 3, the format tag, the JPK file header for five slots ending where the entries end,
  // then every slot value as a signed 32-bit number, the zero and the short position 12 included.
  header.u32(3).u32(test::kFormatTag).raw(test::JpkHeaderBytes(5, jpk.EntriesEnd()));
  for (int32_t slot : slots) header.i32(slot);
  c.expected["header.dat"] = header;
  // The expected bytes are enciphered as in the source file, so the exported entry is the stored
  // bytes, not the deciphered ones.
  c.expected["00000.dat"] = JpkImageFile(JpkEntryHeaderBytes(f0), p0, test::Encipher(kPassword, plain0));
  // An empty slot gives 20 zero header bytes, the slot value as position (0 here, 12 for slot 4)
  // and no data.
  c.expected["00001.dat"] = JpkImageFile(std::vector<uint8_t>(20, 0), 0, {});
  c.expected["00002.dat"] = JpkImageFile(JpkEntryHeaderBytes(f2), p2, test::Encipher(kPassword, plain2));
  c.expected["00003.dat"] = JpkImageFile(JpkEntryHeaderBytes(f3), p3, {});
  c.expected["00004.dat"] = JpkImageFile(std::vector<uint8_t>(20, 0), 12, {});
  return c;
}

// A JPK with no entries, built under kPassword but opened with password. Only the matching
// password expects a header file; under a wrong one the folder must exist and hold nothing.
LibraryCase JpkWithoutImages(const std::string& name, const std::string& password) {
  JpkFileBuilder jpk(kPassword);
  LibraryCase c;
  c.source = {{name, jpk.Build({})}};
  c.listed = name;
  c.password = password;
  // Both names used are already lower case, so the folder is the name unchanged.
  c.folder = name;
  if (password == kPassword) {
    c.expected["header.dat"] = Bytes().u32(3).u32(test::kFormatTag).raw(test::JpkHeaderBytes(0, 80));
  }
  return c;
}

// Every test works in a fresh working folder with the output folder at its start value.
class ExportFormat : public ::testing::Test {
 protected:
  ScratchDir dir;
  // Declared after dir because members are built in declaration order, so dir.path() already
  // exists when the working folder is set to it.
  test::WorkingDir working{dir.path()};

  // Opens through the factory with the same true third argument used elsewhere in these tests. It
  // throws on null, so a library that fails to open ends the test instead of being dereferenced.
  static std::unique_ptr<TKovaImages> Open(const std::string& path, const std::string& password = "") {
    auto library = OpenImageLibrary(path, password, true);
    if (!library) throw std::runtime_error("cannot open " + path);
    return library;
  }
};

TEST_F(ExportFormat, LibraryFoldersHoldExactlyTheFilesOfTheLayout) {
  const struct {
    const char* name;
    std::function<LibraryCase()> make;
  } rows[] = {
      {"WZL: deflated, height 0, raw 8 and 16 bits as padded blocks, empty slots", WzlEntries},
      {"JPK: alpha, empty slots, raw, height 0", JpkEntries},
      {"JPK without images: a header file of 88 bytes", [] { return JpkWithoutImages("empty.jpk", kPassword); }},
      {"JPK under a wrong password: the folder only", [] { return JpkWithoutImages("locked.jpk", "wrong"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row builds its own sources into the shared working folder, which is why the rows use
    // distinct file names.
    const LibraryCase c = row.make();
    for (const auto& [name, bytes] : c.source) test::WriteFile(name, bytes);
    const auto library = Open(c.listed, c.password);
    // The backslash form of kWdat resolves inside the working folder, where the checks below look
    // under WClientdat/data.
    ExportLibraryFiles(*library, c.listed, kWdat);
    const fs::path folder = fs::path("WClientdat") / "data" / c.folder;
    // Checked even for the wrong-password row, whose expected map is empty: the folder is made
    // whether or not anything is written into it.
    EXPECT_TRUE(fs::is_directory(folder));
    const Files written = FilesIn(folder);
    for (const auto& [name, bytes] : c.expected) {
      SCOPED_TRACE(name);
      // ASSERT ends the test at the first missing file, so written.at below is only reached for
      // names that are present.
      ASSERT_TRUE(written.count(name));
      EXPECT_EQ(written.at(name), bytes);
    }
    // The reverse check: any file the layout does not name fails.
    for (const auto& [name, bytes] : written) EXPECT_TRUE(c.expected.count(name)) << "unexpected " << name;
  }
}

// 100001 slots with only the last filled. Index 100000 no longer fits five digits, so its name
// grows to six. The 100000 empty slots give no file, leaving that image and header.dat.
TEST_F(ExportFormat, ImageAfterIndex99999IsNamedWithSixDigits) {
  WzlFileBuilder wzl;
  const auto header = WzlEntryHeader(5, 2, 2, 0, 0, 0);
  const int32_t position = wzl.Entry(header, Sequence(8, 1));
  std::vector<int32_t> slots(100001, 0);
  slots.back() = position;
  // The count given to Data covers all 100001 slots, so the image at index 100000 lies within it.
  test::WriteFile("big.wzl", wzl.Data(100001));
  test::WriteFile("big.wzx", WzlFileBuilder::Index(slots));
  ExportLibraryFiles(*Open("big.wzl"), "big.wzl", kWdat);
  const Files written = FilesIn("WClientdat/data/big.wzl");
  ASSERT_EQ(written.size(), 2u);
  ASSERT_TRUE(written.count("100000.dat"));
  EXPECT_EQ(written.at("100000.dat"), WzlImageFile(100000, header, position, Sequence(8, 1)));
}

// ExportCompressedFile writes the source as one zlib stream into the named folder under kWdat,
// with the file name lowered: Click.WAV becomes wav/click.wav.
TEST_F(ExportFormat, CompressedCopiesAreOneZlibStreamUnderTheLowerCaseName) {
  const auto map = Sequence(5000, 11);
  const struct {
    const char* name;
    std::string source;
    std::vector<uint8_t> content;
    std::string folder;
    std::string copy;
    std::vector<uint8_t> expected;
  } rows[] = {
      {"empty sound file gives the 8-byte stream",
       "Click.WAV",
       {},
       "wav",
       "WClientdat/wav/click.wav",
       {0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {"map file at level 9", "0.MAP", map, "map", "WClientdat/map/0.map", test::Zlib(map)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::WriteFile(row.source, row.content);
    ExportCompressedFile(row.source, kWdat, row.folder);
    ASSERT_TRUE(fs::exists(row.copy));
    EXPECT_EQ(test::ReadFile(row.copy), row.expected);
    // Inflating the copy gives back the source bytes, which are empty for the sound.
    EXPECT_EQ(test::Unzlib(test::ReadFile(row.copy)), row.content);
  }
}

// After a three-image export, the header file is recreated as HEADER.DAT. Exporting a one-image
// library over it must rewrite HEADER.DAT in place rather than add header.dat, and rewrite
// 00000.dat. The files 00001.dat and 00002.dat, which the new library does not name, must stay as
// they were.
TEST_F(ExportFormat, ExportingAgainReplacesItsFilesAndLeavesTheOthers) {
  WzlFileBuilder three;
  std::vector<int32_t> slots;
  for (int i = 0; i < 3; ++i) slots.push_back(three.Entry(WzlEntryHeader(5, 2, 2, 0, 0, 0), Sequence(8, 1)));
  test::WriteFile("hum.wzl", three.Data(3));
  test::WriteFile("hum.wzx", WzlFileBuilder::Index(slots));
  ExportLibraryFiles(*Open("hum.wzl"), "hum.wzl", kWdat);
  // A copy from a system that ignores case may hold the header file in upper case.
  // (Made anew rather than renamed: not every system renames a file to another case of its name.)
  const std::vector<uint8_t> headerFile = test::ReadFile("WClientdat/data/hum.wzl/header.dat");
  fs::remove("WClientdat/data/hum.wzl/header.dat");
  test::WriteFile("WClientdat/data/hum.wzl/HEADER.DAT", headerFile);
  const Files before = FilesIn("WClientdat/data/hum.wzl");

  WzlFileBuilder one;
  const auto header = WzlEntryHeader(3, 2, 2, 4, 4, 0);
  const int32_t position = one.Entry(header, Sequence(8, 99));
  test::WriteFile("hum.wzl", one.Data(1));
  test::WriteFile("hum.wzx", WzlFileBuilder::Index({position}));
  ExportLibraryFiles(*Open("hum.wzl"), "hum.wzl", kWdat);

  const Files after = FilesIn("WClientdat/data/hum.wzl");
  // HEADER.DAT plus three image files, with no lower-case header.dat beside them.
  EXPECT_EQ(after.size(), 4u);
  EXPECT_FALSE(after.count("header.dat"));
  // The header file now describes a one-image library, so its bytes differ.
  EXPECT_NE(after.at("HEADER.DAT"), before.at("HEADER.DAT"));
  EXPECT_EQ(after.at("00000.dat"), WzlImageFile(0, header, position, Sequence(8, 99)));
  EXPECT_EQ(after.at("00001.dat"), before.at("00001.dat"));
  EXPECT_EQ(after.at("00002.dat"), before.at("00002.dat"));
}

TEST_F(ExportFormat, AWzlLibraryOpenedWithoutItsIndexGivesItsFolderOnly) {
  // The factory refuses such a library; one opened directly names no image and no header.
  WzlFileBuilder wzl;
  wzl.Entry(WzlEntryHeader(5, 2, 2, 0, 0, 0), Sequence(8, 1));
  test::WriteFile("lonely.wzl", wzl.Data(1));
  // The factory gives null for a WZL with no WZX beside it, so Open cannot be used here.
  EXPECT_EQ(OpenImageLibrary("lonely.wzl", "", true), nullptr);
  TTavoWzl library;
  library.WriteMode = true;
  library.FileName = "lonely.wzl";
  // The fields are set before Initialize; WriteMode mirrors the true passed to the factory
  // elsewhere.
  library.Initialize();
  ExportLibraryFiles(library, "lonely.wzl", kWdat);
  EXPECT_TRUE(fs::is_directory("WClientdat/data/lonely.wzl"));
  // No header file is written either, even though the data file holds an entry.
  EXPECT_TRUE(FilesIn("WClientdat/data/lonely.wzl").empty());
}

// Entries are copied as stored, but an entry the library does not hold whole, or whose bytes
// do not give its image, is damage: the export ends there, naming the file, the image, the
// entry's position and the cause, before that image's file or the header file is written.
TEST_F(ExportFormat, ADamagedEntryEndsTheExportBeforeItsFile) {
  // Serves as the undamaged image 0 in each row.
  const auto good = test::Zlib(Sequence(8, 1));  // 2 x 2 at 16 bits
  const auto goodHeader = WzlEntryHeader(5, 2, 2, 0, 0, static_cast<int32_t>(good.size()));
  auto spoiled = test::Zlib(Sequence(64, 3));  // 4 x 4 at 16 bits (rows of 8 bytes)
  // The XOR starts at the third byte, so the two-byte zlib stream header stays intact and the
  // failure comes while inflating.
  for (size_t i = 2; i < spoiled.size(); ++i) spoiled[i] ^= 0x3C;
  // Deflated 2 x 2 at 16 bits, matching good.
  JpkEntryFields jpkGood{16, 1, 2, 2, 0, 0, 0, 0};
  const struct {
    const char* name;
    std::function<void()> write;
    std::string listed;
    std::string password;
  } rows[] = {
      {"WZL entry cut short by the end of the file",
       [&] {
         WzlFileBuilder wzl;
         const int32_t p0 = wzl.Entry(goodHeader, good);
         // Claims 100 stored bytes but is the last entry and only 40 follow, so the file ends
         // inside it.
         const int32_t p1 = wzl.Entry(WzlEntryHeader(5, 40, 40, 0, 0, 100), Sequence(40, 1));
         test::WriteFile("cut.wzl", wzl.Data(2));
         test::WriteFile("cut.wzx", WzlFileBuilder::Index({p0, p1}));
       },
       "cut.wzl", ""},
      {"WZL raw entry whose pixel block runs past the end of the file",
       [&] {
         WzlFileBuilder wzl;
         const int32_t p0 = wzl.Entry(goodHeader, good);
         // Raw 8 x 8 at 8 bits needs 64 bytes, but only 40 follow before the end of the file.
         const int32_t p1 = wzl.Entry(WzlEntryHeader(3, 8, 8, 0, 0, 0), Sequence(40, 1));
         test::WriteFile("raw.wzl", wzl.Data(2));
         test::WriteFile("raw.wzx", WzlFileBuilder::Index({p0, p1}));
       },
       "raw.wzl", ""},
      {"WZL entry whose stored bytes do not inflate",
       [&] {
         WzlFileBuilder wzl;
         const int32_t p0 = wzl.Entry(goodHeader, good);
         const int32_t p1 = wzl.Entry(WzlEntryHeader(5, 4, 4, 0, 0, static_cast<int32_t>(spoiled.size())), spoiled);
         test::WriteFile("bad.wzl", wzl.Data(2));
         test::WriteFile("bad.wzx", WzlFileBuilder::Index({p0, p1}));
       },
       "bad.wzl", ""},
      {"JPK entry whose deciphered bytes do not inflate",
       [&] {
         JpkFileBuilder jpk(kPassword);
         const int32_t p0 = jpk.Entry(jpkGood, good);
         // The builder enciphers spoiled, so deciphering gives it back, and it does not inflate.
         const int32_t p1 = jpk.Entry({16, 1, 4, 4, 0, 0, 0, 0}, spoiled);
         test::WriteFile("bad.jpk", jpk.Build({p0, p1}));
       },
       "bad.jpk", kPassword},
      {"JPK entry cut short by the end of the file",
       [&] {
         JpkFileBuilder jpk(kPassword);
         const int32_t p0 = jpk.Entry(jpkGood, good);
         // A stored size of 0x100000 (1 MiB) runs past the end of the file.
         const int32_t p1 = jpk.Entry({16, 1, 4, 4, 0, 0, 0x100000u, 0}, spoiled);
         test::WriteFile("cut.jpk", jpk.Build({p0, p1}));
       },
       "cut.jpk", kPassword},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.write();
    const auto library = Open(row.listed, row.password);
    // Image 1 is the damaged one in every row; the message opens with the file name and the
    // image's position in hexadecimal.
    const std::string expectedStart = row.listed + ": image 1 at 0x";
    try {
      ExportLibraryFiles(*library, row.listed, kWdat);
      ADD_FAILURE() << "no error";
    } catch (const DamagedEntryError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(expectedStart, 0), 0u) << error.what();
      EXPECT_EQ(error.Index(), 1);
      // The position reported is the slot value from the library's index.
      EXPECT_EQ(error.Position(), library->IndexList[1]);
    }
    const Files written = FilesIn("WClientdat/data/" + row.listed);
    // Only image 0 is present: neither image 1's file nor header.dat was written before the error.
    EXPECT_EQ(written.size(), 1u);
    EXPECT_TRUE(written.count("00000.dat"));
  }
}

// Sizes near the 32-bit limits: the error names each size as a plain decimal number.
TEST_F(ExportFormat, EntryClaimingFarMoreThanTheFileHoldsIsAnError) {
  const struct {
    const char* name;
    std::function<void()> write;
    std::string listed;
    std::string password;
    std::string where;
  } rows[] = {
      {"WZL stored size of 2 GiB",
       [] {
         WzlFileBuilder wzl;
         // 0x7FFFFFFF is 2147483647. The first entry sits at 0x40, that is 64, right after the 64
         // data-file bytes that header.dat copies.
         const int32_t p = wzl.Entry(WzlEntryHeader(5, 40, 40, 0, 0, 0x7FFFFFFF), Sequence(40, 1));
         test::WriteFile("huge.wzl", wzl.Data(1));
         test::WriteFile("huge.wzx", WzlFileBuilder::Index({p}));
       },
       "huge.wzl", "", "huge.wzl: image 0 at 0x40: its 2147483647 stored bytes run past the end of the file"},
      {"JPK data size of 4 GiB",
       [] {
         JpkFileBuilder jpk(kPassword);
         // 0xFFFFFFF0 read unsigned is 4294967280. The entry starts at 0x50, that is 80, which
         // JpkWithoutImages also gives as the entries end of a library with no entries.
         const int32_t p = jpk.Entry({32, 0, 4, 4, 0, 0, 0xFFFFFFF0u, 0}, Sequence(64, 1));
         test::WriteFile("huge.jpk", jpk.Build({p}));
       },
       "huge.jpk", kPassword, "huge.jpk: image 0 at 0x50: its 4294967280 stored bytes run past the end of the file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.write();
    const auto library = Open(row.listed, row.password);
    try {
      ExportLibraryFiles(*library, row.listed, kWdat);
      ADD_FAILURE() << "no error";
    } catch (const LibraryError& error) {
      // The expected text may sit anywhere in the message, after any prefix the error adds.
      EXPECT_NE(std::string(error.what()).find(row.where), std::string::npos) << error.what();
    }
    // No header file names images that were not written.
    EXPECT_FALSE(fs::exists("WClientdat/data/" + row.listed + "/header.dat"));
  }
}

TEST_F(ExportFormat, StepsSeeTheCountEveryIndexAndCanEndTheLoop) {
  WzlFileBuilder wzl;
  std::vector<int32_t> slots;
  for (int i = 0; i < 4; ++i) slots.push_back(i == 1 ? 0 : wzl.Entry(WzlEntryHeader(5, 2, 2, 0, 0, 0), Sequence(8, 1)));
  test::WriteFile("s.wzl", wzl.Data(4));
  test::WriteFile("s.wzx", WzlFileBuilder::Index(slots));
  const auto library = Open("s.wzl");

  std::vector<std::string> calls;
  LibraryExportSteps steps;
  steps.begin = [&](int32_t count) { calls.push_back("begin " + std::to_string(count)); };
  // Tracing calls.size(): begin makes it 1, and the before calls at 2, 4 and 6 return true, each
  // followed by an after. The fourth before makes it 8 and returns false, so image 3 is not
  // exported. The empty slot 1 still gets its after call.
  steps.beforeImage = [&] {
    calls.push_back("before");
    return calls.size() < 7;  // the fourth image is not reached
  };
  steps.afterImage = [&](int32_t index, int32_t count) {
    calls.push_back("after " + std::to_string(index) + "/" + std::to_string(count));
  };
  ExportLibraryFiles(*library, "s.wzl", kWdat, steps);
  EXPECT_EQ(calls, (std::vector<std::string>{"begin 4", "before", "after 0/4", "before", "after 1/4", "before",
                                             "after 2/4", "before"}));
  // header.dat is still written after the loop is ended this way, unlike after a damaged entry.
  const Files written = FilesIn("WClientdat/data/s.wzl");
  EXPECT_EQ(written.size(), 3u);  // header.dat, 00000.dat and 00002.dat
  EXPECT_TRUE(written.count("00002.dat"));
}

// The data file claims 0x7FFFFFFF images while the index holds one slot. Progress reports a count
// of 1, and only header.dat and 00000.dat are written.
TEST_F(ExportFormat, ACountBeyondTheIndexIsCutToWhatItHolds) {
  WzlFileBuilder wzl;
  const int32_t p = wzl.Entry(WzlEntryHeader(5, 2, 2, 0, 0, 0), Sequence(8, 1));
  test::WriteFile("short.wzl", wzl.Data(0x7FFFFFFF));
  test::WriteFile("short.wzx", WzlFileBuilder::Index({p}));
  const auto library = Open("short.wzl");
  std::vector<std::pair<int32_t, int32_t>> progress;
  LibraryExportSteps steps;
  steps.afterImage = [&](int32_t index, int32_t count) { progress.emplace_back(index, count); };
  ExportLibraryFiles(*library, "short.wzl", kWdat, steps);
  EXPECT_EQ(progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}}));
  EXPECT_EQ(FilesIn("WClientdat/data/short.wzl").size(), 2u);
}

}  // namespace
}  // namespace orvo
