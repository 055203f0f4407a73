/*
 * Tests the shared image-library layer. It covers making DIBs by bit count, the bit-count to
 * device-format table, encoding pixels with optional zlib deflation, reading stored image bytes,
 * the checks Initialize makes, picking the library class from a path's extension and finding its
 * index file in any case, clones read on another thread, and the debug log. Most tests write small
 * files into a ScratchDir with Bytes and WriteFile and open them with OpenImageLibrary. Results
 * are compared with numbers worked out by hand or with the test helpers' zlib and fingerprint
 * functions.
 */
#include "imagelib/image_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imagelib/debug_log.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_passwords.h"
#include "imagelib/library_factory.h"
#include "imagelib/rgba_image.h"
#include "imagelib/wil_library.h"
#include "imagelib/wzl_library.h"
#include "platform/file_stream.h"
#include "sample/sample_client.h"
#include "test_support.h"

namespace orvo {
namespace {

using test::Bytes;
using test::ScratchDir;
using test::WriteFile;

TEST(NewImageDib, MakesTheKnownBitCountsOnly) {
  struct Row {
    int bits;
    int expected;  // 0: none
  };
  // Bit count 0 is made as an 8-bit image, while 4 and 15 are not made at all and give nullptr.
  for (const Row& row : std::vector<Row>{{0, 8}, {8, 8}, {16, 16}, {24, 24}, {32, 32}, {4, 0}, {15, 0}}) {
    SCOPED_TRACE(row.bits);
    auto image = NewImageDib(row.bits, 3, 2);
    if (row.expected == 0) {
      EXPECT_EQ(image, nullptr);
      continue;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->BitCount(), row.expected);
    EXPECT_EQ(image->Width(), 3);
  }
  // A 16-bit DIB is laid out 5-6-5, not 5-5-5.
  auto sixteen = NewImageDib(16, 1, 1);
  EXPECT_EQ(sixteen->PixelLayout(), kLayout565);
  // The placeholder is a single 8-bit pixel of value 0, the same shape GetImage hands back for JPK
  // slots without an entry.
  auto placeholder = PlaceholderImage();
  EXPECT_EQ(placeholder->Width(), 1);
  EXPECT_EQ(placeholder->Height(), 1);
  EXPECT_EQ(placeholder->BitCount(), 8);
  EXPECT_EQ(placeholder->PixelData()[0], 0);
}

TEST(BitCountToPixelFormat, MapsTheDeviceFormats) {
  // The codes run 1, 2, 3 for 1, 4 and 8 bits, then 5, 6 and 7 for 16, 24 and 32 bits; 15 and 0
  // both map to 0.
  const std::vector<std::pair<int, int>> rows = {{1, 1}, {4, 2}, {8, 3}, {16, 5}, {24, 6}, {32, 7}, {15, 0}, {0, 0}};
  for (auto [bits, code] : rows) EXPECT_EQ(BitCountToPixelFormat(bits), code) << bits;
}

TEST(EncodeImageData, DeflatesOnlyWhenAskedAndLargerThanFourBytes) {
  // Two 8-bit pixels make 2 bytes, padded to a 4-byte row, so two rows are 8 bytes.
  auto image = NewImageDib(8, 2, 2);  // 8 bytes
  for (int i = 0; i < 8; ++i) image->PixelData()[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> buffer;
  // Without compression the returned size is the pixel byte count and buffer is a plain copy.
  EXPECT_EQ(TKovaImages::EncodeImageData(image.get(), nullptr, buffer, false), 8u);
  EXPECT_EQ(buffer, std::vector<uint8_t>(image->Pixels().begin(), image->Pixels().end()));

  // With compression on and more than four bytes, the return is the length of the zlib stream left
  // in buffer.
  const size_t size = TKovaImages::EncodeImageData(image.get(), nullptr, buffer, true);
  EXPECT_EQ(size, buffer.size());
  EXPECT_EQ(buffer[0], 0x78);
  EXPECT_EQ(buffer[1], 0xDA);  // level 9
  EXPECT_EQ(test::Unzlib(buffer), std::vector<uint8_t>(image->Pixels().begin(), image->Pixels().end()));

  auto second = NewImageDib(8, 2, 2);
  second->PixelData()[0] = 0xEE;
  // The second image's pixels follow the first's inside one stream, so 8 + 8 bytes inflate and
  // byte 8 is the second image's first pixel.
  TKovaImages::EncodeImageData(image.get(), second.get(), buffer, true);
  const std::vector<uint8_t> both = test::Unzlib(buffer);
  ASSERT_EQ(both.size(), 16u);
  EXPECT_EQ(both[8], 0xEE);

  // One 8-bit pixel is padded to a single 4-byte row.
  auto tiny = NewImageDib(8, 1, 1);  // 4 bytes stay raw even when compression is asked
  EXPECT_EQ(TKovaImages::EncodeImageData(tiny.get(), nullptr, buffer, true), 4u);
}

TEST(ReadImageData, StoredLengthsUpToFourAreRaw) {
  ScratchDir dir;
  const std::vector<uint8_t> raw = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<uint8_t> stream = test::Zlib(raw);
  Bytes data;
  // Layout: 64 bytes of padding, the ten raw bytes at 64 to 73, then their zlib stream from 74.
  data.pad_to(64).raw(raw).raw(stream);
  WriteFile(dir / "x.wzl", data);
  // The WZL data file opens only with its .wzx index beside it, and 48 zero bytes are enough here.
  WriteFile(dir / "x.wzx", Bytes().pad_to(48));
  auto library = OpenImageLibrary(dir / "x.wzl", "", true);
  ASSERT_NE(library, nullptr);
  struct Row {
    int32_t stored;
    int64_t at;
    int32_t size;
    std::vector<uint8_t> expected;
  };
  // 64 + 10 = 74, where the zlib stream starts.
  const int64_t streamAt = 64 + static_cast<int64_t>(raw.size());
  // A stored length of 0 to 4 reads size bytes raw from the current position. A longer one reads
  // that many bytes, inflates them and keeps the first size bytes; the last row inflates 10 and
  // keeps 4.
  for (const Row& row : std::vector<Row>{{0, 64, 10, raw},
                                         {4, 64, 3, {1, 2, 3}},
                                         {static_cast<int32_t>(stream.size()), streamAt, 10, raw},
                                         {static_cast<int32_t>(stream.size()), streamAt, 4, {1, 2, 3, 4}}}) {
    SCOPED_TRACE(row.stored);
    // ReadImageData starts wherever DataStream stands, so each row seeks first.
    library->DataStream->Seek(row.at);
    EXPECT_EQ(library->ReadImageData(row.stored, row.size), row.expected);
  }
  // Five stored bytes are inflated: these five are no zlib stream.
  library->DataStream->Seek(64);
  // A bad stream is reported by throwing, not by a short or empty result.
  EXPECT_THROW(library->ReadImageData(5, 10), DecompressionError);
}

// Initialize checks FileName first. Then, outside write mode, it checks that a display is
// assigned. Each failure is a LibraryError with exactly the message shown.
TEST(Initialize, NeedsAFileNameAndWriteModeOrADisplay) {
  TTavoWzl unnamed;
  unnamed.WriteMode = true;
  try {
    unnamed.Initialize();
    FAIL();
  } catch (const LibraryError& error) {
    EXPECT_STREQ(error.what(), "FileName not assigned..");
  }
  TTavoWzl noDisplay;
  noDisplay.FileName = "x.wzl";
  try {
    noDisplay.Initialize();
    FAIL();
  } catch (const LibraryError& error) {
    EXPECT_STREQ(error.what(), "DDraw not assigned..");
  }
}

// Each test gets its own scratch folder. Touch writes 64 zero bytes under a name, which is enough
// for OpenImageLibrary to accept the file.
class Factory : public ::testing::Test {
 protected:
  ScratchDir dir;
  void Touch(const std::string& name) {
    Bytes header;
    header.pad_to(64);
    WriteFile(dir / name, header);
  }
};

TEST_F(Factory, PicksTheKindFromTheExtension) {
  struct Row {
    const char* file;
    int expected;  // -1: none
  };
  // Extensions match in any case, and a letter after a known extension still counts (e.wzlx is
  // WZL). A .bak file or a file without an extension opens nothing.
  for (const Row& row : std::vector<Row>{{"a.wzl", kLibraryWzl},
                                         {"b.WZL", kLibraryWzl},
                                         {"c.wis", kLibraryWis},
                                         {"d.bak", -1},
                                         {"e.wzlx", kLibraryWzl},
                                         {"f", -1}}) {
    SCOPED_TRACE(row.file);
    Touch(row.file);
    // A WZL library opens with its index beside it.
    if (row.expected == kLibraryWzl) Touch(TTavoWzl::IndexFileNameFor(row.file));
    auto library = OpenImageLibrary(dir / row.file, "", true);
    if (row.expected < 0) {
      EXPECT_EQ(library, nullptr);
    } else {
      ASSERT_NE(library, nullptr);
      EXPECT_EQ(library->LibraryType, row.expected);
      EXPECT_EQ(library->FileName, dir / row.file);
    }
  }
  // Only the last path component is looked at, so a folder named dir.wzl does not make its files
  // WZL.
  EXPECT_EQ(LibraryKindOfPath("x.wilx"), kLibraryWil);
  EXPECT_EQ(LibraryKindOfPath("x.JPK"), kLibraryJpk);
  EXPECT_EQ(LibraryKindOfPath("x.wix"), std::nullopt);
  EXPECT_EQ(LibraryKindOfPath("dir.wzl/x"), std::nullopt);
}

TEST_F(Factory, APathWithoutAFileIsTriedWithEachExtension) {
  // With no file at the bare path and no Hum.* beside it, nothing opens.
  EXPECT_EQ(OpenImageLibrary(dir / "Hum", "", true), nullptr);
  Touch("Hum.wzl");
  Touch("hum.wzx");
  // The bare path is tried with each known extension and the first library found is opened.
  auto library = OpenImageLibrary(dir / "Hum", "", true);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->LibraryType, kLibraryWzl);
  // FileName ends in .WZL in upper case although the file was written as Hum.wzl, and the index
  // was found as hum.wzx though its base name differs in case.
  EXPECT_EQ(library->FileName, dir / "Hum.WZL");

  // A complete WIL pair beside the WZL pair does not change the choice.
  Touch("Hum.wil");
  Touch("Hum.wix");
  library = OpenImageLibrary(dir / "Hum", "", true);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->LibraryType, kLibraryWzl);  // WZL is tried before WIL
}

TEST(IndexFileName, IsTheNameUpToItsExtensionInAnyCase) {
  const struct {
    std::string data;
    std::string wzx;
    std::string wix;
  } rows[] = {
      {"hum.wzl", "hum.wzx", "hum.WIX"},
      {"b.wzl.wzl", "b.wzx", "b.WIX"},
      {"b.wzl.WZL", "b.wzx", "b.WIX"},
      {"Objects.WIL.wil", "Objects.wzx", "Objects.WIX"},
      {"data/Hum.WiL", "data/Hum.wzx", "data/Hum.WIX"},
      {"dir.z/file", "dir.z/file.wzx", "dir.z/file.WIX"},
  };
  // Every .wzl or .wil extension at the end of the name is dropped, however many and in whatever
  // case. Then .wzx in lower case is added for WZL, or .WIX in upper case for WIL. A name without
  // an extension just gains one, and a dot in a folder name is left alone.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.data);
    EXPECT_EQ(TTavoWzl::IndexFileNameFor(row.data), row.wzx);
    EXPECT_EQ(TTavoWil::IndexFileNameFor(row.data), row.wix);
  }
}

