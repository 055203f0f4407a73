// Editing WZL and JPK libraries in place: each edit changes what it names and no other byte of
// any other image, and whatever write an edit dies at, the library is as it was or as edited.
#include "imagelib/library_edit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "imagelib/append_fixture.h"
#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_fixture.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "platform/file_stream.h"
#include "platform/folder_lock.h"
#include "platform/path_text.h"
#include "test_support.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using test::kShippedPassword;

// A 16-bit picture of noise; 1 x 1 when side is 1.
std::unique_ptr<TDIB> Picture(int side, int seed) { return test::NoisePicture(side, side, seed, 16); }

// The entries a library names, read straight from its files by the layout tables: for each
// index the whole entry (header and stored bytes), or nothing for an empty slot.
using Entries = std::vector<std::optional<std::vector<uint8_t>>>;

// Reads the layout without the library code. For WZL, the image count is at byte 44 of the data
// file and the slot offsets start at byte 48 of the .wzx. For JPK, the first 80 bytes are run
// through test::Encipher with the shipped password, giving the count at byte 48 and the index
// offset at byte 52. A slot offset of 0 is an empty slot.
Entries ReadEntries(const std::string& path, LibraryTypeCode kind) {
  const std::vector<uint8_t> data = test::ReadFile(path);
  std::vector<int32_t> slots;
  if (kind == kLibraryWzl) {
    // The .wzx path is the library path with its four-character extension replaced.
    const std::vector<uint8_t> index = test::ReadFile(path.substr(0, path.size() - 4) + ".wzx");
    const int32_t count = ReadI32LE(&data[44]);
    for (int32_t i = 0; i < count; ++i) slots.push_back(ReadI32LE(&index[48 + 4 * static_cast<size_t>(i)]));
  } else {
    const std::vector<uint8_t> header =
        test::Encipher(kShippedPassword, std::vector<uint8_t>(data.begin(), data.begin() + 80));
    const int32_t count = ReadI32LE(&header[48]);
    const int32_t indexOffset = ReadI32LE(&header[52]);
    for (int32_t i = 0; i < count; ++i) slots.push_back(ReadI32LE(&data[static_cast<size_t>(indexOffset) + 4 * i]));
  }
  Entries entries;
  for (int32_t position : slots) {
    if (position == 0) {
      entries.emplace_back();
      continue;
    }
    const uint8_t* entry = &data[static_cast<size_t>(position)];
    const size_t size = kind == kLibraryWzl ? 16 + static_cast<size_t>(ReadI32LE(entry + 12))  // always deflated
                                            : 20 + static_cast<size_t>(ReadU32LE(entry + 12));
    // Each entry must lie wholly inside the data file.
    EXPECT_LE(position + size, data.size());
    entries.emplace_back(std::vector<uint8_t>(entry, entry + size));
  }
  return entries;
}

// An entry with its drawing offset changed.
std::vector<uint8_t> WithOffset(std::vector<uint8_t> entry, LibraryTypeCode kind, int16_t px, int16_t py) {
  // The drawing offset is two little-endian 16-bit values: at byte 8 of a WZL entry and at byte 6
  // of a JPK entry.
  const size_t at = kind == kLibraryWzl ? 8 : 6;
  WriteI16LE(&entry[at], px);
  WriteI16LE(&entry[at + 2], py);
  return entry;
}

// One test parameter: the library kind, the extension its data file takes, and the suffix used in
// the test name.
struct Kind {
  const char* name;
  LibraryTypeCode kind;
  const char* extension;
};

// Each instance gets its own scratch folder. Path puts a base name with the kind's extension
// inside it.
class LibraryEditTest : public ::testing::TestWithParam<Kind> {
 protected:
  test::ScratchDir dir;

  LibraryTypeCode kind() const { return GetParam().kind; }
  std::string Path(const std::string& base) const { return dir / (base + GetParam().extension); }

