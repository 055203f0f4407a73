#include "images/png_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace orvo {
namespace {

// A PNG file put together chunk by chunk: the signature, IHDR, one IDAT and IEND, each chunk
// its big-endian length, type, data and CRC.
class PngBytes {
 public:
  PngBytes() { m_data = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

  PngBytes& Header(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType) {
    std::vector<uint8_t> data;
    Put32(data, width);
    Put32(data, height);
    data.insert(data.end(), {bitDepth, colourType, 0, 0, 0});  // compression, filter, interlace
    return Chunk("IHDR", data);
  }
  PngBytes& Data(const std::vector<uint8_t>& stream) { return Chunk("IDAT", stream); }
  PngBytes& End() { return Chunk("IEND", {}); }
  const std::vector<uint8_t>& bytes() const { return m_data; }

 private:
  static void Put32(std::vector<uint8_t>& out, uint32_t v) {
    out.insert(out.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                           static_cast<uint8_t>(v)});
  }
  PngBytes& Chunk(const char* type, const std::vector<uint8_t>& data) {
    Put32(m_data, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    m_data.insert(m_data.end(), typed.begin(), typed.end());
    Put32(m_data, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
    return *this;
  }

  std::vector<uint8_t> m_data;
};

// What a header claims is judged against what a library can hold and against the size of the
// file before any memory is taken for the picture.
TEST(PngFile, ClaimsNoLibraryOrFileCanHoldAreRefusedBeforeAnythingIsAllocated) {
  // 11 bytes of a zlib stream: the file is 68 bytes in all.
  const std::vector<uint8_t> shortStream = {0x78, 0xDA, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00};
  struct Row {
    const char* name;
    std::vector<uint8_t> file;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"68 bytes claiming 32767 x 32767", PngBytes().Header(32767, 32767, 8, 6).Data(shortStream).End().bytes(),
       "huge.png: claims 32767 x 32767 pixels, more than its 68 bytes can hold"},
      {"1-bit grey rows: 20000 x 20000 need 50 MB of rows",
       PngBytes().Header(20000, 20000, 1, 0).Data(shortStream).End().bytes(),
       "huge.png: claims 20000 x 20000 pixels, more than its 68 bytes can hold"},
      {"a side wider than a library stores", PngBytes().Header(40000, 1, 8, 6).Data(shortStream).End().bytes(),
       "huge.png: claims 40000 x 1 pixels, more than an image can have (32767 x 32767)"},
      {"a side higher than a library stores", PngBytes().Header(1, 32768, 8, 6).Data(shortStream).End().bytes(),
       "huge.png: claims 1 x 32768 pixels, more than an image can have (32767 x 32767)"},
      // The rows might fit these 4 MB, but not 32 bits per pixel in one entry.
      {"more pixels than one entry can hold",
       PngBytes().Header(32767, 32767, 8, 6).Data(std::vector<uint8_t>(4'200'000, 0)).End().bytes(),
       "huge.png: claims 32767 x 32767 pixels, more than a library entry can hold"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      ReadPngBytes(row.file, "huge.png");
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), row.error);
    }
  }
  EXPECT_EQ(rows[0].file.size(), 68u);

  // A file on disk is judged by its size there, and named as given.
  test::ScratchDir dir;
  test::WriteFile(dir / "huge.png", rows[0].file);
  try {
    ReadPng(dir.path() / "huge.png");
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              dir / "huge.png" + ": claims 32767 x 32767 pixels, more than its 68 bytes can hold");
  }
}

// A picture whose rows deflate about as well as any can (all zero: black) is still read.
TEST(PngFile, TheBestCompressedPicturesStillRead) {
  const uint32_t side = 2000;
  const std::vector<uint8_t> rows(side * (1 + side / 8), 0);  // a filter byte and 1-bit pixels per row
  const std::vector<uint8_t> file = PngBytes().Header(side, side, 1, 0).Data(test::Zlib(rows)).End().bytes();
  ASSERT_GT(rows.size(), 850 * file.size());
  const TRgbaImage image = ReadPngBytes(file, "black.png");
  EXPECT_EQ(image.Width(), static_cast<int>(side));
  EXPECT_EQ(image.Height(), static_cast<int>(side));
  EXPECT_EQ(image.At(side - 1, side - 1), (TRgba{0, 0, 0, 255}));
}

}  // namespace
}  // namespace orvo
