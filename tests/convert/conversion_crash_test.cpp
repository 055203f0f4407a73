// A conversion killed at any moment leaves a target whose header and index name only
// complete images.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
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

void ExpectPrefixOf(const std::string& partialPath, const std::string& completePath) {
  // The command line opens the sample with the built-in password it sees.
  const std::string password = DefaultJpkPasswordFromEnvironment();
  auto partial = OpenImageLibrary(partialPath, password, true);
  auto complete = OpenImageLibrary(completePath, password, true);
  ASSERT_NE(partial, nullptr);
  ASSERT_NE(complete, nullptr);
  ASSERT_LE(partial->ImageCount, complete->ImageCount);
  for (int32_t i = 0; i < partial->ImageCount; ++i) {
    SCOPED_TRACE(i);
    int px = 0, py = 0, qx = 0, qy = 0;
    std::unique_ptr<TImage> got;
    ASSERT_NO_THROW(got = partial->GetImage(i, px, py));
    auto expected = complete->GetImage(i, qx, qy);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(PixelsOf(got.get()), PixelsOf(expected.get()));
    EXPECT_EQ(px, qx);
    EXPECT_EQ(py, qy);
  }
}

TEST(ConversionCrash, KilledRunsLeaveOnlyCompleteImages) {
  test::ScratchDir dir;
  WriteSampleClient(dir.path() / "client", {400, 11, DefaultJpkPasswordFromEnvironment()});
  const std::string source = platform::NativePathText(dir.path() / "client" / "data" / "magic.jpk");
  std::mt19937 random(20261217);
  for (const std::string to : {"wzl", "jpk"}) {
    SCOPED_TRACE(to);
    const fs::path reference = dir.path() / ("reference-" + to);
    fs::create_directories(reference);
    const auto result = test::RunOrvo("convert --quiet --to " + to + " --out '" +
                                      platform::NativePathText(reference / "out") + "' '" + source + "'");
    ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
    const std::string complete = platform::NativePathText(reference / "out" / ("magic." + to));
    int interrupted = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
      const fs::path run = dir.path() / ("run-" + to + "-" + std::to_string(attempt));
      fs::create_directories(run);
      const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 400)(random));
      if (ConvertAndKill(run, to, source, delay)) ++interrupted;
      const fs::path target = run / "ChangeLib" / ("magic." + to);
      if (!fs::exists(target)) continue;  // killed before the target was created
      ExpectPrefixOf(platform::NativePathText(target), complete);
    }
    EXPECT_GT(interrupted, 0) << "no run was killed in flight: the sample converts too fast";
  }
}

}  // namespace
}  // namespace orvo
