/*
 * Tests for the conversion driver: each one builds source libraries in a scratch folder, calls
 * ConvertLibraries with a RecordingSink and run options (jobs, a stop flag, skipping damage), and
 * then checks three things: what the sink recorded (log lines, progress pairs, warnings, pumps),
 * the returned outcome, and the files left in ChangeLib. The Conversion fixture supplies the
 * folder, the sink and WZL settings; MakeWzl writes sources with distinct pixel bytes. Tests
 * change the shared settings between runs, and several set sink.onPump to act in the middle of a
 * run: stopping it, starting a nested run, or changing settings.
 */
#include "convert/conversion_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/byte_order.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_passwords.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "imagelib/rgba_image.h"
#include "platform/file_stream.h"
#include "platform/folder_lock.h"
#include "platform/jobs.h"
#include "platform/path_text.h"
#include "recording_sink.h"
#include "sample/sample_client.h"
#include "test_support.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RecordingSink;
using test::ScratchDir;

// The closing lines a completed run logs after its items, in the order Closing() gives. A run with
// a failed or missing item logs none of them.
const std::string kRule = "------------------------------------------------";
const std::string kDone = "------------------转换资源完毕------------------";

// A conversion to WZL in a scratch working folder, with the start values of the settings.
class Conversion : public ::testing::Test {
 protected:
  ScratchDir dir;
  // Declared after dir, so the scratch folder exists before this is built from its path. Members
  // are built in declaration order. Every relative path below, "ChangeLib" included, is meant to
  // resolve inside that folder.
  test::WorkingDir working{dir.path()};
  RecordingSink sink;
  // Tests change this object in place (kind, password, folder) between runs and even during one.
  // The start values of the fields not set here are pinned by the StartValues test at the end.
  ConversionSettings settings{.TargetKind = kTargetWzl, .CurrentJpkPassword = kShippedJpkPassword};

  // Created up front because several tests check fs::is_empty("ChangeLib"), which needs the folder
  // to exist even when a run writes nothing.
  void SetUp() override { fs::create_directories("ChangeLib"); }

 public:
  // A WZL library holding the given images, each (width, height, bits, px, py).
  struct Sprite {
    int width, height, bits, px, py;
  };
  // Creates the parent folder if the name has one, then creates an empty library, reopens it
  // read-write and appends one generated image per sprite. Returns the name so a call can feed a
  // source list directly.
  std::string MakeWzl(const std::string& name, const std::vector<Sprite>& sprites) {
    if (fs::path(name).has_parent_path()) fs::create_directories(fs::path(name).parent_path());
    CreateEmptyLibrary(name, kLibraryWzl);
    auto library = OpenImageLibrary(name, "", true, FileAccess::ReadWrite);
    int seed = 1;
    for (const Sprite& s : sprites) {
      auto image = NewImageDib(s.bits, s.width, s.height);
      // Byte i is (i * 7 + seed) truncated to 8 bits, so the first sprite starts 1, 8, 15 and the
      // second starts 2, 9, 16. Sprites of equal size still decode to different bytes, which lets
      // byte comparisons of targets catch swapped images.
      for (size_t i = 0; i < image->Pixels().size(); ++i) image->PixelData()[i] = static_cast<uint8_t>(i * 7 + seed);
      ++seed;
      // Offsets go in as int16, so values such as 300 and -300 in the offset test pass through
      // unchanged.
      library->AddImage(image.get(), nullptr, static_cast<int16_t>(s.px), static_cast<int16_t>(s.py), true);
    }
    return name;
  }

  static std::vector<std::string> Closing() { return {kRule, kDone, kRule}; }

  // Files of the output folder that are not targets: what a run left of its work.
  static std::vector<std::string> Leftovers() {
    // Lists only names containing ".orvo-", the marker of a run's work files. Tests that end a run
    // early expect this to be empty: an abandoned target must be cleaned away, not left beside the
    // real one.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("ChangeLib")) {
      const std::string name = entry.path().filename().string();
      if (name.find(".orvo-") != std::string::npos) names.push_back(name);
    }
    return names;
  }
};

