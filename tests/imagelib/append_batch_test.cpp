// Appends whose header and index are saved in batches: the files end in the bytes that one
// AddImage per image leaves, and meanwhile the files on disk name only complete images.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imagelib/append_fixture.h"
#include "imagelib/byte_order.h"
#include "imagelib/jpk_cipher.h"
#include "imagelib/jpk_library.h"
#include "imagelib/jpk_passwords.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "test_support.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

const std::string kPassword = kShippedJpkPassword;

// Sides of the images a run appends: mostly small ones, some without an entry (1 pixel), and
// at the end large ones, bigger than anything before, so that a batch outgrows the room its
// library set aside for it.
std::vector<int> Sides(int count) {
  std::vector<int> sides;
  for (int i = 0; i < count; ++i) sides.push_back(i % 7 == 3 ? 1 : 2 + i % 5);
  for (int i = 0; i < 12; ++i) sides.push_back(40 + i);
  return sides;
}

// The files of a library, data file first.
std::vector<std::string> FilesOf(const std::string& data) {
  std::vector<std::string> files = {data};
  if (data.ends_with(".wzl")) files.push_back(data.substr(0, data.size() - 4) + ".wzx");
  return files;
}

void CopyLibrary(const std::string& from, const std::string& to) {
  const auto source = FilesOf(from);
  const auto target = FilesOf(to);
  for (size_t i = 0; i < source.size(); ++i) fs::copy_file(source[i], target[i]);
}

// A fresh copy of one empty library, so that every copy holds the same creation time.
class Libraries {
 public:
  explicit Libraries(int kind) : m_extension(kind == kLibraryJpk ? ".jpk" : ".wzl") {
    CreateEmptyLibrary(Path("empty"), kind, kPassword);
  }
  std::string Path(const std::string& name) const { return m_dir / (name + m_extension); }
  std::string Fresh(const std::string& name) const {
    CopyLibrary(Path("empty"), Path(name));
    return Path(name);
  }
  std::unique_ptr<TKovaImages> Open(const std::string& path) const {
    return OpenImageLibrary(path, kPassword, true, FileAccess::ReadWrite);
  }

 private:
  test::ScratchDir m_dir;
  std::string m_extension;
};

// Every file of the library, in order.
std::vector<std::vector<uint8_t>> Bytes(const std::string& path) {
  std::vector<std::vector<uint8_t>> bytes;
  for (const std::string& file : FilesOf(path)) bytes.push_back(test::ReadFile(file));
  return bytes;
}

// Image i of a run has the side sides[i], the seed i and the drawing offset (i, -3).
bool AddImage(TKovaImages& library, int side, int seed) {
  const auto image = test::NoisePicture(side, side, seed);
  return library.AddImage(image.get(), nullptr, static_cast<int16_t>(seed), -3, true);
}

bool AddPrepared(TKovaImages& library, int side, int seed) {
  const auto image = test::NoisePicture(side, side, seed);
  return library.AddPreparedEntry(library.PrepareEntry(image.get(), nullptr, static_cast<int16_t>(seed), -3, true));
}

// The library one AddImage per image leaves; an image of the seed 1000 follows image extraAfter.
std::string Reference(const Libraries& libraries, const std::vector<int>& sides, size_t extraAfter = SIZE_MAX) {
  const std::string path = libraries.Fresh("reference" + std::to_string(extraAfter));
  auto library = libraries.Open(path);
  for (size_t i = 0; i < sides.size(); ++i) {
    EXPECT_TRUE(AddImage(*library, sides[i], static_cast<int>(i)));
    if (i == extraAfter) {
      EXPECT_TRUE(AddImage(*library, 3, 1000));
    }
  }
  return path;
}

// Decoded pixels and drawing offset of every image the library on disk names.
std::vector<std::vector<uint8_t>> Named(const std::string& path) {
  auto library = OpenImageLibrary(path, kPassword, true);
  std::vector<std::vector<uint8_t>> images;
  for (int32_t i = 0; library && i < library->ImageCount; ++i) {
    int px = 0;
    int py = 0;
    const auto image = library->GetImage(i, px, py);
    const auto* dib = dynamic_cast<const TDIB*>(image.get());
    std::vector<uint8_t> bytes;
    if (dib != nullptr) bytes.assign(dib->Pixels().begin(), dib->Pixels().end());
    bytes.push_back(static_cast<uint8_t>(px));
    bytes.push_back(static_cast<uint8_t>(py));
    images.push_back(std::move(bytes));
  }
  return images;
}

std::string KindName(const ::testing::TestParamInfo<int>& kind) { return kind.param == kLibraryJpk ? "Jpk" : "Wzl"; }

