/*
 * Exercises the updating export, ExportResources, which compares each source with the record the
 * previous run left in the output folder. It also tests the record's byte layout, recorded-name
 * checks and the tree check. The fixture builds a small client in SetUp. Run sends
 * ScanResourceFolder's list through ExportResources and gathers the sorted change lines, and Fresh
 * exports the same client into an empty folder as the reference. Tests compare trees, file times
 * and outcome counts, so an update must give a fresh export's bytes without rewriting unchanged
 * files. Rows needing a clean state open their own ScratchDir and WorkingDir and call SetUp again.
 */
#include "wdat/export_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "imagelib/errors.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "platform/path_text.h"
#include "recording_sink.h"
#include "test_support.h"
#include "wdat/export_driver.h"
#include "wdat/export_record.h"
#include "wdat/tree_check.h"
#include "wdat/wdat_fixture.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using test::MakeFile;
using test::MakeJpk;
using test::MakeWzl;
using test::ScratchDir;
using Tree = std::map<std::string, std::vector<uint8_t>>;
using Times = std::map<std::string, fs::file_time_type>;

// Answers every password request with the preset it is given, so runs take passwords from
// settings; warnings are read back from sink.warnings.
class Sink : public test::Recording<ExportSink> {
 public:
  std::string AskPassword(const std::string&, const std::string&, const std::string& preset) override { return preset; }
};

// A file looks as if it was last written long ago (or longer).
void Age(const std::string& path, std::chrono::minutes age = std::chrono::minutes(60)) {
  // Set relative to the clock's present, so a file aged by 60 minutes is older than a record
  // written during the test.
  fs::last_write_time(platform::PathFromText(path), fs::file_time_type::clock::now() - age);
}

// Maps each regular file's relative path to its last write time. The record is left out because
// each completed run rewrites it, and a missing folder gives an empty map.
Times TimesOf(const fs::path& folder) {
  Times times;
  if (!fs::is_directory(folder)) return times;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = platform::TextFromPath(fs::relative(entry.path(), folder));
    if (entry.is_regular_file() && name != kExportRecordName) times[name] = entry.last_write_time();
  }
  return times;
}