  // Five images, the third an empty slot: the library as orvo writes it.
  void MakeBase(const std::string& base = "base") {
    CreateEmptyLibrary(Path(base), kind(), kShippedPassword);
    auto library = OpenImageLibrary(Path(base), kShippedPassword, true, FileAccess::ReadWrite);
    for (int i = 0; i < 5; ++i) {
      // Image 2 is a 1 x 1 picture, which the tests below find stored as an empty slot. The others
      // are 4 to 8 pixels square, and image i is drawn at (10 * i, -i).
      auto image = Picture(i == 2 ? 1 : 4 + i, i);
      library->AddPreparedEntry(
          library->PrepareEntry(image.get(), nullptr, static_cast<int16_t>(10 * i), static_cast<int16_t>(-i), true));
    }
  }

  // Replaces a copy that is there (removed first: not every standard library overwrites).
  void CopyLibrary(const std::string& from, const std::string& to) const {
    const auto copy = [](const std::string& source, const std::string& target) {
      fs::remove(target);
      fs::copy_file(source, target);
    };
    copy(Path(from), Path(to));
    // A WZL library is two files, so its .wzx index is copied too.
    if (kind() == kLibraryWzl) copy(dir / (from + ".wzx"), dir / (to + ".wzx"));
  }

  // The entry that an edit writes for a picture.
  std::vector<uint8_t> EntryOf(const TDIB& image, int16_t px, int16_t py) {
    // Only PrepareEntry is called, so this gives the bytes an edit would write for the picture and
    // offset without adding an entry.
    auto library = OpenImageLibrary(Path("base"), kShippedPassword, true);
    return library->PrepareEntry(&image, nullptr, px, py, true).bytes;
  }
};

// One edit, and what it leaves of the base library's entries.
struct EditRow {
  const char* name;
  std::function<void(LibraryEdit&)> edit;
  // entry(side, seed): the entry of Picture(side, seed) drawn at (5, 6).
  std::function<Entries(const Entries& base, const std::function<std::vector<uint8_t>(int side, int seed)>&)> expect;
};

// Each expectation is built from the base entries. SetOffset rewrites only the offset bytes.
// Replace and Insert put in the entry the picture prepares to. Delete empties a slot and keeps the
// count. Remove drops a slot and shifts later ones down. Append adds at the end.
std::vector<EditRow> EditRows(LibraryTypeCode kind) {
  return {
      {"set-offset", [](LibraryEdit& e) { e.SetOffset(1, -300, 7); },
       [kind](const Entries& base, const auto&) {
         Entries expected = base;
         expected[1] = WithOffset(*base[1], kind, -300, 7);
         return expected;
       }},
      {"offsets of two images",
       [](LibraryEdit& e) {
         e.SetOffset(0, 1, 2);
         e.SetOffset(4, 3, 4);
       },
       [kind](const Entries& base, const auto&) {
         Entries expected = base;
         expected[0] = WithOffset(*base[0], kind, 1, 2);
         expected[4] = WithOffset(*base[4], kind, 3, 4);
         return expected;
       }},
      {"replace", [](LibraryEdit& e) { e.Replace(3, *Picture(9, 70), nullptr, 5, 6); },
       [](const Entries& base, const auto& entry) {
         Entries expected = base;
         expected[3] = entry(9, 70);
         return expected;
       }},
      {"replace an empty slot", [](LibraryEdit& e) { e.Replace(2, *Picture(3, 71), nullptr, 5, 6); },
       [](const Entries& base, const auto& entry) {
         Entries expected = base;
         expected[2] = entry(3, 71);
         return expected;
       }},
      {"insert", [](LibraryEdit& e) { e.Insert(1, *Picture(6, 72), nullptr, 5, 6); },
       [](const Entries& base, const auto& entry) {
         Entries expected = base;
         expected.insert(expected.begin() + 1, entry(6, 72));
         return expected;
       }},
      {"insert at the end", [](LibraryEdit& e) { e.Insert(5, *Picture(6, 73), nullptr, 5, 6); },
       [](const Entries& base, const auto& entry) {
         Entries expected = base;
         expected.push_back(entry(6, 73));
         return expected;
       }},
      {"delete", [](LibraryEdit& e) { e.Delete(3); },
       [](const Entries& base, const auto&) {
         Entries expected = base;
         expected[3].reset();
         return expected;
       }},
      {"append", [](LibraryEdit& e) { e.Append(*Picture(5, 74), nullptr, 5, 6); },
       [](const Entries& base, const auto& entry) {
         Entries expected = base;
         expected.push_back(entry(5, 74));
         return expected;
       }},
      {"remove", [](LibraryEdit& e) { e.Remove(1); },
       [](const Entries& base, const auto&) {
         Entries expected = base;
         expected.erase(expected.begin() + 1);
         return expected;
       }},
      {"remove the last and an empty slot",
       [](LibraryEdit& e) {
         // Removing index 4 first keeps index 2 pointing at the empty slot, which leaves base
         // entries 0, 1 and 3.
         e.Remove(4);
         e.Remove(2);
       },
       [](const Entries& base, const auto&) {
         return Entries{base[0], base[1], base[3]};
       }},
      {"several edits in one save",
       [](LibraryEdit& e) {
         e.Delete(0);
         e.Insert(2, *Picture(7, 75), nullptr, 5, 6);
         e.SetOffset(4, -1, -1);
         e.Append(*Picture(2, 76), nullptr, 5, 6);
         e.Remove(1);
       },
       [kind](const Entries& base, const auto& entry) {
         // Edits apply in order to shifting indices. Delete(0) empties slot 0. Insert(2) puts the
         // new entry before base 2, so base 3 is at index 4 when SetOffset(4) moves it. Append
         // adds at the end. Remove(1) then drops base 1.
         Entries expected = base;
         expected[0].reset();
         expected.insert(expected.begin() + 2, entry(7, 75));
         expected[4] = WithOffset(*base[3], kind, -1, -1);
         expected.push_back(entry(2, 76));
         expected.erase(expected.begin() + 1);
         return expected;
       }},
  };
}