TEST_F(Conversion, ThreeLibrariesToWzlWithTheirLogLines) {
  const std::string a = MakeWzl("Effect.WZL", {{3, 2, 16, 1, 2}});
  const std::string b = MakeWzl("hum.wzl", {{4, 4, 8, -3, -4}, {2, 2, 16, 0, 0}});
  const std::string c = MakeWzl("tiles.wzl", {});
  const std::vector<std::string> paths = {a, b, c};
  const ConversionOutcome outcome = ConvertLibraries(paths, sink, settings, {.jobs = 1});
  EXPECT_TRUE(outcome.completed);

  std::vector<std::string> expected;
  for (const std::string& path : paths) {
    // The base is cut at the first dot and lowered, so "Effect.WZL" gives "effect" and the target
    // ".\\ChangeLib\\effect.wzl". That text then goes through PlatformPathText, the form the log
    // shows.
    const std::string base = path.substr(0, path.find('.'));
    std::string lowered = base;
    for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    expected.push_back("正在转换资源 " + path + "  " + platform::PlatformPathText(".\\ChangeLib\\" + lowered + ".wzl"));
    expected.push_back("转换资源 " + path + " ok");
  }
  for (const std::string& line : Closing()) expected.push_back(line);
  EXPECT_EQ(sink.log, expected);
  // One report before each item and a final one, so three items give four pairs, from 0 of 3 to 3
  // of 3.
  EXPECT_EQ(sink.fileProgress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  EXPECT_TRUE(fs::exists("ChangeLib/effect.wzl"));
  EXPECT_TRUE(fs::exists("ChangeLib/effect.wzx"));
  EXPECT_TRUE(fs::exists("ChangeLib/hum.wzx"));

  // The source without images still gets a target: it opens and holds zero images, at the exact
  // file size pinned below.
  auto tiles = OpenImageLibrary("ChangeLib/tiles.wzl", "", true);
  ASSERT_NE(tiles, nullptr);
  EXPECT_EQ(tiles->ImageCount, 0);
  EXPECT_EQ(ReadFile("ChangeLib/tiles.wzl").size(), 64u);
}

// The list mixes a missing file and an empty string between two real libraries. The run still
// converts b, but logs only the two lines of a and of b (four in all) and no closing lines.
TEST_F(Conversion, VanishedPathIsSkippedAndTheClosingLinesStayAway) {
  const std::string a = MakeWzl("a.wzl", {{3, 3, 16, 0, 0}});
  const std::string b = MakeWzl("b.wzl", {{3, 3, 16, 0, 0}});
  const ConversionOutcome outcome = ConvertLibraries({a, "gone.wzl", "", b}, sink, settings, {.jobs = 1});
  EXPECT_FALSE(outcome.completed);
  EXPECT_EQ(sink.log.size(), 4u);
  // The last progress report stops at 2 of 4, not 4 of 4: the two entries that name no file do not
  // advance it. Failed files do advance it; see the rows test below.
  EXPECT_EQ(sink.fileProgress.back(), std::make_pair(2, 4));
  EXPECT_TRUE(fs::exists("ChangeLib/b.wzl"));
}

TEST_F(Conversion, FilesThatAreNoLibraryAreNamedAndSkippedAndTheRunGoesOn) {
  const std::string a = MakeWzl("a.wzl", {{3, 3, 16, 0, 0}});
  const std::string c = MakeWzl("c.wzl", {{3, 3, 16, 0, 0}});
  test::WriteFile("notes.bak", {1, 2, 3});
  test::WriteFile("Lonely.WIL", std::vector<uint8_t>(60, 0));  // its WIX is missing
  test::WriteFile("stray.wzx", std::vector<uint8_t>(48, 0));   // no library beside it
  // Items named here are already lower-case and end in .wzl, so the item text doubles as the
  // target name in the expected line.
  const auto converted = [](const std::string& item) {
    return std::vector<std::string>{"正在转换资源 " + item + "  " + platform::PlatformPathText(".\\ChangeLib\\" + item),
                                    "转换资源 " + item + " ok"};
  };
  const auto failed = [](const std::string& item) { return std::vector<std::string>{"资源异常读取失败 " + item}; };
  const auto lines = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const struct {
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> log;
    std::vector<std::string> failed;
    // Counted by matching ": the index file of " in the warnings. An index file in the list is
    // noted, not failed.
    size_t notes;  // warnings that name a skipped index file
  } rows[] = {
      {"a file of another kind in the middle",
       {a, "notes.bak", c},
       lines({converted(a), failed("notes.bak"), converted(c)}),
       {"notes.bak"},
       0},
      {"a WIL library without its index, and an index without its library",
       {"Lonely.WIL", a, "stray.wzx"},
       lines({failed("Lonely.WIL"), converted(a), failed("stray.wzx")}),
       {"Lonely.WIL", "stray.wzx"},
       0},
      // "orvo convert --to wzl data/*": the index files beside their libraries.
      {"index files beside their libraries, in the list or not",
       {"a.wzx", a, "c.wzx"},
       lines({converted(a), Closing()}),
       {},
       2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from an empty output folder, so the existence checks at the end see only
    // this row's targets.
    fs::remove_all("ChangeLib");
    fs::create_directories("ChangeLib");
    RecordingSink rowSink;
    const ConversionOutcome outcome = ConvertLibraries(row.paths, rowSink, settings, {.jobs = 1});
    EXPECT_EQ(rowSink.log, row.log);
    EXPECT_EQ(outcome.failed, row.failed);
    EXPECT_EQ(outcome.completed, row.failed.empty());
    // Every row lists three items, and failed items still count toward file progress, so each row
    // ends at 3 of 3.
    EXPECT_EQ(rowSink.fileProgress.back(), std::make_pair(3, 3));
    size_t notes = 0;
    for (const std::string& warning : rowSink.warnings)
      notes += warning.find(": the index file of ") != std::string::npos;
    EXPECT_EQ(notes, row.notes);
    // Every item that is no library is named with the reason.
    for (const std::string& item : row.failed) {
      EXPECT_TRUE(std::any_of(rowSink.warnings.begin(), rowSink.warnings.end(), [&](const std::string& w) {
        // rfind(x, 0) == 0 is a starts-with test: the warning must begin with the item name
        // followed by a colon.
        return w.rfind(item + ":", 0) == 0;
      })) << item;
    }
    EXPECT_TRUE(fs::exists("ChangeLib/a.wzl"));
    EXPECT_FALSE(fs::exists("ChangeLib/notes.wzl"));
    EXPECT_FALSE(fs::exists("ChangeLib/stray.wzl"));
  }
}

// "a/Hum.wzl" and "b/hum.WZL" both lower to the target hum. For both target kinds, the clash must
// be found before anything is logged or written, even with a valid item (other) listed first.
TEST_F(Conversion, TwoSourcesWithOneBaseNameEndTheRunBeforeAnythingIsWritten) {
  const std::string first = MakeWzl("a/Hum.wzl", {{3, 3, 16, 0, 0}});
  const std::string second = MakeWzl("b/hum.WZL", {{4, 4, 16, 0, 0}});
  const std::string other = MakeWzl("c.wzl", {{3, 3, 16, 0, 0}});
  for (const int kind : {kTargetWzl, kTargetJpk}) {
    SCOPED_TRACE(kind);
    settings.TargetKind = kind;
    RecordingSink refused;
    try {
      ConvertLibraries({other, first, second}, refused, settings, {.jobs = 1});
      ADD_FAILURE() << "no error";
    } catch (const LibraryError& error) {
      const std::string text = error.what();
      // The error text must name both clashing sources.
      EXPECT_NE(text.find(first), std::string::npos) << text;
      EXPECT_NE(text.find(second), std::string::npos) << text;
    }
    EXPECT_TRUE(refused.log.empty());
    EXPECT_TRUE(fs::is_empty("ChangeLib"));
  }
  // The same library listed twice, under two names, is one source.
  settings.TargetKind = kTargetWzl;
  // The second name differs from first only in case and is accepted as the same source rather than
  // refused as a clash.
  EXPECT_TRUE(ConvertLibraries({first, "a/HUM.WZL"}, sink, settings, {.jobs = 1}).completed);
}

TEST_F(Conversion, ASourceWhosePasswordDoesNotOpenItGetsNoOkLineAndNoTarget) {
  const std::string a = MakeWzl("a.wzl", {{3, 3, 16, 0, 0}});
  // Made with its own password, while the settings carry the shipped one, so the run cannot open
  // it.
  CreateEmptyLibrary("locked.jpk", kLibraryJpk, "its own");
  {
    auto library = OpenImageLibrary("locked.jpk", "its own", true, FileAccess::ReadWrite);
    library->AddImage(NewImageDib(16, 3, 3).get(), nullptr, 0, 0, true);
  }
  // An earlier conversion's target stays as it was.
  test::WriteFile("ChangeLib/locked.wzl", {1, 2, 3});
  const ConversionOutcome outcome = ConvertLibraries({"locked.jpk", a}, sink, settings, {.jobs = 1});
  EXPECT_EQ(sink.log, (std::vector<std::string>{
                          "资源异常读取失败 locked.jpk",
                          "正在转换资源 a.wzl  " + platform::PlatformPathText(".\\ChangeLib\\a.wzl"),
                          "转换资源 a.wzl ok",
                      }));
  EXPECT_EQ(sink.warnings, (std::vector<std::string>{"locked.jpk: the password does not open this library"}));
  EXPECT_EQ(outcome.refusedPasswords, 1);
  EXPECT_FALSE(outcome.completed);
  // The bytes {1, 2, 3} stand for an earlier target. The refused source must not replace it, and
  // no index file may appear beside it.
  EXPECT_EQ(ReadFile("ChangeLib/locked.wzl"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(fs::exists("ChangeLib/locked.wzx"));
}

TEST_F(Conversion, ImagesKeepTheirNumbersOffsetsAndTinyOnesBecomeEmptySlots) {
  const std::string source = MakeWzl("mixed.wzl", {{3, 2, 16, -5, 7},
                                                   {2, 2, 16, 1, 1},  // 4 pixels: 1 x 1
                                                   {5, 1, 8, 2, 2},   // kept, but 1 high: no entry
                                                   {6, 4, 8, 300, -300},
                                                   {1, 1, 8, 0, 0}});
  ConvertLibraries({source}, sink, settings, {.jobs = 1});
  auto from = OpenImageLibrary(source, "", true);
  auto to = OpenImageLibrary("ChangeLib/mixed.wzl", "", true);
  ASSERT_EQ(to->ImageCount, 5);
  // 1 where the converted image keeps an index entry. Going by the rows above, the 2x2, 5x1 and
  // 1x1 images lose theirs and read back 1 pixel wide.
  const std::vector<int32_t> expectEntry = {1, 0, 0, 1, 0};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // An IndexList value of 0 marks a slot with no data of its own.
    EXPECT_EQ(to->IndexList[i] != 0, expectEntry[i] == 1);
    int px = 0, py = 0, qx = 0, qy = 0;
    auto original = from->GetImage(i, px, py);
    auto converted = to->GetImage(i, qx, qy);
    auto* dib = dynamic_cast<TDIB*>(converted.get());
    ASSERT_NE(dib, nullptr);
    if (expectEntry[i] == 1) {
      EXPECT_EQ(qx, px);
      EXPECT_EQ(qy, py);
      // Every kept image comes out 16 bits, the 8-bit 6x4 one included, and its offsets survive
      // even at 300 and -300.
      EXPECT_EQ(dib->BitCount(), 16);
      EXPECT_EQ(dib->Width(), original->Width());
    } else {
      EXPECT_EQ(dib->Width(), 1);
    }
  }
}

// A WZL target has no alpha plane: a transparent pixel becomes the value 0, every other one is
// drawn and never becomes 0, however dark.
TEST_F(Conversion, AnImageWithAlphaKeepsItsDarkVisiblePixelsInAWzlTarget) {
  struct Row {
    const char* name;
    TRgba pixel;
    uint16_t expected;
  };
  // Any alpha of 0 gives 0. Dark drawn pixels, half transparent ones included, share one nonzero
  // value, so they can never read as transparent. A pixel whose value is already nonzero (red 08)
  // keeps it.
  const std::vector<Row> rows = {
      {"transparent black", {0, 0, 0, 0}, 0x0000},     {"transparent colour", {200, 100, 50, 0}, 0x0000},
      {"opaque 010101", {1, 1, 1, 255}, 0x0841},       {"half transparent 070307", {7, 3, 7, 128}, 0x0841},
      {"opaque black", {0, 0, 0, 255}, 0x0841},        {"opaque red 08 keeps its value", {8, 0, 0, 255}, 0x0800},
      {"opaque FFFFFF", {255, 255, 255, 255}, 0xFFFF},
  };
  // One column per row, repeated on both lines, so each expectation is checked twice in the
  // decoded image.
  TRgbaImage image(static_cast<int>(rows.size()), 2);
  for (size_t i = 0; i < rows.size(); ++i) {
    image.At(static_cast<int>(i), 0) = rows[i].pixel;
    image.At(static_cast<int>(i), 1) = rows[i].pixel;
  }
  CreateEmptyLibrary("ChangeLib/alpha.wzl", kLibraryWzl);
  {
    auto target = OpenImageLibrary("ChangeLib/alpha.wzl", "", true, FileAccess::ReadWrite);
    ASSERT_NE(target, nullptr);
    // Goes straight through the preparation step with offsets 3 and -4, without a conversion run.
    // FlushAppends runs while the target is still open, before the reopen below reads the file.
    target->AddPreparedEntry(PrepareTargetEntry(std::make_unique<TRgbaImage>(image), 3, -4, *target));
    target->FlushAppends();
  }
  auto written = OpenImageLibrary("ChangeLib/alpha.wzl", "", true);
  int px = 0, py = 0;
  auto decoded = written->GetImage(0, px, py);
  const auto* dib = dynamic_cast<const TDIB*>(decoded.get());
  ASSERT_NE(dib, nullptr);
  ASSERT_EQ(dib->BitCount(), 16);
  ASSERT_EQ(dib->Width(), static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    // A 16-bit row stores each pixel as two little-endian bytes, so column i starts at byte 2 * i.
    EXPECT_EQ(ReadU16LE(dib->Row(0) + 2 * i), rows[i].expected);
    EXPECT_EQ(ReadU16LE(dib->Row(1) + 2 * i), rows[i].expected);
  }
}

// 499 old lines plus the two item lines make 501, more than 500, so the log is cleared once. Only
// the closing lines remain, which means the clear happens after the item lines.
TEST_F(Conversion, LogsOfMoreThanFiveHundredLinesAreCleared) {
  const std::string a = MakeWzl("a.wzl", {});
  sink.log.assign(499, "old");
  ConvertLibraries({a}, sink, settings, {.jobs = 1});
  EXPECT_EQ(sink.clears, 1);
  EXPECT_EQ(sink.log, Closing());

  // 498 + 2 = 500 lines, not more than 500, so no clear.
  RecordingSink small;
  small.log.assign(498, "old");
  ConvertLibraries({a}, small, settings, {.jobs = 1});
  EXPECT_EQ(small.clears, 0);
}

TEST_F(Conversion, NoTargetKindCreatesNoTargets) {
  settings.TargetKind = kTargetNone;
  const std::string a = MakeWzl("a.wzl", {{3, 3, 16, 0, 0}});
  const ConversionOutcome outcome = ConvertLibraries({a}, sink, settings, {.jobs = 1});
  EXPECT_TRUE(outcome.completed);
  // With no target kind the item logs only its ok line, with no line naming a target, and the
  // output folder stays empty.
  EXPECT_EQ(sink.log.front(), "转换资源 a.wzl ok");
  EXPECT_TRUE(fs::is_empty("ChangeLib"));
}

// The source sits in ChangeLib under the very name its target would get, so the run must refuse
// before writing. Both source files must keep their bytes.
TEST_F(Conversion, ATargetThatIsTheSourceEndsTheRunAndLeavesTheSourceAlone) {
  fs::create_directories("ChangeLib");
  const std::string source = MakeWzl("ChangeLib/effect.wzl", {{3, 3, 16, 0, 0}});
  const auto before = ReadFile(source);
  const auto indexBefore = ReadFile("ChangeLib/effect.wzx");
  EXPECT_THROW(ConvertLibraries({source}, sink, settings, {.jobs = 1}), LibraryError);
  EXPECT_EQ(ReadFile(source), before);
  EXPECT_EQ(ReadFile("ChangeLib/effect.wzx"), indexBefore);
  // The same file reached through another name is the same file.
  fs::create_directories("elsewhere");
  // Hard links give the same file a name outside ChangeLib. The refusal must therefore compare
  // files, not path texts.
  fs::create_hard_link(source, "elsewhere/Effect.wzl");
  fs::create_hard_link("ChangeLib/effect.wzx", "elsewhere/Effect.wzx");
  EXPECT_THROW(ConvertLibraries({"elsewhere/Effect.wzl"}, sink, settings, {.jobs = 1}), LibraryError);
  EXPECT_EQ(ReadFile(source), before);
}

TEST_F(Conversion, ASecondRunInsideTheFirstIsRefused) {
  const std::string a = MakeWzl("a.wzl", {{3, 3, 16, 0, 0}, {3, 3, 16, 0, 0}});
  const std::string b = MakeWzl("b.wzl", {{3, 3, 16, 0, 0}});
  RecordingSink inner;
  bool tried = false;
  // The nested run is attempted from inside a pump of the outer one; tried limits it to the first
  // pump.
  sink.onPump = [&] {
    if (tried) return;
    tried = true;
    const ConversionOutcome nested = ConvertLibraries({b}, inner, settings, {.jobs = 1});
    // Refused while the outer run is active: it logs nothing into inner and writes no b target.
    EXPECT_FALSE(nested.completed);
  };
  EXPECT_TRUE(ConvertLibraries({a}, sink, settings, {.jobs = 1}).completed);
  EXPECT_TRUE(tried);
  EXPECT_TRUE(inner.log.empty());
  EXPECT_FALSE(fs::exists("ChangeLib/b.wzl"));
  // Once the first run is over, a new one goes ahead.
  EXPECT_TRUE(ConvertLibraries({b}, inner, settings, {.jobs = 1}).completed);
}

TEST_F(Conversion, AStopEndsTheRunBeforeTheNextImageAndLogsNothingMore) {
  const std::string a = MakeWzl("a.wzl", {{3, 3, 16, 0, 0}});
  // Enough images before the stop that the target saves them in more than one batch.
  const std::string b = MakeWzl("b.wzl", std::vector<Sprite>(40, {3, 3, 16, 0, 0}));
  const std::string c = MakeWzl("c.wzl", {{3, 3, 16, 0, 0}});
  // An earlier conversion's complete b of one image, in each kind.
  std::map<int, std::vector<uint8_t>> earlier;
  // For each kind, b becomes a one-image copy of a and is converted to a complete earlier target,
  // whose bytes are kept. Then b is rebuilt with 40 images. This leaves settings.TargetKind at
  // JPK, so the loop below sets the kind again.
  const auto PlaceEarlierTargets = [&] {
    for (const int kind : {kTargetWzl, kTargetJpk}) {
      settings.TargetKind = kind;
      RecordingSink quiet;
      // Removed first: not every standard library overwrites.
      for (const char* name : {"b.wzl", "b.wzx"}) fs::remove(name);
      fs::copy_file(a, "b.wzl");
      fs::copy_file("a.wzx", "b.wzx");
      ASSERT_TRUE(ConvertLibraries({"b.wzl"}, quiet, settings, {.jobs = 1}).completed);
      earlier[kind] = test::ReadFile(kind == kTargetWzl ? "ChangeLib/b.wzl" : "ChangeLib/b.jpk");
    }
    MakeWzl("b.wzl", std::vector<Sprite>(40, {3, 3, 16, 0, 0}));
  };
  PlaceEarlierTargets();
  for (const int kind : {kTargetWzl, kTargetJpk}) {
    for (int jobs : {1, 2}) {
      const std::string extension = kind == kTargetWzl ? ".wzl" : ".jpk";
      SCOPED_TRACE(extension + " jobs " + std::to_string(jobs));
      settings.TargetKind = kind;
      RecordingSink stopped;
      platform::StopFlag stop{false};
      // The 32nd pump comes before the 31st image of b.
      stopped.onPump = [&] { stop = stopped.pumps == 32; };
      // The options are given in order: jobs, then the address of the stop flag.
      const ConversionOutcome outcome = ConvertLibraries({a, b, c}, stopped, settings, {jobs, &stop});
      EXPECT_FALSE(outcome.completed);
      EXPECT_EQ(stopped.log, (std::vector<std::string>{
                                 "正在转换资源 a.wzl  " + platform::PlatformPathText(".\\ChangeLib\\a" + extension),
                                 "转换资源 a.wzl ok",
                                 "正在转换资源 b.wzl  " + platform::PlatformPathText(".\\ChangeLib\\b" + extension)}));
      // a is counted done; b, cut short, is not.
      EXPECT_EQ(stopped.fileProgress.back(), std::make_pair(1, 3));
      EXPECT_EQ(outcome.imagesDone, 30);
      // The stopped target is not complete: the earlier one stays, and nothing of the new.
      EXPECT_EQ(test::ReadFile("ChangeLib/b" + extension), earlier.at(kind));
      EXPECT_EQ(Leftovers(), std::vector<std::string>());
      EXPECT_FALSE(fs::exists("ChangeLib/c" + extension));
      // A clean output folder and freshly made earlier targets for the next combination.
      fs::remove_all("ChangeLib");
      fs::create_directories("ChangeLib");
      PlaceEarlierTargets();
    }
  }
}

TEST_F(Conversion, AnImageThatCannotBeReadEndsTheRunAndLeavesTheEarlierTarget) {
  // The source has 60 images, so the damaged one at 45 comes well after the first, which has to be
  // read through.
  const std::string source = MakeWzl("broken.wzl", std::vector<Sprite>(60, {8, 8, 16, 0, 0}));
  const std::vector<uint8_t> sound = ReadFile(source);
  // Image 45 holds bytes that are no zlib stream.
  {
    auto library = OpenImageLibrary(source, "", true);
    const int32_t position = library->IndexList[45];
    library.reset();
    auto bytes = ReadFile(source);
    // Overwrites 8 bytes in image 45's data, found through the index entry read before the library
    // is closed.
    for (size_t i = static_cast<size_t>(position) + 16; i < static_cast<size_t>(position) + 24; ++i) bytes[i] = 0xEE;
    test::WriteFile(source, bytes);
  }
  for (const int kind : {kTargetWzl, kTargetJpk}) {
    for (int jobs : {1, 2}) {
      const std::string target = kind == kTargetWzl ? "ChangeLib/broken.wzl" : "ChangeLib/broken.jpk";
      SCOPED_TRACE(target + " jobs " + std::to_string(jobs));
      settings.TargetKind = kind;
      // A complete target of an earlier run, of a sound copy of the source.
      const std::vector<uint8_t> spoiled = ReadFile(source);
      test::WriteFile(source, sound);
      RecordingSink earlier;
      ASSERT_TRUE(ConvertLibraries({source}, earlier, settings, {.jobs = jobs}).completed);
      const std::vector<uint8_t> complete = ReadFile(target);
      test::WriteFile(source, spoiled);
      RecordingSink failed;
      // Without skipDamaged the damaged image ends the run. The complete target must survive byte
      // for byte, with no work files left.
      EXPECT_THROW(ConvertLibraries({source}, failed, settings, {.jobs = jobs}), LibraryError);
      EXPECT_EQ(ReadFile(target), complete);
      EXPECT_EQ(Leftovers(), std::vector<std::string>());
    }
  }
}

TEST_F(Conversion, ParallelAndSerialRunsWriteTheSameBytes) {
  WriteSampleClient(dir.path() / "client", {120, 3, kShippedJpkPassword});
  const std::vector<std::string> sources = {"client/data/hum.wzl", "client/data/Objects.WIL", "client/data/Tiles.WIL",
                                            "client/data/Effect.wis"};
  const std::vector<std::string> targets = {"hum.wzl", "hum.wzx", "objects.wzl", "tiles.wzl", "effect.wzl"};
  ConvertLibraries(sources, sink, settings, {.jobs = 1});
  std::vector<std::vector<uint8_t>> serial;
  for (const std::string& name : targets) serial.push_back(ReadFile("ChangeLib/" + name));
  for (int jobs : {2, 3}) {
    SCOPED_TRACE(jobs);
    RecordingSink parallel;
    ConvertLibraries(sources, parallel, settings, {.jobs = jobs});
    // Each target file must be identical to the serial run's, with 2 and 3 jobs alike.
    for (size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(ReadFile("ChangeLib/" + targets[i]), serial[i]) << targets[i];
    EXPECT_EQ(parallel.log, sink.log);
    EXPECT_EQ(parallel.pumps, 480);
    // Log lines, pump count and image progress are reported identically whatever the number of
    // threads.
    EXPECT_EQ(parallel.imageProgress, sink.imageProgress);
  }
}

TEST_F(Conversion, ParallelAndSerialJpkTargetsDifferOnlyInTheCreationTime) {
  WriteSampleClient(dir.path() / "client", {60, 9, kShippedJpkPassword});
  settings.TargetKind = kTargetJpk;
  const std::vector<std::string> sources = {"client/data/magic.jpk", "client/data/Tiles.WIL"};
  ConvertLibraries(sources, sink, settings, {.jobs = 1});
  const auto serialMagic = ReadFile("ChangeLib/magic.jpk");
  const auto serialTiles = ReadFile("ChangeLib/tiles.jpk");
  RecordingSink parallel;
  ConvertLibraries(sources, parallel, settings, {.jobs = 2});
  // The enciphered header holds the creation time at bytes 56 to 63; nothing else may differ.
  for (auto [serial, name] :
       {std::pair{serialMagic, "ChangeLib/magic.jpk"}, std::pair{serialTiles, "ChangeLib/tiles.jpk"}}) {
    SCOPED_TRACE(name);
    auto other = ReadFile(name);
    ASSERT_EQ(other.size(), serial.size());
    // Copies the serial bytes over the creation-time field before comparing, so any other
    // difference fails. The sizes must match first.
    for (size_t i = 56; i < 64; ++i) other[i] = serial[i];
    EXPECT_EQ(other, serial);
  }
  EXPECT_EQ(parallel.log, sink.log);
}

TEST_F(Conversion, SettingsChangedFromAPumpedMessageApplyFromTheNextItem) {
  std::vector<std::string> sources;
  for (const char* name : {"a.wzl", "b.wzl", "c.wzl"}) {
    sources.push_back(MakeWzl(name, std::vector<Sprite>(12, {6, 5, 16, 1, 2})));
  }
  settings.TargetKind = kTargetJpk;
  settings.CurrentJpkPassword = "first";
  // The window changes the password and the kind while the worker threads decode a's images.
  sink.onPump = [&] {
    // The change lands during a's conversion. a keeps the kind and password it started with; b and
    // c pick up the new ones.
    if (sink.pumps == 5) {
      settings.CurrentJpkPassword = "second";
      settings.TargetKind = kTargetWzl;
    }
  };
  ASSERT_TRUE(ConvertLibraries(sources, sink, settings, {.jobs = 2}).completed);
  const struct {
    const char* target;
    const char* password;
  } expected[] = {{"ChangeLib/a.jpk", "first"}, {"ChangeLib/b.wzl", ""}, {"ChangeLib/c.wzl", ""}};
  for (const auto& row : expected) {
    SCOPED_TRACE(row.target);
    auto target = OpenImageLibrary(row.target, row.password, true);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->ImageCount, 12);
    int px = 0, py = 0;
    for (int i = 0; i < 12; ++i) EXPECT_NE(target->GetImage(i, px, py), nullptr);
  }
  // Opened with the later password, a's target shows no images, so it was written under "first".
  EXPECT_EQ(OpenImageLibrary("ChangeLib/a.jpk", "second", true)->ImageCount, 0);
  EXPECT_FALSE(fs::exists("ChangeLib/b.jpk"));
}

TEST_F(Conversion, ThreadsThatCannotStartLeaveTheWorkToTheOnesThatDid) {
  WriteSampleClient(dir.path() / "client", {40, 3, kShippedJpkPassword});
  const std::vector<std::string> sources = {"client/data/hum.wzl", "client/data/Effect.wis"};
  ConvertLibraries(sources, sink, settings, {.jobs = 1});
  const auto serial = ReadFile("ChangeLib/hum.wzl");
  // The second start fails: one worker; the first fails: the run makes every image itself.
  for (int failAt : {2, 1}) {
    SCOPED_TRACE(failAt);
    // Thread starts fail from the given start on. 0 turns the failure off again, so later runs
    // start threads normally.
    platform::FailThreadStartsAfter(failAt);
    RecordingSink parallel;
    const ConversionOutcome outcome = ConvertLibraries(sources, parallel, settings, {.jobs = 4});
    platform::FailThreadStartsAfter(0);
    EXPECT_TRUE(outcome.completed);
    // With fewer workers, or none, the bytes and the log must still match the serial run.
    EXPECT_EQ(ReadFile("ChangeLib/hum.wzl"), serial);
    EXPECT_EQ(parallel.log, sink.log);
  }
}

TEST_F(Conversion, AnotherRunWritingTheOutputFolderEndsThisOneAtOnce) {
  const std::string a = MakeWzl("a.wzl", {{3, 3, 16, 0, 0}});
  // Holds the output folder's lock for the whole test, as a second run writing the same folder
  // would.
  const platform::FolderLock other(fs::path("ChangeLib"));
  ASSERT_EQ(other.Status(), platform::FolderLock::State::Held);
  try {
    ConvertLibraries({a}, sink, settings, {.jobs = 1});
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    // The message carries the folder text from the settings exactly as given, not the
    // PlatformPathText form the log lines use.
    EXPECT_STREQ(error.what(), ".\\ChangeLib is being written by another run");
  }
  // Refused before the first log line or progress report, and before any target exists.
  EXPECT_TRUE(sink.log.empty());
  EXPECT_TRUE(sink.fileProgress.empty());
  EXPECT_FALSE(fs::exists("ChangeLib/a.wzl"));
}

TEST_F(Conversion, ATargetThatWouldReplaceAnotherSourceEndsTheRunBeforeAnythingIsTouched) {
  fs::create_directories("data");
  fs::create_directories("other");
  const struct {
    const char* name;
    std::string folder;
    std::vector<std::string> sources;
    std::string endangered;
  } rows[] = {
      // The first item's target data/hum.wzl is, without regard to case, the second item.
      {"a later source in the output folder",
       "data",
       {MakeWzl("src/Hum.wzl", {{3, 3, 16, 0, 0}}), "data/HUM.WZL"},
       "data/HUM.WZL"},
      {"an earlier source in the output folder",
       "other",
       {MakeWzl("other/hum.wzl", {{3, 3, 16, 0, 0}}), MakeWzl("src2/Hum.wzl", {{3, 3, 16, 0, 0}})},
       "other/hum.wzl"},
  };
  // Row 1's second source. The sources built inside the rows array exist already, since the array
  // is built first.
  MakeWzl("data/HUM.WZL", {{4, 4, 16, 0, 0}});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The output folder changes per row, and the change stays for the rest of this test.
    settings.ChangeLibDir = row.folder;
    const auto before = ReadFile(row.endangered);
    RecordingSink rowSink;
    try {
      ConvertLibraries(row.sources, rowSink, settings, {.jobs = 1});
      ADD_FAILURE() << "no error";
    } catch (const LibraryError& error) {
      const std::string text = error.what();
      EXPECT_NE(text.find(row.sources[0]), std::string::npos) << text;
      EXPECT_NE(text.find(row.sources[1]), std::string::npos) << text;
    }
    EXPECT_TRUE(rowSink.log.empty());
    // The source in danger keeps its bytes, and nothing is logged before the refusal.
    EXPECT_EQ(ReadFile(row.endangered), before);
  }
}

// A WZL library of three deflated images whose second stream is spoiled inside.
std::string SpoiledLibrary(Conversion& fixture) {
  // Three 8x8 images, each with its own offsets, so image 2 can be recognised after conversion by
  // px 3.
  const std::string path = fixture.MakeWzl("spoiled.wzl", {{8, 8, 16, 1, 1}, {8, 8, 16, 2, 2}, {8, 8, 16, 3, 3}});
  auto library = OpenImageLibrary(path, "", true);
  const int32_t position = library->IndexList[1];
  library.reset();
  auto bytes = ReadFile(path);
  // XOR with 0xA5 changes each of the six bytes, inside image 1's data, found through the index.
  for (int i = 4; i < 10; ++i) bytes[static_cast<size_t>(position) + 16 + static_cast<size_t>(i)] ^= 0xA5;
  test::WriteFile(path, bytes);
  return path;
}

TEST_F(Conversion, ADamagedEntryEndsTheRunOrKeepsItsNumberWithAnEmptySlot) {
  const std::string spoiled = SpoiledLibrary(*this);
  for (int jobs : {1, 2}) {
    SCOPED_TRACE(jobs);
    RecordingSink strict;
    try {
      ConvertLibraries({spoiled}, strict, settings, {.jobs = jobs});
      ADD_FAILURE() << "no error";
    } catch (const DamagedEntryError& error) {
      // The message must name the library, the image number and a hex position, and carry the zlib
      // reason.
      EXPECT_NE(std::string(error.what()).find("spoiled.wzl: image 1 at 0x"), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("zlib: "), std::string::npos) << error.what();
    }
    RecordingSink skipping;
    // With skipDamaged the same source converts. The damaged image becomes an empty slot, so the
    // images after it keep their numbers.
    const ConversionOutcome outcome =
        ConvertLibraries({spoiled}, skipping, settings, {.jobs = jobs, .skipDamaged = true});
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.damagedImages, 1);
    ASSERT_EQ(skipping.warnings.size(), 1u);
    EXPECT_NE(skipping.warnings[0].find("image 1"), std::string::npos);
    auto target = OpenImageLibrary("ChangeLib/spoiled.wzl", "", true);
    ASSERT_EQ(target->ImageCount, 3);
    EXPECT_EQ(target->IndexList[1], 0);  // an empty slot keeps the number
    int px = 0;
    int py = 0;
    EXPECT_EQ(target->GetImage(2, px, py)->Width(), 8);
    EXPECT_EQ(px, 3);
  }
}

TEST_F(Conversion, AHeaderCountBeyondTheIndexIsCutReportedAndCounted) {
  // The index holds 40 empty slots, whatever the header claims.
  test::WriteFile("claims.wzl", test::Bytes().u8(0).pad_to(44).i32(0x7FFFFFFF).zeros(16));
  // An index of 40 zero entries after its header: 48 + 40 * 4 = 208 bytes, the size the converted
  // index must have too.
  test::WriteFile("claims.wzx", test::Bytes().pad_to(48).zeros(40 * 4));
  // The images the header names beyond the index are lost: the run ends before the target.
  RecordingSink strict;
  EXPECT_THROW(ConvertLibraries({"claims.wzl"}, strict, settings, {.jobs = 2}), LibraryError);
  EXPECT_FALSE(fs::exists("ChangeLib/claims.wzl"));
  // Unless damage is to be skipped: then the images the index holds are converted.
  const ConversionOutcome outcome = ConvertLibraries({"claims.wzl"}, sink, settings, {.jobs = 2, .skipDamaged = true});
  EXPECT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.damagedLibraries, 1);
  EXPECT_EQ(OpenImageLibrary("ChangeLib/claims.wzl", "", true)->ImageCount, 40);
  EXPECT_EQ(fs::file_size("ChangeLib/claims.wzx"), 48u + 40u * 4u);
  ASSERT_EQ(sink.warnings.size(), 1u);
  EXPECT_EQ(sink.warnings[0], "claims.wzl: damaged: the header names 2147483647 images, the index holds 40");
}