TEST_F(Factory, WilAndWzlLibrariesNeedTheirIndexFoundWithoutRegardToCase) {
  const struct {
    const char* name;
    std::string data;
    std::string index;     // written beside the data file; empty: none
    std::string expected;  // the index file the library takes
  } rows[] = {
      {"WZL beside its index", "hum.wzl", "hum.wzx", "hum.wzx"},
      {"extension twice in one case", "b.wzl.wzl", "b.wzx", "b.wzx"},
      {"extension twice in two cases", "b.wzl.WZL", "b.wzx", "b.wzx"},
      {"WIL extension twice in two cases", "Objects.WIL.wil", "Objects.wix", "Objects.WIX"},
      {"WZL without its index", "e.wzl", "", "e.wzx"},
      {"WIL without its index", "w.wil", "", "w.WIX"},
  };
  // Each row gets a fresh folder, so an index written for one row cannot satisfy another.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir scratch;
    WriteFile(scratch / row.data, Bytes().pad_to(64));
    // Bytes 20-23 of a WIX file must differ from bytes 24-27 of its WIL file.
    if (!row.index.empty()) WriteFile(scratch / row.index, Bytes().pad_to(20).u32(7).pad_to(52));
    // A missing index makes the open fail. DescribeOpenFailure then names the data file and the
    // index name IndexFileNameFor gives.
    auto library = OpenImageLibrary(scratch / row.data, "", true);
    if (row.index.empty()) {
      EXPECT_EQ(library, nullptr);
      EXPECT_EQ(DescribeOpenFailure(scratch / row.data),
                scratch / row.data + ": its index file " + scratch / row.expected + " is missing");
    } else {
      ASSERT_NE(library, nullptr);
      // IndexFileName keeps the case IndexFileNameFor gives, not the case on disk: Objects.wix on
      // disk is taken as Objects.WIX.
      EXPECT_EQ(library->IndexFileName, scratch / row.expected);
      // A library whose header and index agree reports no count damage.
      EXPECT_EQ(library->CountDamage(), std::nullopt);
    }
  }
}