TEST_P(LibraryEditTest, EachEditChangesWhatItNamesAndNoOtherImage) {
  MakeBase();
  const Entries base = ReadEntries(Path("base"), kind());
  ASSERT_EQ(base.size(), 5u);
  ASSERT_FALSE(base[2].has_value());
  // Every picture an edit adds is drawn at (5, 6), so this gives the entry the expectation needs.
  const auto entry = [&](int side, int seed) { return EntryOf(*Picture(side, seed), 5, 6); };
  for (const EditRow& row : EditRows(kind())) {
    SCOPED_TRACE(row.name);
    // Each row starts from a fresh copy of the base, so rows cannot affect each other.
    CopyLibrary("base", "edited");
    {
      LibraryEdit edit(Path("edited"), kShippedPassword);
      row.edit(edit);
      EXPECT_TRUE(edit.Changed());
      // The edit leaves scope before its files are read back.
      edit.Save();
    }
    EXPECT_EQ(ReadEntries(Path("edited"), kind()), row.expect(base, entry));
    auto reopened = OpenImageLibrary(Path("edited"), kShippedPassword, true);
    // The reopened library must report no damage.
    EXPECT_EQ(reopened->CountDamage(), std::nullopt);
  }
}

// Whatever call that changes a file an edit dies at (a write, a rename, a sync, a change of
// size, a removal), a reader finds the library as it was or as edited, or refuses it while a
// journal says that its two files are changing; the next edit finishes what was decided and then
// does exactly what it says.
TEST_P(LibraryEditTest, WhateverCallAnEditDiesAtTheLibraryIsAsItWasOrAsEdited) {
  MakeBase();
  const Entries base = ReadEntries(Path("base"), kind());
  std::vector<EditRow> rows = EditRows(kind());
  // Compacting a library that a saved edit left unused bytes in: its entries stay as they are.
  rows.push_back({"compact",
                  [](LibraryEdit& e) {
                    e.SetOffset(0, 1, 1);
                    e.SetOffset(1, 1, 1);
                    e.Save();
                  },
                  nullptr});
  // The entry the follow-up append must add after whatever the interrupted run left.
  const std::vector<uint8_t> wanted = EntryOf(*Picture(6, 99), 5, 5);
  for (const EditRow& row : rows) {
    SCOPED_TRACE(row.name);
    const bool compact = std::string(row.name) == "compact";
    // What the edit gives when nothing stops it.
    CopyLibrary("base", "whole");
    {
      LibraryEdit edit(Path("whole"), kShippedPassword);
      row.edit(edit);
      if (compact) {
        edit.Compact();
      } else {
        edit.Save();
      }
    }
    const Entries edited = ReadEntries(Path("whole"), kind());
    bool completed = false;
    // FailWritesAfter(failAt) makes the failAt-th file-changing call fail, so each round stops one
    // call later. The loop ends when a run completes with no failure, and 200 bounds it.
    for (int failAt = 1; !completed && failAt < 200; ++failAt) {
      SCOPED_TRACE(failAt);
      CopyLibrary("base", "stopped");
      try {
        LibraryEdit edit(Path("stopped"), kShippedPassword);
        row.edit(edit);
        // Armed only after the edit calls, so only Save or Compact can be stopped.
        platform::FailWritesAfter(failAt);
        if (compact) {
          edit.Compact();
        } else {
          edit.Save();
        }
        completed = true;
      } catch (const std::runtime_error&) {
      }
      // Disarmed at once, so the checks and the next edit below run normally.
      platform::FailWritesAfter(0);
      // The .orvo-edit journal beside the library means the edit was decided but not finished. A
      // reader must then refuse the library with the interrupted-edit text.
      const bool decided = fs::exists(Path("stopped") + ".orvo-edit");
      if (decided) {
        try {
          OpenImageLibrary(Path("stopped"), kShippedPassword, true);
          ADD_FAILURE() << "a reader opened a library whose edit was interrupted";
        } catch (const LibraryError& error) {
          EXPECT_EQ(error.what(), InterruptedEditText(Path("stopped")));
        }
      } else {
        const Entries seen = ReadEntries(Path("stopped"), kind());
        // For compact, the row's Save has already run, so only the edited entries are acceptable.
        // Any other edit may leave either the base or the edited result.
        EXPECT_TRUE(seen == (compact ? edited : base) || seen == edited);
        auto reader = OpenImageLibrary(Path("stopped"), kShippedPassword, true);
        // Every image must also decode, beyond having the expected bytes.
        for (int i = 0; i < reader->ImageCount; ++i) {
          int px = 0;
          int py = 0;
          EXPECT_NO_THROW(reader->GetImage(i, px, py)) << i;
        }
      }
      // The next edit's open finishes what was decided, and its own edit is exactly that.
      Entries after;
      {
        // Opening a LibraryEdit finishes a decided edit, so the entries read while it is open are
        // already one of the allowed outcomes.
        LibraryEdit next(Path("stopped"), kShippedPassword);
        after = ReadEntries(Path("stopped"), kind());
        EXPECT_TRUE(after == (compact ? edited : base) || after == edited);
        next.Append(*Picture(6, 99), nullptr, 5, 5);
        next.Save();
      }
      // The append must add exactly one entry and leave the rest as recovery found them.
      after.push_back(wanted);
      EXPECT_EQ(ReadEntries(Path("stopped"), kind()), after);
      // Neither the journal nor a half-written new file may remain after the next edit saves.
      for (const char* left : {".orvo-edit", ".orvo-new"}) EXPECT_FALSE(fs::exists(Path("stopped") + left)) << left;
    }
    EXPECT_TRUE(completed);
  }
}