// Change lines use forward slashes whatever the platform's separator, so they compare with the
// tree names.
std::string Slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The lines a list of changes should hold for going from tree before to tree after.
std::vector<std::string> ChangesBetween(const Tree& before, const Tree& after) {
  std::vector<std::string> lines;
  for (const auto& [name, bytes] : after) {
    const auto old = before.find(name);
    if (old == before.end()) {
      lines.push_back("+ " + name);
    } else if (old->second != bytes) {
      lines.push_back("~ " + name);
    }
  }
  for (const auto& [name, bytes] : before) {
    if (after.count(name) == 0) lines.push_back("- " + name);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A client of two WZL libraries, a JPK library, two maps and a sound, exported into "out".
class ExportUpdateTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  test::WorkingDir working{dir.path()};
  // Starts with the shipped JPK password and an empty list; SetUp fills the list, and Run sets the
  // output folder on each call.
  ExportSettings settings{.WClientdatDir = "out", .Passwords = {kShippedJpkPassword, {}}};
  // Handed to each run through ExportOptions, and set by RequestStop in the stop test.
  platform::StopFlag stop{false};
  std::vector<std::string> changes;
  Sink sink;

  // Runs once for the fixture and again inside rows that move into their own folder, so every path
  // it makes is relative to the working folder.
  void SetUp() override {
    fs::create_directories("client/data");
    fs::create_directories("client/map");
    fs::create_directories("client/wav");
    MakeWzl("client/data/a.wzl", 3);
    // The third argument gives other image bytes, which the changed-images rows rely on.
    MakeWzl("client/data/b.wzl", 2, 50);
    MakeJpk("client/data/c.jpk", 2, "first");
    // The password for c.jpk, keyed by c; the password-change row updates the file and the list
    // together.
    settings.Passwords.List = {{"c", "first"}};
    MakeFile("client/map/0.map", 300);
    MakeFile("client/map/1.map", 200, 7);
    MakeFile("client/wav/1.wav", 100);
  }

  // Sets every source file an hour back, older than any record written later in the test.
  void AgeClient() {
    for (const auto& entry : fs::recursive_directory_iterator("client")) {
      if (entry.is_regular_file()) Age(platform::TextFromPath(entry.path()));
    }
  }

  // The folder Run scans. The other-client row points it elsewhere, so the rows reset it.
  std::string client = "client";

  // Resets sink so its warnings belong to this run, and clears the change list. It sorts the list
  // afterwards so it can be compared with ChangesBetween.
  ExportOutcome Run(const std::string& out, ExportOptions options = {}) {
    settings.WClientdatDir = out;
    options.stop = &stop;
    changes.clear();
    options.changes = [this](char sign, const std::string& path) {
      changes.push_back(std::string(1, sign) + " " + Slashes(path));
    };
    sink = Sink();
    ExportOutcome outcome = ExportResources(ScanResourceFolder(client), sink, settings, options);
    std::sort(changes.begin(), changes.end());
    return outcome;
  }

  // The tree a new export of the client as it stands gives.
  Tree Fresh() {
    std::error_code error;
    fs::remove_all("fresh", error);
    const std::vector<std::string> kept = changes;
    Run("fresh");
    changes = kept;
    return test::TreeOf("fresh");
  }
};

// For every row, an export, a change to the client and a second export must give the tree a fresh
// export gives. The second export must list exactly the differing files and leave the times of
// unchanged files alone.
TEST_F(ExportUpdateTest, EveryUpdateLeavesTheTreeThatAnExportIntoAnEmptyFolderGives) {
  const struct {
    const char* name;
    std::function<void(ExportSettings&)> change;
  } rows[] = {
      {"nothing changed", [](ExportSettings&) {}},
      {"a library gained images", [](ExportSettings&) { MakeWzl("client/data/a.wzl", 5); }},
      {"a library shrank", [](ExportSettings&) { MakeWzl("client/data/a.wzl", 1); }},
      {"a library's images changed", [](ExportSettings&) { MakeWzl("client/data/a.wzl", 3, 20); }},
      {"a library went",
       [](ExportSettings&) {
         fs::remove("client/data/b.wzl");
         fs::remove("client/data/b.wzx");
       }},
      {"a map went, a sound changed, a map came",
       [](ExportSettings&) {
         fs::remove("client/map/1.map");
         MakeFile("client/wav/1.wav", 100, 3);
         MakeFile("client/map/2.map", 50);
       }},
      {"the JPK password changed",
       [](ExportSettings& changed) {
         MakeJpk("client/data/c.jpk", 2, "second");
         changed.Passwords.List = {{"c", "second"}};
       }},
      {"other images behind an older time",
       [](ExportSettings&) {
         // New image bytes with times pushed ten hours back, behind the record, so the time alone
         // cannot show the change.
         MakeWzl("client/data/a.wzl", 3, 30);
         Age("client/data/a.wzl", std::chrono::minutes(600));
         Age("client/data/a.wzx", std::chrono::minutes(600));
       }},
      {"the index changed and the size did not",
       [](ExportSettings&) {
         // Two slots of the index swapped: the data file keeps its size and time.
         const auto data = fs::last_write_time("client/data/a.wzl");
         std::vector<uint8_t> index = test::ReadFile("client/data/a.wzx");
         // Swaps bytes 48 to 51 with 52 to 55 of the index file, two four-byte slots, keeping its
         // size.
         std::swap_ranges(index.begin() + 48, index.begin() + 52, index.begin() + 52);
         test::WriteFile("client/data/a.wzx", index);
         // Restores the data file's time, so only the index differs.
         fs::last_write_time("client/data/a.wzl", data);
       }},
  };
  // Sources are either just written, with times near the record's, or an hour old, so both sides
  // of a time comparison are run.
  for (const bool aged : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (aged ? ", sources older than the record" : ", sources just written"));
      ScratchDir rowDir;
      test::WorkingDir rowWorking(rowDir.path());
      // SetUp runs again because the fixture's client lies in the fixture folder, not this row's.
      SetUp();
      if (aged) AgeClient();
      ASSERT_TRUE(Run("out").completed);
      const Tree before = test::TreeOf("out");
      const Times times = TimesOf("out");
      ASSERT_TRUE(fs::exists(fs::path("out") / kExportRecordName));

      // The change gets settings so the password row can change the list too.
      row.change(settings);
      const ExportOutcome outcome = Run("out");
      EXPECT_TRUE(sink.warnings.empty()) << sink.warnings.front();
      const Tree after = test::TreeOf("out");
      const std::vector<std::string> listed = changes;
      EXPECT_EQ(after, Fresh());
      EXPECT_EQ(listed, ChangesBetween(before, after));
      // A file whose bytes stayed was not written again.
      const Times timesAfter = TimesOf("out");
      for (const auto& [name, bytes] : after) {
        const auto old = before.find(name);
        if (old != before.end() && old->second == bytes) {
          EXPECT_EQ(timesAfter.at(name), times.at(name)) << name;
        }
      }
      // The counts add up to the list, and the unchanged files to the rest.
      const auto count = [&](char sign) {
        return std::count_if(listed.begin(), listed.end(), [&](const std::string& line) { return line[0] == sign; });
      };
      EXPECT_EQ(outcome.files.added, count('+'));
      EXPECT_EQ(outcome.files.changed, count('~'));
      EXPECT_EQ(outcome.files.removed, count('-'));
      // Unchanged files are every file present afterwards, less those added or changed.
      EXPECT_EQ(outcome.files.unchanged, static_cast<int64_t>(after.size()) - count('+') - count('~'));
      // A removed library's output folder goes with its source.
      EXPECT_FALSE(fs::exists("out/data/b.wzl") && !fs::exists("client/data/b.wzl"));
    }
  }
}