// The bytes of an image, for comparing two decodings: size, offset and pixels.
std::vector<uint8_t> Fingerprint(const TImage* image, int px, int py) {
  // Offsets and sizes are cut to their low byte. A null image contributes only the offset.
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(px), static_cast<uint8_t>(py)};
  if (image == nullptr) return bytes;
  bytes.push_back(static_cast<uint8_t>(image->Width()));
  bytes.push_back(static_cast<uint8_t>(image->Height()));
  // DIBs add their raw pixel bytes, and RGBA images add each pixel as red, green, blue, alpha. Any
  // other image type adds only its size.
  if (const auto* dib = dynamic_cast<const TDIB*>(image)) {
    bytes.insert(bytes.end(), dib->Pixels().begin(), dib->Pixels().end());
  } else if (const auto* rgba = dynamic_cast<const TRgbaImage*>(image)) {
    for (const TRgba& p : rgba->Pixels()) bytes.insert(bytes.end(), {p.red, p.green, p.blue, p.alpha});
  }
  return bytes;
}

// Decodes every image in index order, so two fingerprint lists are equal only when each slot
// decodes alike.
std::vector<std::vector<uint8_t>> Fingerprints(TKovaImages& library) {
  std::vector<std::vector<uint8_t>> all;
  for (int32_t index = 0; index < library.ImageCount; ++index) {
    int px = 0;
    int py = 0;
    const auto image = library.GetImage(index, px, py);
    all.push_back(Fingerprint(image.get(), px, py));
  }
  return all;
}

