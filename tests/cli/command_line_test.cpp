// The command line as a new user meets it: one password rule in every command, wrong passwords
// named, errors with context, bars that fit the terminal, JSON for scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "cli/terminal.h"
#include "imagelib/jpk_fixture.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "imagelib/rgba_image.h"
#include "images/png_file.h"
#include "platform/path_text.h"
#include "test_support.h"
#include "wdat/wdat_fixture.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using test::RunOrvo;

// Every wrong-password case must show this refusal on standard error; the edit test prefixes it
// with "orvo: " to match the whole line.
const std::string kRefused = "items.jpk: the password does not open this library";

// A JPK library of two images under password.
std::vector<uint8_t> TwoImageLibrary(const std::string& password) {
  // The JSON test expects image 0 of this library as 2 x 2 pixels at 16 bits, drawn at -3, 7, and
  // image 1 as 3 x 2 pixels, drawn at 5, -9.
  test::JpkFileBuilder file(password);
  const int32_t first = file.Entry({16, 0, 2, 2, -3, 7, 0, 0}, std::vector<uint8_t>(8, 0x11));
  const int32_t second = file.Entry({16, 0, 3, 2, 5, -9, 0, 0}, std::vector<uint8_t>(16, 0x22));
  return file.Build({first, second});
}

class CommandLine : public ::testing::Test {
 protected:
  // dir is declared before working because members are built in declaration order and working
  // takes dir.path(). Every relative path in a test resolves inside the scratch directory.
  test::ScratchDir dir;
  test::WorkingDir working{dir.path()};
};

TEST_F(CommandLine, EveryCommandFollowsOnePasswordRule) {
  const std::string right = "rightpw";
  // The command, and whether it needs the export folder of the library first.
  const struct {
    const char* name;
    std::string arguments;
  } commands[] = {
      {"info", "info items.jpk"},
      {"extract", "extract items.jpk pngs"},
      {"convert", "convert --quiet --to wzl items.jpk"},
      {"export", "export items.jpk"},
      {"verify-wdat", "verify-wdat reference/data/items.jpk items.jpk"},
  };
  // Each command meets each case, 5 x 4 = 20 runs. A typed password wins over the list: the second
  // case names the right one in the list, yet it must be refused.
  const struct {
    const char* name;
    std::string options;
    std::string list;  // the password list of the working folder; empty: none
    bool opens;
  } cases[] = {
      {"right password typed", "--password " + right, "", true},
      {"wrong password typed, the list naming the right one", "--password wrong", "items," + right + "\r\n", false},
      {"password from the list", "", "ITEMS," + right + "\r\n", true},
      {"no entry: the built-in password, which is not this library's", "", "", false},
  };
  test::WriteFile("items.jpk", TwoImageLibrary(right));
  // verify-wdat compares against reference/data/items.jpk, so that reference export is written
  // once, with the right password, before the loop.
  ASSERT_EQ(RunOrvo("export --out reference --password " + right + " items.jpk").exitCode, 0);
  for (const auto& command : commands) {
    for (const auto& row : cases) {
      SCOPED_TRACE(std::string(command.name) + ": " + row.name);
      // The list is removed before each row, so a row without a list does not read the previous
      // row's file.
      fs::remove("OrvoJpkList.txt");
      // The third case writes the name as ITEMS, so the list must match library names in any
      // letter case.
      if (!row.list.empty()) test::WriteFile("OrvoJpkList.txt", test::Bytes().text(row.list));
      // The password options come after the library path, so every command must accept them in
      // that position.
      const auto result = RunOrvo(command.arguments + " " + row.options, "ORVO_DEFAULT_JPK_PASSWORD= ");
      EXPECT_EQ(result.exitCode, row.opens ? 0 : 1) << result.err;
      EXPECT_EQ(result.err.find(kRefused) != std::string::npos, !row.opens) << result.err;
      // The right password must never be echoed, whether it was typed or read from the list.
      EXPECT_EQ(result.err.find(right), std::string::npos) << "a password was printed";
      EXPECT_EQ(result.out.find(right), std::string::npos) << "a password was printed";
    }
  }
}

TEST_F(CommandLine, PackTakesTheTargetsPasswordByTheSameRule) {
  test::WriteFile("items.jpk", TwoImageLibrary("rightpw"));
  ASSERT_EQ(RunOrvo("extract --password rightpw items.jpk pngs").exitCode, 0);
  test::WriteFile("OrvoJpkList.txt", test::Bytes().text("packed,listedpw\r\n"));
  // No --password is given, so the target name packed must be found in the list; opening the
  // result with listedpw proves which password was used.
  const auto result = RunOrvo("pack --to JPK pngs packed.jpk");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(OpenImageLibrary("packed.jpk", "listedpw", true)->ImageCount, 2);
}

