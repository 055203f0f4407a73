// A library's files changed as a whole: journals that name the exact state they belong to, new
// files put in place only when complete, and the edits whose own steps went wrong before.
#include "imagelib/library_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imagelib/append_fixture.h"
#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_fixture.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_edit.h"
#include "imagelib/library_factory.h"
#include "platform/file_stream.h"
#include "test_support.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using test::kShippedPassword;

// Each seed gives a distinct noise picture, so images built with different seeds can be told apart
// when decoded.
std::unique_ptr<TDIB> Picture(int width, int height, int seed) { return test::NoisePicture(width, height, seed, 16); }

// Pixels and drawing offset of every image, as a reader decodes them.
std::vector<std::vector<uint8_t>> Images(const std::string& path) {
  auto library = OpenImageLibrary(path, kShippedPassword, true);
  std::vector<std::vector<uint8_t>> images;
  for (int32_t i = 0; i < library->ImageCount; ++i) {
    int px = 0;
    int py = 0;
    auto image = library->GetImage(i, px, py);
    const auto& dib = dynamic_cast<const TDIB&>(*image);
    std::vector<uint8_t> bytes(dib.Pixels().begin(), dib.Pixels().end());
    // Width, then the offsets, are appended after the pixels, so two images compare equal only if
    // shape and offsets match too; each is cut to one byte, and the last two bytes are always px
    // and py.
    bytes.push_back(static_cast<uint8_t>(dib.Width()));
    bytes.push_back(static_cast<uint8_t>(px));
    bytes.push_back(static_cast<uint8_t>(py));
    images.push_back(std::move(bytes));
  }
  return images;
}

// One library kind under test: name becomes the test-name suffix, extension is the data file's.
struct Kind {
  const char* name;
  LibraryTypeCode kind;
  const char* extension;
};

// Runs each test once per library kind listed at the end, with every test getting its own scratch
// directory through the fixture member.
class LibraryFilesTest : public ::testing::TestWithParam<Kind> {
 protected:
  test::ScratchDir dir;

  LibraryTypeCode kind() const { return GetParam().kind; }
  std::string Path(const std::string& base) const { return dir / (base + GetParam().extension); }
  // Lists every file an edit of the library may rewrite, data file first and, for WZL, the .wzx
  // index second; Bytes and Restore depend on this same order.
  std::vector<std::string> Files(const std::string& base) const {
    if (kind() == kLibraryWzl) return {Path(base), dir / (base + ".wzx")};
    return {Path(base)};
  }

  // Widths cycle through 3 to 7 (i % 5) at a fixed height of 4, so for 9 images the shapes repeat;
  // the library is closed when it goes out of scope at return.
  void MakeLibrary(const std::string& base, int images) {
    CreateEmptyLibrary(Path(base), kind(), kShippedPassword);
    auto library = OpenImageLibrary(Path(base), kShippedPassword, true, FileAccess::ReadWrite);
    for (int i = 0; i < images; ++i) {
      auto image = Picture(3 + i % 5, 4, i);
      library->AddPreparedEntry(library->PrepareEntry(image.get(), nullptr, static_cast<int16_t>(i), -1, true));
    }
  }

  std::vector<std::vector<uint8_t>> Bytes(const std::string& base) const {
    std::vector<std::vector<uint8_t>> bytes;
    for (const std::string& file : Files(base)) bytes.push_back(test::ReadFile(file));
    return bytes;
  }

  // Writes saved bytes back file by file in Files order, so bytes must hold one entry per file;
  // each file is removed first and written anew, and the saved bytes may come from another
  // library's base name.
  void Restore(const std::string& base, const std::vector<std::vector<uint8_t>>& bytes) const {
    const auto files = Files(base);
    for (size_t i = 0; i < files.size(); ++i) {
      fs::remove(files[i]);
      test::WriteFile(files[i], bytes[i]);
    }
  }
};

// Two images name one entry, as in libraries other tools wrote: image 1's slot takes image 0's.
void ShareFirstEntry(const std::string& path, LibraryTypeCode kind) {
  // Both kinds keep a table of 4-byte little-endian entry positions; the change copies slot 0's
  // position into slot 1 and leaves the rest.
  std::vector<uint8_t> data = test::ReadFile(path);
  if (kind == kLibraryWzl) {
    // Strips the four-character ".wzl" to find the index; its slots start after a 48-byte header,
    // matching the 48 + 7 * 4 size checked further down.
    const std::string index = path.substr(0, path.size() - 4) + ".wzx";
    std::vector<uint8_t> slots = test::ReadFile(index);
    WriteI32LE(&slots[48 + 4], ReadI32LE(&slots[48]));
    fs::remove(index);
    test::WriteFile(index, slots);
    return;
  }
  // The first 80 bytes are the JPK header; they are passed through test::Encipher before reading,
  // and the table's position is taken from byte 52 of that result.
  const std::vector<uint8_t> header =
      test::Encipher(kShippedPassword, std::vector<uint8_t>(data.begin(), data.begin() + 80));
  const size_t index = static_cast<size_t>(ReadI32LE(&header[52]));
  WriteI32LE(&data[index + 4], ReadI32LE(&data[index]));
  fs::remove(path);
  test::WriteFile(path, data);
}

