/*
 * Checks the WIL image library reader and writer against data and index file pairs built byte by
 * byte in both header forms. Builders lay out the data header, the skipped palette bytes of the
 * short form, the entry headers and the index file. WritePair stores them under names that differ
 * in case, and OpenWil opens them through the library factory and downcasts the result to
 * TTavoWil. The reading tests cover entry positions, bit depths, mismatched or damaged index files
 * and entries that lie past the end of the data file. The writing tests check the exact bytes that
 * AddImage, SetImageOrigin, SaveIndex and AppendIndexEntry leave in both files, and libraries
 * built by hand show what happens when the index or the data file is absent.
 */
#include "imagelib/wil_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "imagelib/errors.h"
#include "imagelib/image_facts.h"
#include "imagelib/library_factory.h"
#include "test_support.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Long carries a version flag at data offset 56 and at index offset 48, and four extra bytes in
// each entry header. Short has neither, so its data header is 56 bytes and its index positions
// start at 48.
enum class Form { Long, Short };

// Gives the suffix gtest adds to each parameterised test name, so the two forms run as separately
// named cases.
std::string FormName(const testing::TestParamInfo<Form>& info) {
  return info.param == Form::Long ? "LongForm" : "ShortForm";
}

// Values in the title areas. The factory refuses a pair in write mode when data bytes 24-27
// equal index bytes 20-23, so the fixtures keep them different.
constexpr uint32_t kDataMarker = 0x11223344;
constexpr uint32_t kIndexMarker = 0x55667788;

// A data file header: 44 title bytes, ImageCount, ColorCount, PaletteSize and, in the long
// form, a nonzero version flag at 56.
Bytes DataHeader(Form form, int32_t imageCount, int32_t colorCount, uint32_t marker = kDataMarker) {
  Bytes bytes;
  // Title text padded to 24 bytes, the marker at 24-27, padding to 44, then ImageCount at 44,
  // ColorCount at 48 and PaletteSize at 52. The long form's flag lands at 56, which makes a
  // 60-byte header against 56 bytes in the short form.
  bytes.text("orvo wil fixture").pad_to(24).u32(marker).pad_to(44);
  bytes.i32(imageCount).i32(colorCount).i32(1024);
  if (form == Form::Long) bytes.i32(0x20);
  return bytes;
}

// Bytes between a short-form header and its first entry: palette entries the reader skips.
// The first one is black, which is what makes offset 56 read as zero.
void SkippedPalette(Bytes& bytes) { bytes.u32(0).u32(0x00FFFFFF); }

// An entry header: Width, Height, px, py and, in the long form, four bytes the reader ignores.
void EntryHeader(Bytes& bytes, Form form, int16_t width, int16_t height, int16_t px, int16_t py) {
  // The entry header is 8 bytes in the short form and 12 in the long form, so a long-form entry at
  // 60 has its pixels at 72.
  bytes.i16(width).i16(height).i16(px).i16(py);
  if (form == Form::Long) bytes.u32(0xA5A5A5A5);
}

// An index file: 44 title bytes, IndexCount, in the long form a version flag, the positions.
Bytes IndexFile(Form form, int32_t indexCount, const std::vector<int32_t>& positions, uint32_t marker = kIndexMarker) {
  Bytes bytes;
  // The marker goes at 20-23 and IndexCount at 44. Positions follow at 48 in the short form, or at
  // 52 behind the long form's flag.
  bytes.text("orvo wix fixture").pad_to(20).u32(marker).pad_to(44).i32(indexCount);
  if (form == Form::Long) bytes.i32(0x30);
  for (int32_t position : positions) bytes.i32(position);
  return bytes;
}

struct Pair {
  std::vector<uint8_t> data;
  std::vector<uint8_t> index;
};

// Three pixels at 8 bits pad each row to 4 bytes, so the 0xEE padding bytes sit in the fourth and
// eighth places.
const std::vector<uint8_t> kThreeByTwoPixels = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};  // bottom row first

