#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "cli/terminal.h"
#include "imagelib/jpk_passwords.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "sample/sample_client.h"
#include "test_support.h"
#include "wdat/wdat_fixture.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using test::RunOrvo;
using test::ScratchDir;
using test::Terminal;
using test::TerminalRun;

const std::string kRule = "------------------------------------------------";
const std::string kDone = "------------------资源导出完毕------------------";
const std::string kStopped = "---------------------已停止---------------------";

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

size_t ImageFiles(const std::string& folder) {
  size_t count = 0;
  for (const auto& [name, bytes] : test::FilesIn(folder)) count += name != "header.dat";
  return count;
}

// A sample client in a fresh working folder.
class CliExport : public ::testing::Test {
 protected:
  static constexpr int kImages = 12;
  ScratchDir dir;
  test::WorkingDir working{dir.path()};

  void SetUp() override { WriteSampleClient("client", {kImages, 3, DefaultJpkPasswordFromEnvironment()}); }
};

TEST_F(CliExport, ScanPrintsOneListedPathALine) {
  const auto result = RunOrvo("scan client");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::string> lines = SplitLines(result.out);
  ASSERT_EQ(lines.size(), 4u);
  std::sort(lines.begin(), lines.begin() + 2);
  EXPECT_EQ(lines, (std::vector<std::string>{"client/data/hum.wzl", "client/data/magic.jpk", "client/map/0.map",
                                             "client/wav/click.wav"}));
  EXPECT_EQ(RunOrvo("scan nowhere").exitCode, 1);
  EXPECT_EQ(RunOrvo("scan").exitCode, 2);
}

// A client copied from Windows with its names as they were holds GBK bytes, which are no UTF-8:
// the JSON shows them with U+FFFD and gives their bytes beside them.
TEST_F(CliExport, ScanJsonStaysValidUtf8WithGbkNames) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names are Unicode: every name the program sees is UTF-8";
#endif
  const std::string folder = "\xD6\xD0\xCE\xC4";       // a GBK folder name
  const std::string library = "\xB1\xA6\xCE\xEF.wzl";  // a GBK library name
  fs::create_directories(folder + "/data");
  fs::copy_file("client/data/hum.wzl", folder + "/data/" + library);
  fs::create_directories("utf8/data");
  fs::copy_file("client/data/hum.wzl", "utf8/data/宝物.wzl");

  const std::string fffd = "\xEF\xBF\xBD";
  const auto gbk = RunOrvo("scan --json " + folder);
  ASSERT_EQ(gbk.exitCode, 0) << gbk.err;
  // The bytes of "\xD6\xD0\xCE\xC4" and of "\xD6\xD0\xCE\xC4/data/\xB1\xA6\xCE\xEF.wzl" in base64.
  EXPECT_EQ(gbk.out, "{\"folder\": \"" + fffd + fffd + fffd + fffd + "\", \"folder_bytes\": \"1tDOxA==\", " +
                         "\"paths\": [\"" + fffd + fffd + fffd + fffd + "/data/" + fffd + fffd + fffd + fffd +
                         ".wzl\"], \"path_bytes\": [\"1tDOxC9kYXRhL7Gmzu8ud3ps\"]}\n");
  // UTF-8 names are shown as they are, without the fields for raw bytes.
  const auto utf8 = RunOrvo("scan --json utf8");
  ASSERT_EQ(utf8.exitCode, 0) << utf8.err;
  EXPECT_EQ(utf8.out, "{\"folder\": \"utf8\", \"paths\": [\"utf8/data/宝物.wzl\"]}\n");
}