TEST_F(CommandLine, PackNamesTheImagesThatCouldNotKeepTheirBits) {
  test::WriteFile("items.jpk", TwoImageLibrary("rightpw"));
  ASSERT_EQ(RunOrvo("extract --password rightpw items.jpk pngs").exitCode, 0);
  // Packing the unchanged extract must warn about nothing.
  EXPECT_EQ(RunOrvo("pack --to wzl pngs same.wzl").err, "");

  // Both images are 16-bit ones whose colours are no palette colours.
  const std::string placements = "index,width,height,bits,px,py,image,alpha\n0,2,2,8,-3,7,1,0\n1,3,2,32,5,-9,1,0\n";
  // The rewritten placements claim 8 bits for image 0 and 32 for image 1 in the bits column, and
  // each of the two warnings names one change.
  test::WriteFile("pngs/placements.csv", std::vector<uint8_t>(placements.begin(), placements.end()));
  const auto result = RunOrvo("pack --to wzl pngs changed.wzl");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err,
            "orvo: image 0: widened from 8 to 16 bits to keep its colours\n"
            "orvo: image 1: 32-bit colours rounded to 16 bits: WZL libraries hold 8 and 16 bits per pixel\n");
}

// The output may come last or with -o; the threads change nothing in what is written, and
// --quiet leaves standard output empty.
TEST_F(CommandLine, ExtractAndPackTakeTheCommonOptions) {
  test::WriteFile("items.jpk", TwoImageLibrary("rightpw"));
  // -q leaves standard output empty, and -o names the output folder after the library.
  const auto extract = RunOrvo("extract -q -j 2 --password rightpw items.jpk -o pngs");
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(extract.out, "");
  EXPECT_TRUE(fs::exists("pngs/placements.csv"));
  const auto one = RunOrvo("pack -t wzl -j 1 pngs one.wzl");
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.out, "2 images packed into one.wzl\n");
  const auto two = RunOrvo("pack -q -t WZL -j 2 pngs -o two.wzl");
  ASSERT_EQ(two.exitCode, 0) << two.err;
  EXPECT_EQ(two.out, "");
  // The library and its .wzx index must both match byte for byte, so the job count cannot change
  // what is written or in which order.
  EXPECT_EQ(test::ReadFile("one.wzl"), test::ReadFile("two.wzl"));
  EXPECT_EQ(test::ReadFile("one.wzx"), test::ReadFile("two.wzx"));
}

TEST_F(CommandLine, EditChangesTheLibraryAndSaysWhat) {
  test::WriteFile("items.jpk", TwoImageLibrary("rightpw"));
  ASSERT_EQ(RunOrvo("extract --password rightpw items.jpk pngs").exitCode, 0);
  // Sixty zero bytes under a .WIL name, present only to be refused as a WIL library.
  test::WriteFile("Lonely.WIL", std::vector<uint8_t>(60, 0));
  const struct {
    std::string arguments;
    int exitCode;
    std::string out;
    std::string err;
    std::vector<std::pair<int, int>> offsets;  // of both images afterwards
  } rows[] = {
      // Negative numbers are offsets, not options; the password may follow the action.
      {"edit set-offset items.jpk 1 -40 -2 --password rightpw",
       0,
       "image 1 of items.jpk now drawn at -40, -2\n",
       "",
       {{-3, 7}, {-40, -2}}},
      // A replaced image keeps its offsets unless new ones are given.
      {"edit --password rightpw replace items.jpk 1 pngs/00000.png",
       0,
       "image 1 of items.jpk replaced (16 bits)\n",
       "",
       {{-3, 7}, {-40, -2}}},
      {"edit --password rightpw replace items.jpk 0 pngs/00001.png --px 8 --py 9",
       0,
       "image 0 of items.jpk replaced (16 bits)\n",
       "",
       {{8, 9}, {-40, -2}}},
      {"edit --password wrongpw delete items.jpk 0", 1, "", "orvo: " + kRefused + "\n", {{8, 9}, {-40, -2}}},
      {"edit --password rightpw set-offset items.jpk 5 0 0",
       1,
       "",
       "orvo: items.jpk: there is no image 5; the library holds images 0 to 1\n",
       {{8, 9}, {-40, -2}}},
      {"edit set-offset Lonely.WIL 0 1 1",
       1,
       "",
       "orvo: Lonely.WIL: WIL libraries are not edited in place; convert it to WZL or JPK first (orvo convert --to wzl "
       "Lonely.WIL)\n",
       {{8, 9}, {-40, -2}}},
  };
  // The rows run in order on the same library, so each row's offsets are the state it and every
  // earlier row leave; a failing row must leave the state unchanged.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const auto result = RunOrvo(row.arguments);
    EXPECT_EQ(result.exitCode, row.exitCode);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
    // The library is reopened with the right password after every row, which checks on disk that a
    // failed edit changed nothing.
    auto library = OpenImageLibrary("items.jpk", "rightpw", true);
    for (int i = 0; i < 2; ++i) {
      int px = 0;
      int py = 0;
      library->GetImage(i, px, py);
      EXPECT_EQ(std::make_pair(px, py), row.offsets[static_cast<size_t>(i)]) << i;
    }
  }
}