TEST_F(ExportUpdateTest, ASourceWhoseSizeTimeAndIndexAreAsRecordedIsNotRead) {
  AgeClient();
  ASSERT_TRUE(Run("out").completed);
  // The pixels change behind the same size, time and index: the images are not read again.
  const auto time = fs::last_write_time("client/data/a.wzl");
  const std::vector<uint8_t> index = test::ReadFile("client/data/a.wzx");
  const size_t size = test::ReadFile("client/data/a.wzl").size();
  // Same count with other bytes: the data file keeps its size, as the ASSERTs check.
  MakeWzl("client/data/a.wzl", 3, 20);
  ASSERT_EQ(test::ReadFile("client/data/a.wzl").size(), size);
  ASSERT_EQ(test::ReadFile("client/data/a.wzx"), index);
  // With the time restored too, size, time and index all match the record.
  fs::last_write_time("client/data/a.wzl", time);
  const Tree kept = test::TreeOf("out");
  // The update trusts the record: the tree keeps the old images and nothing is listed.
  Run("out");
  EXPECT_EQ(test::TreeOf("out"), kept);
  EXPECT_TRUE(changes.empty());
  // --full reads and writes everything.
  Run("out", {.full = true});
  EXPECT_EQ(changes,
            (std::vector<std::string>{"~ data/a.wzl/00000.dat", "~ data/a.wzl/00001.dat", "~ data/a.wzl/00002.dat"}));
  EXPECT_EQ(test::TreeOf("out"), Fresh());
}