// Saved as a copy, the edits go into a new library elsewhere and the library stays as it was,
// also when its files are read-only; whatever write the copy dies at, the target is as it was
// (here: an older library) or the edited copy, and no new file is left behind.
TEST_P(LibraryEditTest, EditsSavedAsACopyLeaveTheLibraryAsItWas) {
  MakeBase();
  const Entries base = ReadEntries(Path("base"), kind());
  const std::vector<uint8_t> data = test::ReadFile(Path("base"));
  const auto entry = [&](int side, int seed) { return EntryOf(*Picture(side, seed), 5, 6); };
  const auto edit = [](LibraryEdit& e) {
    e.SetOffset(0, -3, 4);
    e.Replace(1, *Picture(9, 70), nullptr, 5, 6);
    e.Remove(2);
    e.Append(*Picture(6, 73), nullptr, 5, 6);
  };
  Entries expected = base;
  expected[0] = WithOffset(*base[0], kind(), -3, 4);
  expected[1] = entry(9, 70);
  expected.erase(expected.begin() + 2);
  expected.push_back(entry(6, 73));

  // Owner write is taken away from the base, so saving a copy must not need to write the library.
  fs::permissions(Path("base"), fs::perms::owner_write, fs::perm_options::remove);
  fs::create_directories(dir / "copies");
  const std::string target = dir / ("copies/saved" + std::string(GetParam().extension));
  {
    // CopyOnly opens the library for copying only. Save then throws logic_error, and only SaveAs
    // writes.
    LibraryEdit copy(Path("base"), kShippedPassword, LibraryEdit::Target::CopyOnly);
    edit(copy);
    copy.SaveAs(target);
    EXPECT_THROW(copy.Save(), std::logic_error);
  }
  EXPECT_EQ(ReadEntries(target, kind()), expected);
  EXPECT_EQ(test::ReadFile(Path("base")), data);
  // Saving the copy leaves no lock file in the target folder.
  EXPECT_FALSE(fs::exists(dir / "copies/.orvo-lock"));
  if (kind() == kLibraryJpk) {
    // The copy keeps the library's creation time: its header is the library's with another index.
    auto copied = OpenImageLibrary(target, kShippedPassword, true);
    auto original = OpenImageLibrary(Path("base"), kShippedPassword, true);
    // The header create times must be equal, so SaveAs carries the library's creation time into
    // the copy.
    EXPECT_EQ(dynamic_cast<TJpkLib&>(*copied).HeaderCreateTime(), dynamic_cast<TJpkLib&>(*original).HeaderCreateTime());
  }
  fs::permissions(Path("base"), fs::perms::owner_write, fs::perm_options::add);

  // Over an older library at the target, stopped at every write.
  const std::string older = dir / ("older" + std::string(GetParam().extension));
  // The older library lacks image 0, so it differs from both the base and the edited copy.
  CopyLibrary("base", "older");
  {
    LibraryEdit shrink(older, kShippedPassword);
    shrink.Remove(0);
    shrink.Save();
  }
  const Entries olderEntries = ReadEntries(older, kind());
  bool completed = false;
  for (int failAt = 1; !completed && failAt < 200; ++failAt) {
    SCOPED_TRACE(failAt);
    // Each round puts the older library back at the target, with its .wzx for WZL, before the
    // stopped save.
    fs::remove(target);
    if (kind() == kLibraryWzl) fs::remove(dir / "copies/saved.wzx");
    fs::copy_file(older, target);
    if (kind() == kLibraryWzl) fs::copy_file(dir / "older.wzx", dir / "copies/saved.wzx");
    try {
      LibraryEdit copy(Path("base"), kShippedPassword, LibraryEdit::Target::CopyOnly);
      edit(copy);
      platform::FailWritesAfter(failAt);
      copy.SaveAs(target);
      completed = true;
    } catch (const std::runtime_error&) {
    }
    platform::FailWritesAfter(0);
    // A reader refuses a target whose two files were half replaced; the next writer finishes it.
    RecoverLibraryEdit(target);
    // After recovery the target must be the older library or the edited copy, never a mix of them.
    const Entries seen = ReadEntries(target, kind());
    EXPECT_TRUE(seen == olderEntries || seen == expected);
    // A failure while writing the copy never changes the source library.
    EXPECT_EQ(test::ReadFile(Path("base")), data);
    EXPECT_FALSE(fs::exists(target + ".orvo-new"));
  }
  EXPECT_TRUE(completed);
}