// What became of a picture in a WZL library, which holds 8 and 16 bits only, and pictures that a
// library cannot store at all.
TEST_F(CommandLine, EditSaysWhatBecameOfThePicture) {
  test::WriteFile("items.jpk", TwoImageLibrary("rightpw"));
  ASSERT_EQ(RunOrvo("extract --password rightpw items.jpk pngs").exitCode, 0);
  ASSERT_EQ(RunOrvo("pack --to wzl pngs same.wzl").exitCode, 0);
  // Writes a PNG of one solid colour. deep.png is expected to be stored with its colours rounded,
  // and thin.png, 1 pixel wide, to be refused.
  const auto picture = [](const std::string& name, int width, int height, TRgba colour) {
    TRgbaImage image(width, height);
    for (int y = 0; y < height; ++y) {
      for (TRgba& pixel : image.Row(y)) pixel = colour;
    }
    WritePng(platform::PathFromText(name), image);
  };
  picture("deep.png", 3, 3, {1, 2, 3, 255});
  picture("thin.png", 1, 50, {200, 100, 50, 255});
  const struct {
    std::string arguments;
    int exitCode;
    std::string out;
    std::string err;
  } rows[] = {
      {"edit replace same.wzl 0 deep.png", 0,
       "image 0 of same.wzl replaced (16 bits, its colours rounded to 16 bits)\n", ""},
      {"edit replace same.wzl 1 thin.png", 1, "",
       "orvo: thin.png: a picture of 1 x 50 pixels cannot be stored: a library keeps no pixels, and so no drawing "
       "offset, "
       "for "
       "an image narrower or lower than 2 pixels\n"},
      {"edit append same.wzl thin.png --px 5 --py 5", 1, "",
       "orvo: thin.png: a picture of 1 x 50 pixels cannot be stored: a library keeps no pixels, and so no drawing "
       "offset, "
       "for "
       "an image narrower or lower than 2 pixels\n"},
      {"edit finish same.wzl", 0, "same.wzl: no interrupted edit to finish\n", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const auto result = RunOrvo(row.arguments);
    EXPECT_EQ(result.exitCode, row.exitCode);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
  }
  // The refused replace and append added or removed no image, so the count stays at 2.
  EXPECT_EQ(OpenImageLibrary("same.wzl", "", true)->ImageCount, 2);
}

TEST_F(CommandLine, ErrorsSayWhatWasWrongAndWhere) {
  // a.wzl is an empty WZL library that many rows use as valid input.
  CreateEmptyLibrary("a.wzl", kLibraryWzl);
  test::WriteFile("Lonely.WIL", std::vector<uint8_t>(60, 0));
  const struct {
    const char* name;
    std::string arguments;
    int exitCode;
    std::string err;  // the whole of standard error, or its start when it ends with "..."
  } rows[] = {
      {"an unknown command is named", "inf x", 2,
       "orvo: 'inf' is not a command; the commands are: convert, scan, export, verify-wdat, extract, pack, edit, info, "
       "sample, help\n"},
      {"--jobs that is no number", "convert --to wzl --jobs abc a.wzl", 2, "orvo: --jobs: 'abc' is not a number\n..."},
      {"--jobs out of range", "extract --jobs 0 a.wzl out", 2, "orvo: --jobs: '0' is not between 1 and 256\n..."},
      {"info of a missing library", "info gone.wzl", 1, "orvo: no such file or folder: gone.wzl\n"},
      {"extract of a missing library", "extract gone.wzl out", 1, "orvo: no such file or folder: gone.wzl\n"},
      {"export of a missing folder", "export /nonexistent", 1, "orvo: no such file or folder: /nonexistent\n"},
      {"scan of a missing folder", "scan /nonexistent", 1, "orvo: no such file or folder: /nonexistent\n"},
      {"pack of a missing folder", "pack --to wzl /nonexistent out.wzl", 1,
       "orvo: no such file or folder: /nonexistent\n"},
      {"verify against a missing library", "verify-wdat x gone.wzl", 1, "orvo: no such file or folder: gone.wzl\n"},
      {"a WIL library without its index", "info Lonely.WIL", 1,
       "orvo: Lonely.WIL: its index file Lonely.WIX is missing\n"},
      {"not a library", "info notes.txt", 1, "orvo: notes.txt: not a library (.txt names no library kind)\n"},
      {"a conversion that skipped a missing item", "convert --quiet --to wzl gone.wzl a.wzl", 1,
       "orvo: skipped 1 missing item: gone.wzl\n"},
      {"a conversion that went past a file that is no library", "convert --quiet --to wzl notes.txt a.wzl", 1,
       "orvo: notes.txt: not a library (.txt names no library kind); skipped\n"
       "orvo: skipped 1 item that is no library it can read: notes.txt\n"},
      {"--to in any letter case", "convert --quiet --to WZL a.wzl", 0, ""},
      {"an empty password for a JPK target", "convert --quiet --to jpk --password '' a.wzl", 2,
       "orvo: --password: a JPK library cannot be written with an empty password (nothing would be enciphered)\n"},
      {"an empty password for a packed JPK", "pack --to jpk --password '' /nonexistent out.jpk", 2,
       "orvo: --password: a JPK library cannot be written with an empty password (nothing would be enciphered)\n"},
      {"an empty password for an edited JPK", "edit --password '' delete items.jpk 0", 2,
       "orvo: --password: a JPK library cannot be written with an empty password (nothing would be enciphered)\n"},
      {"a password list that is a folder", "info --password-list folder items.jpk", 1,
       "orvo: folder: not a regular file (a folder)\n"},
      {"a password list beyond 16 MB", "export --password-list huge.txt a.wzl", 1,
       "orvo: huge.txt: 17 MB, more than a password list holds (16 MB at most)\n"},
      // A usage error names the command whose help to read.
      {"a command without a required option", "convert a.wzl", 2,
       "orvo: --to is required\nTry 'orvo convert --help' for more information.\n"},
      {"edit without an action", "edit", 2,
       "orvo: edit needs an action: set-offset, offsets, replace, insert, delete, append, compact, finish\n"
       "Try 'orvo edit --help' for more information.\n"},
      {"a drawing offset beyond 16 bits is a usage error", "edit set-offset items.jpk 0 40000 0", 2,
       "orvo: PX: Value 40000 not in range -32768 to 32767\nTry 'orvo edit set-offset --help' for more "
       "information.\n"},
      {"the output both as the last argument and with -o", "extract a.wzl out -o out2", 2,
       "orvo: OUTDIR excludes --out\n..."},
      {"no output at all", "extract a.wzl", 2, "orvo: OUTDIR (or -o/--out) is required\n..."},
      {"--quiet and --verbose together", "convert -q -v -t wzl a.wzl", 2, "orvo: --quiet excludes --verbose\n..."},
      {"pack of a folder without placements.csv", "pack -t wzl folder out.wzl", 1,
       "orvo: folder: no placements.csv; pack reads a folder that orvo extract wrote, whose placements.csv gives "
       "each picture its number and drawing offset\n"},
      {"pack of a placements.csv that names no image beside pictures", "pack -t wzl pngs out.wzl", 1,
       "orvo: pngs/placements.csv: names no image, but the folder holds 2 PNG pictures; pack takes the images that "
       "placements.csv names, one row each, as orvo extract writes it\n"},
      // Two reasons, two messages.
      {"an export listing a file twice", "export -o wd a.wzl a.wzl", 0, "orvo: a.wzl: listed already; left out\n"},
      {"an export of a file it does not take", "export -o wd Lonely.WIL a.wzl", 0,
       "orvo: Lonely.WIL: not a JPK or WZL library, map or sound file; left out\n"},
      {"a folder without libraries", "convert -q -t wzl folder", 1,
       "orvo: folder: no WIL, WIS, WZL or JPK library in this folder\n"
       "orvo: conversion ended early: nothing to convert\n"},
  };
  // The files the rows name are made here, after the table, which holds only text; all of them
  // exist before the first run.
  test::WriteFile("notes.txt", {1});
  test::WriteFile("items.jpk", TwoImageLibrary("rightpw"));
  fs::create_directories("folder");
  ASSERT_EQ(RunOrvo("extract --password rightpw items.jpk pngs").exitCode, 0);
  // A placements.csv holding only its header names no image, while pngs still holds the two
  // extracted pictures.
  test::WriteFile("pngs/placements.csv", test::Bytes().text("index,width,height,bits,px,py,image,alpha\n"));
  test::WriteFile("huge.txt", {});
  // One byte past 16 MiB, that is 16777217 bytes, which the expected message gives as 17 MB;
  // resize_file fills the file with zeros.
  fs::resize_file("huge.txt", (uint64_t{16} << 20) + 1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = RunOrvo(row.arguments);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
    if (row.err.size() > 3 && row.err.substr(row.err.size() - 3) == "...") {
      // rfind(prefix, 0) == 0 tests that the text starts with the prefix, the "..." having been
      // cut off.
      EXPECT_EQ(result.err.rfind(row.err.substr(0, row.err.size() - 3), 0), 0u) << result.err;
    } else {
      EXPECT_EQ(result.err, row.err);
    }
  }
}

TEST_F(CommandLine, TheProgramNamesItselfItsVersionAndItsHelp) {
  const struct {
    std::string arguments;
    int exitCode;
    std::string out;  // the start of standard output
    std::string err;  // the start of standard error
  } rows[] = {
      {"--version", 0, "orvo ", ""},
      {"", 2, "", "Image libraries of the game client: inspect, convert, export\nUsage: orvo [OPTIONS] COMMAND\n"},
      {"--help", 0, "Image libraries of the game client: inspect, convert, export\nUsage: orvo [OPTIONS] COMMAND\n",
       ""},
      {"help", 0, "Image libraries of the game client: inspect, convert, export\nUsage: orvo [OPTIONS] COMMAND\n", ""},
      {"help convert", 0,
       "Convert WIL, WIS, WZL and JPK libraries into WZL or JPK\nUsage: orvo convert [OPTIONS] PATH...", ""},
      {"help edit set-offset", 0, "Set the drawing offset of one image\nUsage: orvo edit set-offset [OPTIONS]", ""},
      {"help nothing", 2, "",
       "orvo: 'nothing' is not a command; the commands are: convert, scan, export, verify-wdat, extract, pack, edit, "
       "info, sample, help\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const auto result = RunOrvo(row.arguments);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
    EXPECT_EQ(result.out.rfind(row.out, 0), 0u) << result.out;
    EXPECT_EQ(result.err.rfind(row.err, 0), 0u) << result.err;
    // An empty prefix matches any text, so an expected empty standard error is checked for being
    // exactly empty.
    if (row.err.empty()) {
      EXPECT_EQ(result.err, "");
    }
  }
  // The version is two or three dot-separated numbers after "orvo ", followed by a single line
  // end.
  EXPECT_TRUE(std::regex_match(RunOrvo("--version").out, std::regex("orvo [0-9]+\\.[0-9]+(\\.[0-9]+)?\n")));
}

TEST_F(CommandLine, AFolderGivesTheLibrariesInItAndNothingElse) {
  // dir.wzl is a folder with a library's name, which must not be listed as a library.
  fs::create_directories("lib/dir.wzl");
  CreateEmptyLibrary("lib/b.wzl", kLibraryWzl);
  test::WriteFile("lib/a.jpk", TwoImageLibrary("418K7.QXV"));
  test::WriteFile("lib/notes.txt", {1});
  const auto info = RunOrvo("info lib", "ORVO_DEFAULT_JPK_PASSWORD= ");
  EXPECT_EQ(info.exitCode, 0) << info.err;
  // The libraries come in name order, a.jpk before b.wzl, their paths joined with the platform's
  // separator.
  EXPECT_EQ(info.out, "library " + platform::JoinPathText("lib", "a.jpk") + "\ntype JPK\nimages 2\nbits 32\nlibrary " +
                          platform::JoinPathText("lib", "b.wzl") + "\ntype WZL\nimages 0\nbits 16\n");
  // The index file and the other file are counted once; the folder named like a library is none.
  EXPECT_EQ(info.err, "orvo: lib: 1 index file and 1 other file skipped\n");
  const auto json = RunOrvo("info --json lib", "ORVO_DEFAULT_JPK_PASSWORD= ");
  // The JSON is checked only by its start and its end "]}\n", because the library paths between
  // them differ by platform.
  EXPECT_EQ(json.out.rfind("{\"folder\": \"lib\", \"libraries\": [{\"path\": ", 0), 0u) << json.out;
  EXPECT_EQ(json.out.substr(json.out.size() - 3), "]}\n") << json.out;

  const auto verbose = RunOrvo("convert -v -t wzl lib", "ORVO_DEFAULT_JPK_PASSWORD= ");
  EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
  // With -v the skip message also names the files it skipped.
  EXPECT_NE(verbose.err.find("orvo: lib: 1 index file (b.wzx) and 1 other file (notes.txt) skipped\n"),
            std::string::npos)
      << verbose.err;
  // convert writes into ChangeLib, and the folder dir.wzl yields no converted library.
  EXPECT_TRUE(fs::exists("ChangeLib/a.wzl"));
  EXPECT_TRUE(fs::exists("ChangeLib/b.wzl"));
  EXPECT_FALSE(fs::exists("ChangeLib/dir.wzl"));

  // A client folder gives the libraries of its data folder; the scan lists no folder either.
  fs::create_directories("client");
  fs::rename("lib", "client/data");
  const auto scan = RunOrvo("scan client");
  std::vector<std::string> scanned;
  // Splits standard output into lines; any text after the last line end is not taken.
  for (size_t start = 0, end = 0; (end = scan.out.find('\n', start)) != std::string::npos; start = end + 1) {
    scanned.push_back(scan.out.substr(start, end - start));
  }
  // Sorted, because the order of the scan is not part of what is checked.
  std::sort(scanned.begin(), scanned.end());
  EXPECT_EQ(scanned,
            (std::vector<std::string>{platform::JoinPathText(platform::JoinPathText("client", "data"), "a.jpk"),
                                      platform::JoinPathText(platform::JoinPathText("client", "data"), "b.wzl")}));
  // ChangeLib is removed so that a.wzl below can only come from converting the client folder.
  fs::remove_all("ChangeLib");
  EXPECT_EQ(RunOrvo("convert -q -t wzl client", "ORVO_DEFAULT_JPK_PASSWORD= ").exitCode, 0);
  EXPECT_TRUE(fs::exists("ChangeLib/a.wzl"));
}

// Bars go only where the log cannot run into them: not when standard output is a pipe, whose
// reader (tee) writes to the same terminal whenever it likes.
TEST_F(CommandLine, BarsAreDrawnOnlyWhenStandardOutputIsATerminalOrAFile) {
  ORVO_NEEDS_TERMINAL();
  CreateEmptyLibrary("big.wzl", kLibraryWzl);
  {
    // Filled with 300 copies of one image; the library's scope ends before orvo runs.
    auto library = OpenImageLibrary("big.wzl", "", true, FileAccess::ReadWrite);
    auto image = NewImageDib(16, 32, 32);
    for (int i = 0; i < 300; ++i) library->AddImage(image.get(), nullptr, 0, 0, true);
  }
  const struct {
    const char* name;
    test::StandardOutput output;
    bool bars;
  } rows[] = {
      {"a terminal", test::StandardOutput::Terminal, true},
      {"a file", test::StandardOutput::File, true},
      {"a pipe", test::StandardOutput::Pipe, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all("ChangeLib");
    test::Terminal terminal("convert -t wzl -j 1 big.wzl", 80, row.output);
    const test::TerminalRun run = terminal.Finish();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // "images    [" marks a drawn bar.
    EXPECT_EQ(run.output.find("images    [") != std::string::npos, row.bars) << run.output;
    // No rate before it is known.
    EXPECT_FALSE(std::regex_search(run.output, std::regex("[^0-9]0 images/s"))) << run.output;
    if (row.output == test::StandardOutput::Pipe) {
      // With a pipe the log must still reach the reader.
      EXPECT_NE(run.piped.find("转换资源 big.wzl ok"), std::string::npos) << run.piped;
    }
  }
}

// The completion follows the command table: commands, actions, options and their values.
TEST_F(CommandLine, BashCompletionOffersWhatTheCommandTableHolds) {
#ifdef _WIN32
  GTEST_SKIP() << "no bash";
#else
  if (!fs::exists("/bin/bash")) GTEST_SKIP() << "no bash";
  // The completion script is written to orvo.bash in the scratch directory.
  ASSERT_EQ(RunOrvo("completion bash -o orvo.bash").exitCode, 0);
  const struct {
    const char* words;  // the command line up to the word being completed, which is the last
    const char* offered;
  } rows[] = {
      {"orvo conv", "convert"},
      {"orvo convert --t", "--to"},
      {"orvo convert --to ''", "wzl jpk"},
      {"orvo convert -t wzl -j", "-j"},
      {"orvo edit set-", "set-offset"},
      {"orvo edit --password x replace lib 0 --p", "--password --password-list --px --py"},
      {"orvo help ex", "export extract"},
      {"orvo pack --bits ''", "8 16 24 32"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.words);
    // The words become bash's COMP_WORDS, and COMP_CWORD is the index of the last one: for orvo
    // convert --to '' that is 3, the empty word. _orvo fills COMPREPLY, which is printed joined by
    // spaces.
    const std::string script = std::string("source ./orvo.bash; COMP_WORDS=(") + row.words +
                               "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _orvo; echo \"${COMPREPLY[*]}\"";
    test::ProcessOptions options;
    options.output = "offered.txt";
    options.error = "said.txt";
    // bash receives the script as one argument after -c, with its output in files, so no other
    // shell parses the script's quotes.
    test::Process bash("/bin/bash", {"-c", script}, options);
    ASSERT_EQ(bash.Wait(), 0);
    const std::vector<uint8_t> offered = test::ReadFile("offered.txt");
    EXPECT_EQ(std::string(offered.begin(), offered.end()), std::string(row.offered) + "\n");
    // Standard error must stay empty, so sourcing the script and calling _orvo must raise no
    // complaint.
    EXPECT_TRUE(test::ReadFile("said.txt").empty());
  }
#endif
}

TEST_F(CommandLine, APasswordListThatIsAFifoIsNamedForWhatItIs) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFO in its file system";
#else
  // mkfifo makes a FIFO with no writer in the scratch directory.
  ASSERT_EQ(mkfifo("list.fifo", 0600), 0);
  CreateEmptyLibrary("a.wzl", kLibraryWzl);
  // Reading a FIFO would wait for a writer that never comes.
  const auto result = RunOrvo("convert --quiet --to wzl --password-list list.fifo a.wzl");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "orvo: list.fifo: not a regular file (a FIFO)\n");
#endif
}

TEST_F(CommandLine, AnExtractOfALibraryWithAnEmptySlotEditsAndPacksBack) {
  // Image 1 has no entry.
  test::WzlFileBuilder file;
  const int32_t first = file.Entry(test::WzlEntryHeader(3, 2, 2, 1, 1, 0), {1, 2, 0, 0, 3, 4, 0, 0});
  const int32_t last = file.Entry(test::WzlEntryHeader(3, 3, 2, 5, 5, 0), {5, 6, 7, 0, 8, 9, 10, 0});
  test::WriteFile("lib.wzl", file.Data(3));
  // The 0 for image 1 in the index marks the slot with no entry, between the two stored images.
  test::WriteFile("lib.wzx", test::WzlFileBuilder::Index({first, 0, last}));
  ASSERT_EQ(RunOrvo("extract lib.wzl pngs").exitCode, 0);
  // extract writes no picture for the empty slot.
  EXPECT_FALSE(fs::exists("pngs/00001.png"));
  // The offsets as extract wrote them, one of them moved.
  const std::vector<uint8_t> bytes = test::ReadFile("pngs/placements.csv");
  std::string placements(bytes.begin(), bytes.end());
  // Replaces 12 characters, the length of "2,3,2,8,5,5,". In the columns index, width, height,
  // bits, px, py, this moves image 2 from px 5 to px 6.
  placements.replace(placements.find("2,3,2,8,5,5,"), 12, "2,3,2,8,6,5,");
  test::WriteFile("pngs/placements.csv", std::vector<uint8_t>(placements.begin(), placements.end()));
  const auto edit = RunOrvo("edit offsets lib.wzl pngs/placements.csv");
  EXPECT_EQ(edit.exitCode, 0) << edit.err;
  // Only the one moved offset counts as changed.
  EXPECT_EQ(edit.out, "1 drawing offsets of lib.wzl changed\n");
  const auto pack = RunOrvo("pack --to wzl pngs packed.wzl");
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  auto packed = OpenImageLibrary("packed.wzl", "", true);
  ASSERT_EQ(packed->ImageCount, 3);
  // The packed library keeps three slots, the middle one still empty.
  EXPECT_EQ(packed->IndexList[1], 0);
}

TEST_F(CommandLine, ExtractSkipsDamagedImagesOnlyWhenAsked) {
  // Image 1's stored bytes run past the end of the file.
  test::WzlFileBuilder file;
  const int32_t first = file.Entry(test::WzlEntryHeader(3, 2, 2, 0, 0, 0), {1, 2, 0, 0, 3, 4, 0, 0});
  const int32_t broken = file.Entry(test::WzlEntryHeader(3, 2, 2, 0, 0, 4000), {1, 2, 3});
  test::WriteFile("lib.wzl", file.Data(2));
  test::WriteFile("lib.wzx", test::WzlFileBuilder::Index({first, broken}));
  const auto strict = RunOrvo("extract lib.wzl strict");
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.err.find("lib.wzl: image 1 at 0x"), std::string::npos) << strict.err;
  // A failed extract still writes placements.csv.
  EXPECT_TRUE(fs::exists("strict/placements.csv"));
  const auto skipping = RunOrvo("extract --skip-damaged lib.wzl skipping");
  // --skip-damaged still exits with 1 and names the damage, but keeps image 1 as an empty slot.
  EXPECT_EQ(skipping.exitCode, 1);
  EXPECT_NE(skipping.err.find("lib.wzl: image 1 at 0x"), std::string::npos) << skipping.err;
  EXPECT_NE(skipping.err.find("orvo: 1 damaged image kept as an empty slot\n"), std::string::npos) << skipping.err;
  const std::vector<uint8_t> csv = test::ReadFile("skipping/placements.csv");
  // The damaged image's row holds its index, 1, and zeros in the other seven columns.
  EXPECT_NE(std::string(csv.begin(), csv.end()).find("\n1,0,0,0,0,0,0,0\n"), std::string::npos);
}