// Three images: a 3 x 2 8-bit entry, a 1 x 5 entry without pixels and an image without entry.
Pair ThreeImages(Form form) {
  Bytes data = DataHeader(form, 3, 256);
  if (form == Form::Short) SkippedPalette(data);
  // first is 60 in the long form and 64 in the short form, after the 8 skipped bytes. second is
  // first plus the entry header plus 8 pixel bytes, which gives 80 in both forms. The third
  // position, 0, is the image without an entry.
  const auto first = static_cast<int32_t>(data.size());
  EntryHeader(data, form, 3, 2, -5, 7);
  data.raw(kThreeByTwoPixels);
  const auto second = static_cast<int32_t>(data.size());
  EntryHeader(data, form, 1, 5, 9, -9);
  return {data, IndexFile(form, 3, {first, second, 0})};
}

// The data file sits beside its index under names that differ in case, as on the original
// platform, where names are found without regard to case.
std::string WritePair(const ScratchDir& dir, const Pair& pair) {
  WriteFile(dir / "Hum.WIL", pair.data);
  WriteFile(dir / "hum.wix", pair.index);
  return dir / "Hum.WIL";
}

// Returns nullptr both when the factory refuses the path and when it yields another library type;
// in that case the base unique_ptr still owns the object and frees it on return. Ownership moves
// to the typed pointer only after the cast succeeds, by releasing the base pointer first.
std::unique_ptr<TTavoWil> OpenWil(const std::string& path, FileAccess access = FileAccess::ReadOnly) {
  std::unique_ptr<TKovaImages> library = OpenImageLibrary(path, "", true, access);
  auto* wil = dynamic_cast<TTavoWil*>(library.get());
  if (wil == nullptr) return nullptr;
  library.release();
  return std::unique_ptr<TTavoWil>(wil);
}

// Copies the whole pixel buffer, row padding included. It returns an empty vector when the image
// is not a TDIB, so a comparison with the expected bytes then fails instead of dereferencing null.
std::vector<uint8_t> PixelsOf(const TImage* image) {
  const auto* dib = dynamic_cast<const TDIB*>(image);
  if (dib == nullptr) return {};
  return {dib->Pixels().begin(), dib->Pixels().end()};
}

// Checks for the 1 x 1 8-bit bitmap with a single zero pixel that GetImage returns for an image
// without stored pixels. The ASSERTs end this helper early on a null or non-bitmap image.
void ExpectPlaceholder(const TImage* image) {
  ASSERT_NE(image, nullptr);
  const auto* dib = dynamic_cast<const TDIB*>(image);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->Width(), 1);
  EXPECT_EQ(dib->Height(), 1);
  EXPECT_EQ(dib->BitCount(), 8);
  EXPECT_EQ(dib->Pixels()[0], 0);
}