class AppendBatch : public ::testing::TestWithParam<int> {};

TEST_P(AppendBatch, RunsEndInTheBytesOfOneAddImagePerImage) {
  const Libraries libraries(GetParam());
  const std::vector<int> sides = Sides(150);
  const auto expected = Bytes(Reference(libraries, sides));
  constexpr size_t kAddImageAfter = 97;
  const auto expectedWithAddImage = Bytes(Reference(libraries, sides, kAddImageAfter));
  const struct {
    const char* name;
    bool addImageBetween;
    std::function<void(std::unique_ptr<TKovaImages>& library)> end;
  } rows[] = {
      {"saved on request", false, [](auto& library) { library->FlushAppends(); }},
      {"saved on closing", false, [](auto& library) { library.reset(); }},
      {"saved when a second Initialize closes it", false, [](auto& library) { library->Initialize(); }},
      {"AddImage among them saves the batch first", true, [](auto& library) { library.reset(); }},
  };
  int run = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = libraries.Fresh("run" + std::to_string(run++));
    auto library = libraries.Open(path);
    for (size_t i = 0; i < sides.size(); ++i) {
      ASSERT_TRUE(AddPrepared(*library, sides[i], static_cast<int>(i)));
      if (row.addImageBetween && i == kAddImageAfter) {
        ASSERT_TRUE(AddImage(*library, 3, 1000));
      }
    }
    row.end(library);
    library.reset();
    EXPECT_EQ(Bytes(path), row.addImageBetween ? expectedWithAddImage : expected);
  }
}

TEST_P(AppendBatch, TheFilesOnDiskNameOnlyCompleteImagesAndMostOfThemWhileARunGoesOn) {
  const Libraries libraries(GetParam());
  const std::vector<int> sides = Sides(200);
  const auto expected = Named(Reference(libraries, sides));
  const std::string path = libraries.Fresh("run");
  auto library = libraries.Open(path);
  size_t savedAtLeastOnce = 0;
  for (size_t i = 0; i < sides.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(AddPrepared(*library, sides[i], static_cast<int>(i)));
    const auto named = Named(path);
    ASSERT_LE(named.size(), i + 1);
    // A batch is a quarter of the images saved before it.
    EXPECT_GE(named.size() * 5 / 4 + 1, i + 1);
    for (size_t n = 0; n < named.size(); ++n) ASSERT_EQ(named[n], expected[n]) << n;
    savedAtLeastOnce += named.size() == i + 1;
  }
  EXPECT_LT(savedAtLeastOnce, sides.size() / 4) << "the header and index are saved once per image";
  library->FlushAppends();
  EXPECT_EQ(Named(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Libraries, AppendBatch, ::testing::Values(int{kLibraryWzl}, int{kLibraryJpk}), KindName);

TEST(AppendBatch, AJpkRunEndsInTheLayoutOfTheFormat) {
  // Read back with the layout tables: the header, the entries back to back from offset 80,
  // the index behind the last one and nothing after it.
  const Libraries libraries(kLibraryJpk);
  const std::string path = libraries.Fresh("layout");
  const std::vector<int> sides = Sides(60);
  {
    auto library = libraries.Open(path);
    for (size_t i = 0; i < sides.size(); ++i) AddPrepared(*library, sides[i], static_cast<int>(i));
  }
  const std::vector<uint8_t> file = test::ReadFile(path);
  const auto header = Rc4DecryptBuffer(kPassword, file.data(), kJpkHeaderSize);
  ASSERT_TRUE(header);
  const int32_t count = ReadI32LE(&(*header)[48]);
  const int32_t indexOffset = ReadI32LE(&(*header)[52]);
  ASSERT_EQ(count, static_cast<int32_t>(sides.size()));
  ASSERT_EQ(file.size(), static_cast<size_t>(indexOffset) + 4 * sides.size());
  int64_t next = kJpkHeaderSize;
  for (size_t i = 0; i < sides.size(); ++i) {
    SCOPED_TRACE(i);
    const int32_t slot = ReadI32LE(&file[static_cast<size_t>(indexOffset) + 4 * i]);
    if (sides[i] < 2) {
      EXPECT_EQ(slot, 0);
      continue;
    }
    ASSERT_EQ(slot, next);
    EXPECT_EQ(ReadI16LE(&file[static_cast<size_t>(slot) + 2]), sides[i]);
    next = slot + kJpkEntryHeaderSize + ReadU32LE(&file[static_cast<size_t>(slot) + 12]);
  }
  EXPECT_EQ(next, indexOffset);
}

}  // namespace
}  // namespace orvo