// Images 0 and 1 share one entry; setting image 1's offset to 9, 9 must leave image 0 and image 2
// as they decoded before, so the edit cannot change the shared entry in place.
TEST_P(LibraryFilesTest, AnOffsetSetOnASharedEntryMovesThatImageAlone) {
  MakeLibrary("lib", 3);
  ShareFirstEntry(Path("lib"), kind());
  const auto before = Images(Path("lib"));
  ASSERT_EQ(before[0], before[1]);
  {
    LibraryEdit edit(Path("lib"), kShippedPassword);
    edit.SetOffset(1, 9, 9);
    edit.Save();
  }
  auto after = Images(Path("lib"));
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[2], before[2]);
  auto moved = before[1];
  // The last two bytes of an Images entry are the offsets, so only they change in the expected
  // value.
  moved[moved.size() - 2] = 9;
  moved[moved.size() - 1] = 9;
  EXPECT_EQ(after[1], moved);
}

// Each shape is refused by a different call, and each runs on a fresh edit that is never saved;
// the edit must report no change and the files must stay byte for byte as made.
TEST_P(LibraryFilesTest, PicturesWithoutStoredPixelsAreRefused) {
  MakeLibrary("lib", 2);
  const auto bytes = Bytes("lib");
  const std::vector<std::function<void(LibraryEdit&)>> edits = {
      [](LibraryEdit& e) { e.Replace(0, *Picture(1, 50, 1), nullptr, 3, 3); },
      [](LibraryEdit& e) { e.Insert(1, *Picture(50, 1, 1), nullptr, 3, 3); },
      [](LibraryEdit& e) { e.Append(*Picture(1, 1, 1), nullptr, 3, 3); },
  };
  for (const auto& change : edits) {
    LibraryEdit edit(Path("lib"), kShippedPassword);
    try {
      change(edit);
      // Reached only when the call did not throw.
      ADD_FAILURE() << "taken";
    } catch (const EditError& error) {
      EXPECT_NE(std::string(error.what()).find("cannot be stored"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(edit.Changed());
  }
  EXPECT_EQ(Bytes("lib"), bytes);
}

// A journal is carried out only on the files it was written for. An edit whose journal was
// written when it died, over a library put back from a backup afterwards, leaves the backup.
TEST(LibraryJournal, AJournalOfOtherFilesIsSetAsideAndTheLibraryLeftAlone) {
  test::ScratchDir dir;
  const std::string path = dir / "lib.wzl";
  CreateEmptyLibrary(path, kLibraryWzl);
  {
    auto library = OpenImageLibrary(path, "", true, FileAccess::ReadWrite);
    for (int i = 0; i < 12; ++i) {
      auto image = Picture(4, 4, i);
      library->AddPreparedEntry(library->PrepareEntry(image.get(), nullptr, 1, 1, true));
    }
  }
  const std::vector<uint8_t> data = test::ReadFile(path);
  const std::vector<uint8_t> index = test::ReadFile(dir / "lib.wzx");
  bool journalled = false;
  // Raises the write on which failure is injected, one per try, until a failed save leaves both
  // the journal and a new index file; the files are put back before each try so every save starts
  // from the same library.
  for (int failAt = 1; !journalled && failAt < 100; ++failAt) {
    fs::remove(path);
    fs::remove(dir / "lib.wzx");
    test::WriteFile(path, data);
    test::WriteFile(dir / "lib.wzx", index);
    try {
      LibraryEdit edit(path, "");
      // The insert comes before failure is armed, so only the save's writes can fail.
      edit.Insert(0, *Picture(5, 5, 99), nullptr, 0, 0);
      platform::FailWritesAfter(failAt);
      edit.Save();
    } catch (const std::runtime_error&) {
    }
    // Zero turns injected failure off again, whether or not the save threw, so the checks below
    // can write.
    platform::FailWritesAfter(0);
    journalled = fs::exists(path + ".orvo-edit") && fs::exists(dir / "lib.wzx.orvo-new");
  }
  ASSERT_TRUE(journalled);
  // The library comes back from a backup: the same images, the appended entry gone.
  fs::remove(path);
  fs::remove(dir / "lib.wzx");
  test::WriteFile(path, data);
  test::WriteFile(dir / "lib.wzx", index);
  {
    // Opening the edit finds the mismatched journal, renames it to the set-aside name, deletes the
    // new index file and keeps the 12 images; nothing is saved.
    LibraryEdit edit(path, "");
    ASSERT_EQ(edit.Warnings().size(), 1u);
    EXPECT_NE(edit.Warnings()[0].find("set aside"), std::string::npos) << edit.Warnings()[0];
    EXPECT_EQ(edit.Count(), 12);
  }
  EXPECT_EQ(test::ReadFile(path), data);
  EXPECT_EQ(test::ReadFile(dir / "lib.wzx"), index);
  EXPECT_TRUE(fs::exists(path + ".orvo-edit-set-aside"));
  EXPECT_FALSE(fs::exists(path + ".orvo-edit"));
  EXPECT_FALSE(fs::exists(dir / "lib.wzx.orvo-new"));
}

// Each row is a journal text that the journal check rejects, from counts outside 32 bits or not
// numeric, to an old form without the header line, to an empty file.
TEST(LibraryJournal, ADamagedJournalIsSetAsideAndTheLibraryLeftAlone) {
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"a count beyond 32 bits", "orvo library journal 1\ncount 99999999999\n"},
      {"a count that is no number", "orvo library journal 1\ncount x\n"},
      {"a negative count", "orvo library journal 1\ncount -1\n"},
      {"a journal of an older form", "count 3\ndata\n"},
      {"an unknown line", "orvo library journal 1\nrename all\n"},
      {"a digest that is not one", "orvo library journal 1\nreplace index 10 zz 10 zz\n"},
      {"empty", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh directory per row, so a journal set aside by one row cannot affect the next.
    test::ScratchDir dir;
    const std::string path = dir / "lib.wzl";
    CreateEmptyLibrary(path, kLibraryWzl);
    {
      auto library = OpenImageLibrary(path, "", true, FileAccess::ReadWrite);
      auto image = Picture(4, 4, 1);
      library->AddPreparedEntry(library->PrepareEntry(image.get(), nullptr, 1, 1, true));
    }
    const std::vector<uint8_t> data = test::ReadFile(path);
    const std::vector<uint8_t> index = test::ReadFile(dir / "lib.wzx");
    test::WriteFile(path + ".orvo-edit", std::vector<uint8_t>(row.text.begin(), row.text.end()));
    // A reader refuses the library while a journal lies beside it; this must be checked before
    // LibraryEdit, which sets the journal aside and lets later readers open the files unchanged.
    EXPECT_THROW(OpenImageLibrary(path, "", true), LibraryError);
    {
      LibraryEdit edit(path, "");
      ASSERT_EQ(edit.Warnings().size(), 1u);
      EXPECT_NE(edit.Warnings()[0].find("set aside"), std::string::npos) << edit.Warnings()[0];
    }
    EXPECT_EQ(test::ReadFile(path), data);
    EXPECT_EQ(test::ReadFile(dir / "lib.wzx"), index);
    EXPECT_NO_THROW(OpenImageLibrary(path, "", true));
  }
}

// The count a WZL edit goes by is the one readers take, the data header's: the index file's
// own count field may say anything.
TEST(LibraryJournal, AnAppendKeepsEveryPositionWhateverTheIndexCountField) {
  // Byte 44 of the index holds its own count; it is set to fewer, about as many as, and far more
  // than the six images stored.
  for (const int32_t field : {0, 2, 1000}) {
    SCOPED_TRACE(field);
    test::ScratchDir dir;
    const std::string path = dir / "lib.wzl";
    CreateEmptyLibrary(path, kLibraryWzl);
    {
      auto library = OpenImageLibrary(path, "", true, FileAccess::ReadWrite);
      for (int i = 0; i < 6; ++i) {
        auto image = Picture(4, 4, i);
        library->AddPreparedEntry(library->PrepareEntry(image.get(), nullptr, 1, 1, true));
      }
    }
    std::vector<uint8_t> index = test::ReadFile(dir / "lib.wzx");
    WriteI32LE(&index[44], field);
    fs::remove(dir / "lib.wzx");
    test::WriteFile(dir / "lib.wzx", index);
    // Read after the field is changed, so this also shows readers ignore the field.
    auto expected = Images(path);
    {
      LibraryEdit edit(path, "");
      edit.Append(*Picture(6, 6, 50), nullptr, 2, 2);
      edit.Save();
    }
    const auto after = Images(path);
    ASSERT_EQ(after.size(), 7u);
    EXPECT_EQ(std::vector(after.begin(), after.begin() + 6), expected);
    index = test::ReadFile(dir / "lib.wzx");
    // After the append the index holds one slot per image, 48 + 7 * 4 = 76 bytes, and the edit
    // rewrites the count field to 7 whatever it held.
    EXPECT_EQ(index.size(), 48u + 7 * 4);
    EXPECT_EQ(ReadI32LE(&index[44]), 7);
  }
}

// An entry is refused before anything is written when the library's 32-bit positions could not
// name it: the files are sparse, so nothing of that size is written by the test.
TEST(LibraryJournal, EntriesBeyondTwoGibibytesAreRefusedBeforeAnythingIsWritten) {
  test::ScratchDir dir;
  // INT32_MAX - 100 = 2147483547, leaving 100 bytes below the largest 32-bit position.
  constexpr int64_t kNearTheEnd = int64_t{INT32_MAX} - 100;
  // A WZL library whose data file ends near 2 GiB: an append goes behind it.
  const std::string wzl = dir / "big.wzl";
  CreateEmptyLibrary(wzl, kLibraryWzl);
  fs::resize_file(wzl, kNearTheEnd);
  // A JPK library whose one entry lies at 80 and whose index lies near 2 GiB.
  const std::string jpk = dir / "big.jpk";
  {
    const std::vector<uint8_t> entry =
        test::Bytes()
            .raw(test::JpkEntryHeaderBytes({.bitCount = 8, .width = 2, .height = 2, .dataSize = 8}))
            .raw(test::Encipher(kShippedPassword, std::vector<uint8_t>(8, 1)));
    // The header names one image and puts the position table at kNearTheEnd; the entry bytes
    // follow the 80-byte header.
    std::vector<uint8_t> file = test::Encipher(kShippedPassword, test::JpkHeaderBytes(1, kNearTheEnd));
    file.insert(file.end(), entry.begin(), entry.end());
    test::WriteFile(jpk, file);
    fs::resize_file(jpk, kNearTheEnd);
    platform::FileStream stream(jpk, platform::FileMode::ReadWrite);
    stream.Seek(kNearTheEnd);
    // The table's single slot holds 80, the position of the one entry written just after the
    // header.
    stream.Write(test::Bytes().i32(80).data());
  }
  for (const std::string& path : {wzl, jpk}) {
    SCOPED_TRACE(path);
    // Size and image count are taken before the attempt, so the checks after it show nothing was
    // written.
    const auto size = fs::file_size(path);
    const int32_t count = OpenImageLibrary(path, kShippedPassword, true)->ImageCount;
    try {
      LibraryEdit edit(path, kShippedPassword);
      // Reaching the save without a throw counts as a failure.
      edit.Append(*Picture(40, 40, 3), nullptr, 0, 0);
      edit.Save();
      ADD_FAILURE() << "appended";
    } catch (const LibraryError& error) {
      EXPECT_NE(std::string(error.what()).find("cannot be stored"), std::string::npos) << error.what();
    }
    EXPECT_EQ(fs::file_size(path), size);
    EXPECT_EQ(OpenImageLibrary(path, kShippedPassword, true)->ImageCount, count);
  }
}

#ifndef _WIN32
// Both the save and the compaction write files under new names; after each the library's files
// must keep mode 0640, with permission bits compared through perms::all.
TEST_P(LibraryFilesTest, NewFilesKeepTheModeOfTheFilesTheyReplace) {
  MakeLibrary("lib", 4);
  for (const std::string& file : Files("lib")) fs::permissions(file, fs::perms(0640));
  {
    LibraryEdit edit(Path("lib"), kShippedPassword);
    edit.Insert(1, *Picture(5, 5, 9), nullptr, 0, 0);
    edit.Save();
    edit.Compact();
  }
  for (const std::string& file : Files("lib")) {
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0640)) << file;
  }
}