void SetI32(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
  // Writes value least significant byte first, the same order the builders use. The tests use it
  // to patch the ImageCount and IndexCount fields at offset 44.
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// Reading both forms from hand-written pairs.

class WilForm : public testing::TestWithParam<Form> {};

TEST_P(WilForm, ReadsHandWrittenPair) {
  ScratchDir dir;
  const Pair pair = ThreeImages(GetParam());
  auto wil = OpenWil(WritePair(dir, pair));
  ASSERT_NE(wil, nullptr);
  EXPECT_EQ(wil->LibraryType, kLibraryWil);
  // OldFormat follows offset 56 of the data header. In the long form that is the nonzero version
  // flag; in the short form it is the black first palette entry, which reads as zero.
  EXPECT_EQ(wil->OldFormat, GetParam() == Form::Short);
  EXPECT_EQ(wil->ImageCount, 3);
  EXPECT_EQ(wil->BitCount, 8);
  // Long: 60 + 12 + 8; short: 56 + 8 skipped bytes + 8 + 8.
  const int32_t first = GetParam() == Form::Long ? 60 : 64;
  EXPECT_EQ(wil->IndexList, (std::vector<int32_t>{first, 80, 0}));

  int px = 0;
  int py = 0;
  // GetImage reports the origin through px and py, which each call overwrites.
  auto image = wil->GetImage(0, px, py);
  const auto* dib = dynamic_cast<const TDIB*>(image.get());
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->Width(), 3);
  EXPECT_EQ(dib->Height(), 2);
  EXPECT_EQ(dib->BitCount(), 8);
  EXPECT_EQ(dib->Palette, DefaultPalette());
  // Two rows of 4 bytes, the bottom row first, padding bytes included as stored.
  EXPECT_EQ(PixelsOf(dib), kThreeByTwoPixels);
  // Row counts from the top, so Row(0) is the second stored row (4, 5, 6) and Row(1) is the first
  // stored row (1, 2, 3).
  EXPECT_EQ(dib->Row(0)[0], 4);
  EXPECT_EQ(dib->Row(1)[0], 1);
  EXPECT_EQ(px, -5);
  EXPECT_EQ(py, 7);

  // Image 1 has an entry header but no pixel bytes. It comes back as the placeholder, yet its
  // origin still comes from the header.
  image = wil->GetImage(1, px, py);
  ExpectPlaceholder(image.get());
  EXPECT_EQ(px, 9);
  EXPECT_EQ(py, -9);

  // Position 0 means the image has no entry: the placeholder with origin 0, 0.
  image = wil->GetImage(2, px, py);
  ExpectPlaceholder(image.get());
  EXPECT_EQ(px, 0);
  EXPECT_EQ(py, 0);

  // Out-of-range indices return nullptr and also zero the origin, which is why px and py are set
  // to 1 before each call.
  for (int32_t index : {-1, 3}) {
    px = py = 1;
    EXPECT_EQ(wil->GetImage(index, px, py), nullptr) << index;
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 0);
  }
  // Runs from -1 through ImageCount so that indices on both sides of the valid range are covered.
  for (int32_t index = -1; index <= 3; ++index) test::ExpectFactsAgreeWithDecoding(*wil, index);
}

TEST_P(WilForm, ImagePositions) {
  ScratchDir dir;
  const Pair pair = ThreeImages(GetParam());
  auto wil = OpenWil(WritePair(dir, pair));
  ASSERT_NE(wil, nullptr);
  EXPECT_EQ(wil->GetImagePosition(0), wil->IndexList[0]);
  EXPECT_EQ(wil->GetImagePosition(2), 0);
  // An index equal to ImageCount yields the end of the data file, where the next appended entry
  // would go. A larger or negative index yields -1.
  EXPECT_EQ(wil->GetImagePosition(3), static_cast<int64_t>(pair.data.size()));
  EXPECT_EQ(wil->GetImagePosition(4), -1);
  EXPECT_EQ(wil->GetImagePosition(-1), -1);
}

INSTANTIATE_TEST_SUITE_P(Wil, WilForm, testing::Values(Form::Long, Form::Short), FormName);

TEST(WilBitCount, ComesFromColorCount) {
  struct Row {
    const char* name;
    int32_t colorCount;
    int bits;
    int rowStride;  // of a 2-pixel row
    TChannelLayout layout;
  };
  // Rows pad to a multiple of 4 bytes. Two pixels take 2, 4, 6 or 8 bytes at 8, 16, 24 or 32 bits,
  // so the strides are 4, 4, 8 and 8. The 8-bit row's layout is never checked.
  const Row rows[] = {
      {"256 colours give 8 bits", 256, 8, 4, kLayout565},
      {"65536 colours give 16 bits in 5-6-5", 65536, 16, 4, kLayout565},
      {"16777216 colours give 24 bits", 16777216, 24, 8, kLayout888},
      {"0 colours give 32 bits", 0, 32, 8, kLayout888},
      {"any other count gives 32 bits", 65535, 32, 8, kLayout888},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    std::vector<uint8_t> pixels;
    // Fills both rows exactly, padding included, with distinct bytes so that any shift or
    // reordering shows up.
    for (int i = 0; i < 2 * row.rowStride; ++i) pixels.push_back(static_cast<uint8_t>(0x10 + i));
    Bytes data = DataHeader(Form::Long, 1, row.colorCount);
    EntryHeader(data, Form::Long, 2, 2, 0, 0);
    data.raw(pixels);
    // The single long-form entry starts at 60, right behind the 60-byte data header.
    auto wil = OpenWil(WritePair(dir, {data, IndexFile(Form::Long, 1, {60})}));
    ASSERT_NE(wil, nullptr);
    EXPECT_EQ(wil->BitCount, row.bits);
    int px = 0;
    int py = 0;
    auto image = wil->GetImage(0, px, py);
    const auto* dib = dynamic_cast<const TDIB*>(image.get());
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->BitCount(), row.bits);
    EXPECT_EQ(dib->RowStride(), row.rowStride);
    // Only images above 8 bits are checked for a channel layout. 65536 colours read as 5-6-5; 24
    // and 32 bits read as 8-8-8.
    if (row.bits > 8) {
      EXPECT_EQ(dib->PixelLayout(), row.layout);
    }
    EXPECT_EQ(PixelsOf(dib), pixels);
  }
}