TEST_F(CommandLine, TheLogShowsPathsWithThePlatformsSeparator) {
  CreateEmptyLibrary("hum.wzl", kLibraryWzl);
  const auto result = RunOrvo("convert --to wzl hum.wzl");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // ".\ChangeLib\hum.wzl" on Windows.
  const std::string target = platform::PlatformPathText("./ChangeLib/hum.wzl");
  EXPECT_NE(result.out.find("正在转换资源 hum.wzl  " + target + "\n"), std::string::npos) << result.out;
}

TEST_F(CommandLine, JsonFormsOfInfoAndScan) {
  test::WriteFile("items.jpk", TwoImageLibrary("418K7.QXV"));
  const auto info = RunOrvo("info --json --images items.jpk", "ORVO_DEFAULT_JPK_PASSWORD= ");
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(info.out,
            "{\"kind\": \"JPK\", \"count\": 2, \"bits\": 32, \"images\": ["
            "{\"index\": 0, \"image\": true, \"width\": 2, \"height\": 2, \"bits\": 16, \"px\": -3, \"py\": 7, "
            "\"alpha\": false}, "
            "{\"index\": 1, \"image\": true, \"width\": 3, \"height\": 2, \"bits\": 16, \"px\": 5, \"py\": -9, "
            "\"alpha\": false}], \"damaged\": 0}\n");
  fs::create_directories("client/data");
  // Copied under a mixed-case name; the expected JSON lists it as client/data/items.jpk, with
  // forward slashes.
  fs::copy_file("items.jpk", "client/data/Items.JPK");
  const auto scan = RunOrvo("scan --json client");
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  EXPECT_EQ(scan.out, "{\"folder\": \"client\", \"paths\": [\"client/data/items.jpk\"]}\n");
}