TEST_F(CliExport, ExportsAClientFolderThatVerifiesLibraryByLibrary) {
  const auto result = RunOrvo("export client");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> lines = SplitLines(result.out);
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[6], "正在导出资源 client/wav/click.wav ");
  EXPECT_EQ(lines[7], "导出资源 client/wav/click.wav ok.");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.end() - 2),
            (std::vector<std::string>{kRule, kDone, kRule}));
  // The files written: two libraries of kImages images and their header files, a map and a sound.
  EXPECT_EQ(lines[11],
            "导出更新：新增 " + std::to_string(2 * kImages + 4) + " 个文件，修改 0 个，删除 0 个，未变 0 个");
  // The client's WIL and WIS libraries are not exported, and the end of the run says so.
  EXPECT_EQ(lines[12].rfind("client/data 中有 3 个 WIL/WIS 资源未导出", 0), 0u) << lines[12];
  EXPECT_EQ(
      result.err,
      "orvo: client/data: 3 WIL/WIS libraries left out (Effect.wis, Objects.WIL, Tiles.WIL): the export takes WZL and "
      "JPK libraries; convert them first with orvo convert --to wzl\n");
  // The list file is made in the working folder when it is missing; magic.jpk has no entry
  // in it, and without a terminal the prompt gives the built-in password.
  EXPECT_TRUE(fs::exists("OrvoJpkList.txt"));
  EXPECT_EQ(ImageFiles("WClientdat/data/magic.jpk"), static_cast<size_t>(kImages));
  EXPECT_TRUE(fs::exists("WClientdat/map/0.map"));
  EXPECT_TRUE(fs::exists("WClientdat/wav/click.wav"));

  for (const char* library : {"hum.wzl", "magic.jpk"}) {
    SCOPED_TRACE(library);
    const auto verify = RunOrvo(std::string("verify-wdat WClientdat/data/") + library + " client/data/" + library);
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_NE(verify.out.find("all " + std::to_string(kImages) + " images agree"), std::string::npos) << verify.out;
  }
}

TEST_F(CliExport, AnUpdateListsItsChangesAndVerifyWdatChecksTheWholeTree) {
  ASSERT_EQ(RunOrvo("export client").exitCode, 0);
  fs::remove("client/map/0.map");
  test::WriteFile("client/wav/click.wav", {1, 2, 3});
  const auto result = RunOrvo("export --changes changes.txt client");
  ASSERT_EQ(result.exitCode, 0) << result.err;
#ifdef _WIN32
  const std::string expected = "- map\\0.map\n~ wav\\click.wav\n";
#else
  const std::string expected = "- map/0.map\n~ wav/click.wav\n";
#endif
  const std::vector<uint8_t> listed = test::ReadFile("changes.txt");
  std::vector<std::string> lines = SplitLines(std::string(listed.begin(), listed.end()));
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines[0] + "\n" + lines[1] + "\n", expected);
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_NE(
      result.out.find("导出更新：新增 0 个文件，修改 1 个，删除 1 个，未变 " + std::to_string(2 * kImages + 2) + " 个"),
      std::string::npos)
      << result.out;
  EXPECT_FALSE(fs::exists("WClientdat/map"));

  const auto agrees = RunOrvo("verify-wdat WClientdat client");
  EXPECT_EQ(agrees.exitCode, 0) << agrees.err;
  EXPECT_NE(agrees.out.find("WClientdat: 3 of 3 libraries, maps and sounds agree with client; 0 files belong to no "
                            "source"),
            std::string::npos)
      << agrees.out;
  // A file left from an older export belongs to no source.
  test::WriteFile("WClientdat/data/hum.wzl/00099.dat", {1});
  const auto stray = RunOrvo("verify-wdat WClientdat client");
  EXPECT_EQ(stray.exitCode, 1);
#ifndef _WIN32
  EXPECT_EQ(stray.err, "orvo: data/hum.wzl/00099.dat: belongs to no source\n");
#endif
}

// An export of one file into a whole export: with --keep-others the rest stays as it was and
// the record still names it, so a later whole export finds it in place; without, the run is the
// whole export and the rest goes.
TEST_F(CliExport, KeepOthersLeavesWhatTheRunDoesNotName) {
  ASSERT_EQ(RunOrvo("export client").exitCode, 0);
  test::WriteFile("client/wav/click.wav", {1, 2, 3});
  const auto kept = RunOrvo("export --keep-others client/wav/click.wav");
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_NE(kept.out.find("导出更新：新增 0 个文件，修改 1 个，删除 0 个，未变 0 个"), std::string::npos) << kept.out;
  const auto agrees = RunOrvo("verify-wdat WClientdat client");
  EXPECT_EQ(agrees.exitCode, 0) << agrees.out << agrees.err;
  const auto whole = RunOrvo("export client");
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_NE(
      whole.out.find("导出更新：新增 0 个文件，修改 0 个，删除 0 个，未变 " + std::to_string(2 * kImages + 4) + " 个"),
      std::string::npos)
      << whole.out;

  const auto alone = RunOrvo("export client/wav/click.wav");
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  EXPECT_NE(alone.out.find("删除 " + std::to_string(2 * kImages + 3) + " 个，未变 1 个"), std::string::npos)
      << alone.out;
  EXPECT_FALSE(fs::exists("WClientdat/data"));
  EXPECT_TRUE(fs::exists("WClientdat/wav"));
}

