// A conversion killed at any moment leaves the earlier target as it was, or the new one whole;
// the next run clears up what the killed one left.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_passwords.h"
#include "imagelib/library_factory.h"
#include "imagelib/rgba_image.h"
#include "platform/path_text.h"
#include "sample/sample_client.h"
#include "test_support.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

// Starts `orvo convert` in folder and kills it after the delay; gives whether it was still running.
bool ConvertAndKill(const fs::path& folder, const std::string& to, const std::string& source,
                    std::chrono::milliseconds delay) {
  test::Process convert(test::OrvoProgram(), {"convert", "--quiet", "--jobs", "2", "--to", to, source},
                        {.workingFolder = folder});
  std::this_thread::sleep_for(delay);
  const bool running = convert.Kill();
  return convert.Wait() == -1 && running;
}

std::vector<uint8_t> PixelsOf(const TImage* image) {
  if (auto* dib = dynamic_cast<const TDIB*>(image)) return {dib->Pixels().begin(), dib->Pixels().end()};
  if (auto* rgba = dynamic_cast<const TRgbaImage*>(image)) {
    std::vector<uint8_t> bytes;
    for (const TRgba& p : rgba->Pixels()) bytes.insert(bytes.end(), {p.red, p.green, p.blue, p.alpha});
    return bytes;
  }
  return {};
}

// The images of two libraries, decoded, are the same.
void ExpectSameImages(const std::string& gotPath, const std::string& expectedPath) {
  // The command line opens the sample with the built-in password it sees.
  const std::string password = DefaultJpkPasswordFromEnvironment();
  auto got = OpenImageLibrary(gotPath, password, true);
  auto expected = OpenImageLibrary(expectedPath, password, true);
  ASSERT_NE(got, nullptr);
  ASSERT_NE(expected, nullptr);
  ASSERT_EQ(got->ImageCount, expected->ImageCount);
  for (int32_t i = 0; i < got->ImageCount; ++i) {
    SCOPED_TRACE(i);
    int px = 0, py = 0, qx = 0, qy = 0;
    std::unique_ptr<TImage> image;
    ASSERT_NO_THROW(image = got->GetImage(i, px, py));
    auto wanted = expected->GetImage(i, qx, qy);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(PixelsOf(image.get()), PixelsOf(wanted.get()));
    EXPECT_EQ(px, qx);
    EXPECT_EQ(py, qy);
  }
}

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ConversionCrash, KilledRunsLeaveTheEarlierTargetOrTheNewOneWhole) {
  test::ScratchDir dir;
  const std::string password = DefaultJpkPasswordFromEnvironment();
  WriteSampleClient(dir.path() / "client", {400, 11, password});
  WriteSampleClient(dir.path() / "earlier-client", {30, 12, password});
  const std::string source = platform::NativePathText(dir.path() / "client" / "data" / "magic.jpk");
  const std::string earlierSource = platform::NativePathText(dir.path() / "earlier-client" / "data" / "magic.jpk");
  std::mt19937 random(20261217);
  for (const std::string to : {"wzl", "jpk"}) {
    SCOPED_TRACE(to);
    const std::vector<std::string> files =
        to == "wzl" ? std::vector<std::string>{"magic.wzl", "magic.wzx"} : std::vector<std::string>{"magic.jpk"};
    const auto convert = [&](const fs::path& out, const std::string& from) {
      const auto result =
          test::RunOrvo("convert --quiet --to " + to + " --out '" + platform::NativePathText(out) + "' '" + from + "'");
      ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
    };
    const fs::path reference = dir.path() / ("reference-" + to);
    convert(reference, source);
    const fs::path earlier = dir.path() / ("earlier-" + to);
    convert(earlier, earlierSource);
    int interrupted = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
      SCOPED_TRACE(attempt);
      const fs::path run = dir.path() / ("run-" + to + "-" + std::to_string(attempt));
      const fs::path out = run / "ChangeLib";
      fs::create_directories(out);
      for (const std::string& name : files) fs::copy_file(earlier / name, out / name);
      const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 400)(random));
      if (ConvertAndKill(run, to, source, delay)) ++interrupted;
      const std::string target = platform::NativePathText(out / files[0]);
      if (fs::exists(target + ".orvo-edit")) {
        // Killed while its two files were put in place: readers wait for the next writer.
        EXPECT_THROW(OpenImageLibrary(target, password, true), LibraryError);
      } else {
        bool untouched = true;
        for (const std::string& name : files)
          untouched = untouched && test::ReadFile(platform::NativePathText(out / name)) ==
                                       test::ReadFile(platform::NativePathText(earlier / name));
        if (!untouched) ExpectSameImages(target, platform::NativePathText(reference / files[0]));
      }
      // The next run finishes or removes what the killed one left, and writes the target whole.
      convert(out, source);
      EXPECT_EQ(NamesIn(out), files);
      ExpectSameImages(target, platform::NativePathText(reference / files[0]));
    }
    EXPECT_GT(interrupted, 0) << "no run was killed in flight: the sample converts too fast";
  }
}

}  // namespace
}  // namespace orvo