TEST_F(Conversion, AWzlLibraryWithoutItsIndexIsNamedAndLeftOut) {
  MakeWzl("e.wzl", {{3, 3, 16, 0, 0}});
  fs::remove("e.wzx");
  // Run with the default options.
  const ConversionOutcome outcome = ConvertLibraries({"e.wzl"}, sink, settings);
  EXPECT_FALSE(outcome.completed);
  EXPECT_EQ(outcome.failed, std::vector<std::string>{"e.wzl"});
  // The warning names the missing index file, and the item fails with its log line and no target.
  EXPECT_EQ(sink.warnings, std::vector<std::string>{"e.wzl: its index file e.wzx is missing; skipped"});
  EXPECT_EQ(sink.log, (std::vector<std::string>{"资源异常读取失败 e.wzl"}));
  EXPECT_FALSE(fs::exists("ChangeLib/e.wzl"));
}

// Worker threads read the source through the file the run opened, with the index it read: a
// library put in the place of the source by name meanwhile is not mixed into the target.
TEST_F(Conversion, ASourceReplacedDuringTheRunIsConvertedAsItWasOpened) {
  std::vector<Sprite> first;
  std::vector<Sprite> second;
  for (int i = 0; i < 40; ++i) {
    first.push_back({6 + i % 3, 5, 16, i, -i});
    second.push_back({9, 4 + i % 2, 8, -i, 2});
  }
  MakeWzl("src/first.wzl", first);
  MakeWzl("new/first.wzl", second);
  fs::create_directories("copy");
  fs::copy_file("src/first.wzl", "copy/first.wzl");
  fs::copy_file("src/first.wzx", "copy/first.wzx");
  // The source is opened first, and only afterwards are other files moved over its names.
  // CopyImages then reads through the library that was already open. The expected target comes
  // from an untouched copy.
  const auto convert = [&](const std::string& from, const std::string& to, bool replace) {
    auto source = OpenImageLibrary(from, "", true);
    if (replace) {
      platform::MoveReplacing("new/first.wzl", "src/first.wzl");
      platform::MoveReplacing("new/first.wzx", "src/first.wzx");
    }
    CreateEmptyLibrary(to, kLibraryWzl);
    auto target = OpenImageLibrary(to, "", true, FileAccess::ReadWrite);
    const CopyResult copied = CopyImages(source.get(), target.get(), sink, {.jobs = 3});
    EXPECT_EQ(copied.copied, 40);
  };
#ifdef _WIN32
  // Placed after the lambda's definition but before either call, so nothing is converted on
  // Windows.
  GTEST_SKIP() << "Windows does not put a file in the place of one that is open";
#endif
  convert("copy/first.wzl", "ChangeLib/expected.wzl", false);
  convert("src/first.wzl", "ChangeLib/first.wzl", true);
  EXPECT_TRUE(ReadFile("ChangeLib/first.wzl") == ReadFile("ChangeLib/expected.wzl"));
  EXPECT_TRUE(ReadFile("ChangeLib/first.wzx") == ReadFile("ChangeLib/expected.wzx"));
}

