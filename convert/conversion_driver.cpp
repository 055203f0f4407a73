#include "convert/conversion_driver.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "imagelib/errors.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "imagelib/rgba_image.h"
#include "imagelib/wzl_library.h"
#include "platform/file_lookup.h"
#include "platform/jobs.h"
#include "platform/ordered_pool.h"

namespace orvo {
namespace {

const char* const kClosingRule = "------------------------------------------------";
const char* const kClosingTitle = "------------------转换资源完毕------------------";

// Replaces each "%s" of a log pattern with the next argument.
std::string Format(const char* pattern, std::initializer_list<std::string> arguments) {
  std::string result;
  auto next = arguments.begin();
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's' && next != arguments.end()) {
      result += *next++;
      ++p;
    } else {
      result += *p;
    }
  }
  return result;
}

bool Stopped(const ConversionOptions& options) { return options.stop != nullptr && options.stop->load(); }

// The files a library consists of, as they exist on disk.
std::vector<std::filesystem::path> FilesOf(const std::string& dataName, const std::string& indexName) {
  std::vector<std::filesystem::path> files;
  for (const std::string& name : {dataName, indexName}) {
    if (name.empty()) continue;
    if (auto found = platform::FindFile(name)) files.push_back(*found);
  }
  return files;
}

// A target that would replace the source's own data file or index would destroy the
// library being read, so the run ends before anything is deleted.
void RefuseTargetThatIsTheSource(const TKovaImages& source, const std::string& target, int targetKind) {
  const std::string targetIndex = targetKind == kTargetWzl
                                      ? platform::ExtractFileDir(target) + platform::ExtractBaseName(target) + ".wzx"
                                      : std::string();
  for (const auto& targetFile : FilesOf(target, targetIndex)) {
    for (const auto& sourceFile : FilesOf(source.FileName, source.IndexFileName)) {
      std::error_code error;
      if (std::filesystem::equivalent(targetFile, sourceFile, error)) {
        throw LibraryError(platform::TextFromPath(targetFile) + ": the conversion target is the source library itself");
      }
    }
  }
}

std::unique_ptr<TDIB> OneByOne(int bitCount) {
  auto image = std::make_unique<TDIB>();
  image->Resize(1, 1);
  if (bitCount != 8) ConvertDibBitCount(*image, bitCount);
  return image;
}

// An image with alpha becomes a 32-bit colour image and its alpha as an 8-bit second image
// for a JPK target, and a 5-6-5 image whose transparent pixels are 0 for a WZL target.
void SplitRgbaImage(const TRgbaImage& rgba, bool wzlTarget, std::unique_ptr<TDIB>& colour,
                    std::unique_ptr<TDIB>& alpha) {
  const int width = rgba.Width();
  const int height = rgba.Height();
  if (wzlTarget) {
    colour = NewImageDib(16, width, height);
    for (int y = 0; y < height; ++y) {
      uint8_t* row = colour->Row(y);
      const auto pixels = rgba.Row(y);
      for (int x = 0; x < width; ++x) {
        const TRgba& p = pixels[static_cast<size_t>(x)];
        const uint16_t value =
            p.alpha == 0 ? 0
                         : static_cast<uint16_t>(((p.red << 8) & 0xF800) | ((p.green << 3) & 0x07E0) | (p.blue >> 3));
        row[2 * x] = static_cast<uint8_t>(value);
        row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
      }
    }
    return;
  }
  colour = NewImageDib(32, width, height);
  alpha = NewImageDib(8, width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = colour->Row(y);
    uint8_t* alphaRow = alpha->Row(y);
    const auto pixels = rgba.Row(y);
    for (int x = 0; x < width; ++x) {
      const TRgba& p = pixels[static_cast<size_t>(x)];
      row[4 * x] = p.blue;
      row[4 * x + 1] = p.green;
      row[4 * x + 2] = p.red;
      row[4 * x + 3] = 0;
      alphaRow[x] = p.alpha;
    }
  }
}

}  // namespace

std::string ConversionTargetPath(const std::string& folder, const std::string& source, int targetKind) {
  // The source's file name without its last extension, lowered in case.
  std::string name = platform::FileNameOfPath(source);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  // ".\ChangeLib" gives ".\ChangeLib\x.wzl".
  return platform::JoinPathText(folder, platform::LowerAscii(name) + (targetKind == kTargetJpk ? ".jpk" : ".wzl"));
}

PreparedEntry PrepareTargetEntry(std::unique_ptr<TImage> image, int px, int py, const TKovaImages& target) {
  const bool wzlTarget = target.LibraryType == kLibraryWzl;
  const int bits = wzlTarget ? 16 : target.BitCount;
  std::unique_ptr<TDIB> colour;
  std::unique_ptr<TDIB> alpha;
  if (image == nullptr) {
    // An index without an image keeps its number through a blank 1 x 1 image.
    colour = std::make_unique<TDIB>();
    colour->Resize(1, 1);
  } else {
    const bool tiny = static_cast<int64_t>(image->Width()) * image->Height() <= 4;
    if (auto* rgba = dynamic_cast<TRgbaImage*>(image.get())) {
      if (tiny) {
        colour = OneByOne(bits);
      } else {
        SplitRgbaImage(*rgba, wzlTarget, colour, alpha);
      }
    } else {
      colour.reset(static_cast<TDIB*>(image.release()));
      if (tiny) colour->Resize(1, 1);
      ConvertDibBitCount(*colour, bits);
    }
  }
  return target.PrepareEntry(colour.get(), alpha.get(), static_cast<int16_t>(px), static_cast<int16_t>(py), true);
}