TEST_P(LibraryEditTest, ACopyIsRefusedWhereItWouldNotBeACopy) {
  MakeBase();
  const std::string name = Path("base");
  // The target takes the other kind's extension.
  const std::string other = GetParam().kind == kLibraryWzl ? dir / "copy.jpk" : dir / "copy.wzl";
  LibraryEdit copy(name, kShippedPassword, LibraryEdit::Target::CopyOnly);
  // Saving onto the library's own files is refused, as is a target with the other kind's
  // extension.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {name, name + ": these are the library's own files; save the edits in place instead"},
      {other, other + ": a copy of a " + std::string(kind() == kLibraryWzl ? "WZL" : "JPK") + " library is a " +
                  std::string(kind() == kLibraryWzl ? "WZL" : "JPK") + " library; give it that extension"},
  };
  for (const auto& [target, message] : rows) {
    SCOPED_TRACE(target);
    try {
      copy.SaveAs(target);
      ADD_FAILURE() << "saved";
    } catch (const EditError& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
  // A refused SaveAs creates no file at the target.
  EXPECT_FALSE(fs::exists(other));
}

TEST_P(LibraryEditTest, BytesNoImageUsesAreCompactedAway) {
  MakeBase();
  const Entries base = ReadEntries(Path("base"), kind());
  const auto size = [&] { return fs::file_size(Path("base")); };
  const uintmax_t original = size();
  {
    LibraryEdit edit(Path("base"), kShippedPassword);
    // A library just made has no bytes that no image uses.
    EXPECT_EQ(edit.UnreferencedBytes(), 0);
    // Moving one image leaves its old entry behind, less than half the file.
    edit.SetOffset(0, 1, 1);
    edit.SetOffset(1, 1, 1);
    // Save returns the bytes it compacted away, 0 here. Each moved image gets a new entry, so the
    // file grows.
    EXPECT_EQ(edit.Save(), 0);
    EXPECT_GT(edit.UnreferencedBytes(), 0);
    EXPECT_GT(size(), original);
    const int64_t freed = edit.Compact();
    // Compact returns the bytes it freed and leaves none unused.
    EXPECT_GT(freed, 0);
    EXPECT_EQ(edit.UnreferencedBytes(), 0);
  }
  Entries expected = base;
  expected[0] = WithOffset(*base[0], kind(), 1, 1);
  expected[1] = WithOffset(*base[1], kind(), 1, 1);
  EXPECT_EQ(ReadEntries(Path("base"), kind()), expected);
  // The file is back to its original size, since an offset change does not change an entry's size.
  EXPECT_EQ(size(), original);

  // Replacing every image twice leaves more than half of the file unused: the second save
  // compacts.
  LibraryEdit edit(Path("base"), kShippedPassword);
  for (int i = 0; i < 5; ++i) edit.Replace(i, *Picture(4 + i, 80 + i), nullptr, 0, 0);
  EXPECT_EQ(edit.Save(), 0);
  for (int i = 0; i < 5; ++i) edit.Replace(i, *Picture(4 + i, 90 + i), nullptr, 0, 0);
  // The second Save compacted, so it returns the bytes it freed.
  EXPECT_GT(edit.Save(), 0);
  EXPECT_EQ(edit.UnreferencedBytes(), 0);
}

TEST_P(LibraryEditTest, AReaderWithTheLibraryOpenKeepsReadingItsImages) {
  MakeBase();
  // Opened before the edit and kept open through it.
  auto reader = OpenImageLibrary(Path("base"), kShippedPassword, true);
  std::vector<std::vector<uint8_t>> before;
  for (int i = 0; i < reader->ImageCount; ++i) {
    int px = 0;
    int py = 0;
    auto image = reader->GetImage(i, px, py);
    const auto& dib = dynamic_cast<const TDIB&>(*image);
    before.emplace_back(dib.Pixels().begin(), dib.Pixels().end());
  }
  {
    LibraryEdit edit(Path("base"), kShippedPassword);
    edit.Insert(0, *Picture(8, 90), nullptr, 0, 0);
    edit.Delete(4);
    edit.Save();
  }
  // After Insert(0) and Delete(4), the open reader still gets, by its old indices, the pixels it
  // read first.
  for (int i = 0; i < 5; ++i) {
    int px = 0;
    int py = 0;
    auto image = reader->GetImage(i, px, py);
    const auto& dib = dynamic_cast<const TDIB&>(*image);
    EXPECT_EQ(std::vector<uint8_t>(dib.Pixels().begin(), dib.Pixels().end()), before[static_cast<size_t>(i)]) << i;
  }
}

TEST_P(LibraryEditTest, EditsThatCannotBeMadeAreRefusedAndChangeNothing) {
  MakeBase();
  const std::vector<uint8_t> file = test::ReadFile(Path("base"));
  const std::string name = Path("base");
  struct Row {
    const char* name;
    std::function<void(LibraryEdit&)> edit;
    std::string message;
  };
  // Each message names the library and says what the limits are.
  const std::vector<Row> rows = {
      {"offset of an empty slot", [](LibraryEdit& e) { e.SetOffset(2, 1, 1); },
       name + ": image 2 is an empty slot, which has no drawing offset"},
      {"index out of range", [](LibraryEdit& e) { e.Delete(5); },
       name + ": there is no image 5; the library holds images 0 to 4"},
      {"negative index", [](LibraryEdit& e) { e.Replace(-1, *Picture(4, 1), nullptr, 0, 0); },
       name + ": there is no image -1; the library holds images 0 to 4"},
      {"insert beyond the end", [](LibraryEdit& e) { e.Insert(6, *Picture(4, 1), nullptr, 0, 0); },
       name + ": there is no image 6; the library holds images 0 to 4"},
      {"offset out of range", [](LibraryEdit& e) { e.SetOffset(0, 40000, 0); },
       "drawing offsets lie between -32768 and 32767"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh LibraryEdit for each row, so Changed reflects only that row's refused call.
    LibraryEdit edit(Path("base"), kShippedPassword);
    try {
      row.edit(edit);
      ADD_FAILURE() << "not refused";
    } catch (const EditError& error) {
      EXPECT_EQ(error.what(), row.message);
    }
    EXPECT_FALSE(edit.Changed());
  }
  // Refused edits never touch the file, even though no Save is called.
  EXPECT_EQ(test::ReadFile(Path("base")), file);
}

// Runs every TEST_P once for WZL and once for JPK, each named by Kind::name.
INSTANTIATE_TEST_SUITE_P(Kinds, LibraryEditTest,
                         ::testing::Values(Kind{"wzl", kLibraryWzl, ".wzl"}, Kind{"jpk", kLibraryJpk, ".jpk"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(LibraryEdit, LibrariesThatCannotBeEditedAreNamedWithWhatToDo) {
  test::ScratchDir dir;
  test::WriteFile(dir / "tiles.wil", test::Bytes().zeros(100));
  CreateEmptyLibrary(dir / "items.jpk", kLibraryJpk, "rightpw");
  struct Row {
    std::string path;
    std::string password;
    std::string message;
  };
  // A missing file, a WIL library and a wrong JPK password each fail at construction with
  // EditError. Every message names the path.
  const std::vector<Row> rows = {
      {dir / "none.wzl", "", "no such file or folder: " + dir / "none.wzl"},
      {dir / "tiles.wil", "",
       dir / "tiles.wil" +
           ": WIL libraries are not edited in place; convert it to WZL or JPK "
           "first (orvo convert --to wzl " +
           dir / "tiles.wil" + ")"},
      {dir / "items.jpk", "wrongpw", dir / "items.jpk" + ": the password does not open this library"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    try {
      LibraryEdit edit(row.path, row.password);
      ADD_FAILURE() << "opened";
    } catch (const EditError& error) {
      EXPECT_EQ(error.what(), row.message);
    }
  }
}

// Holding an edit open on a.wzl blocks an edit of another library in the same folder, so the lock
// covers the whole folder, not one file.
TEST(LibraryEdit, OneEditAtATimePerFolder) {
  test::ScratchDir dir;
  CreateEmptyLibrary(dir / "a.wzl", kLibraryWzl);
  CreateEmptyLibrary(dir / "b.wzl", kLibraryWzl);
  LibraryEdit first(dir / "a.wzl", "");
  try {
    LibraryEdit second(dir / "b.wzl", "");
    ADD_FAILURE() << "opened";
  } catch (const FolderBusyError& error) {
    EXPECT_EQ(error.what(), platform::NativePathText(dir.path()) + " is being written by another run");
  }
}

}  // namespace
}  // namespace orvo