TEST(Grouped, ThousandsAreSeparatedByCommas) {
  const struct {
    int64_t number;
    const char* text;
  } rows[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {19905, "19,905"}, {1234567, "1,234,567"}, {-1000, "-1,000"}};
  // Commas go every three digits from the right, with the sign kept in front: -1000 gives -1,000.
  for (const auto& row : rows) EXPECT_EQ(cli::Grouped(row.number), row.text) << row.number;
}

TEST(ProgressLines, NeitherLineComesNearTheRightEdgeAndBothBarsAreEquallyWide) {
  cli::ProgressState state;
  state.items = 2;
  state.itemsMaximum = 5;
  state.images = 22402;
  state.imagesMaximum = 30000;
  state.imagesPerSecond = 5675;
  state.secondsLeft = 1.3;
  for (int width : {12, 20, 40, 50, 80, 200}) {
    SCOPED_TRACE(width);
    const std::vector<std::string> lines = cli::ProgressLines(state, width);
    ASSERT_EQ(lines.size(), 2u);
    const std::string& items = lines[0];
    const std::string& images = lines[1];
    // Two columns stay free for the "^C" a terminal echoes, and the last one never wraps.
    EXPECT_LE(items.size(), static_cast<size_t>(width - 3));
    EXPECT_LE(images.size(), static_cast<size_t>(width - 3));
    // The counts come first: a narrow terminal loses the rate and the time, then the bar.
    if (width >= 40) {
      EXPECT_NE(images.find("22402/30000"), std::string::npos) << images;
    }
    // The rate needs 80 columns, and the bar needs 40.
    EXPECT_EQ(images.find("images/s") != std::string::npos, width >= 80) << images;
    EXPECT_EQ(images.find('[') != std::string::npos, width >= 40) << images;
    if (width >= 40) {
      // At the same width the item bar and the image bar open and close at the same columns.
      EXPECT_EQ(items.find(']'), images.find(']')) << items << "\n" << images;
      EXPECT_EQ(items.find('['), images.find('[')) << items << "\n" << images;
    }
  }
}

