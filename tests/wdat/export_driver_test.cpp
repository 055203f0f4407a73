/*
 * Tests the resource export driver: how paths are picked and lowered into a list, how a client
 * folder is scanned, and how ExportResources turns libraries, maps and sounds into the WClientdat
 * output tree while reporting to a recording sink. Each Export test runs in its own scratch
 * working folder, builds fixtures with MakeWzl, MakeJpk and MakeFile, calls Run, and then checks
 * the sink's log lines, progress pairs and pump count against the files written and the
 * ExportOutcome returned. Stops are driven from the sink's onPump hook, which fires before each
 * path and before each image, so a pump count picks the exact point where RequestStop lands.
 * Several tests repeat a run with one job and with several, so that copies made ahead on other
 * threads must give the same files and log as a serial run.
 */
#include "wdat/export_driver.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_passwords.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "platform/codepage.h"
#include "platform/file_lookup.h"
#include "platform/file_stream.h"
#include "platform/folder_lock.h"
#include "platform/path_text.h"
#include "recording_sink.h"
#include "test_support.h"
#include "wdat/wdat_fixture.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using test::MakeFile;
using test::MakeJpk;
using test::MakeWzl;
using test::ScratchDir;

// Frames the banner lines: kClosing and kStopLines put it before and after their banner.
const std::string kRule = "------------------------------------------------";
// Banner of a run that went through its whole list with no failure; runs with a skipped or failed
// path log the counts line without it.
const std::string kDone = "------------------资源导出完毕------------------";
// Banner logged by RequestStop, whether or not a run is going on.
const std::string kStopped = "---------------------已停止---------------------";

// Records what the export reports through test::Recording (the log, progress pairs, pumps, clears,
// warnings and the onPump hook the tests use) and also answers password prompts.
class RecordingExportSink : public test::Recording<ExportSink> {
 public:
  // Caption, prompt text and preset of each prompt, in the order asked; the JPK tests expect
  // exactly one entry per library that had to ask.
  std::vector<std::tuple<std::string, std::string, std::string>> asked;
  // What the prompt gives; nothing stands for Cancel, which gives the preset.
  std::optional<std::string> answer;

  // Records the call, then gives the set answer, or the preset when none is set, so a cancelled
  // prompt exports with the preset password.
  std::string AskPassword(const std::string& caption, const std::string& prompt, const std::string& preset) override {
    asked.emplace_back(caption, prompt, preset);
    return answer.value_or(preset);
  }
};

