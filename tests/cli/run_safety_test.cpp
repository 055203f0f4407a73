// What the command line does with damaged libraries, a second run in the same folder, planted
// files and Ctrl+C: nothing lost, nothing hung, nothing reported as done that was not.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#endif

#include "child_process.h"
#include "cli/terminal.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "platform/folder_lock.h"
#include "test_support.h"
#include "wdat/export_format.h"
#include "wdat/wdat_fixture.h"
#include "wdat/wdat_reader.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using test::RunOrvo;

#ifndef _WIN32
// What a file holds so far; empty when it is not there yet.
std::string TextOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
#endif

class CliSafety : public ::testing::Test {
 protected:
  test::ScratchDir dir;
  test::WorkingDir working{dir.path()};

  // A WZL library of count deflated 8 x 8 images.
  static void MakeWzl(const std::string& path, int count) {
    CreateEmptyLibrary(path, kLibraryWzl);
    auto library = OpenImageLibrary(path, "", true, FileAccess::ReadWrite);
    for (int i = 0; i < count; ++i) {
      auto image = NewImageDib(16, 8, 8);
      for (size_t b = 0; b < image->Pixels().size(); ++b) image->PixelData()[b] = static_cast<uint8_t>(b * 3 + i);
      library->AddImage(image.get(), nullptr, static_cast<int16_t>(i), 0, true);
    }
  }

  // The same with the stream of image 1 spoiled inside.
  static void MakeSpoiledWzl(const std::string& path) {
    MakeWzl(path, 3);
    const int32_t position = OpenImageLibrary(path, "", true)->IndexList[1];
    auto bytes = test::ReadFile(path);
    for (int i = 4; i < 10; ++i) bytes[static_cast<size_t>(position) + 16 + static_cast<size_t>(i)] ^= 0xA5;
    test::WriteFile(path, bytes);
  }
};

TEST_F(CliSafety, AHeaderCountBeyondTheIndexIsReportedAndBounded) {
  test::WriteFile("claims.wzl", test::Bytes().u8(0).pad_to(44).i32(0x7FFFFFFF).zeros(16));
  test::WriteFile("claims.wzx", test::Bytes().pad_to(48).zeros(40 * 4));
  const auto info = RunOrvo("info --images claims.wzl");
  EXPECT_EQ(info.exitCode, 1) << info.err;
  EXPECT_NE(info.out.find("images 40\n"), std::string::npos) << info.out;
  EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 3 + 40);
  EXPECT_EQ(info.err, "orvo: claims.wzl: damaged: the header names 2147483647 images, the index holds 40\n");
  // The images the header names beyond the index are lost: damage, which ends an extract or a
  // conversion before anything is written, unless damaged images are to be skipped.
  const std::string damage = "orvo: claims.wzl: damaged: the header names 2147483647 images, the index holds 40\n";
  const auto extract = RunOrvo("extract claims.wzl pngs");
  EXPECT_EQ(extract.exitCode, 1);
  EXPECT_EQ(extract.err, damage);
  const auto convert = RunOrvo("convert --quiet --to wzl claims.wzl");
  EXPECT_EQ(convert.exitCode, 1);
  EXPECT_EQ(convert.err, damage);
  EXPECT_FALSE(fs::exists("ChangeLib/claims.wzl"));
  const auto skipped = RunOrvo("extract --skip-damaged claims.wzl pngs");
  EXPECT_EQ(skipped.exitCode, 1);
  EXPECT_EQ(skipped.err, damage);
  // A conversion that skips damage converts the images the index holds and fails at the end.
  const auto skipping = RunOrvo("convert --quiet --skip-damaged --to wzl claims.wzl");
  EXPECT_EQ(skipping.exitCode, 1);
  EXPECT_EQ(skipping.err, damage + "orvo: 1 library names more images than its index holds\n");
  EXPECT_EQ(OpenImageLibrary("ChangeLib/claims.wzl", "", true)->ImageCount, 40);
}

