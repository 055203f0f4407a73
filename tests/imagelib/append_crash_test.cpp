// Whatever write a run of appends dies at, the library on disk names only complete images;
// when writes work again, closing it names every image appended.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "imagelib/append_fixture.h"
#include "imagelib/jpk_passwords.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "imagelib/rgba_image.h"
#include "platform/file_stream.h"
#include "test_support.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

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
  int kind;                   // kLibraryWzl or kLibraryJpk
  int existing;               // images before the appends
  int size;                   // side of those images
  std::vector<int> appended;  // sides of the appended images
};

// How a run that met a failing write ends.
enum class Afterwards {
  Dead,       // every later write fails too, closing included: the process died there
  Recovered,  // writes work again before the library is closed
};

class AppendCrash : public ::testing::TestWithParam<Case> {};

TEST_P(AppendCrash, EveryInterruptedAppendLeavesAReadableLibrary) {
  const Case& row = GetParam();
  test::ScratchDir dir;
  const std::string password = kShippedJpkPassword;
  const std::string extension = row.kind == kLibraryJpk ? ".jpk" : ".wzl";
  const auto copyOf = [&](const std::string& from, const std::string& to) {
    fs::copy_file(dir / (from + extension), dir / (to + extension));
    if (row.kind == kLibraryWzl) fs::copy_file(dir / (from + ".wzx"), dir / (to + ".wzx"));
    return dir / (to + extension);
  };
  const std::string base = dir / ("base" + extension);
  CreateEmptyLibrary(base, row.kind, password);
  {
    auto library = OpenImageLibrary(base, password, true, FileAccess::ReadWrite);
    for (int i = 0; i < row.existing; ++i) {
      auto image = test::NoisePicture(row.size, row.size, i);
      library->AddPreparedEntry(library->PrepareEntry(image.get(), nullptr, static_cast<int16_t>(i), 0, true));
    }
  }
  // What a run without failures names.
  std::vector<std::vector<uint8_t>> expected;
  {
    auto library = OpenImageLibrary(copyOf("base", "reference"), password, true, FileAccess::ReadWrite);
    for (size_t i = 0; i < row.appended.size(); ++i) {
      auto image = test::NoisePicture(row.appended[i], row.appended[i], 99 + static_cast<int>(i));
      library->AddPreparedEntry(library->PrepareEntry(image.get(), nullptr, 77, 0, true));
    }
    for (int32_t i = 0; i < library->ImageCount; ++i) expected.push_back(Decoded(*library, i));
  }
  const int total = row.existing + static_cast<int>(row.appended.size());
  for (const Afterwards afterwards : {Afterwards::Dead, Afterwards::Recovered}) {
    bool completed = false;
    for (int failAt = 1; !completed && failAt < 5000; ++failAt) {
      SCOPED_TRACE(std::to_string(failAt) + (afterwards == Afterwards::Dead ? " dead" : " recovered"));
      const std::string copy =
          copyOf("base", "run" + std::to_string(failAt) + (afterwards == Afterwards::Dead ? "d" : "r"));
      int appended = 0;
      {
        auto library = OpenImageLibrary(copy, password, true, FileAccess::ReadWrite);
        std::vector<PreparedEntry> entries;
        for (size_t i = 0; i < row.appended.size(); ++i) {
          auto image = test::NoisePicture(row.appended[i], row.appended[i], 99 + static_cast<int>(i));
          entries.push_back(library->PrepareEntry(image.get(), nullptr, 77, 0, true));
        }
        platform::FailWritesAfter(failAt);
        try {
          for (const PreparedEntry& entry : entries) {
            library->AddPreparedEntry(entry);
            ++appended;
          }
          library->FlushAppends();
          completed = true;
        } catch (const std::runtime_error&) {
        }
        if (afterwards == Afterwards::Recovered) platform::FailWritesAfter(0);
      }
      platform::FailWritesAfter(0);
      auto reopened = OpenImageLibrary(copy, password, true);
      ASSERT_NE(reopened, nullptr);
      ASSERT_GE(reopened->ImageCount, row.existing);
      ASSERT_LE(reopened->ImageCount, total);
      // Closing saves what was appended before the failure once writes work again.
      if (afterwards == Afterwards::Recovered) {
        ASSERT_GE(reopened->ImageCount, row.existing + appended);
      }
      for (int32_t i = 0; i < reopened->ImageCount; ++i) {
        EXPECT_EQ(Decoded(*reopened, i), expected[static_cast<size_t>(i)]) << i;
      }
      reopened.reset();  // an open file cannot be removed everywhere
      fs::remove(copy);
    }
    EXPECT_TRUE(completed);
  }
}

// Sides of a run of appends over several batches: small images, some without an entry, then
// large ones that outgrow the room a batch set aside.
std::vector<int> Run() {
  std::vector<int> sides;
  for (int i = 0; i < 40; ++i) sides.push_back(i % 6 == 2 ? 1 : 2 + i % 4);
  for (int i = 0; i < 4; ++i) sides.push_back(30 + 5 * i);
  return sides;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& row) {
  std::string name = row.param.name;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Libraries, AppendCrash,
                         ::testing::Values(Case{"jpk entry larger than the index", kLibraryJpk, 3, 8, {40}},
                                           Case{"jpk entry smaller than the index", kLibraryJpk, 40, 3, {2}},
                                           Case{"jpk image without an entry", kLibraryJpk, 7, 3, {1}},
                                           Case{"wzl", kLibraryWzl, 5, 6, {30}},
                                           Case{"jpk run of batches", kLibraryJpk, 3, 4, Run()},
                                           Case{"wzl run of batches", kLibraryWzl, 3, 4, Run()}),
                         CaseName);

}  // namespace
}  // namespace orvo