// Joins groups of expected lines in order; for example Lines({PathLines("a.wzl"), kClosing}) gives
// the two path lines followed by the three closing lines.
std::vector<std::string> Lines(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// The start line keeps its trailing space; a path that fails, stops or errors shows only this
// first line, never the ok line.
std::vector<std::string> PathLines(const std::string& path) {
  return {"正在导出资源 " + path + " ", "导出资源 " + path + " ok."};
}

// Logged only after a completed run, and followed in the log by the counts line.
const std::vector<std::string> kClosing = {kRule, kDone, kRule};

// The line after a run that went through its list: its files against the last export.
std::vector<std::string> Counts(int added, int changed = 0, int removed = 0, int unchanged = 0) {
  // Counts are of files, not paths: in the first Export test hum.wzl gives three images and a
  // header.dat, magic.jpk two images and a header.dat, and the map and the sound one file each, so
  // Counts(9).
  return {"导出更新：新增 " + std::to_string(added) + " 个文件，修改 " + std::to_string(changed) + " 个，删除 " +
          std::to_string(removed) + " 个，未变 " + std::to_string(unchanged) + " 个"};
}
// A stopped run ends with these instead of the closing lines and the counts line.
const std::vector<std::string> kStopLines = {kRule, kStopped, kRule};

// A run in a fresh working folder, with the output folder, an empty password list and the
// stop flag at their start values.
class Export : public ::testing::Test {
 protected:
  // Declared before working, so working is destroyed first and returns to the previous folder
  // before this folder is removed.
  ScratchDir dir;
  // Relative fixture paths and the default output folder .\WClientdat both land inside the scratch
  // folder.
  test::WorkingDir working{dir.path()};
  RecordingExportSink sink;
  // Starts with kShippedJpkPassword and an empty list; tests that need list entries set
  // Passwords.List.
  ExportSettings settings{.Passwords = {kShippedJpkPassword, {}}};
  // Shared with every run; RequestStop sets it and the next run clears it at its start.
  platform::StopFlag stop{false};

  // jobs and the stop flag go to ExportResources as given; tests that count pumps pass 1 so the
  // order of pumps is exact.
  ExportOutcome Run(const std::vector<std::string>& paths, ExportSink& runSink, int jobs = 0) {
    return ExportResources(paths, runSink, settings, {jobs, &stop});
  }

  // The tests also call this on folders that were never made and expect 0.
  static size_t ImageFiles(const std::string& folder) {
    size_t count = 0;
    // The comparison adds 1 or 0, so only image files count.
    for (const auto& [name, bytes] : test::FilesIn(platform::PathFromText(folder))) count += name != "header.dat";
    return count;
  }
};

// The default is a Windows-style relative path, and the lock error message quotes it in that form.
TEST(ExportSettings, StartValues) { EXPECT_EQ(ExportSettings().WClientdatDir, ".\\WClientdat"); }

// Both AddPath and ExportPathList::Add keep only .wzl, .jpk, .wav and .map by the last extension,
// lower ASCII letters only, and drop a path already listed in any case.
TEST(AddPath, TakesLibrariesMapsAndSoundsLoweredAndOnce) {
  const struct {
    const char* name;
    std::vector<std::string> added;
    std::vector<std::string> expected;
  } rows[] = {
      {"map lowered", {"D:\\Client\\Map\\0.MAP"}, {"d:\\client\\map\\0.map"}},
      {"the same path in another case is taken once",
       {"D:\\Client\\Map\\0.MAP", "D:\\CLIENT\\MAP\\0.map"},
       {"d:\\client\\map\\0.map"}},
      {"all four kinds in order",
       {"a/X.Wzl", "a/y.jpk", "a/z.wav", "a/0.map"},
       {"a/x.wzl", "a/y.jpk", "a/z.wav", "a/0.map"}},
      {"other kinds, index files and names without extension", {"x.wil", "x.wzx", "x.wis", "x", "", "dir.wzl/x"}, {}},
      {"only the last extension counts", {"a.wzl.bak", "a.bak.wzl"}, {"a.bak.wzl"}},
      {"double-byte names keep their bytes", {"D:\\资源\\Hum.WZL"}, {"d:\\资源\\hum.wzl"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> list;
    for (const std::string& path : row.added) AddPath(list, path);
    EXPECT_EQ(list, row.expected);
    // A list filled with many paths follows the same rule.
    ExportPathList many;
    size_t appended = 0;
    // Add gives whether it appended, so the sum equals the expected length: a duplicate or a
    // rejected kind adds 0.
    for (const std::string& path : row.added) appended += many.Add(path);
    EXPECT_EQ(many.Paths(), row.expected);
    EXPECT_EQ(appended, row.expected.size());
  }
}

// Paths given at construction are kept as written, upper case included, yet later adds compare
// with them in any case; newly added paths are stored lowered.
TEST(ExportPathList, PathsListedBeforeCountInAnyCase) {
  // A list that holds a path in upper case, as AddPath compares it.
  ExportPathList list({"D:\\Client\\Map\\0.MAP", "d:\\client\\data\\hum.wzl"});
  EXPECT_FALSE(list.Add("d:\\client\\map\\0.map"));
  EXPECT_FALSE(list.Add("D:\\CLIENT\\DATA\\HUM.WZL"));
  EXPECT_TRUE(list.Add("D:\\Client\\Map\\1.MAP"));
  EXPECT_FALSE(list.Add("d:\\client\\map\\1.map"));
  // TakePaths gives the stored paths in the order they went in.
  EXPECT_EQ(list.TakePaths(), (std::vector<std::string>{"D:\\Client\\Map\\0.MAP", "d:\\client\\data\\hum.wzl",
                                                        "d:\\client\\map\\1.map"}));
}

// Libraries come only from the data subfolder, maps only from map and sounds only from wav, none
// from deeper folders, and every listed path is lowered.
TEST(ScanResourceFolder, LibrariesThenMapsThenSoundsLowered) {
  ScratchDir dir;
  const fs::path client = dir.path() / "Client";
  // Sub.wzl is a folder that must not be taken as a library, and map/deeper shows that the scan
  // stays at one level.
  for (const char* folder : {"Data", "map", "wav", "Data/Sub.wzl", "map/deeper"})
    fs::create_directories(client / folder);
  // Of these 11 files only Hum.wzl, Effect.JPK, map/0.map, map/1.MAP and wav/1.WAV are listed: the
  // .wzx index, readme.txt, the nameless .wzl, a map in Data, a sound in map and the deeper map
  // are all skipped.
  for (const char* file : {"Data/Hum.wzl", "Data/Hum.wzx", "Data/Effect.JPK", "Data/readme.txt", "Data/.wzl",
                           "Data/0.map", "map/0.map", "map/1.MAP", "map/x.wav", "map/deeper/2.map", "wav/1.WAV"}) {
    test::WriteFile(platform::NativePathText(client / file), {1});
  }
  const std::string base = platform::NativePathText(dir.path() / "Client");
  // The base text is lowered along with the rest, so results start with the lowered folder text.
  const std::string lowered = platform::LowerAscii(base);
  // Listed paths keep the separator style of the folder text.
  const auto listed = [&](const char* folder, const char* name) {
    return platform::JoinPathText(platform::JoinPathText(lowered, folder), name);
  };
  const std::vector<std::string> result = ScanResourceFolder(base);
  // Two libraries, two maps and one sound.
  ASSERT_EQ(result.size(), 5u);
  // The data subfolder comes first, in the order the file system gives; a folder named like a
  // library (Sub.wzl) is none.
  std::vector<std::string> libraries(result.begin(), result.begin() + 2);
  std::sort(libraries.begin(), libraries.end());
  EXPECT_EQ(libraries, (std::vector<std::string>{listed("data", "effect.jpk"), listed("data", "hum.wzl")}));
  std::vector<std::string> maps(result.begin() + 2, result.begin() + 4);
  std::sort(maps.begin(), maps.end());
  EXPECT_EQ(maps, (std::vector<std::string>{listed("map", "0.map"), listed("map", "1.map")}));
  EXPECT_EQ(result[4], listed("wav", "1.wav"));
}

// The folder text is used as written: its separators carry into the results, a trailing slash is
// not doubled, and a folder without the subfolders, or none at all, gives an empty list rather
// than an error.
TEST(ScanResourceFolder, FolderTextsKeepTheirSeparatorsAndMissingSubfoldersAddNothing) {
  ScratchDir dir;
  test::WorkingDir working(dir.path());
  fs::create_directories("Client/wav");
  fs::create_directories("Empty");
  test::WriteFile("Client/wav/Hit.wav", {1});
  const struct {
    const char* name;
    std::string folder;
    std::vector<std::string> expected;
  } rows[] = {
      {"backslashes", ".\\Client", {".\\client\\wav\\hit.wav"}},
      {"slashes with a trailing one", "./Client/", {"./client/wav/hit.wav"}},
      {"no data, map or wav", "Empty", {}},
      {"no folder at all", "Nowhere", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ScanResourceFolder(row.folder), row.expected);
  }
}

TEST_F(Export, RunOverEveryKindLogsTwoLinesAPathAndTheClosingLines) {
  fs::create_directories("client/data");
  fs::create_directories("client/Map");
  MakeWzl("client/data/Hum.wzl", 3);
  MakeJpk("client/data/magic.jpk", 2, kShippedJpkPassword);
  MakeFile("client/Map/0.MAP", 3000);
  // A zero-byte sound is still copied.
  MakeFile("client/wav.wav", 0);
  const std::vector<std::string> paths = {"client/data/hum.wzl", "client/data/magic.jpk", "client/map/0.map",
                                          "client/wav.wav"};
  // With no answer, the prompt for magic.jpk counts as cancelled and gives the preset, the same
  // password that made the library.
  sink.answer.reset();
  Run(paths, sink);

  EXPECT_EQ(sink.log, Lines({PathLines(paths[0]), PathLines(paths[1]), PathLines(paths[2]), PathLines(paths[3]),
                             kClosing, Counts(9)}));
  // A (done, total) pair before each path and a final (4, 4) once the list is through.
  EXPECT_EQ(sink.fileProgress, (std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  // For each library, (0, n) at its start and then (i, n) before image i: hum.wzl's three images
  // give {0,3},{0,3},{1,3},{2,3}; maps and sounds add none.
  EXPECT_EQ(sink.imageProgress,
            (std::vector<std::pair<int, int>>{{0, 3}, {0, 3}, {1, 3}, {2, 3}, {0, 2}, {0, 2}, {1, 2}}));
  // Once before each path, once before each image.
  EXPECT_EQ(sink.pumps, 9);
  EXPECT_EQ(ImageFiles("WClientdat/data/hum.wzl"), 3u);
  EXPECT_EQ(ImageFiles("WClientdat/data/magic.jpk"), 2u);
  // A map is stored as one zlib stream of the source bytes, under its lowered name.
  EXPECT_EQ(test::Unzlib(test::ReadFile("WClientdat/map/0.map")), test::ReadFile("client/Map/0.MAP"));
  // The empty source sound still yields an 8-byte file.
  EXPECT_EQ(test::ReadFile("WClientdat/wav/wav.wav").size(), 8u);
}

TEST_F(Export, VanishedPathIsSkippedWithoutLinesAndTheRunDoesNotClose) {
  MakeWzl("a.wzl", 1);
  MakeWzl("c.wzl", 1);
  fs::create_directories("folder.wzl");
  // folder.wzl is a folder, so like gone.wzl it counts as no file; jobs 1 keeps the order exact.
  const ExportOutcome outcome = Run({"a.wzl", "gone.wzl", "folder.wzl", "c.wzl"}, sink, 1);
  // Skipped paths log nothing and get no progress pair, and the counts line comes without closing
  // lines because the run is not complete; Counts(4) is one image and a header.dat for each of
  // a.wzl and c.wzl.
  EXPECT_EQ(sink.log, Lines({PathLines("a.wzl"), PathLines("c.wzl"), Counts(4)}));
  EXPECT_EQ(sink.fileProgress.back(), std::make_pair(2, 4));
  EXPECT_FALSE(outcome.completed);
  // The reason names the skipped paths in list order, joined by a comma and a space.
  EXPECT_EQ(outcome.reason, "no file at: gone.wzl, folder.wzl");
}

TEST_F(Export, StopBetweenImagesEndsThePathWithoutItsOkLineAndEndsTheRun) {
  MakeWzl("a.wzl", 5);
  MakeWzl("b.wzl", 5);
  // The stop comes while the second image's turn is pumped (after the path's own pump and the
  // first image's): only the first is exported.
  sink.onPump = [&] {
    // Pump 1 is a.wzl's own, pump 2 its first image's and pump 3 its second image's, so the first
    // image is written and nothing after.
    if (sink.pumps == 3) RequestStop(sink, stop);
  };
  const ExportOutcome outcome = Run({"a.wzl", "b.wzl"}, sink, 1);
  EXPECT_EQ(sink.log, Lines({{PathLines("a.wzl")[0]}, kStopLines}));
  EXPECT_EQ(test::FilesIn("WClientdat/data/a.wzl").size(), 2u);  // header.dat and 00000.dat
  EXPECT_FALSE(fs::exists("WClientdat/data/b.wzl"));
  // Progress stayed at a.wzl's start, 0 of 2, because b.wzl was never reached.
  EXPECT_EQ(sink.fileProgress.back(), std::make_pair(0, 2));
  EXPECT_FALSE(outcome.completed);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.imagesDone, 1);
  // The flag stays set after the run returns; only the next run resets it.
  EXPECT_TRUE(stop.load());

  // A later run clears the flag and exports everything.
  RecordingExportSink again;
  Run({"a.wzl", "b.wzl"}, again);
  EXPECT_FALSE(stop.load());
  // Counts(12) is five images and a header.dat for each library, all counted as added.
  EXPECT_EQ(again.log, Lines({PathLines("a.wzl"), PathLines("b.wzl"), kClosing, Counts(12)}));
  EXPECT_EQ(ImageFiles("WClientdat/data/b.wzl"), 5u);
}

TEST_F(Export, AStopInTheLastPathWritesNeitherItsOkLineNorTheClosingLines) {
  MakeWzl("a.wzl", 3);
  // The path's pump, then the first image's: the stop comes there.
  sink.onPump = [&] {
    // Stopping at the first image's pump writes no image at all.
    if (sink.pumps == 2) RequestStop(sink, stop);
  };
  const ExportOutcome outcome = Run({"a.wzl"}, sink, 1);
  EXPECT_EQ(sink.log, Lines({{PathLines("a.wzl")[0]}, kStopLines}));
  EXPECT_FALSE(outcome.completed);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(ImageFiles("WClientdat/data/a.wzl"), 0u);
}

TEST_F(Export, AStoppedLibrarysHeaderFileNamesOnlyTheImagesWritten) {
  // Offsets from the header file's layout: type and tag, then the header record (the image
  // count at 44 of a WZL header, 48 of a JPK header), then the index (a WZX file keeps its
  // 48-byte header, its count at 44).
  const struct {
    const char* library;
    size_t count;          // of the header record, in the header file
    size_t indexCount;     // of the WZX header, in the header file; 0: none
    size_t positionsFrom;  // the first index position
  } rows[] = {
      {"lib.wzl", 8 + 44, 8 + 64 + 44, 8 + 64 + 48},
      {"lib.jpk", 8 + 48, 0, 8 + 80},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.library);
    const std::string library = row.library;
    if (library == "lib.wzl") {
      MakeWzl(library, 5);
    } else {
      MakeJpk(library, 5, kShippedJpkPassword);
    }
    const std::string header = "WClientdat/data/" + library + "/header.dat";
    // An earlier export wrote all five images.
    Run({library}, sink, 1);
    const std::vector<uint8_t> whole = test::ReadFile(header);
    // Five 4-byte positions follow, e.g. 120 + 20 = 140 bytes for lib.wzl.
    ASSERT_EQ(whole.size(), row.positionsFrom + 5 * 4);
    EXPECT_EQ(ReadI32LE(&whole[row.count]), 5);

    // This one stops before its third image: the path's pump, then one per image.
    RecordingExportSink stopped;
    stopped.onPump = [&] {
      // Pumps go path, image 1, image 2, image 3, so stopping at pump 4 leaves two images written.
      if (stopped.pumps == 4) RequestStop(stopped, stop);
    };
    EXPECT_TRUE(Run({library}, stopped, 1).stopped);
    const std::vector<uint8_t> cut = test::ReadFile(header);
    // Cut to two positions: 120 + 8 = 128 bytes for lib.wzl, 88 + 8 = 96 for lib.jpk.
    ASSERT_EQ(cut.size(), row.positionsFrom + 2 * 4);
    EXPECT_EQ(ReadI32LE(&cut[row.count]), 2);
    if (row.indexCount != 0) {
      EXPECT_EQ(ReadI32LE(&cut[row.indexCount]), 2);
    }
    // Everything else is as the whole export wrote it.
    std::vector<uint8_t> expected(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut.size()));
    WriteI32LE(&expected[row.count], 2);
    if (row.indexCount != 0) WriteI32LE(&expected[row.indexCount], 2);
    EXPECT_EQ(cut, expected);
  }
}

TEST_F(Export, RequestStopOutsideARunOnlyLogsAndSetsTheFlag) {
  RequestStop(sink, stop);
  EXPECT_EQ(sink.log, kStopLines);
  EXPECT_TRUE(stop.load());
}

TEST_F(Export, JpkPasswordComesFromTheListByNameInAnyCaseOrFromThePrompt) {
  // List names hold code-page bytes, so the UTF-8 file name 魔法.JPK must match this entry after
  // conversion.
  const std::string gbkName = *platform::Utf8ToGbk("魔法");
  const struct {
    const char* name;
    std::string file;
    std::vector<JpkPasswordEntry> list;
    std::string libraryPassword;        // code-page bytes
    std::optional<std::string> answer;  // nothing: the prompt is cancelled
    bool asks;
    size_t images;
  } rows[] = {
      {"list entry in upper case",
       "magic.jpk",
       {{"OrvoGameUI", "x"}, {"MAGIC", "from-list"}},
       "from-list",
       "unused",
       false,
       2},
      {"list entry with a double-byte name", "魔法.JPK", {{gbkName, "gbk-list"}}, "gbk-list", "unused", false, 2},
      {"no entry, prompt cancelled: the default password",
       "magic.jpk",
       {{"other", "x"}},
       kShippedJpkPassword,
       std::nullopt,
       true,
       2},
      {"no entry, typed password", "magic.jpk", {}, *platform::Utf8ToGbk("口令"), "口令", true, 2},
      {"no entry, wrong answer: the folder stays empty", "magic.jpk", {}, "right", "wrong", true, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir rowDir;
    test::WorkingDir rowWorking(rowDir.path());
    // Each row gets its own folder, so one row's output cannot satisfy the next.
    MakeJpk(row.file, 2, row.libraryPassword);
    settings.Passwords.List = row.list;
    RecordingExportSink rowSink;
    rowSink.answer = row.answer;
    const ExportOutcome outcome = Run({row.file}, rowSink);

    const std::string lowered = platform::LowerAscii(row.file);
    if (row.asks) {
      ASSERT_EQ(rowSink.asked.size(), 1u);
      // Caption and text are fixed strings, the text naming the lowered path, and the preset is
      // the shipped password.
      EXPECT_EQ(rowSink.asked[0],
                std::make_tuple(std::string("提示"), lowered + " 输入JPK密码！", std::string(kShippedJpkPassword)));
    } else {
      EXPECT_TRUE(rowSink.asked.empty());
    }
    if (row.images == 0) {
      // A password that does not open the library: no folder, no "ok" line, no closing lines.
      EXPECT_FALSE(fs::exists(platform::PathFromText("WClientdat/data/" + lowered)));
      // The failure line names the lowered path; Counts(0) still follows because the run went
      // through its list.
      EXPECT_EQ(rowSink.log, Lines({{PathLines(row.file)[0], lowered + " 密码错误或资源文件异常！"}, Counts(0)}));
      EXPECT_EQ(outcome.refusedPasswords, 1);
      EXPECT_FALSE(outcome.completed);
      continue;
    }
    EXPECT_EQ(ImageFiles("WClientdat/data/" + lowered), row.images);
    // Counts(3) is two images and a header.dat.
    EXPECT_EQ(rowSink.log, Lines({PathLines(row.file), kClosing, Counts(3)}));
  }
}

// Nothing from a prompt is kept: the same path listed twice in one run asks twice, and the next
// run asks again.
TEST_F(Export, PasswordIsAskedAgainOnEveryExport) {
  MakeJpk("m.jpk", 1, kShippedJpkPassword);
  Run({"m.jpk", "m.jpk"}, sink);
  Run({"m.jpk"}, sink);
  EXPECT_EQ(sink.asked.size(), 3u);
}

TEST_F(Export, PathOfAnotherKindLogsTheFailureLineWithoutOkAndTheRunGoesOn) {
  MakeFile("old.wil", 100);
  MakeWzl("b.wzl", 1);
  // The start line shows the path as given while the failure line names it lowered; outcome.failed
  // keeps the given text.
  const ExportOutcome outcome = Run({"Old.WIL", "b.wzl"}, sink);
  EXPECT_EQ(sink.log,
            Lines({{"正在导出资源 Old.WIL ", "old.wil 密码错误或资源文件异常！"}, PathLines("b.wzl"), Counts(2)}));
  EXPECT_EQ(outcome.failed, (std::vector<std::string>{"Old.WIL"}));
  EXPECT_FALSE(outcome.completed);
  // A failed path still moves the progress on, unlike a vanished one.
  EXPECT_EQ(sink.fileProgress.back(), std::make_pair(2, 2));
  EXPECT_FALSE(fs::exists("WClientdat/data/old.wil"));
}

TEST_F(Export, FilesExportedUnderOneNameAreRefusedBeforeAnythingIsWritten) {
  fs::create_directories("twins");
  MakeWzl("twins/A.wzl", 2);
  // A system that ignores case holds one file for the two names: the copies fail there.
  std::error_code copyError;
  fs::copy_file("twins/A.wzl", "twins/a.wzl", copyError);
  fs::copy_file("twins/A.wzx", "twins/a.wzx", copyError);
  // Four files only where case matters; elsewhere the copies fail and the first row is skipped.
  const bool twins = test::FilesIn("twins").size() == 4;
  fs::create_directories("x");
  fs::create_directories("y");
  MakeWzl("x/hum.wzl", 1);
  MakeWzl("y/Hum.wzl", 1);
  MakeFile("x/0.map", 10);
  MakeFile("y/0.MAP", 20);
  const struct {
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> named;  // empty: the run goes ahead
  } rows[] = {
      // The lists hold paths lowered: the one path names either file.
      {"names that differ only in case", {"twins/a.wzl"}, {"twins/A.wzl", "twins/a.wzl"}},
      {"one library name in two folders", {"x/hum.wzl", "y/hum.wzl"}, {"x/hum.wzl", "y/hum.wzl"}},
      {"one map name in two folders", {"x/0.map", "y/0.map"}, {"x/0.map", "y/0.map"}},
      {"one file under two names", {"x/hum.wzl", "x/../x/hum.wzl"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (!twins && row.paths[0] == "twins/a.wzl") continue;
    fs::remove_all("WClientdat");
    RecordingExportSink rowSink;
    if (row.named.empty()) {
      EXPECT_TRUE(Run(row.paths, rowSink).completed);
      continue;
    }
    // The clash throws before any line is logged or the output folder is made.
    try {
      Run(row.paths, rowSink);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      for (const std::string& name : row.named)
        EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    }
    EXPECT_TRUE(rowSink.log.empty());
    EXPECT_FALSE(fs::exists("WClientdat"));
  }
}

TEST_F(Export, WilAndWisLibrariesOfTheClientAreCountedAfterTheRun) {
  fs::create_directories("client/Data");
  fs::create_directories("client/map");
  fs::create_directories("loose");
  MakeWzl("client/Data/hum.wzl", 1);
  for (const char* name : {"client/Data/Objects.WIL", "client/Data/Objects.WIX", "client/Data/Effect.wis",
                           "client/Data/notes.txt", "client/map/0.map", "loose/1.map"}) {
    MakeFile(name, 10);
  }
  // The note names the data folder lowered and counts only WIL and WIS files: Objects.WIX and
  // notes.txt are not counted.
  const std::string leftOut =
      "client/data 中有 2 个 WIL/WIS 资源未导出（只导出 WZL 和 JPK）：请先用“资源格式转换”或 orvo convert --to wzl "
      "转换为 WZL 后再导出";
  const struct {
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> log;
  } rows[] = {
      {"a scanned client",
       {"client/data/hum.wzl", "client/map/0.map"},
       Lines({PathLines("client/data/hum.wzl"), PathLines("client/map/0.map"), kClosing, Counts(3), {leftOut}})},
      {"a map beside the data folder",
       {"client/map/0.map"},
       Lines({PathLines("client/map/0.map"), kClosing, Counts(0, 0, 2, 1), {leftOut}})},
      {"a map outside a client", {"loose/1.map"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingExportSink rowSink;
    const ExportOutcome outcome = Run(row.paths, rowSink);
    if (row.log.empty()) {
      EXPECT_TRUE(outcome.leftOut.empty());
      continue;
    }
    EXPECT_EQ(rowSink.log, row.log);
    ASSERT_EQ(outcome.leftOut.size(), 1u);
    EXPECT_EQ(outcome.leftOut[0].folder, "client/data");
    // The names keep their case as on disk.
    EXPECT_EQ(outcome.leftOut[0].names, (std::vector<std::string>{"Effect.wis", "Objects.WIL"}));
  }
}

TEST_F(Export, AWzlLibraryWithoutItsIndexIsNamedAndLeftOut) {
  MakeWzl("e.wzl", 2);
  fs::remove("e.wzx");
  MakeWzl("b.wzl", 1);
  const ExportOutcome outcome = Run({"e.wzl", "b.wzl"}, sink);
  EXPECT_FALSE(outcome.completed);
  EXPECT_EQ(outcome.failed, std::vector<std::string>{"e.wzl"});
  // The missing index is reported as a warning; the log shows only the general failure line.
  EXPECT_EQ(sink.warnings, std::vector<std::string>{"e.wzl: its index file e.wzx is missing"});
  EXPECT_EQ(sink.log,
            Lines({{"正在导出资源 e.wzl ", "e.wzl 密码错误或资源文件异常！"}, PathLines("b.wzl"), Counts(2)}));
  EXPECT_FALSE(fs::exists("WClientdat/data/e.wzl"));
  EXPECT_EQ(ImageFiles("WClientdat/data/b.wzl"), 1u);
}

TEST_F(Export, ALibraryWhoseHeaderNamesMoreImagesThanItsIndexEndsTheRun) {
  MakeWzl("a.wzl", 2);
  // The header names a third image that the index does not hold.
  auto data = test::ReadFile("a.wzl");
  // Byte 44 holds the low byte of the WZL header's image count, raising 2 to 3.
  data[44] = 3;
  test::WriteFile("a.wzl", data);
  // Unlike a wrong kind or a missing index, this damage throws LibraryError and ends the whole run
  // after only the start line.
  try {
    Run({"a.wzl"}, sink);
    ADD_FAILURE() << "no error";
  } catch (const LibraryError& error) {
    EXPECT_STREQ(error.what(), "a.wzl: damaged: the header names 3 images, the index holds 2");
  }
  EXPECT_EQ(sink.log, std::vector<std::string>{"正在导出资源 a.wzl "});
  EXPECT_FALSE(fs::exists("WClientdat/data/a.wzl"));
}

TEST_F(Export, LogOfMoreThanFiveHundredLinesIsEmptiedBeforeAPath) {
  MakeWzl("a.wzl", 0);
  const struct {
    const char* name;
    int lines;
    int clears;
  } rows[] = {{"500 lines stay", 500, 0}, {"501 lines go", 501, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingExportSink rowSink;
    rowSink.log.assign(static_cast<size_t>(row.lines), "old");
    Run({"a.wzl"}, rowSink);
    EXPECT_EQ(rowSink.clears, row.clears);
    // The path's two lines, the closing lines and the counts.
    EXPECT_EQ(rowSink.log.size(), static_cast<size_t>(row.clears ? 6 : row.lines + 6));
  }
}

TEST_F(Export, ErrorEndsTheRunWithoutItsOkLine) {
  MakeWzl("a.wzl", 1);
  MakeFile("0.map", 10);
  MakeWzl("c.wzl", 1);
  fs::create_directories("WClientdat");
  // A file takes the map folder's place, so copying 0.map throws after a.wzl, earlier in the list,
  // is fully written.
  test::WriteFile("WClientdat/map", {1});  // a file where the map folder belongs
  // The flag starts false so the check afterwards shows that an error does not set it.
  stop = false;
  EXPECT_THROW(Run({"a.wzl", "0.map", "c.wzl"}, sink), std::runtime_error);
  EXPECT_EQ(sink.log, Lines({PathLines("a.wzl"), {"正在导出资源 0.map "}}));
  EXPECT_EQ(ImageFiles("WClientdat/data/a.wzl"), 1u);
  EXPECT_FALSE(fs::exists("WClientdat/data/c.wzl"));
  EXPECT_FALSE(stop.load());
}

TEST_F(Export, SourcesAreOpenedForReadingOnly) {
  MakeWzl("a.wzl", 2);
  MakeJpk("m.jpk", 2, kShippedJpkPassword);
  const auto wzlBefore = test::ReadFile("a.wzl");
  const auto jpkBefore = test::ReadFile("m.jpk");
#ifdef _WIN32
  // Windows: while any handle may write a file, it cannot be opened by one that lets no one
  // else write. The export pumps once per image, with the library's data file open.
  int pumps = 0;
  int heldForWriting = 0;
  sink.onPump = [&] {
    ++pumps;
    for (const wchar_t* name : {L"a.wzl", L"m.jpk"}) {
      // Asking for read access with only read sharing fails while any handle may write the file,
      // so each failure counts one such handle.
      const HANDLE probe = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (probe == INVALID_HANDLE_VALUE) {
        ++heldForWriting;
      } else {
        CloseHandle(probe);
      }
    }
  };
  Run({"a.wzl", "m.jpk"}, sink);
  // Two libraries of two images each give at least four pumps.
  EXPECT_GE(pumps, 4);
  EXPECT_EQ(heldForWriting, 0);
#else
  std::vector<int> modes;
  // While images are written, the library's data file is open: look at how.
  sink.onPump = [&] {
    // Each open descriptor is a link in /proc/self/fd naming its file; only links to the two
    // libraries are looked at.
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const fs::path target = fs::read_symlink(fd.path(), error);
      if (error || (target.filename() != "a.wzl" && target.filename() != "m.jpk")) continue;
      // The descriptor number is the link's file name, and F_GETFL masked with O_ACCMODE gives its
      // access mode.
      modes.push_back(fcntl(std::stoi(fd.path().filename().string()), F_GETFL) & O_ACCMODE);
    }
  };
  Run({"a.wzl", "m.jpk"}, sink);
  // Each library is open at least once for each of its two images (its entries are checked
  // through descriptors of their own as well).
  ASSERT_GE(modes.size(), 4u);
  for (int mode : modes) EXPECT_EQ(mode, O_RDONLY);
#endif
  // The sources must also be byte for byte unchanged.
  EXPECT_EQ(test::ReadFile("a.wzl"), wzlBefore);
  EXPECT_EQ(test::ReadFile("m.jpk"), jpkBefore);
}

TEST_F(Export, CopiesMadeAheadGiveTheFilesAndLogOfASerialRun) {
  // Maps and sounds around libraries; one map vanishes while the library before it is exported.
  fs::create_directories("client/map");
  fs::create_directories("client/wav");
  for (int i = 0; i < 5; ++i) MakeFile("client/map/" + std::to_string(i) + ".map", 20000 + 3000 * i);
  // Found only without regard to case.
  MakeFile("client/map/5.MAP", 35000);
  for (int i = 0; i < 4; ++i) MakeFile("client/wav/" + std::to_string(i) + ".wav", 5000 * i);
  MakeWzl("client/lib.wzl", 3);
  const std::vector<std::string> paths = {"client/map/0.map", "client/wav/0.wav", "client/map/1.map",
                                          "client/lib.wzl",   "client/map/2.map", "client/map/3.map",
                                          "client/wav/1.wav", "client/wav/2.wav", "client/map/4.map",
                                          "client/wav/3.wav", "client/map/5.map"};
  std::map<int, std::map<std::string, std::vector<uint8_t>>> trees;
  std::map<int, std::vector<std::string>> logs;
  for (int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    fs::remove_all("WClientdat");
    // 2.map is made afresh each pass and removed from the first pump on, so both runs must end
    // without map/2.map: a copy made ahead must not stand for a file gone at its turn.
    MakeFile("client/map/2.map", 26000);
    RecordingExportSink runSink;
    runSink.onPump = [&] {
      // On Windows a copy made ahead may be reading the file just then: its removal waits for it.
      std::error_code error;
      // Up to 200 tries, 10 ms apart; once the file is gone, remove gives false with no error and
      // the loop ends.
      for (int tries = 0; !fs::remove("client/map/2.map", error) && error && tries < 200; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    Run(paths, runSink, jobs);
    trees[jobs] = test::TreeOf("WClientdat");
    logs[jobs] = runSink.log;
  }
  EXPECT_EQ(trees[1], trees[4]);
  EXPECT_EQ(logs[1], logs[4]);
  EXPECT_FALSE(trees[1].count("map/2.map"));
  EXPECT_EQ(test::Unzlib(trees[1]["map/1.map"]), test::ReadFile("client/map/1.map"));
  EXPECT_EQ(test::Unzlib(trees[1]["map/5.map"]), test::ReadFile("client/map/5.MAP"));
}

TEST_F(Export, AnotherRunWritingTheOutputFolderEndsThisOneAtOnce) {
  MakeWzl("a.wzl", 2);
  fs::create_directories("WClientdat");
  // Holds the output folder's lock as another run would, so the export must fail before writing.
  const platform::FolderLock other(fs::path("WClientdat"));
  ASSERT_EQ(other.Status(), platform::FolderLock::State::Held);
  try {
    Run({"a.wzl"}, sink);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    // The message quotes the folder as set, in its default form.
    EXPECT_STREQ(error.what(), ".\\WClientdat is being written by another run");
  }
  EXPECT_TRUE(sink.log.empty());
  EXPECT_FALSE(fs::exists("WClientdat/data"));
}

TEST_F(Export, AnOutputFolderThatHoldsTheClientIsRefused) {
  fs::create_directories("client/Data");
  fs::create_directories("client/map");
  MakeWzl("client/Data/hum.wzl", 2);
  MakeFile("client/map/0.map", 100);
  // "orvo export --out client client": the output's data folder is the client's own.
  settings.WClientdatDir = "client";
  const auto before = test::TreeOf("client");
  // Both clash: the output's data and map folders are the client's own Data and map.
  for (const std::string path : {"client/data/hum.wzl", "client/map/0.map"}) {
    SCOPED_TRACE(path);
    try {
      Run({path}, sink);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(path + " lies in the output folder's"), std::string::npos)
          << error.what();
    }
  }
  EXPECT_EQ(test::TreeOf("client"), before);
  EXPECT_TRUE(sink.log.empty());
}

TEST_F(Export, AClientFileAmongManyListedPathsIsRefusedBeforeAnythingIsWritten) {
  // Long lists are looked at in parts on several threads, and a folder that holds many of
  // the paths is listed once instead of a look at each: the clash is still found, also when
  // it is a link among plain files that leads into the client's map folder.
  const struct {
    const char* name;
    bool link;
  } rows[] = {{"the client's own file at the end", false}, {"a link into the client among the maps", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.link && !test::CanMakeLinks(".")) continue;
    fs::remove_all("maps");
    fs::remove_all("client");
    fs::create_directories("maps");
    fs::create_directories("client/map");
    MakeFile("client/map/last.map", 10);
    std::vector<std::string> paths;
    // Only one of these many paths clashes, so a check that looked at a part of the list would
    // miss it.
    for (int i = 0; i < 5000; ++i) {
      paths.push_back("maps/" + std::to_string(i) + ".map");
      if (row.link && i == 2500) {
        // The link sits in the middle of plain files and leads into the client's map folder.
        fs::create_symlink("../client/map/last.map", paths.back());
      } else {
        MakeFile(paths.back(), 1);
      }
    }
    if (!row.link) paths.push_back("client/map/last.map");
    const std::string clash = row.link ? "maps/2500.map" : "client/map/last.map";
    settings.WClientdatDir = "client";
    try {
      Run(paths, sink, 4);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(clash + " lies in the output folder's map folder"), std::string::npos)
          << error.what();
    }
    // The client's map folder still holds only its own file.
    EXPECT_EQ(test::FilesIn("client/map").size(), 1u);
    EXPECT_TRUE(sink.log.empty());
  }
}

TEST_F(Export, AStopIsHonouredInEveryPhaseOfARun) {
  MakeFile("0.map", 2000);
  MakeFile("1.wav", 2000);
  MakeWzl("a.wzl", 3);
  const std::vector<std::string> paths = {"0.map", "1.wav", "a.wzl"};
  const struct {
    const char* name;
    int stopAtPump;  // pumps come before each path and before each image
    std::vector<std::string> exported;
    size_t images;
  } rows[] = {
      {"before the first path", 1, {}, 0},
      {"while maps and sounds are copied", 2, {"map/0.map"}, 0},
      {"before the library", 3, {"map/0.map", "wav/1.wav"}, 0},
      {"before the library's second image", 5, {"map/0.map", "wav/1.wav"}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all("WClientdat");
    RecordingExportSink rowSink;
    rowSink.onPump = [&] {
      if (rowSink.pumps == row.stopAtPump) RequestStop(rowSink, stop);
    };
    // With two jobs copies can run ahead, yet a stop must leave exactly the copies whose turn
    // came.
    const ExportOutcome outcome = Run(paths, rowSink, 2);
    EXPECT_TRUE(outcome.stopped);
    for (const std::string copy : {"map/0.map", "wav/1.wav"}) {
      const bool expected = std::find(row.exported.begin(), row.exported.end(), copy) != row.exported.end();
      EXPECT_EQ(fs::exists("WClientdat/" + copy), expected) << copy;
    }
    EXPECT_EQ(ImageFiles("WClientdat/data/a.wzl"), row.images);
  }
}

TEST_F(Export, AFailedLibraryLeavesNoHeaderFileAndNoEmptyImageFile) {
  MakeWzl("a.wzl", 4);
  // An earlier export's header file goes too: it would name images this run did not write.
  fs::create_directories("WClientdat/data/a.wzl");
  test::WriteFile("WClientdat/data/a.wzl/header.dat", {1, 2, 3});
  // The third write of the run fails, as on a full disk.
  platform::FailWritesAfter(3);
  EXPECT_THROW(Run({"a.wzl"}, sink, 1), std::runtime_error);
  platform::FailWritesAfter(0);
  const auto files = test::FilesIn("WClientdat/data/a.wzl");
  EXPECT_FALSE(files.count("header.dat"));
  // Two image files remain, both with bytes, and the old header.dat is gone.
  EXPECT_EQ(files.size(), 2u);
  for (const auto& [name, bytes] : files) EXPECT_FALSE(bytes.empty()) << name;
}

TEST_F(Export, LinksPlantedInTheOutputTreeAreNeverFollowed) {
  if (!test::CanMakeLinks(".")) GTEST_SKIP() << "this system makes no links here (Windows without the privilege, Wine)";
  MakeWzl("x.wzl", 2);
  MakeFile("0.map", 100);
  fs::create_directories("victim");
  test::WriteFile("victim/file", {7, 7});
  fs::create_directories("WClientdat/data/x.wzl");
  fs::create_directories("WClientdat/wav");
  // The planted image file and map folder lead outside the output tree; the export must replace
  // them rather than write through them.
  fs::create_symlink("../../../victim/file", "WClientdat/data/x.wzl/00000.dat");
  fs::create_symlink("../victim", "WClientdat/map");
  Run({"x.wzl", "0.map"}, sink, 1);
  EXPECT_EQ(test::TreeOf("victim"), (std::map<std::string, std::vector<uint8_t>>{{"file", {7, 7}}}));
  EXPECT_FALSE(fs::is_symlink("WClientdat/data/x.wzl/00000.dat"));
  EXPECT_FALSE(fs::is_symlink("WClientdat/map"));
  EXPECT_TRUE(fs::exists("WClientdat/map/0.map"));
  EXPECT_EQ(ImageFiles("WClientdat/data/x.wzl"), 2u);
}

TEST_F(Export, CopiesReplaceACopyNamedInAnotherCaseAndTheirFolderComesBackWhenRemoved) {
  fs::create_directories("client");
  MakeFile("client/a.map", 1000);
  MakeFile("client/b.map", 2000);
  MakeWzl("client/lib.wzl", 2);
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    fs::remove_all("WClientdat");
    // An earlier copy from a system that ignores case.
    fs::create_directories("WClientdat/map");
    // An upper-case copy, as written by a system that ignores case.
    MakeFile("WClientdat/map/A.MAP", 10);
    RecordingExportSink runSink;
    // The map folder is removed while the library's images are exported.
    runSink.onPump = [&] { fs::remove_all("WClientdat/map"); };
    Run({"client/a.map", "client/lib.wzl", "client/b.map"}, runSink, jobs);
    EXPECT_EQ(test::Unzlib(test::ReadFile("WClientdat/map/b.map")), test::ReadFile("client/b.map"));
    EXPECT_FALSE(fs::exists("WClientdat/map/A.MAP"));

    fs::remove_all("WClientdat");
    fs::create_directories("WClientdat/map");
    MakeFile("WClientdat/map/A.MAP", 10);
    // Without the removal, a.map's copy goes into the existing A.MAP under that name, so the tree
    // holds it and b.map only.
    Run({"client/a.map", "client/b.map"}, sink, jobs);
    const auto tree = test::TreeOf("WClientdat");
    EXPECT_EQ(tree.size(), 2u);
    EXPECT_EQ(test::Unzlib(tree.at("map/A.MAP")), test::ReadFile("client/a.map"));
  }
}

TEST_F(Export, CopiesMadeAheadFailAtTheirTurn) {
  fs::create_directories("WClientdat");
  MakeFile("a.map", 1000);
  MakeFile("b.map", 1000);
  MakeFile("c.wav", 1000);
  // A file where the wav folder belongs makes c.wav's copy fail.
  test::WriteFile("WClientdat/wav", {1});  // the sound copy cannot be written
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    fs::remove_all("WClientdat/map");
    RecordingExportSink runSink;
    EXPECT_THROW(Run({"a.map", "c.wav", "b.map"}, runSink, jobs), std::runtime_error);
    // Even with copies run ahead, the failure shows at c.wav's turn: a.map is written and b.map
    // after it is not.
    EXPECT_EQ(runSink.log, Lines({PathLines("a.map"), {"正在导出资源 c.wav "}}));
    EXPECT_TRUE(fs::exists("WClientdat/map/a.map"));
    EXPECT_FALSE(fs::exists("WClientdat/map/b.map"));
  }
}

}  // namespace
}  // namespace orvo