TEST_F(CliSafety, ADamagedEntryIsNamedAndNeverPassesForSuccess) {
  MakeSpoiledWzl("spoiled.wzl");
  const auto info = RunOrvo("info --images spoiled.wzl");
  EXPECT_EQ(info.exitCode, 1);
  EXPECT_NE(info.out.find("\n1 damaged\n2 8 8 16 2 0\n"), std::string::npos) << info.out;
  EXPECT_NE(info.err.find("spoiled.wzl: image 1 at 0x"), std::string::npos) << info.err;
  EXPECT_NE(info.err.find(": zlib: "), std::string::npos) << info.err;

  const auto strict = RunOrvo("convert --quiet --to wzl spoiled.wzl");
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.err.find("spoiled.wzl: image 1 at 0x"), std::string::npos) << strict.err;

  const auto skipping = RunOrvo("convert --quiet --skip-damaged --to wzl spoiled.wzl");
  EXPECT_EQ(skipping.exitCode, 1);
  EXPECT_NE(skipping.err.find("spoiled.wzl: image 1 at 0x"), std::string::npos) << skipping.err;
  EXPECT_NE(skipping.err.find("orvo: 1 damaged image kept as an empty slot\n"), std::string::npos) << skipping.err;
  auto target = OpenImageLibrary("ChangeLib/spoiled.wzl", "", true);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->ImageCount, 3);
  EXPECT_EQ(target->IndexList[1], 0);

  // An export ends at the damaged entry, before the library's header.dat is written; skipping
  // damage, the image is exported as one without an entry and the others as they are.
  const auto exportStrict = RunOrvo("export --quiet -o wd spoiled.wzl");
  EXPECT_EQ(exportStrict.exitCode, 1);
  EXPECT_FALSE(fs::exists("wd/data/spoiled.wzl/header.dat"));
  const auto exportSkipping = RunOrvo("export --quiet --skip-damaged -o wd spoiled.wzl");
  EXPECT_EQ(exportSkipping.exitCode, 1);
  EXPECT_NE(exportSkipping.err.find("spoiled.wzl: image 1 at 0x"), std::string::npos) << exportSkipping.err;
  EXPECT_NE(exportSkipping.err.find("orvo: 1 damaged image kept as an empty slot\n"), std::string::npos)
      << exportSkipping.err;
  const WdatLibraryReader exported(fs::path("wd/data/spoiled.wzl"), "");
  ASSERT_EQ(exported.ImageCount(), 3);
  EXPECT_NE(exported.Header().Positions[0], 0);
  EXPECT_EQ(exported.Header().Positions[1], 0);
  EXPECT_NE(exported.Header().Positions[2], 0);
  EXPECT_FALSE(fs::exists("wd/data/spoiled.wzl/" + WdatImageFileName(1)));
  EXPECT_NE(exported.ReadImage(2).image, nullptr);
}

TEST_F(CliSafety, ATruncatedLibraryIsDamageNotPlaceholders) {
  MakeWzl("cut.wzl", 6);
  const int32_t third = OpenImageLibrary("cut.wzl", "", true)->IndexList[2];
  fs::resize_file("cut.wzl", static_cast<uintmax_t>(third) + 10);
  const auto result = RunOrvo("convert --quiet --to wzl cut.wzl");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("cut.wzl: image 2 at 0x"), std::string::npos) << result.err;
}

TEST_F(CliSafety, ASecondRunInTheSameFolderEndsAtOnceTouchingNothing) {
  MakeWzl("a.wzl", 2);
  fs::create_directories("out");
  const platform::FolderLock running(fs::path("out"));
  ASSERT_EQ(running.Status(), platform::FolderLock::State::Held);
  const struct {
    const char* name;
    std::string arguments;
  } rows[] = {
      {"conversion", "convert --to wzl --out out a.wzl"},
      {"export", "export --out out a.wzl"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = RunOrvo(row.arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "orvo: out is being written by another run\n");
    EXPECT_EQ(result.out, "");
  }
  // The lock file alone (not read: Windows keeps a locked file from being read).
  EXPECT_EQ(std::distance(fs::directory_iterator("out"), fs::directory_iterator()), 1);
}

TEST_F(CliSafety, APasswordFromTheEnvironmentNeverReachesAFile) {
  test::WriteFile("lib.jpk", std::vector<uint8_t>(80, 0));
  RunOrvo("info lib.jpk", "ORVO_DEFAULT_JPK_PASSWORD=secret");
  const auto list = test::ReadFile("OrvoJpkList.txt");
  EXPECT_EQ(std::string(list.begin(), list.end()), ";OrvoJPK,PassWord\r\nOrvoGameUI,418K7.QXV\r\n");
#ifndef _WIN32
  // Readable by its owner only (Windows keeps no such bits).
  EXPECT_EQ(fs::status("OrvoJpkList.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(CliSafety, ThePasswordListIsReadOnlyWhenAJpkLibraryNeedsIt) {
  MakeWzl("a.wzl", 1);
  EXPECT_EQ(RunOrvo("export a.wzl").exitCode, 0);
  EXPECT_FALSE(fs::exists("OrvoJpkList.txt"));
  // A list that can be neither read nor made gives way to the built-in password.
  fs::create_directories("OrvoJpkList.txt");
  CreateEmptyLibrary("m.jpk", kLibraryJpk, "418K7.QXV");
  const auto result = RunOrvo("export m.jpk", "ORVO_DEFAULT_JPK_PASSWORD=");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("the built-in password is used"), std::string::npos) << result.err;
}

TEST_F(CliSafety, SampleRefusesAFolderThatIsNotEmpty) {
  fs::create_directories("client/data");
  test::WriteFile("client/data/Hum.WIX", {1, 2, 3});
  const auto result = RunOrvo("sample client");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("client: not empty"), std::string::npos) << result.err;
  EXPECT_EQ(test::ReadFile("client/data/Hum.WIX"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(test::FilesIn("client").size(), 0u);
}

TEST_F(CliSafety, AFileSizeLimitGivesAWriteErrorNotASilentEnd) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows sets no limit on the size of the files a process writes";
#endif
  MakeWzl("a.wzl", 40);
  const auto result = RunOrvo("convert --quiet --to wzl a.wzl", "ulimit -f 2;");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("cannot write"), std::string::npos) << result.err;
}

TEST_F(CliSafety, AnExportIntoTheClientItReadsIsRefused) {
  fs::create_directories("client/data");
  MakeWzl("client/data/hum.wzl", 2);
  const auto before = test::ReadFile("client/data/hum.wzl");
  const auto result = RunOrvo("export --out client client");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("lies in the output folder's data folder"), std::string::npos) << result.err;
  EXPECT_EQ(test::ReadFile("client/data/hum.wzl"), before);
  EXPECT_FALSE(fs::exists("client/data/hum.wzl/header.dat"));
}