// A clone reads the library as it was opened, through the same open file, on a thread of its
// own: another library put in its place by name before the clone is made is not seen.
TEST(CloneForReading, ReadsTheLibraryAsItWasOpenedWhateverIsPutInItsPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not put a file in the place of one that is open";
#endif
  ScratchDir scratch;
  const std::filesystem::path first = scratch.path() / "first";
  const std::filesystem::path second = scratch.path() / "second";
  // Both sample clients have 24 images under the shipped password and differ only in the second
  // field, which is what makes their libraries decode differently.
  WriteSampleClient(first, {24, 1, kShippedJpkPassword});
  WriteSampleClient(second, {24, 2, kShippedJpkPassword});
  for (const char* name : {"hum.wzl", "Objects.WIL", "Tiles.WIL", "Effect.wis", "magic.jpk"}) {
    SCOPED_TRACE(name);
    const std::string path = platform::TextFromPath(first / "data" / name);
    auto library = OpenImageLibrary(path, kShippedJpkPassword, true);
    ASSERT_NE(library, nullptr);
    const auto expected = Fingerprints(*library);
    ASSERT_EQ(expected.size(), 24u);
    // Each file LibraryFilesOnDisk names for this library is replaced by the second client's file
    // of the same name while the library still holds it open.
    for (const std::filesystem::path& file : LibraryFilesOnDisk(path)) {
      platform::MoveReplacing(second / "data" / file.filename(), file);
    }
    // The clone is made after the replacement, yet it must still read the original bytes through
    // the stream that is already open.
    const auto clone = library->CloneForReading();
    // The replacement is another library: opened by name, it decodes differently.
    EXPECT_NE(Fingerprints(*OpenImageLibrary(path, kShippedJpkPassword, true)), expected);
    std::vector<std::vector<uint8_t>> byClone;
    std::string failure;
    // Errors on the reader thread are caught into failure, because an exception escaping a
    // std::thread function ends the process.
    std::thread reader([&] {
      try {
        byClone = Fingerprints(*clone);
      } catch (const std::exception& error) {
        failure = error.what();
      }
    });
    // The original library decodes on this thread at the same time, so both read the one open file
    // concurrently.
    const auto byLibrary = Fingerprints(*library);
    reader.join();
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(byClone == expected);
    EXPECT_TRUE(byLibrary == expected);
    EXPECT_EQ(clone->LibraryType, library->LibraryType);
    // The clone only reads, so its stream is not writable.
    EXPECT_FALSE(clone->DataStream->Writable());
  }
}

TEST(WriteDebugLog, AppendsOneTimeStampedLineInTheWorkingFolder) {
  ScratchDir dir;
  // WriteDebugLog writes into the current working directory, so the test moves it into the scratch
  // folder for the test's length.
  test::WorkingDir working(dir.path());
  WriteDebugLog("first");
  WriteDebugLog("hum.wzl TKovaImages.Finalize  0 3");
  // Lines end in CR LF whatever the platform.
  const std::vector<uint8_t> bytes = test::ReadFile(dir / "GameImageDaebug.txt");
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find(" first\r\n"), std::string::npos);
  EXPECT_NE(text.find(" hum.wzl TKovaImages.Finalize  0 3\r\n"), std::string::npos);
  // Two lines, each a date, a time, a blank and the text.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  // Each line opens with the date, so the first character is a digit.
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[0])));
}

}  // namespace
}  // namespace orvo
