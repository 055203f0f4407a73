// What the commands make of libraries that are damaged: a missing index, entries beyond the end
// of the file, a JPK file cut short, an unknown WIS entry code, entries too large for memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "imagelib/jpk_fixture.h"
#include "test_support.h"
#include "wdat/wdat_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORVO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVO_ADDRESS_SANITIZER 1
#endif
#endif

namespace orvo {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::JpkFileBuilder;
using test::RunOrvo;
using test::WzlEntryHeader;
using test::WzlFileBuilder;

// The stored bytes of a WZL entry of 2 x 2 pixels at 16 bits, deflated, and its header.
std::vector<uint8_t> SmallStored() { return test::Zlib(std::vector<uint8_t>(8, 0x21)); }
std::vector<uint8_t> SmallHeader() { return WzlEntryHeader(5, 2, 2, 0, 0, static_cast<int32_t>(SmallStored().size())); }

// Three small WZL entries, the data file cut inside the second one's stored bytes.
void WriteCutWzl(const std::string& name) {
  WzlFileBuilder wzl;
  std::vector<int32_t> slots;
  for (int i = 0; i < 3; ++i) slots.push_back(wzl.Entry(SmallHeader(), SmallStored()));
  std::vector<uint8_t> data = wzl.Data(3);
  data.resize(static_cast<size_t>(slots[1]) + 16 + 2);
  test::WriteFile(name + ".wzl", data);
  test::WriteFile(name + ".wzx", WzlFileBuilder::Index(slots));
}

// One zlib stream of size zero bytes, made piece by piece.
std::vector<uint8_t> ZerosStream(size_t size) {
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit");
  const std::vector<uint8_t> zeros(1 << 20, 0);
  std::vector<uint8_t> out;
  std::vector<uint8_t> chunk(1 << 16);
  size_t left = size;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    const size_t piece = std::min(left, zeros.size());
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(piece);
    left -= piece;
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      result = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), chunk.begin(), chunk.end() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

class CliDamage : public ::testing::Test {
 protected:
  test::ScratchDir dir;
  test::WorkingDir working{dir.path()};
};

// A WZL library without its WZX index is refused wherever it is read, as a WIL library
// without its WIX is, and nothing is written for it.
TEST_F(CliDamage, AWzlLibraryWithoutItsIndexFailsInEveryCommand) {
  WzlFileBuilder wzl;
  for (int i = 0; i < 3; ++i) wzl.Entry(SmallHeader(), SmallStored());
  test::WriteFile("e.wzl", wzl.Data(3));
  const std::string missing = "e.wzl: its index file e.wzx is missing";
  const struct {
    const char* arguments;
    const char* output;  // what the command must not have written
  } rows[] = {
      {"info e.wzl", ""},
      {"info --json --images e.wzl", ""},
      {"convert --quiet --to wzl e.wzl", "ChangeLib/e.wzl"},
      {"export --out wd e.wzl", "wd/data/e.wzl/header.dat"},
      {"extract e.wzl pngs", "pngs/00000.png"},
      {"verify-wdat wd/data/e.wzl e.wzl", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const auto result = RunOrvo(row.arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(missing), std::string::npos) << result.err;
    if (std::string(row.arguments).rfind("info", 0) == 0) {
      EXPECT_EQ(result.out, "");
    }
    if (*row.output != '\0') {
      EXPECT_FALSE(fs::exists(row.output));
    }
  }
}

// Entries beyond the end of the file are found from their headers, without --images too.
TEST_F(CliDamage, EntriesBeyondTheFileCountAsDamageWithoutInflating) {
  WriteCutWzl("cut");
  const struct {
    const char* arguments;
    const char* out;
  } rows[] = {
      {"info --json cut.wzl", "{\"kind\": \"WZL\", \"count\": 3, \"bits\": 16, \"damaged\": 2}\n"},
      {"info cut.wzl", "type WZL\nimages 3\nbits 16\n"},
      {"info --images cut.wzl", "type WZL\nimages 3\nbits 16\n0 2 2 16 0 0\n1 damaged\n2 damaged\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const auto result = RunOrvo(row.arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, row.out);
    EXPECT_NE(result.err.find("cut.wzl: image 1 at 0x"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("cut.wzl: image 2 at 0x"), std::string::npos) << result.err;
  }
}

// A JPK file cut short loses its index, which lies at its end: the library offers the images
// the index still holds and says how many the header names; a conversion or an export ends there.
TEST_F(CliDamage, AJpkFileCutBeforeItsIndexIsDamage) {
  JpkFileBuilder jpk;
  std::vector<int32_t> slots;
  for (int i = 0; i < 4; ++i) {
    slots.push_back(jpk.Entry({16, 1, 2, 2, 0, 0, 0, 0}, test::Zlib(std::vector<uint8_t>(8, 0x40))));
  }
  std::vector<uint8_t> file = jpk.Build(slots);
  file.resize(static_cast<size_t>(slots[3]) + 5);
  test::WriteFile("cut.jpk", file);
  const std::string damage = "orvo: cut.jpk: damaged: the header names 4 images, the index holds 0\n";

  const auto info = RunOrvo("info --images cut.jpk");
  EXPECT_EQ(info.exitCode, 1);
  EXPECT_EQ(info.out, "type JPK\nimages 0\nbits 32\n");
  EXPECT_EQ(info.err, damage);
  const auto json = RunOrvo("info --json cut.jpk");
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_EQ(json.out, "{\"kind\": \"JPK\", \"count\": 0, \"bits\": 32, \"claimed\": 4, \"damaged\": 4}\n");

  // The images are lost: a conversion or an export ends there and writes nothing of it.
  for (const char* arguments : {"convert --quiet --to wzl cut.jpk", "export --out wd cut.jpk"}) {
    SCOPED_TRACE(arguments);
    const auto run = RunOrvo(arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, damage);
  }
  EXPECT_FALSE(fs::exists("ChangeLib/cut.wzl"));
  EXPECT_FALSE(fs::exists("wd/data/cut.jpk"));
  for (const char* arguments :
       {"convert --quiet --skip-damaged --to wzl cut.jpk", "export -q --skip-damaged -o wd cut.jpk"}) {
    SCOPED_TRACE(arguments);
    const auto skipping = RunOrvo(arguments);
    EXPECT_EQ(skipping.exitCode, 1);
    EXPECT_EQ(skipping.err, damage + "orvo: 1 library names more images than its index holds\n");
  }
  // The export holds what the index holds: a header file that names no image.
  EXPECT_TRUE(fs::exists("wd/data/cut.jpk/header.dat"));
}

// An unknown WIS entry code is damage like any other: named with the file, the image and the
// entry's position, shown as damaged, skipped with --skip-damaged, and the JSON stays whole.
TEST_F(CliDamage, AnUnknownWisEntryCodeIsDamage) {
  // Three entries of 3 x 2 raw 8-bit pixels at 512, 530 and 548.
  Bytes file;
  file.zeros(512);
  for (const int32_t code : {0, 222505563, 0}) file.i32(code).u16(3).u16(2).i16(0).i16(0).raw({1, 2, 3, 4, 5, 6});
  for (const int32_t position : {512, 530, 548}) file.i32(position).i32(6).i32(0);
  test::WriteFile("x.wis", file);

  const auto info = RunOrvo("info --images x.wis");
  EXPECT_EQ(info.exitCode, 1);
  EXPECT_EQ(info.out, "type WIS\nimages 3\nbits 8\n0 3 2 8 0 0\n1 damaged\n2 3 2 8 0 0\n");
  EXPECT_EQ(info.err, "orvo: x.wis: image 1 at 0x212: not Encrypt code 222505563\n");

  const auto json = RunOrvo("info --json --images x.wis");
  EXPECT_EQ(json.exitCode, 1);
  const std::string image =
      "\"image\": true, \"width\": 3, \"height\": 2, \"bits\": 8, \"px\": 0, \"py\": 0, "
      "\"alpha\": false}";
  EXPECT_EQ(json.out, "{\"kind\": \"WIS\", \"count\": 3, \"bits\": 8, \"images\": [{\"index\": 0, " + image +
                          ", {\"index\": 1, \"damaged\": true}, {\"index\": 2, " + image + "], \"damaged\": 1}\n");

  const auto skipping = RunOrvo("convert --quiet --skip-damaged --to wzl x.wis");
  EXPECT_EQ(skipping.exitCode, 1);
  EXPECT_NE(skipping.err.find("x.wis: image 1 at 0x212: not Encrypt code 222505563"), std::string::npos)
      << skipping.err;
  EXPECT_EQ(RunOrvo("info --images ChangeLib/x.wzl").out,
            "type WZL\nimages 3\nbits 16\n0 3 2 16 0 0\n1 1 1 8 0 0\n2 3 2 16 0 0\n");
}

// Sizes come from the entry headers and entries are checked through a small buffer, so a
// library whose image needs more memory than there is is still described; decoding it says
// which image ran out of memory.
TEST_F(CliDamage, AnImageTooLargeForMemoryIsNamed) {
#if defined(_WIN32) || defined(ORVO_ADDRESS_SANITIZER)
  GTEST_SKIP() << "no limit on the address space here (Windows, or a sanitizer that reserves it)";
#endif
  // 12000 x 12000 pixels at 16 bits: 288,000,000 bytes, deflated to some 280 KB.
  const std::vector<uint8_t> stored = ZerosStream(size_t{24000} * 12000);
  WzlFileBuilder wzl;
  const int32_t position =
      wzl.Entry(WzlEntryHeader(5, 12000, 12000, 3, 4, static_cast<int32_t>(stored.size())), stored);
  test::WriteFile("big.wzl", wzl.Data(1));
  test::WriteFile("big.wzx", WzlFileBuilder::Index({position}));
  const std::string limit = "ulimit -v 200000;";

  const auto info = RunOrvo("info --images big.wzl", limit);
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(info.out, "type WZL\nimages 1\nbits 16\n0 12000 12000 16 3 4\n");
  for (const char* arguments : {"extract --jobs 1 big.wzl pngs", "convert --quiet --jobs 1 --to wzl big.wzl"}) {
    SCOPED_TRACE(arguments);
    const auto run = RunOrvo(arguments, limit);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "orvo: out of memory: big.wzl: image 0\n");
  }
}

// An error met while the images are listed closes the JSON object with an error field.
TEST_F(CliDamage, JsonStaysWholeWhenAnErrorEndsTheListing) {
#if defined(_WIN32) || defined(ORVO_ADDRESS_SANITIZER)
  GTEST_SKIP() << "no limit on the address space here (Windows, or a sanitizer that reserves it)";
#endif
  // Image 1 is 4096 x 4096 pixels of run-length data: decoding it to check it takes twice 16 MiB,
  // more than the limit leaves.
  Bytes file;
  file.zeros(512);
  file.i32(0).u16(2).u16(2).i16(0).i16(0).raw({1, 2, 3, 4});
  Bytes runs;
  for (size_t left = size_t{4096} * 4096; left > 0; left -= std::min<size_t>(left, 255)) {
    runs.u8(static_cast<uint8_t>(std::min<size_t>(left, 255))).u8(7);
  }
  file.i32(1).u16(4096).u16(4096).i16(0).i16(0).raw(runs);
  file.i32(512).i32(4).i32(0).i32(528).i32(static_cast<int32_t>(runs.size())).i32(0);
  test::WriteFile("big.wis", file);

  const auto json = RunOrvo("info --json --images big.wis", "ulimit -v 30000;");
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_EQ(json.out,
            "{\"kind\": \"WIS\", \"count\": 2, \"bits\": 8, \"images\": [{\"index\": 0, \"image\": true, \"width\": 2, "
            "\"height\": 2, \"bits\": 8, \"px\": 0, \"py\": 0, \"alpha\": false}], \"error\": \"out of memory: "
            "big.wis: image 1\", \"damaged\": 0}\n");
  EXPECT_EQ(json.err, "orvo: out of memory: big.wis: image 1\n");
}

}  // namespace
}  // namespace orvo