TEST(ProgressLines, RateAndTimeLeftAreShownOnlyOnceKnownAndTheBarKeepsItsWidth) {
  cli::ProgressState state;
  state.itemsMaximum = 1;
  state.imagesMaximum = 30000;
  const std::vector<std::string> first = cli::ProgressLines(state, 80);
  // With no image done and no rate yet, neither the rate nor the time left appears.
  EXPECT_EQ(first[1].find("images/s"), std::string::npos) << first[1];
  EXPECT_EQ(first[1].find("left"), std::string::npos) << first[1];
  state.images = 29999;
  state.imagesPerSecond = 12000;
  state.secondsLeft = 0.1;
  const std::vector<std::string> later = cli::ProgressLines(state, 80);
  EXPECT_NE(later[1].find("12000 images/s  0:00 left"), std::string::npos) << later[1];
  // The bar closes at the same column before and after the rate and time appear, so it does not
  // shift as they become known.
  EXPECT_EQ(first[1].find(']'), later[1].find(']'));
  // A command with one bar, for its images alone.
  state.itemLabel = nullptr;
  const std::vector<std::string> single = cli::ProgressLines(state, 80);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].rfind("images", 0), 0u) << single[0];
}

TEST_F(CommandLine, BarsFitTheTerminalAndAreGoneAtTheEnd) {
  ORVO_NEEDS_TERMINAL();
  CreateEmptyLibrary("big.wzl", kLibraryWzl);
  {
    auto library = OpenImageLibrary("big.wzl", "", true, FileAccess::ReadWrite);
    auto image = NewImageDib(16, 32, 32);
    for (int i = 0; i < 3000; ++i) library->AddImage(image.get(), nullptr, 0, 0, true);
  }
  // Matches CSI escape sequences such as ESC[1A, which take no columns and are removed before
  // measuring.
  const std::regex escape("\x1b\\[[0-9;]*[A-Za-z]");
  for (int width : {40, 80, 200}) {
    SCOPED_TRACE(width);
    fs::remove_all("ChangeLib");
    test::Terminal terminal("convert --to wzl --jobs 1 big.wzl", width);
    const test::TerminalRun run = terminal.Finish();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Every piece between line ends and carriage returns fits in the width.
    const std::string plain = std::regex_replace(run.output, escape, "");
    size_t start = 0;
    // Each piece between carriage returns and line ends is what one redraw leaves on the line.
    while (start < plain.size()) {
      const size_t end = plain.find_first_of("\r\n", start);
      const std::string piece = plain.substr(start, end == std::string::npos ? std::string::npos : end - start);
      EXPECT_LT(piece.size(), static_cast<size_t>(width) + 60) << piece;  // UTF-8 log lines are longer in bytes
      if (piece.rfind("images", 0) == 0 || piece.rfind("libraries", 0) == 0) {
        // Bar lines, which start with images or libraries, must fit strictly inside the width.
        EXPECT_LT(piece.size(), static_cast<size_t>(width)) << piece;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    // The closing lines are the last thing on the terminal: no bar drawn after them stays.
    const size_t closing = run.output.rfind("------------------转换资源完毕------------------");
    ASSERT_NE(closing, std::string::npos) << run.output;
    const std::string after = run.output.substr(closing);
    const size_t lastBar = after.rfind("images ");
    if (lastBar != std::string::npos) {
      // ESC[1A moves the cursor up one line; a bar drawn after the banner must be followed by one
      // so that the bar is overwritten.
      EXPECT_NE(after.find("\x1b[1A", lastBar), std::string::npos) << "a bar stays on the screen";
    }
  }
}

}  // namespace
}  // namespace orvo