TEST_F(ExportUpdateTest, AStoppedUpdateLeavesTheOldRecordAndTheNextRunFinishesIt) {
  // After the stop, the client goes on to its new state, or back to the state recorded (bytes
  // and times as they were): the files the stopped run wrote are not trusted either way.
  for (const bool back : {false, true}) {
    SCOPED_TRACE(back ? "the client put back as recorded" : "the client as changed");
    ScratchDir rowDir;
    test::WorkingDir rowWorking(rowDir.path());
    SetUp();
    AgeClient();
    ASSERT_TRUE(Run("out").completed);
    const std::vector<uint8_t> record = test::ReadFile("out/.orvo-export");
    const std::vector<uint8_t> oldData = test::ReadFile("client/data/a.wzl");
    const std::vector<uint8_t> oldIndex = test::ReadFile("client/data/a.wzx");
    const auto oldTime = fs::last_write_time("client/data/a.wzl");
    const auto oldIndexTime = fs::last_write_time("client/data/a.wzx");

    // New images for a.wzl and a shrunk b.wzl, so the update has work in both libraries.
    MakeWzl("client/data/a.wzl", 3, 40);
    MakeWzl("client/data/b.wzl", 1);
    int images = 0;
    ExportOptions options;
    options.stop = &stop;
    Sink stopping;
    // Stops on the fourth pump, which the comment below places after two of a.wzl's images.
    stopping.onPump = [&] {
      if (++images == 4) RequestStop(stopping, stop);
    };
    settings.WClientdatDir = "out";
    // a.wzl goes first: the stop comes after two of its images were written.
    std::vector<std::string> paths = ScanResourceFolder("client");
    // stable_partition moves a.wzl to the front and keeps the order of the rest.
    std::stable_partition(paths.begin(), paths.end(), [](const std::string& path) { return path.ends_with("a.wzl"); });
    EXPECT_TRUE(ExportResources(paths, stopping, settings, options).stopped);
    EXPECT_TRUE(fs::exists("out/data/a.wzl/00001.dat"));
    // The stopped run leaves the old record byte for byte and leaves no new record file.
    EXPECT_EQ(test::ReadFile("out/.orvo-export"), record);
    EXPECT_FALSE(fs::exists(fs::path("out") / kNewExportRecordName));

    if (back) {
      test::WriteFile("client/data/a.wzl", oldData);
      test::WriteFile("client/data/a.wzx", oldIndex);
      fs::last_write_time("client/data/a.wzl", oldTime);
      fs::last_write_time("client/data/a.wzx", oldIndexTime);
    }
    // In the back case, size, time and index match the old record again, yet the tree must still
    // equal a fresh export.
    ASSERT_TRUE(Run("out").completed);
    EXPECT_EQ(test::TreeOf("out"), Fresh());
  }
}