TEST_F(CliExport, OutputFolderAndPasswordListFromTheCommandLine) {
  test::WriteFile("list.txt", test::Bytes().text("; names of libraries\r\nMAGIC,not-its-password\r\n"));
  const auto result = RunOrvo("export --out out/wd --password-list list.txt client/data/magic.jpk client/data/HUM.WZL");
  // The list's password does not open magic.jpk: the run goes on, names it and fails at the end.
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(result.err.rfind("orvo: client/data/magic.jpk: the password does not open this library\n", 0), 0u)
      << result.err;
  EXPECT_FALSE(fs::exists("WClientdat"));
  EXPECT_FALSE(fs::exists("OrvoJpkList.txt"));
  // The list's password does not open the library: no folder is made for it.
  EXPECT_FALSE(fs::exists("out/wd/data/magic.jpk"));
  EXPECT_EQ(ImageFiles("out/wd/data/hum.wzl"), static_cast<size_t>(kImages));
}

TEST_F(CliExport, LogLinesToAFileKeepTheirPlaceAmongTheErrors) {
  // The log goes to the file in batches; a warning written in the middle of a library still
  // follows the line that announced the library.
  test::WriteFile("list.txt", test::Bytes().text("MAGIC,not-its-password\r\n"));
  test::ProcessOptions options;
  options.output = "combined.txt";
  options.errorIntoOutput = true;
  test::Process process(
      test::OrvoProgram(),
      test::SplitCommandWords(
          "export --password-list list.txt client/map/0.map client/data/magic.jpk client/wav/click.wav"),
      options);
  EXPECT_EQ(process.Wait(), 1);
  std::ifstream file("combined.txt", std::ios::binary);
  const std::string combined{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(SplitLines(combined),
            (std::vector<std::string>{
                "正在导出资源 client/map/0.map ",
                "导出资源 client/map/0.map ok.",
                "正在导出资源 client/data/magic.jpk ",
                "client/data/magic.jpk 密码错误或资源文件异常！",
                "orvo: client/data/magic.jpk: the password does not open this library",
                "正在导出资源 client/wav/click.wav ",
                "导出资源 client/wav/click.wav ok.",
                "导出更新：新增 2 个文件，修改 0 个，删除 0 个，未变 0 个",
                "client/data 中有 3 个 WIL/WIS 资源未导出（只导出 WZL 和 JPK）：请先用“资源格式转换”"
                "或 orvo convert --to wzl 转换为 WZL 后再导出",
                "orvo: client/data: 3 WIL/WIS libraries left out (Effect.wis, Objects.WIL, Tiles.WIL): "
                "the export takes WZL and JPK libraries; convert them first with orvo convert --to "
                "wzl",
            }));
}

TEST_F(CliExport, ExitCodes) {
  const struct {
    const char* name;
    std::string arguments;
    int exitCode;
    std::string err;  // a part of standard error
  } rows[] = {
      {"missing path", "export client/data/hum.wzl gone.wzl", 1, "no such file or folder: gone.wzl"},
      {"nothing of an exported kind", "export client/data/Objects.WIL", 1, "nothing to export"},
      {"missing password list", "export --password-list none.txt client", 1, "no such file or folder: none.txt"},
      {"no path", "export", 2, ""},
      {"verify without a header file", "verify-wdat client client/data/hum.wzl", 1, "header.dat: missing"},
      {"verify against no library", "verify-wdat client nothing.wzl", 1, "no such file or folder: nothing.wzl"},
      {"verify without its source", "verify-wdat client", 2, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = RunOrvo(row.arguments);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
    EXPECT_NE(result.err.find(row.err), std::string::npos) << result.err;
  }
}

TEST_F(CliExport, VerifyNamesTheFirstImageThatDiffers) {
  ASSERT_EQ(RunOrvo("export client/data/hum.wzl").exitCode, 0);
  std::string spoiled;
  for (const auto& [name, bytes] : test::FilesIn("WClientdat/data/hum.wzl")) {
    if (name == "header.dat" || name < "00003.dat") continue;
    auto changed = bytes;
    if (changed.size() <= 64) continue;
    changed[16] ^= 0x01;  // the drawing offset px in the entry header
    test::WriteFile("WClientdat/data/hum.wzl/" + name, changed);
    spoiled = name.substr(0, 5);
    break;
  }
  ASSERT_FALSE(spoiled.empty());
  const auto result = RunOrvo("verify-wdat WClientdat/data/hum.wzl client/data/hum.wzl");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("WClientdat/data/hum.wzl: image " + std::to_string(std::stoi(spoiled))), std::string::npos)
      << result.err;
}

TEST_F(CliExport, PasswordPromptOnATerminalMasksWhatIsTyped) {
  ORVO_NEEDS_TERMINAL();
  test::WriteFile("empty-list.txt", {});
  const struct {
    const char* name;
    std::string typed;
    size_t images;
  } rows[] = {
      {"a typed password that is wrong", "wrongpw\r", 0},
      {"an empty answer keeps the preset", "\r", static_cast<size_t>(kImages)},
      {"a cancelled prompt gives the preset", "abc\x1b", static_cast<size_t>(kImages)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all("WClientdat");
    Terminal terminal("export --password-list empty-list.txt client/data/magic.jpk");
    ASSERT_TRUE(terminal.WaitFor("client/data/magic.jpk 输入JPK密码！"));
    terminal.Type(row.typed);
    const TerminalRun run = terminal.Finish();
    EXPECT_EQ(run.exitCode, row.images == 0 ? 1 : 0) << run.output;
    EXPECT_EQ(run.output.find("wrongpw"), std::string::npos);
    EXPECT_EQ(run.output.find("418K7"), std::string::npos);
    EXPECT_EQ(ImageFiles("WClientdat/data/magic.jpk"), row.images);
  }
}

TEST_F(CliExport, CtrlCAtThePasswordPromptStopsTheRun) {
  ORVO_NEEDS_TERMINAL();
  test::WriteFile("empty-list.txt", {});
  // The program waits at the prompt, so the interrupt arrives at a known point: the library is
  // not opened, the run ends before the next path and says how far it got.
  Terminal terminal("export --password-list empty-list.txt client/data/magic.jpk client/data/hum.wzl");
  ASSERT_TRUE(terminal.WaitFor("输入JPK密码！"));
  terminal.Interrupt();
  const TerminalRun run = terminal.Finish();
  EXPECT_EQ(run.exitCode, 130) << run.output;
  // The library was not exported: no "ok" line follows the stop.
  EXPECT_NE(run.output.find(kStopped), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("导出资源 client/data/magic.jpk ok."), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("stopped at magic.jpk: 0 of 2 paths exported"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(kDone), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("正在导出资源 client/data/hum.wzl"), std::string::npos);
  EXPECT_FALSE(fs::exists("WClientdat/data/magic.jpk"));
  EXPECT_FALSE(fs::exists("WClientdat/data/hum.wzl"));
}

TEST_F(CliExport, CtrlCInTheLastLibraryNeverEndsWithSuccess) {
  ORVO_NEEDS_TERMINAL();
  // A library large enough that the interrupt comes while its images are written.
  CreateEmptyLibrary("big.wzl", kLibraryWzl);
  {
    auto library = OpenImageLibrary("big.wzl", "", true, FileAccess::ReadWrite);
    const auto image = NewImageDib(16, 2, 2);
    for (int i = 0; i < 20000; ++i) library->AddImage(image.get(), nullptr, 0, 0, false);
  }
  Terminal terminal("export big.wzl");
  ASSERT_TRUE(terminal.WaitFor("正在导出资源 big.wzl"));
  terminal.Interrupt();
  const TerminalRun run = terminal.Finish();
  // Neither the library's "ok" line nor the closing lines; the exit code and the summary tell
  // the truth.
  EXPECT_EQ(run.exitCode, 130) << run.output;
  EXPECT_NE(run.output.find(kStopped), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("导出资源 big.wzl ok."), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(kDone), std::string::npos) << run.output;
  const size_t summary = run.output.find("stopped: ");
  ASSERT_NE(summary, std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" of 20,000 images of big.wzl exported", summary), std::string::npos) << run.output;
  const size_t written = ImageFiles("WClientdat/data/big.wzl");
  EXPECT_LT(written, 20000u);
  // header.dat names only the images written: its count (at 52, in the WZL header record)
  // and its index.
  const std::vector<uint8_t> header = test::ReadFile("WClientdat/data/big.wzl/header.dat");
  ASSERT_GE(header.size(), 56u);
  EXPECT_EQ(static_cast<size_t>(header[52] | header[53] << 8 | header[54] << 16 | header[55] << 24), written);
  EXPECT_EQ(header.size(), 8u + 64u + 48u + 4u * written);
}

}  // namespace
}  // namespace orvo