TEST_F(Conversion, ALinkPlantedInTheOutputFolderIsReplacedNotWrittenThrough) {
  // Both links point at the same file outside the folder. After the run it must hold its four
  // bytes, and the target must be a regular file with the converted image.
  if (!test::CanMakeLinks(".")) GTEST_SKIP() << "this system makes no links here (Windows without the privilege, Wine)";
  const std::string source = MakeWzl("Effect.wzl", {{3, 3, 16, 0, 0}});
  test::WriteFile("victim", {1, 2, 3, 4});
  fs::create_symlink("../victim", "ChangeLib/effect.wzx");
  fs::create_symlink("../victim", "ChangeLib/effect.wzl");
  EXPECT_TRUE(ConvertLibraries({source}, sink, settings, {.jobs = 1}).completed);
  EXPECT_EQ(ReadFile("victim"), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_FALSE(fs::is_symlink("ChangeLib/effect.wzx"));
  EXPECT_EQ(OpenImageLibrary("ChangeLib/effect.wzl", "", true)->ImageCount, 1);
}

TEST(ConversionSettings, StartValues) {
  const ConversionSettings settings;
  // The default folder text uses backslashes. The fixture supplies its own kind; this default is
  // no kind.
  EXPECT_EQ(settings.ChangeLibDir, ".\\ChangeLib");
  EXPECT_EQ(settings.TargetKind, kTargetNone);
}

TEST(ConversionTargetPath, LowersTheNameAndDropsTheLastExtension) {
  struct Row {
    const char* folder;
    const char* source;
    int kind;
    const char* expected;
  };
  // "a.wil.wil" loses only its last extension and becomes a.wil.wzl. "Tiles" has no extension and
  // simply gains one. The trailing separator of "out/" is not doubled. Folder and name come out
  // lower-cased only in the name part.
  for (const Row& row :
       std::vector<Row>{{".\\ChangeLib", "D:\\Res\\Effect.WIL", kTargetWzl, ".\\ChangeLib\\effect.wzl"},
                        {".\\ChangeLib", "/res/Hum.wis", kTargetJpk, ".\\ChangeLib\\hum.jpk"},
                        {"/tmp/out", "/res/a.wil.wil", kTargetWzl, "/tmp/out/a.wil.wzl"},
                        {"out/", "Tiles", kTargetWzl, "out/tiles.wzl"}}) {
    // Shown with the platform's separator: ".\\ChangeLib\\effect.wzl" on Windows, "./ChangeLib/effect.wzl" elsewhere.
    EXPECT_EQ(ConversionTargetPath(row.folder, row.source, row.kind), platform::PlatformPathText(row.expected))
        << row.source;
  }
}

}  // namespace
}  // namespace orvo