TEST_F(ExportUpdateTest, ARecordThatCannotBeUsedIsNamedAndEveryFileWritten) {
  const struct {
    const char* name;
    std::function<void()> spoil;
    std::string warning;
  } rows[] = {
      {"cut short",
       [] {
         std::vector<uint8_t> record = test::ReadFile("out/.orvo-export");
         record.resize(record.size() / 2);
         test::WriteFile("out/.orvo-export", record);
       },
       "the record is damaged"},
      {"a byte changed",
       [] {
         std::vector<uint8_t> record = test::ReadFile("out/.orvo-export");
         // Byte 40 lies inside the body that the closing SHA-1 covers, so the flip shows as
         // damage.
         record[40] ^= 1;
         test::WriteFile("out/.orvo-export", record);
       },
       "the record is damaged"},
      {"another version",
       [] {
         std::vector<uint8_t> record = test::ReadFile("out/.orvo-export");
         // "orvo export record\n" is 19 bytes, so byte 19 is the first byte of the u32 version.
         // The warning reading 99 shows it is the low byte.
         record[19] = 99;
         test::WriteFile("out/.orvo-export", record);
       },
       "the record was written by another version of orvo (record version 99, this one writes 1)"},
      {"another client's",
       [this] {
         fs::create_directories("other/data");
         MakeWzl("other/data/a.wzl", 3);
         // Later runs scan other, whose only file is a.wzl.
         client = "other";
       },
       "the last export there was of another client"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir rowDir;
    test::WorkingDir rowWorking(rowDir.path());
    // A previous row may have left client pointing at other.
    client = "client";
    SetUp();
    AgeClient();
    ASSERT_TRUE(Run("out").completed);
    const Tree before = test::TreeOf("out");
    row.spoil();
    const ExportOutcome outcome = Run("out");
    ASSERT_EQ(sink.warnings.size(), 1u);
    EXPECT_NE(sink.warnings[0].find(row.warning), std::string::npos) << sink.warnings[0];
    // The warning opens with the record's path in the platform's form.
    EXPECT_EQ(sink.warnings[0].rfind(platform::PlatformPathText("out/.orvo-export"), 0), 0u) << sink.warnings[0];
    // Nothing is skipped and nothing removed: the files of the earlier export stay.
    const Tree fresh = Fresh();
    // With the record unused, every file of the fresh export counts as added.
    EXPECT_EQ(outcome.files.added, static_cast<int64_t>(fresh.size()));
    EXPECT_EQ(outcome.files.removed + outcome.files.changed + outcome.files.unchanged, 0);
    // The old tree overlaid by the fresh one: earlier files the new export does not name remain.
    Tree expected = before;
    for (const auto& [name, bytes] : fresh) expected[name] = bytes;
    EXPECT_EQ(test::TreeOf("out"), expected);
    // The run left a record that the next run uses.
    EXPECT_EQ(Run("out").files.unchanged, outcome.files.added);
    EXPECT_TRUE(sink.warnings.empty());
  }
}

TEST_F(ExportUpdateTest, CheckFindsAFileChangedByHandAndFullRewritesEveryFile) {
  AgeClient();
  ASSERT_TRUE(Run("out").completed);
  const fs::path file = "out/data/a.wzl/00001.dat";
  const std::vector<uint8_t> right = test::ReadFile(file.string());
  std::vector<uint8_t> wrong = right;
  wrong.back() ^= 0x55;
  const auto time = fs::last_write_time(file);
  test::WriteFile(file.string(), wrong);
  // Same size and the old time, so only the bytes differ.
  fs::last_write_time(file, time);
  // Same size, same time: only reading it tells.
  Run("out");
  // A plain update goes by size and time and leaves the wrong bytes.
  EXPECT_EQ(test::ReadFile(file.string()), wrong);
  // check reads the output files and puts the right bytes back. The change list stays empty
  // because no source changed.
  Run("out", {.check = true});
  EXPECT_EQ(test::ReadFile(file.string()), right);
  EXPECT_TRUE(changes.empty());

  // Every file aged first: a rewrite shows in its time even where the file system keeps whole
  // seconds (Wine) and both runs fall in the same second.
  for (const auto& entry : TimesOf("out")) Age(platform::JoinPathText("out", entry.first));
  const Times times = TimesOf("out");
  const ExportOutcome outcome = Run("out", {.full = true});
  for (const auto& [name, written] : TimesOf("out")) EXPECT_NE(written, times.at(name)) << name;
  // full rewrites every file, yet counts each as unchanged since its bytes match.
  EXPECT_EQ(outcome.files.unchanged, static_cast<int64_t>(times.size()));
  EXPECT_TRUE(changes.empty());
}

TEST_F(ExportUpdateTest, RemovalTakesOnlyRecordedFilesInsideTheOutputFolder) {
  ASSERT_TRUE(Run("out").completed);
  // A file of the user's own in a library folder stays, and so does the folder then.
  test::WriteFile("out/data/b.wzl/notes.txt", {1});
  fs::remove("client/data/b.wzl");
  fs::remove("client/data/b.wzx");
  Run("out");
  // Only notes.txt is left: the recorded files went, and the folder stays for it.
  EXPECT_EQ(test::FilesIn("out/data/b.wzl").size(), 1u);

  // A library folder that became a link to a folder outside: nothing is removed through it.
  if (!test::CanMakeLinks(dir.path())) GTEST_SKIP() << "no links can be made here";
  fs::create_directories("elsewhere");
  fs::rename("out/data/a.wzl", "elsewhere/a.wzl");
  // out/data/a.wzl is now a link to a folder outside out.
  fs::create_directory_symlink(fs::absolute("elsewhere/a.wzl"), "out/data/a.wzl");
  const size_t outside = test::FilesIn("elsewhere/a.wzl").size();
  fs::remove("client/data/a.wzl");
  fs::remove("client/data/a.wzx");
  Run("out");
  // Removing a.wzl's source leaves the files behind the link as they were.
  EXPECT_EQ(test::FilesIn("elsewhere/a.wzl").size(), outside);
}

TEST_F(ExportUpdateTest, ARecordNamingAFileOutsideTheOutputFolderIsRefused) {
  ASSERT_TRUE(Run("out").completed);
  test::WriteFile("victim.map", {1, 2, 3});
  {
    // A record of one copy source whose name climbs out of out through ../.. to victim.map in the
    // working folder.
    ExportRecordWriter writer("out/.orvo-export.tmp");
    SourceFingerprint source{.path = platform::TextFromPath(fs::absolute("client/map")) + "/0.map", .size = 3};
    writer.BeginSource(RecordedSourceKind::Copy, "map/../../victim.map", source, 0);
    writer.AddFile(RecordedFile::Of(std::vector<uint8_t>{1, 2, 3}));
    writer.PutInPlace("out/.orvo-export");
  }
  // With its source gone, the recorded copy is one the run would remove.
  fs::remove("client/map/0.map");
  Run("out");
  // The refused name is not removed, and the run's only warning names it.
  EXPECT_TRUE(fs::exists("victim.map"));
  ASSERT_EQ(sink.warnings.size(), 1u);
  EXPECT_NE(sink.warnings[0].find("map/../../victim.map"), std::string::npos) << sink.warnings[0];
}

// The record's layout, written byte by byte: a library of two slots (the second without a
// file) and a map.
TEST(ExportRecordLayout, ReadsARecordWrittenByteByByteAndWritesTheSame) {
  ScratchDir dir;
  // The SHA-1 of "abc" as its definition gives it.
  const std::string abc = "abc";
  const FileDigest expectedAbc = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                  0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
  EXPECT_EQ(DigestOf(std::span(reinterpret_cast<const uint8_t*>(abc.data()), abc.size())), expectedAbc);

  // Digests of one-, two- and one-byte contents; the file sizes in the layout below match those
  // lengths.
  const FileDigest header = DigestOf(std::vector<uint8_t>{9});
  const FileDigest image = DigestOf(std::vector<uint8_t>{1, 2});
  const FileDigest map = DigestOf(std::vector<uint8_t>{3});
  const auto digest = [](test::Bytes& bytes, const FileDigest& value) {
    for (uint8_t byte : value) bytes.u8(byte);
  };
  test::Bytes bytes;
  // The 19-byte magic text, then record version 1.
  bytes.text("orvo export record\n").u32(1);
  // Kind 1 for a library, then each string as a u16 length and its bytes: 12 for data/hum.wzl, 15
  // for /c/data/Hum.wzl.
  bytes.u8(1).u16(12).text("data/hum.wzl").u16(15).text("/c/data/Hum.wzl");
  // Size 1000 and time 0x0123456789ABCDEF, each as two u32 halves, low half first.
  bytes.u32(1000).u32(0).u32(0x89ABCDEF).u32(0x01234567);
  // The source's own digest, read back as the fingerprint's last field.
  digest(bytes, header);
  // Two image slots, then slot 0's file: 2 bytes and its digest.
  bytes.u32(2).u32(2);
  digest(bytes, image);
  // Slot 1 has no file, shown by size 0 and 20 zero bytes. Then comes the header file, one place
  // past the image slots.
  bytes.u32(0).zeros(20).u32(1);
  digest(bytes, header);
  // Kind 2 for a copy, with no slot count: size 1, time 5, a zero digest, then its one file.
  bytes.u8(2).u16(9).text("map/0.map").u16(12).text("/c/map/0.map").u32(1).u32(0).u32(5).u32(0).zeros(20).u32(1);
  digest(bytes, map);
  // A zero kind byte ends the list of sources.
  bytes.u8(0);
  const std::vector<uint8_t> body = bytes.data();
  // The record closes with the SHA-1 of every byte before it.
  digest(bytes, DigestOf(body));

  const fs::path file = dir.path() / "record";
  test::WriteFile(platform::NativePathText(file), bytes.data());
  const ExportRecord record(file);
  ASSERT_EQ(record.Sources().size(), 2u);
  const ExportRecord::Source* library = record.Find("data/hum.wzl");
  ASSERT_NE(library, nullptr);
  // The two u32 halves come back as one 64-bit time.
  EXPECT_EQ(record.FingerprintOf(*library), (SourceFingerprint{"/c/data/Hum.wzl", 1000, 0x0123456789ABCDEF, header}));
  EXPECT_EQ(library->imageSlots, 2u);
  ExportRecord::Files files = record.FilesOf(*library);
  EXPECT_EQ(files.At(0), (RecordedFile{2, image}));
  EXPECT_FALSE(files.At(1).Present());
  // The header file sits at index imageSlots, after the two image slots.
  EXPECT_EQ(files.At(2), (RecordedFile{1, header}));
  const ExportRecord::Source* copy = record.Find("map/0.map");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(record.FilesOf(*copy).At(0), (RecordedFile{1, map}));

  // The writer gives the same bytes, source by source and by copying from the record read.
  const fs::path again = dir.path() / "again";
  {
    ExportRecordWriter writer(dir.path() / "again.tmp");
    writer.BeginSource(RecordedSourceKind::Library, "data/hum.wzl", record.FingerprintOf(*library), 2);
    writer.AddFile({2, image});
    // An empty RecordedFile writes the absent slot 1.
    writer.AddFile({});
    writer.AddFile({1, header});
    writer.CopySource(record, *copy);
    // Writes to the .tmp name and then moves it to again, as the check that again.tmp is gone
    // shows.
    writer.PutInPlace(again);
  }
  EXPECT_EQ(test::ReadFile(platform::NativePathText(again)), bytes.data());
  EXPECT_FALSE(fs::exists(dir.path() / "again.tmp"));
}

// A name must be one entry below its kind's folder: data/ for libraries, map/ or wav/ for copies.
// Parent steps, deeper paths, backslashes, an empty last part and a bare name are refused.
TEST(ExportRecordLayout, NamesOutsideTheirFolderAreNoRecordedNames) {
  const struct {
    RecordedSourceKind kind;
    const char* name;
    bool valid;
  } rows[] = {
      {RecordedSourceKind::Library, "data/hum.wzl", true}, {RecordedSourceKind::Copy, "map/0.map", true},
      {RecordedSourceKind::Copy, "wav/1.wav", true},       {RecordedSourceKind::Library, "map/0.map", false},
      {RecordedSourceKind::Copy, "data/hum.wzl", false},   {RecordedSourceKind::Library, "data/..", false},
      {RecordedSourceKind::Library, "data/a/b", false},    {RecordedSourceKind::Copy, "map/..\\x.map", false},
      {RecordedSourceKind::Copy, "map/", false},           {RecordedSourceKind::Copy, "0.map", false},
  };
  for (const auto& row : rows) EXPECT_EQ(ValidRecordedName(row.kind, row.name), row.valid) << row.name;
}

TEST_F(ExportUpdateTest, TreeCheckNamesDifferencesAndFilesOfNoSource) {
  ASSERT_TRUE(Run("out").completed);
  std::vector<std::string> checked;
  std::vector<std::string> strays;
  TreeCheckSteps steps;
  // Every JPK in this client was made with first.
  steps.passwordFor = [](const std::string&) { return std::string("first"); };
  steps.checked = [&](const std::string& name, int32_t, const std::optional<std::string>& difference) {
    if (difference) checked.push_back(name + ": " + *difference);
  };
  steps.stray = [&](const std::string& path) { strays.push_back(path); };
  TreeCheck check = CheckWdatTree("out", "client", steps);
  // Six sources: three libraries, two maps and one sound.
  EXPECT_EQ(check.sources, 6);
  EXPECT_EQ(check.differences, 0);
  EXPECT_EQ(check.strays, 0) << strays.front();

  // An image beyond the count, a map of no source, a stray file at the top, and a changed sound.
  test::WriteFile("out/data/a.wzl/00007.dat", {1});
  test::WriteFile("out/map/9.map", {1});
  test::WriteFile("out/readme.txt", {1});
  MakeFile("client/wav/1.wav", 100, 9);
  check = CheckWdatTree("out", "client", steps);
  // Only the changed sound counts as a difference; the three extra files are strays, reported in
  // this sorted order.
  EXPECT_EQ(check.differences, 1);
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(checked[0].rfind("wav/1.wav: ", 0), 0u) << checked[0];
  EXPECT_EQ(strays, (std::vector<std::string>{"data/a.wzl/00007.dat", "map/9.map", "readme.txt"}));
}

}  // namespace
}  // namespace orvo