void CopyOneImage(std::unique_ptr<TImage> image, int px, int py, TKovaImages& target) {
  // Whether the target took the image is not looked at: one it refuses is missing from it.
  target.AddPreparedEntry(PrepareTargetEntry(std::move(image), px, py, target));
}

void CopyImages(TKovaImages* source, TKovaImages* target, ConversionSink& sink, const ConversionOptions& options,
                const SourceOpener& openSource) {
  if (source == nullptr || target == nullptr) return;
  const int32_t count = std::max(source->ImageCount, 0);
  sink.SetImageProgress(0, count);
  const int jobs = platform::EffectiveJobs(options.jobs);
  const bool parallel = jobs > 1 && openSource && count >= 2;
  // In parallel each worker thread decodes from a handle of its own, the first from the source
  // itself, which this thread leaves alone meanwhile: every handle holds the library's whole
  // index. Otherwise the images are made at their turn from the source.
  using Pool = platform::OrderedPool<PreparedEntry>;
  Pool::Limits limits;
  limits.threads = parallel ? jobs : 0;
  limits.ahead = 2 * jobs + 2;
  const TKovaImages& shape = *target;
  std::atomic<bool> sourceLent{false};
  Pool pool(count, limits, [&]() -> Pool::Maker {
    std::shared_ptr<TKovaImages> from;
    if (parallel && sourceLent.exchange(true)) {
      from = openSource();
    } else {
      from = std::shared_ptr<TKovaImages>(source, [](TKovaImages*) {});
    }
    return [from, &shape](int64_t index) {
      int px = 0;
      int py = 0;
      std::unique_ptr<TImage> image = from ? from->GetImage(static_cast<int32_t>(index), px, py) : nullptr;
      return PrepareTargetEntry(std::move(image), px, py, shape);
    };
  });
  for (int32_t index = 0; index < count; ++index) {
    sink.PumpMessages();
    if (Stopped(options)) break;
    // Whether the target took the image is not looked at: one it refuses is missing from it.
    target->AddPreparedEntry(pool.Take(index));
    sink.SetImageProgress(index + 1, count);
  }
  // The target saves its header and index in batches; after the last image appended, also on
  // a stop, it names every one of them.
  target->FlushAppends();
}

ConversionOutcome ConvertLibraries(const std::vector<std::string>& paths, ConversionSink& sink,
                                   const ConversionSettings& settings, const ConversionOptions& options) {
  // The window pumps messages during a run, so a second run could be started inside it.
  static std::atomic<bool> running{false};
  if (paths.empty() || running.exchange(true)) return {false, paths.empty() ? "nothing to convert" : "busy"};
  struct Release {
    ~Release() { running = false; }
  } release;
  if (options.stop != nullptr) options.stop->store(false);

  const int total = static_cast<int>(paths.size());
  sink.SetFileProgress(0, total);
  int converted = 0;
  std::string skipped;
  for (const std::string& item : paths) {
    if (item.empty() || !platform::FileExists(item)) {
      skipped += (skipped.empty() ? "" : ", ") + (item.empty() ? std::string("(empty)") : item);
      continue;
    }
    // The settings of this item: the window may change the live ones while the item pumps
    // messages, and the worker threads read only this copy.
    const ConversionSettings current = settings;
    const std::string& password = current.CurrentJpkPassword;
    auto source = OpenImageLibrary(item, password, true, FileAccess::ReadOnly);
    if (!source) {
      sink.Log(Format("资源异常读取失败 %s", {item}));
      return {false, "cannot read library: " + item};
    }
    const int kind = current.TargetKind;
    const std::string target = ConversionTargetPath(current.ChangeLibDir, item, kind);
    std::unique_ptr<TKovaImages> targetLibrary;
    if (kind == kTargetJpk || kind == kTargetWzl) RefuseTargetThatIsTheSource(*source, target, kind);
    if (kind == kTargetJpk) {
      CreateEmptyLibrary(target, kLibraryJpk, password);
      targetLibrary = OpenImageLibrary(target, password, true, FileAccess::ReadWrite);
      sink.Log(Format("正在转换资源 %s  %s", {item, target}));
    } else if (kind == kTargetWzl) {
      sink.Log(Format("正在转换资源 %s  %s", {item, target}));
      CreateEmptyLibrary(target, kLibraryWzl, password);
      targetLibrary = OpenImageLibrary(target, password, true, FileAccess::ReadWrite);
    }
    const std::string sourceName = source->FileName;
    CopyImages(source.get(), targetLibrary.get(), sink, options,
               [sourceName, password] { return OpenImageLibrary(sourceName, password, true, FileAccess::ReadOnly); });
    if (Stopped(options)) return {false, "stopped"};
    sink.Log(Format("转换资源 %s ok", {item}));
    source.reset();
    targetLibrary.reset();
    if (sink.LogLineCount() > 500) sink.ClearLog();
    ++converted;
    sink.SetFileProgress(converted, total);
    if (converted == total) {
      sink.Log(kClosingRule);
      sink.Log(kClosingTitle);
      sink.Log(kClosingRule);
    }
  }
  if (converted == total) return {true, {}};
  return {false, "no file at: " + skipped};
}

}  // namespace orvo