TEST_P(LibraryFilesTest, ALibraryFileMarkedReadOnlyIsRefused) {
  MakeLibrary("lib", 2);
  const auto bytes = Bytes("lib");
  // The last listed file is the index for WZL and the single data file for JPK.
  const std::string readOnly = Files("lib").back();
  fs::permissions(readOnly, fs::perms(0444));
  try {
    // Opening the edit throws at once with a message naming the read-only file, and neither its
    // mode nor any library bytes change.
    LibraryEdit edit(Path("lib"), kShippedPassword);
    ADD_FAILURE() << "opened";
  } catch (const EditError& error) {
    EXPECT_EQ(error.what(), readOnly + ": the file is read-only; make it writable to edit the library");
  }
  EXPECT_EQ(fs::status(readOnly).permissions() & fs::perms::all, fs::perms(0444));
  EXPECT_EQ(Bytes("lib"), bytes);
}
#endif

// A new library is written under temporary names and replaces the earlier one only when it is
// put in place: until then, and when it never is, the earlier library stays as it was.
TEST_P(LibraryFilesTest, ANewLibraryReplacesTheEarlierOneOnlyWhenPutInPlace) {
  MakeLibrary("lib", 3);
  const auto earlier = Bytes("lib");
  {
    // Entries go to files under temporary names: even after FlushAppends the library at its name
    // keeps its earlier bytes, and leaving scope without PutInPlace deletes the temporary files.
    NewLibraryFiles files(Path("lib"), kind(), kShippedPassword);
    auto image = Picture(6, 6, 7);
    files.Library().AddPreparedEntry(files.Library().PrepareEntry(image.get(), nullptr, 0, 0, true));
    files.Library().FlushAppends();
    EXPECT_EQ(Bytes("lib"), earlier);
  }
  EXPECT_EQ(Bytes("lib"), earlier);
  for (const std::string& file : Files("lib")) EXPECT_FALSE(fs::exists(file + ".orvo-new")) << file;
  {
    NewLibraryFiles files(Path("lib"), kind(), kShippedPassword);
    auto image = Picture(6, 6, 7);
    files.Library().AddPreparedEntry(files.Library().PrepareEntry(image.get(), nullptr, 0, 0, true));
    // Puts the new files at the library's names; afterwards only the one new image remains and no
    // temporary file or journal is left.
    files.PutInPlace();
  }
  EXPECT_EQ(Images(Path("lib")).size(), 1u);
  for (const std::string& file : Files("lib")) EXPECT_FALSE(fs::exists(file + ".orvo-new")) << file;
  EXPECT_FALSE(fs::exists(Path("lib") + ".orvo-edit"));
}