TEST_F(CliSafety, CtrlCDuringAConversionEndsWith130AndSaysHowFarItGot) {
  ORVO_NEEDS_TERMINAL();
  CreateEmptyLibrary("big.wzl", kLibraryWzl);
  {
    auto library = OpenImageLibrary("big.wzl", "", true, FileAccess::ReadWrite);
    auto image = NewImageDib(16, 64, 64);
    for (int i = 0; i < 20000; ++i) library->AddImage(image.get(), nullptr, 0, 0, false);
  }
  test::Terminal terminal("convert --to wzl --jobs 2 big.wzl");
  ASSERT_TRUE(terminal.WaitFor("正在转换资源 big.wzl"));
  terminal.Interrupt();
  const test::TerminalRun run = terminal.Finish();
  EXPECT_EQ(run.exitCode, 130) << run.output;
  EXPECT_NE(run.output.find(" of 20,000 images of big.wzl converted"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("转换资源 big.wzl ok"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("not saved: a target is saved only when complete"), std::string::npos) << run.output;
  // Nothing of the target that was not complete stays.
  EXPECT_EQ(test::FilesIn("ChangeLib").size(), 0u);
}

}  // namespace
}  // namespace orvo

namespace orvo {
namespace {

// On a full disk (here: files may not grow beyond 4 KiB), an edit is saved whole or not at all,
// and a compaction that cannot be written leaves nothing of its own behind. A WZL delete writes
// only a small new index, so the edit is saved and the compaction after it fails; a JPK delete
// writes its new index behind the entries, so the edit itself fails and changes nothing.
TEST_F(CliSafety, AFullDiskLeavesEveryEditWholeOrUndoneAndSaysWhich) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows sets no limit on the size of the files a process writes";
#endif
  struct Row {
    const char* library;
    int exitCode;
    const char* saying;
  };
  for (const Row& row :
       {Row{"big.wzl", 0, "the edit is saved, but compacting the library failed"}, Row{"big.jpk", 1, "cannot write"}}) {
    SCOPED_TRACE(row.library);
    const std::string library = row.library;
    const bool wzl = library.ends_with(".wzl");
    const std::string password = "pw";
    CreateEmptyLibrary(library, wzl ? kLibraryWzl : kLibraryJpk, password);
    {
      auto target = OpenImageLibrary(library, password, true, FileAccess::ReadWrite);
      // Image 1 takes most of the file: once it is deleted, the library is compacted.
      for (int i = 0; i < 4; ++i) {
        const int side = i == 1 ? 96 : 40;
        auto image = NewImageDib(16, side, side);
        uint32_t state = 77u + static_cast<uint32_t>(i);
        for (uint8_t& byte : image->Pixels()) {
          state = state * 1103515245u + 12345u;
          byte = static_cast<uint8_t>(state >> 16);
        }
        target->AddPreparedEntry(target->PrepareEntry(image.get(), nullptr, 0, 0, true));
      }
    }
    ASSERT_GT(fs::file_size(library), 24000u);
    const std::vector<uint8_t> before = test::ReadFile(library);
    const auto result = RunOrvo("edit --password " + password + " delete " + library + " 1", "ulimit -f 8;");
    EXPECT_EQ(result.exitCode, row.exitCode) << result.out << result.err;
    EXPECT_NE(result.err.find(row.saying), std::string::npos) << result.err;
    for (const auto& entry : fs::directory_iterator(".")) {
      EXPECT_EQ(entry.path().filename().string().find(".orvo-"), std::string::npos) << entry.path();
    }
    auto reopened = OpenImageLibrary(library, password, true);
    ASSERT_EQ(reopened->ImageCount, 4);
    EXPECT_EQ(reopened->IndexList[1] == 0, wzl);
    if (!wzl) {
      EXPECT_EQ(test::ReadFile(library), before);
    }
  }
}

// SIGTERM (a service manager, kill) and SIGHUP (a closed terminal or SSH session) stop a run as
// Ctrl+C does: the log and the target are finished, the lock file leaves the output folder, and
// the exit code is the shell's for the signal. A second signal ends the run at once, and the
// lock file still goes.
TEST_F(CliSafety, TermAndHangUpStopARunLikeCtrlCAndLeaveNoLockFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows sends no SIGTERM or SIGHUP";
#else
  CreateEmptyLibrary("big.wzl", kLibraryWzl);
  {
    auto library = OpenImageLibrary("big.wzl", "", true, FileAccess::ReadWrite);
    auto image = NewImageDib(16, 64, 64);
    for (int i = 0; i < 20000; ++i) library->AddImage(image.get(), nullptr, 0, 0, false);
  }
  struct Row {
    const char* name;
    std::string arguments;
    std::string started;  // the log line that shows the run is writing
    std::vector<int> signals;
    int exitCode;  // -1: ended by the signal
    std::string stopped;
    std::string folder;
  };
  const std::vector<Row> rows = {
      {"conversion, SIGTERM",
       "convert --to wzl --jobs 2 big.wzl",
       "正在转换资源 big.wzl",
       {SIGTERM},
       143,
       " of 20,000 images of big.wzl converted",
       "ChangeLib"},
      {"conversion, SIGHUP",
       "convert --to wzl --jobs 2 big.wzl",
       "正在转换资源 big.wzl",
       {SIGHUP},
       129,
       " of 20,000 images of big.wzl converted",
       "ChangeLib"},
      {"export, SIGTERM",
       "export big.wzl",
       "正在导出资源 big.wzl",
       {SIGTERM},
       143,
       " of 20,000 images of big.wzl exported",
       "WClientdat"},
      {"conversion, SIGTERM twice",
       "convert --to wzl --jobs 2 big.wzl",
       "正在转换资源 big.wzl",
       {SIGTERM, SIGTERM},
       -1,
       "",
       "ChangeLib"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all("ChangeLib");
    fs::remove_all("WClientdat");
    // The output of the row before must not pass for this run's.
    fs::remove("out.txt");
    fs::remove("err.txt");
    test::ProcessOptions options;
    options.output = dir.path() / "out.txt";
    options.error = dir.path() / "err.txt";
    test::Process run(test::OrvoProgram(), test::SplitCommandWords(row.arguments), options);
    // The log reaches its file a tenth of a second after each line at the latest.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (TextOf("out.txt").find(row.started) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const int signal : row.signals) run.Signal(signal);
    const int exitCode = run.Wait();
    const std::string out = TextOf("out.txt");
    const std::string err = TextOf("err.txt");
    if (row.exitCode >= 0) {
      EXPECT_EQ(exitCode, row.exitCode) << out << err;
      EXPECT_NE(err.find("stopped: "), std::string::npos) << err;
      EXPECT_NE(err.find(row.stopped), std::string::npos) << err;
    } else {
      // The first signal may already have stopped the run when the second comes.
      EXPECT_TRUE(exitCode == -1 || exitCode == 143) << exitCode;
    }
    EXPECT_NE(out.find(row.started), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(row.folder));
    EXPECT_FALSE(fs::exists(fs::path(row.folder) / platform::FolderLock::kFileName));
  }
  // A stopped conversion keeps no target that is not complete.
  EXPECT_FALSE(fs::exists("ChangeLib/big.wzl"));
#endif
}

}  // namespace
}  // namespace orvo
