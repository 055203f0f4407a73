// Whatever write an append dies at, the library on disk names only complete images.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "imagelib/jpk_passwords.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "imagelib/rgba_image.h"
#include "platform/file_stream.h"
#include "test_support.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<TDIB> Picture(int width, int height, int seed) {
  auto image = NewImageDib(32, width, height);
  uint32_t state = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (size_t i = 0; i < image->Pixels().size(); ++i) {
    state = state * 1103515245u + 12345u;
    image->PixelData()[i] = (i % 4 == 3) ? 0 : static_cast<uint8_t>(state >> 16);
  }
  return image;
}

std::vector<uint8_t> Decoded(TKovaImages& library, int index) {
  int px = 0;
  int py = 0;
  auto image = library.GetImage(index, px, py);
  auto* dib = dynamic_cast<TDIB*>(image.get());
  if (dib == nullptr) return {};
  std::vector<uint8_t> bytes(dib->Pixels().begin(), dib->Pixels().end());
  bytes.push_back(static_cast<uint8_t>(px));
  return bytes;
}

struct Case {
  const char* name;
  int kind;          // kLibraryWzl or kLibraryJpk
  int existing;      // images before the append
  int size;          // side of those images
  int appendedSize;  // side of the appended image
};

class AppendCrash : public ::testing::TestWithParam<Case> {};

TEST_P(AppendCrash, EveryInterruptedAppendLeavesAReadableLibrary) {
  const Case& row = GetParam();
  test::ScratchDir dir;
  const std::string password = kShippedJpkPassword;
  const std::string base = dir / (row.kind == kLibraryJpk ? "base.jpk" : "base.wzl");
  CreateEmptyLibrary(base, row.kind, password);
  std::vector<std::vector<uint8_t>> expected;
  {
    auto library = OpenImageLibrary(base, password, true, FileAccess::ReadWrite);
    for (int i = 0; i < row.existing; ++i) {
      auto image = Picture(row.size, row.size, i);
      library->AddPreparedEntry(library->PrepareEntry(image.get(), nullptr, static_cast<int16_t>(i), 0, true));
      expected.push_back(Decoded(*library, i));
    }
  }
  auto appended = Picture(row.appendedSize, row.appendedSize, 99);
  bool completed = false;
  for (int failAt = 1; !completed && failAt < 20; ++failAt) {
    SCOPED_TRACE(failAt);
    const std::string copy = dir / (std::to_string(failAt) + (row.kind == kLibraryJpk ? ".jpk" : ".wzl"));
    fs::copy_file(base, copy);
    if (row.kind == kLibraryWzl) fs::copy_file(dir / "base.wzx", dir / (std::to_string(failAt) + ".wzx"));
    {
      auto library = OpenImageLibrary(copy, password, true, FileAccess::ReadWrite);
      const PreparedEntry entry = library->PrepareEntry(appended.get(), nullptr, 77, 0, true);
      platform::FailWritesAfter(failAt);
      try {
        library->AddPreparedEntry(entry);
        completed = true;
      } catch (const std::runtime_error&) {
      }
      platform::FailWritesAfter(0);
    }
    auto reopened = OpenImageLibrary(copy, password, true);
    ASSERT_NE(reopened, nullptr);
    ASSERT_GE(reopened->ImageCount, row.existing);
    ASSERT_LE(reopened->ImageCount, row.existing + 1);
    for (int i = 0; i < row.existing; ++i) EXPECT_EQ(Decoded(*reopened, i), expected[static_cast<size_t>(i)]) << i;
    if (reopened->ImageCount == row.existing + 1) {
      int px = 0;
      int py = 0;
      auto image = reopened->GetImage(row.existing, px, py);
      EXPECT_NE(image, nullptr);
    }
  }
  EXPECT_TRUE(completed);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& row) {
  std::string name = row.param.name;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Libraries, AppendCrash,
                         ::testing::Values(Case{"jpk entry larger than the index", kLibraryJpk, 3, 8, 40},
                                           Case{"jpk entry smaller than the index", kLibraryJpk, 40, 3, 2},
                                           Case{"wzl", kLibraryWzl, 5, 6, 30}),
                         CaseName);

}  // namespace
}  // namespace orvo