// Whatever call that changes a file the making of a new library dies at, the library at its
// name is the earlier one or the new one whole (or, for WZL, a journal names the change and
// readers wait); the next writer clears up.
TEST_P(LibraryFilesTest, ANewLibraryKilledAnywhereLeavesTheEarlierOrTheNewOne) {
  MakeLibrary("earlier", 3);
  // Built with the same pictures, shapes and arguments as the loop below adds, so a completed run
  // must decode equal to this library.
  MakeLibrary("whole", 9);
  const auto earlierImages = Images(Path("earlier"));
  const auto wholeImages = Images(Path("whole"));
  const auto earlier = Bytes("earlier");
  bool completed = false;
  for (int failAt = 1; !completed && failAt < 200; ++failAt) {
    SCOPED_TRACE(failAt);
    // Each run starts from the three-image library copied under the name lib.
    Restore("lib", earlier);
    try {
      NewLibraryFiles files(Path("lib"), kind(), kShippedPassword);
      // Failure is armed only after the new files are set up, so each run dies on the failAt-th
      // write of adding entries or putting them in place.
      platform::FailWritesAfter(failAt);
      for (int i = 0; i < 9; ++i) {
        auto image = Picture(3 + i % 5, 4, i);
        files.Library().AddPreparedEntry(
            files.Library().PrepareEntry(image.get(), nullptr, static_cast<int16_t>(i), -1, true));
      }
      files.PutInPlace();
      completed = true;
    } catch (const std::runtime_error&) {
    }
    platform::FailWritesAfter(0);
    // A journal left behind makes readers refuse until RecoverLibraryEdit finishes the change.
    if (fs::exists(Path("lib") + ".orvo-edit")) {
      EXPECT_THROW(OpenImageLibrary(Path("lib"), kShippedPassword, true), LibraryError);
      RecoverLibraryEdit(Path("lib"));
    }
    const auto images = Images(Path("lib"));
    EXPECT_TRUE(images == earlierImages || images == wholeImages);
    // Setting up a new library and dropping it without PutInPlace clears what the dead run left,
    // and must not change the images at the library's name.
    NewLibraryFiles next(Path("lib"), kind(), kShippedPassword);
    EXPECT_EQ(Images(Path("lib")), images);
  }
  EXPECT_TRUE(completed);
}

// The lambda turns each Kind's name into the test-name suffix, giving names ending in wzl and jpk.
INSTANTIATE_TEST_SUITE_P(Kinds, LibraryFilesTest,
                         ::testing::Values(Kind{"wzl", kLibraryWzl, ".wzl"}, Kind{"jpk", kLibraryJpk, ".jpk"}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace orvo