// Index files that do not match the data file, or are damaged.
TEST(WilIndex, PositionsComeOnlyFromWhatTheFileHolds) {
  struct Row {
    const char* name;
    int32_t indexCount;
    std::vector<int32_t> positions;
    size_t cutTo;  // 0: the index file as built
    std::vector<int32_t> expected;
  };
  // Long-form positions start at 52. Cutting the file to 58 leaves the second position with 2 of
  // its 4 bytes, and cutting it to 30 ends the file before IndexCount at 44.
  const Row rows[] = {
      {"index names fewer positions than ImageCount", 1, {60}, 0, {60}},
      {"IndexCount beyond what the file holds", 0x7FFFFFFF, {60}, 0, {60}},
      {"negative IndexCount", -1, {60}, 0, {}},
      {"last position cut short", 2, {60, 60}, 52 + 6, {60}},
      {"file shorter than its header", 3, {60, 60, 60}, 30, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    Bytes data = DataHeader(Form::Long, 3, 256);
    EntryHeader(data, Form::Long, 3, 2, 1, 2);
    data.raw(kThreeByTwoPixels);
    // The data header claims 3 images but holds one entry at 60. Every position in these rows
    // points at that entry.
    std::vector<uint8_t> index = IndexFile(Form::Long, row.indexCount, row.positions);
    if (row.cutTo != 0) index.resize(row.cutTo);
    auto wil = OpenWil(WritePair(dir, {data, index}));
    ASSERT_NE(wil, nullptr);
    EXPECT_EQ(wil->IndexList, row.expected);
    // The library offers the images its index holds; the header's claim beyond them is damage.
    EXPECT_EQ(wil->ImageCount, static_cast<int32_t>(row.expected.size()));
    EXPECT_EQ(wil->ClaimedImageCount, 3);
    // CountDamage reports something exactly when the index holds fewer positions than the 3 the
    // data header claims.
    EXPECT_EQ(wil->CountDamage().has_value(), row.expected.size() < 3);
    for (int32_t i = 0; i < 3; ++i) {
      int px = 0;
      int py = 0;
      // An index past the positions that were read gives nullptr, like any other out-of-range
      // index.
      const bool named = static_cast<size_t>(i) < row.expected.size();
      EXPECT_EQ(wil->GetImage(i, px, py) != nullptr, named) << i;
    }
  }
}

TEST(WilIndex, MissingIndexGivesNoImagesAndRefusesToAppend) {
  ScratchDir dir;
  const Pair pair = ThreeImages(Form::Long);
  WriteFile(dir / "Hum.WIL", pair.data);
  // The factory refuses this pair; a library opened directly has no images.
  EXPECT_EQ(OpenImageLibrary(dir / "Hum.WIL", "", true), nullptr);
  // Built by hand because the factory refuses the pair. Initialize still reads ClaimedImageCount
  // from the data header even though there is no index.
  TTavoWil wil;
  wil.WriteMode = true;
  wil.Access = FileAccess::ReadWrite;
  wil.FileName = dir / "Hum.WIL";
  wil.Initialize();
  EXPECT_TRUE(wil.Initialized);
  EXPECT_EQ(wil.ImageCount, 0);
  EXPECT_EQ(wil.ClaimedImageCount, 3);
  EXPECT_TRUE(wil.IndexList.empty());
  int px = 0;
  int py = 0;
  EXPECT_EQ(wil.GetImage(0, px, py), nullptr);
  auto image = NewImageDib(8, 2, 2);
  // AddImage refuses without an index, and neither file is touched: the data bytes are unchanged
  // and no index file appears.
  EXPECT_FALSE(wil.AddImage(image.get(), nullptr, 0, 0, false));
  EXPECT_EQ(ReadFile(dir / "Hum.WIL"), pair.data);
  EXPECT_FALSE(fs::exists(dir / "Hum.WIX"));
}

// Entries that the data file does not hold properly: an entry that lies beyond its end is
// damage, not an empty slot.
TEST(WilDamaged, EntriesNeverReadPastTheFile) {
  enum class Outcome { Placeholder, Damaged, Pixels };
  struct Row {
    const char* name;
    int32_t colorCount;
    std::vector<uint8_t> entries;  // behind the 60-byte header
    int32_t position;
    Outcome outcome;
    std::vector<uint8_t> pixels;
  };
  // Five bytes, fewer than the 12-byte long-form entry header.
  Bytes cutHeader;
  cutHeader.i16(3).i16(2).u8(1);
  Bytes huge;
  // A 30000 x 30000 entry at 32 bits (ColorCount 0) would need far more than the 64 bytes behind
  // its header.
  EntryHeader(huge, Form::Long, 30000, 30000, 0, 0);
  huge.zeros(64);
  Bytes shortPixels;
  EntryHeader(shortPixels, Form::Long, 3, 2, 0, 0);
  // Five of the eight bytes that a 3 x 2 8-bit entry needs.
  shortPixels.raw({1, 2, 3, 4, 5});
  Bytes whole;
  EntryHeader(whole, Form::Long, 3, 2, 0, 0);
  whole.raw(kThreeByTwoPixels);
  // A position past the end of the file, or an entry cut short anywhere, throws DamagedEntryError.
  // A negative position, or one inside the 60-byte data header, gives the placeholder with origin
  // 0, 0 instead.
  const Row rows[] = {
      {"position past the end of the file", 256, whole, 100000, Outcome::Damaged, {}},
      {"negative position", 256, whole, -60, Outcome::Placeholder, {}},
      {"position inside the data header", 256, whole, 8, Outcome::Placeholder, {}},
      {"entry header cut short", 256, cutHeader, 60, Outcome::Damaged, {}},
      {"entry claiming far more pixels than the file holds", 0, huge, 60, Outcome::Damaged, {}},
      {"raw pixels cut short", 256, shortPixels, 60, Outcome::Damaged, {}},
      {"whole entry", 256, whole, 60, Outcome::Pixels, {kThreeByTwoPixels.begin(), kThreeByTwoPixels.end()}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    Bytes data = DataHeader(Form::Long, 1, row.colorCount);
    data.raw(row.entries);
    auto wil = OpenWil(WritePair(dir, {data, IndexFile(Form::Long, 1, {row.position})}));
    ASSERT_NE(wil, nullptr);
    test::ExpectFactsAgreeWithDecoding(*wil, 0);
    // The origin starts at 1 so that the placeholder rows show it being reset to 0.
    int px = 1;
    int py = 1;
    if (row.outcome == Outcome::Damaged) {
      EXPECT_THROW(wil->GetImage(0, px, py), DamagedEntryError);
      continue;
    }
    auto image = wil->GetImage(0, px, py);
    switch (row.outcome) {
      case Outcome::Placeholder:
        ExpectPlaceholder(image.get());
        EXPECT_EQ(px, 0);
        EXPECT_EQ(py, 0);
        break;
      case Outcome::Damaged: break;
      case Outcome::Pixels: EXPECT_EQ(PixelsOf(image.get()), row.pixels); break;
    }
  }
}

// The factory's check of a WIL pair in write mode.
TEST(WilFactory, RefusesPairWithEqualTitleMarkers) {
  struct Row {
    const char* name;
    uint32_t dataMarker;   // data bytes 24-27
    uint32_t indexMarker;  // index bytes 20-23
    bool opened;
  };
  // Only equality matters. Equal zeros are refused just like equal nonzero values, and a
  // difference in the lowest byte alone is enough to open the pair.
  const Row rows[] = {
      {"equal values are refused", 0x01020304, 0x01020304, false},
      {"equal zeros are refused", 0, 0, false},
      {"different values are opened", 0x01020304, 0x01020305, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    // Zero images and no positions, so the only thing that varies between rows is the pair of
    // markers.
    Bytes data = DataHeader(Form::Long, 0, 256, row.dataMarker);
    const std::string path = WritePair(dir, {data, IndexFile(Form::Long, 0, {}, row.indexMarker)});
    EXPECT_EQ(OpenImageLibrary(path, "", true) != nullptr, row.opened);
  }
}

// A source is opened for reading only and stays as it was.
TEST(WilReadOnly, SourceWithReadOnlyPermissionsIsReadAndNotChanged) {
  ScratchDir dir;
  const Pair pair = ThreeImages(Form::Long);
  const std::string path = WritePair(dir, pair);
  // Read permission only, for owner, group and others, on both files.
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(dir / "Hum.WIL", readOnly);
  fs::permissions(dir / "hum.wix", readOnly);
  {
    auto wil = OpenWil(path);
    ASSERT_NE(wil, nullptr);
    ASSERT_NE(wil->DataStream, nullptr);
    // The data stream is opened without write access, so the write attempt below fails at the
    // handle.
    EXPECT_FALSE(wil->DataStream->Writable());
    EXPECT_EQ(wil->IndexList.size(), 3u);
    for (int32_t i = 0; i < wil->ImageCount; ++i) {
      int px = 0;
      int py = 0;
      EXPECT_NE(wil->GetImage(i, px, py), nullptr) << i;
    }
    // Even where permissions do not stop a write (a privileged user), the handle does.
    EXPECT_THROW(wil->WriteHeader(7), std::runtime_error);
  }
  // Checked after the library has been destroyed at the end of the scope: permissions and bytes
  // are both as they were.
  EXPECT_EQ(fs::status(dir / "Hum.WIL").permissions(), readOnly);
  EXPECT_EQ(fs::status(dir / "hum.wix").permissions(), readOnly);
  EXPECT_EQ(ReadFile(dir / "Hum.WIL"), pair.data);
  EXPECT_EQ(ReadFile(dir / "hum.wix"), pair.index);
}

// Writing into an existing pair.

class WilWrite : public testing::TestWithParam<Form> {};

TEST_P(WilWrite, AddImageAppendsEntryIndexAndCount) {
  const Form form = GetParam();
  struct Row {
    const char* name;
    int width;  // 0: no image
    int height;
    std::vector<uint8_t> pixels;  // stored behind the entry header
  };
  // The 3 x 2 8-bit image stores two padded 4-byte rows. The 1 x 5 image stores no pixel bytes,
  // and a null image is written as a 1 x 1 header.
  const Row rows[] = {
      {"3 x 2 image stores its 8 pixel bytes", 3, 2, {9, 8, 7, 0, 6, 5, 4, 0}},
      {"1 x 5 image stores only its header", 1, 5, {}},
      {"no image stores a 1 x 1 header", 0, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    const Pair pair = ThreeImages(form);
    const std::string path = WritePair(dir, pair);
    std::unique_ptr<TDIB> image;
    if (row.width != 0) {
      image = NewImageDib(8, row.width, row.height);
      // Fills the new bitmap's buffer with the exact bytes expected in the file, padding included.
      if (!row.pixels.empty()) std::copy(row.pixels.begin(), row.pixels.end(), image->PixelData());
    }
    {
      auto wil = OpenWil(path, FileAccess::ReadWrite);
      ASSERT_NE(wil, nullptr);
      // compress is ignored: entries are never compressed.
      EXPECT_TRUE(wil->AddImage(image.get(), nullptr, -3, 4, true));
      EXPECT_EQ(wil->ImageCount, 4);
    }
    // The new entry starts at the old end of the data file, and that is also the position appended
    // to the index.
    const auto position = static_cast<int32_t>(pair.data.size());
    Bytes expectedData;
    expectedData.raw(pair.data);
    // Width and height become 1, 1 when there is no image; otherwise they are the image's own.
    expectedData.i16(static_cast<int16_t>(row.width == 0 ? 1 : row.width));
    expectedData.i16(static_cast<int16_t>(row.width == 0 ? 1 : row.height)).i16(-3).i16(4);
    if (form == Form::Long) expectedData.u32(0);  // the bytes the reader ignores are written as zero
    expectedData.raw(row.pixels);
    std::vector<uint8_t> data = expectedData;
    // AddImage also rewrites ImageCount at data offset 44 and IndexCount at index offset 44 to 4.
    SetI32(data, 44, 4);
    EXPECT_EQ(ReadFile(dir / "Hum.WIL"), data);
    std::vector<uint8_t> index = Bytes().raw(pair.index).i32(position);
    SetI32(index, 44, 4);
    EXPECT_EQ(ReadFile(dir / "hum.wix"), index);

    // Reopened read-only so that the decoded entry comes from the bytes on disk, not from state
    // held by the writing library.
    auto reopened = OpenWil(path);
    ASSERT_NE(reopened, nullptr);
    int px = 0;
    int py = 0;
    auto decoded = reopened->GetImage(3, px, py);
    if (row.pixels.empty()) {
      ExpectPlaceholder(decoded.get());
    } else {
      EXPECT_EQ(PixelsOf(decoded.get()), row.pixels);
    }
    EXPECT_EQ(px, -3);
    EXPECT_EQ(py, 4);
  }
}

TEST_P(WilWrite, SetImageOriginRewritesOnlyTheOffsets) {
  ScratchDir dir;
  const Pair pair = ThreeImages(GetParam());
  const std::string path = WritePair(dir, pair);
  auto wil = OpenWil(path, FileAccess::ReadWrite);
  ASSERT_NE(wil, nullptr);
  // Only entry 0 changes. Index 2 has position 0 and index 3 is out of range, so both calls leave
  // the file as it was.
  wil->SetImageOrigin(0, -100, 200);
  wil->SetImageOrigin(2, 1, 1);  // no entry
  wil->SetImageOrigin(3, 1, 1);  // out of range
  std::vector<uint8_t> expected = pair.data;
  const size_t entry = static_cast<size_t>(wil->IndexList[0]);
  const std::vector<uint8_t> offsets = {0x9C, 0xFF, 0xC8, 0x00};  // -100, 200
  // px and py sit at bytes 4-7 of the entry, after width and height, as little-endian 16-bit
  // values. No other byte may differ.
  std::copy(offsets.begin(), offsets.end(), expected.begin() + static_cast<std::ptrdiff_t>(entry) + 4);
  EXPECT_EQ(ReadFile(dir / "Hum.WIL"), expected);
  int px = 0;
  int py = 0;
  wil->GetImageOrigin(0, px, py);
  EXPECT_EQ(px, -100);
  EXPECT_EQ(py, 200);
}

TEST_P(WilWrite, SaveIndexWritesTheListAndCutsTheRest) {
  const Form form = GetParam();
  ScratchDir dir;
  Pair pair = ThreeImages(form);
  // Five stray bytes behind the positions, which must be gone after SaveIndex.
  pair.index = Bytes().raw(pair.index).raw({0xDE, 0xAD, 0xBE, 0xEF, 0x01});
  auto wil = OpenWil(WritePair(dir, pair), FileAccess::ReadWrite);
  ASSERT_NE(wil, nullptr);
  // Replacing the list and saving rewrites IndexCount to 2 and the positions in the file's own
  // form, then ends the file right after the last position.
  wil->IndexList = {80, 0};
  wil->SaveIndex(0);
  EXPECT_EQ(ReadFile(dir / "hum.wix"), IndexFile(form, 2, {80, 0}).data());
}

INSTANTIATE_TEST_SUITE_P(Wil, WilWrite, testing::Values(Form::Long, Form::Short), FormName);

TEST(WilAppendIndex, NewPositionEndsTheFile) {
  struct Row {
    const char* name;
    Form form;
    int32_t indexCount;
    std::vector<int32_t> positions;
    std::vector<uint8_t> stray;
    std::vector<int32_t> expected;
  };
  // The count is taken from the positions the file really holds: 0x7FFFFFFF with one position
  // reads as 1, and -3 reads as none. Stray bytes behind those positions are dropped before 1234
  // is appended and the count is rewritten. The short-form header is 44 title bytes plus
  // IndexCount.
  const Row rows[] = {
      {"stray bytes behind the last position are cut", Form::Long, 1, {60}, {1, 2, 3, 4, 5, 6}, {60, 1234}},
      {"short form has a 48-byte header", Form::Short, 1, {64}, {7, 7}, {64, 1234}},
      {"count beyond the file is cut to what it holds", Form::Long, 0x7FFFFFFF, {60}, {}, {60, 1234}},
      {"negative count counts as none", Form::Long, -3, {60}, {}, {1234}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    Bytes data = DataHeader(row.form, 0, 256);
    if (row.form == Form::Short) SkippedPalette(data);
    Bytes index = IndexFile(row.form, row.indexCount, row.positions);
    index.raw(row.stray);
    auto wil = OpenWil(WritePair(dir, {data, index}), FileAccess::ReadWrite);
    ASSERT_NE(wil, nullptr);
    // In every row only the first argument appears in the resulting index file.
    wil->AppendIndexEntry(1234, 99999);
    EXPECT_EQ(ReadFile(dir / "hum.wix"),
              IndexFile(row.form, static_cast<int32_t>(row.expected.size()), row.expected).data());
  }
}

// A library opened on a data file that does not exist has no stream; writes do nothing.
TEST(WilMissingData, WritesDoNothing) {
  ScratchDir dir;
  WriteFile(dir / "hum.wix", IndexFile(Form::Long, 1, {60}));
  TTavoWil wil;
  wil.WriteMode = true;
  wil.Access = FileAccess::ReadWrite;
  // The lowercase hum.wil does not exist; only the index is present.
  wil.FileName = dir / "hum.wil";
  wil.Initialize();
  EXPECT_TRUE(wil.Initialized);
  EXPECT_EQ(wil.DataStream, nullptr);
  // ImageCount stays 0 even though the index lists a position.
  EXPECT_EQ(wil.ImageCount, 0);
  auto image = NewImageDib(8, 2, 2);
  int64_t position = 60;
  EXPECT_NO_THROW(wil.WriteImage(image.get(), nullptr, 0, 0, position, false));
  EXPECT_NO_THROW(wil.WriteHeader(1));
  EXPECT_NO_THROW(wil.SetImageOrigin(0, 1, 1));
  EXPECT_NO_THROW(wil.AppendIndexEntry(60, 0));
  EXPECT_NO_THROW(wil.SaveIndex(0));
  // With ImageCount 0, index 0 is the append position, and it is reported as 0 without a data
  // stream.
  EXPECT_EQ(wil.GetImagePosition(0), 0);
  EXPECT_FALSE(wil.AddImage(image.get(), nullptr, 0, 0, false));
  // No data file is created, and the index is left byte for byte as written despite the calls to
  // SaveIndex and AppendIndexEntry.
  EXPECT_FALSE(fs::exists(dir / "hum.wil"));
  EXPECT_EQ(ReadFile(dir / "hum.wix"), IndexFile(Form::Long, 1, {60}).data());
}

}  // namespace
}  // namespace orvo
