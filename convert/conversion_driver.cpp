#include "convert/conversion_driver.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>

#include "imagelib/errors.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_creation.h"
#include "imagelib/library_factory.h"
#include "imagelib/library_files.h"
#include "imagelib/rgba_image.h"
#include "imagelib/wzl_library.h"
#include "platform/file_lookup.h"
#include "platform/folder_lock.h"
#include "platform/jobs.h"
#include "platform/ordered_pool.h"
#include "platform/path_text.h"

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

using FileList = std::vector<std::filesystem::path>;

// The files a target replaces, as they exist on disk (found without regard to case).
FileList TargetFilesOf(const std::string& target, int targetKind) {
  FileList files;
  for (const std::string& name :
       {target, targetKind == kTargetWzl ? TTavoWzl::IndexFileNameFor(target) : std::string()}) {
    if (name.empty()) continue;
    if (auto found = platform::FindFile(name)) files.push_back(*found);
  }
  return files;
}

// The first file of sources that is one of targets, the same file whatever name reaches it.
std::optional<std::filesystem::path> Clash(const FileList& targets, const FileList& sources) {
  for (const auto& target : targets) {
    for (const auto& source : sources) {
      std::error_code error;
      if (std::filesystem::equivalent(target, source, error)) return source;
    }
  }
  return std::nullopt;
}

// A target that would replace the source's own data file or index would destroy the
// library being read, so the run ends before anything is deleted.
void RefuseTargetThatIsTheSource(const TKovaImages& source, const std::string& target, int targetKind) {
  const FileList sourceFiles = LibraryFilesOnDisk(source.FileName);
  if (const auto clash = Clash(TargetFilesOf(target, targetKind), sourceFiles)) {
    throw LibraryError(platform::TextFromPath(*clash) + ": the conversion target is the source library itself");
  }
}

// The sources of a run, by item, as their files are on disk when the run starts.
std::vector<FileList> SourceFilesOfRun(const std::vector<std::string>& paths) {
  std::vector<FileList> files;
  files.reserve(paths.size());
  for (const std::string& item : paths) files.push_back(item.empty() ? FileList() : LibraryFilesOnDisk(item));
  return files;
}

// The target of item (with settings) would replace a source of another item of the run: the
// run ends before anything is deleted, naming both.
void RefuseTargetThatIsAnotherSource(size_t item, const std::vector<std::string>& paths,
                                     const std::vector<FileList>& sources, const ConversionSettings& settings) {
  const int kind = settings.TargetKind;
  if (kind != kTargetJpk && kind != kTargetWzl) return;
  const std::string target = ConversionTargetPath(settings.ChangeLibDir, paths[item], kind);
  const FileList targetFiles = TargetFilesOf(target, kind);
  for (size_t other = 0; other < paths.size(); ++other) {
    if (other == item) continue;
    if (const auto clash = Clash(targetFiles, sources[other])) {
      throw LibraryError(target + ", the conversion target of " + paths[item] + ", would replace " +
                         platform::TextFromPath(*clash) + ", the source " + paths[other] + " of this run");
    }
  }
}

// The targets of a run, each with the source file it is made from. Two different sources with
// one base name (a/Hum.WIL and b/hum.wis) would give one target, the later replacing the
// earlier: the run ends before that, naming both. The same file listed twice is no clash.
class TargetsOfRun {
 public:
  void Claim(const std::string& target, const std::string& item, const std::filesystem::path& sourceFile) {
    const auto [claimed, added] = m_targets.try_emplace(target, Claimant{item, sourceFile});
    if (added) return;
    std::error_code error;
    if (std::filesystem::equivalent(claimed->second.sourceFile, sourceFile, error)) return;
    throw LibraryError(claimed->second.item + " and " + item + " share the base name of the conversion target " +
                       target + ": the second would replace the first; convert them into different output folders");
  }

 private:
  struct Claimant {
    std::string item;
    std::filesystem::path sourceFile;
  };
  std::map<std::string, Claimant> m_targets;
};

// The data file of the library an item names, when it names one.
std::optional<std::filesystem::path> SourceLibraryFile(const std::string& item) {
  if (item.empty()) return std::nullopt;
  const std::optional<LibraryFile> file = FindLibraryFile(item);
  if (!file) return std::nullopt;
  return platform::FindFile(file->fileName);
}

// Every target of the run as the settings name them when it starts, before any file is touched.
void RefuseSourcesThatShareATarget(const std::vector<std::string>& paths, const ConversionSettings& settings) {
  const int kind = settings.TargetKind;
  if (kind != kTargetJpk && kind != kTargetWzl) return;
  TargetsOfRun targets;
  for (const std::string& item : paths) {
    if (const auto sourceFile = SourceLibraryFile(item)) {
      targets.Claim(ConversionTargetPath(settings.ChangeLibDir, item, kind), item, *sourceFile);
    }
  }
}

// The library whose index file item is (hum.wzx beside hum.wzl, Tiles.WIX beside Tiles.WIL):
// an index is converted with its library, never on its own.
std::optional<std::filesystem::path> LibraryOfIndexFile(const std::string& item) {
  const std::string_view extension = platform::FileExtension(item);
  const char* library = platform::EqualsIgnoringAsciiCase(extension, ".wzx")   ? ".wzl"
                        : platform::EqualsIgnoringAsciiCase(extension, ".wix") ? ".wil"
                                                                               : nullptr;
  if (library == nullptr) return std::nullopt;
  return platform::FindFile(item.substr(0, item.size() - extension.size()) + library);
}

std::unique_ptr<TDIB> OneByOne(int bitCount) {
  auto image = std::make_unique<TDIB>();
  image->Resize(1, 1);
  if (bitCount != 8) ConvertDibBitCount(*image, bitCount);
  return image;
}

// An image with alpha becomes a 32-bit colour image and its alpha as an 8-bit second image
// for a JPK target, and a 5-6-5 image whose transparent pixels are 0 for a WZL target (where
// every other pixel is drawn, so one too dark for 5-6-5 takes the darkest grey, never 0).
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
        uint16_t value = 0;
        if (p.alpha != 0) {
          value = static_cast<uint16_t>(((p.red << 8) & 0xF800) | ((p.green << 3) & 0x07E0) | (p.blue >> 3));
          if (value == 0) value = kDarkest565;
        }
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
  return platform::PlatformPathText(
      platform::JoinPathText(folder, platform::LowerAscii(name) + (targetKind == kTargetJpk ? ".jpk" : ".wzl")));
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

CopyResult CopyImages(TKovaImages* source, TKovaImages* target, ConversionSink& sink,
                      const ConversionOptions& options) {
  CopyResult result;
  if (source == nullptr || target == nullptr) return result;
  const int32_t count = std::max(source->ImageCount, 0);
  sink.SetImageProgress(0, count);
  const int jobs = platform::EffectiveJobs(options.jobs);
  const bool parallel = jobs > 1 && count >= 2;
  // In parallel each worker thread decodes through a handle of its own on the source's open
  // file, made from the source, which nothing changes meanwhile: the copy reads the version of
  // the source that was opened, even when another is put in its place by name. Otherwise the
  // images are made at their turn from the source.
  using Pool = platform::OrderedPool<PreparedEntry>;
  Pool::Limits limits;
  limits.threads = parallel ? jobs : 0;
  limits.ahead = 2 * jobs + 2;
  const TKovaImages& shape = *target;
  const std::string sourceName = source->FileName;
  Pool pool(count, limits, [&]() -> Pool::Maker {
    std::shared_ptr<TKovaImages> from;
    if (parallel) {
      from = source->CloneForReading();
    } else {
      from = std::shared_ptr<TKovaImages>(source, [](TKovaImages*) {});
    }
    return [from, &shape, sourceName](int64_t index) {
      int px = 0;
      int py = 0;
      std::unique_ptr<TImage> image = from->GetImage(static_cast<int32_t>(index), px, py);
      try {
        return PrepareTargetEntry(std::move(image), px, py, shape);
      } catch (const std::bad_alloc&) {
        throw OutOfMemoryError(sourceName, static_cast<int32_t>(index));
      }
    };
  });
  for (int32_t index = 0; index < count; ++index) {
    sink.PumpMessages();
    if (Stopped(options)) {
      result.stopped = true;
      break;
    }
    PreparedEntry entry;
    try {
      entry = pool.Take(index);
    } catch (const DamagedEntryError& error) {
      if (!options.skipDamaged) throw;
      // The number stays, with an empty slot.
      sink.Warn(error.what());
      ++result.damaged;
      entry = PrepareTargetEntry(nullptr, 0, 0, shape);
    }
    // Whether the target took the image is not looked at: one it refuses is missing from it.
    target->AddPreparedEntry(entry);
    ++result.copied;
    sink.SetImageProgress(index + 1, count);
  }
  // The target saves its header and index in batches; after the last image appended, also on
  // a stop, it names every one of them.
  target->FlushAppends();
  return result;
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

  // One run at a time writes into the output folder, from either program.
  const platform::FolderLock lock(platform::PathFromText(settings.ChangeLibDir));
  if (lock.Status() == platform::FolderLock::State::Busy) {
    throw FolderBusyError(settings.ChangeLibDir);
  }
  // What a killed run left there is finished or removed first.
  if (lock.Status() == platform::FolderLock::State::Held) {
    RecoverLibrariesIn(platform::PathFromText(settings.ChangeLibDir));
  }
  // Every target of the run is held against every other item's source before any file is
  // touched, and again at each item's turn with the settings of that moment; so are the
  // targets of the run against each other.
  const std::vector<FileList> sources = SourceFilesOfRun(paths);
  for (size_t item = 0; item < paths.size(); ++item) RefuseTargetThatIsAnotherSource(item, paths, sources, settings);
  RefuseSourcesThatShareATarget(paths, settings);

  ConversionOutcome outcome;
  const int total = static_cast<int>(paths.size());
  sink.SetFileProgress(0, total);
  // Items converted, and items handled in all: converted, skipped as an index file, or left
  // out because they could not be read. The closing lines come only when every item was
  // converted or is an index converted with its library.
  int converted = 0;
  int handled = 0;
  const auto itemHandled = [&] {
    ++handled;
    sink.SetFileProgress(handled, total);
    if (handled == total && outcome.failed.empty() && outcome.refusedPasswords == 0) {
      sink.Log(kClosingRule);
      sink.Log(kClosingTitle);
      sink.Log(kClosingRule);
    }
  };
  TargetsOfRun targets;
  std::string skipped;
  for (size_t itemIndex = 0; itemIndex < paths.size(); ++itemIndex) {
    const std::string& item = paths[itemIndex];
    if (item.empty() || !platform::FileExists(item)) {
      skipped += (skipped.empty() ? "" : ", ") + (item.empty() ? std::string("(empty)") : item);
      outcome.missing.push_back(item.empty() ? std::string("(empty)") : item);
      continue;
    }
    // "orvo convert --to wzl data/*" lists the index files beside their libraries.
    if (const auto library = LibraryOfIndexFile(item)) {
      sink.Warn(item + ": the index file of " + platform::NativePathText(*library) +
                ", converted with that library; skipped");
      itemHandled();
      continue;
    }
    // The settings of this item: the window may change the live ones while the item pumps
    // messages, and the worker threads read only this copy.
    const ConversionSettings current = settings;
    const std::string password = options.passwordFor ? options.passwordFor(item) : current.CurrentJpkPassword;
    auto source = OpenImageLibrary(item, password, true, FileAccess::ReadOnly);
    // A file that is no library, or a library that cannot be read, is named and left out; the
    // run goes on with the next item.
    if (!source) {
      sink.Log(Format("资源异常读取失败 %s", {item}));
      sink.Warn(DescribeOpenFailure(item) + "; skipped");
      outcome.failed.push_back(item);
      itemHandled();
      continue;
    }
    // Images that the header names and the index does not hold are lost: damage, which ends the
    // run before the target is touched unless damaged images are to be skipped.
    if (const auto damage = source->CountDamage()) {
      if (!options.skipDamaged) throw LibraryError(*damage);
      sink.Warn(*damage);
      ++outcome.damagedLibraries;
    }
    // Without its password a library has no images: an empty target would only replace an
    // earlier one, so none is made.
    if (PasswordRefused(*source)) {
      sink.Log(Format("资源异常读取失败 %s", {item}));
      sink.Warn(item + ": the password does not open this library");
      ++outcome.refusedPasswords;
      itemHandled();
      continue;
    }
    RefuseTargetThatIsAnotherSource(itemIndex, paths, sources, current);
    const int kind = current.TargetKind;
    const std::string target = ConversionTargetPath(current.ChangeLibDir, item, kind);
    if (kind == kTargetJpk || kind == kTargetWzl) {
      targets.Claim(target, item, platform::FindFile(source->FileName).value_or(std::filesystem::path()));
    }
    // The target is written under a temporary name and put in place of an earlier one only when
    // complete: a stopped, failed or killed item leaves what was there.
    std::unique_ptr<NewLibraryFiles> targetFiles;
    if (kind == kTargetJpk) {
      const std::string targetPassword = options.passwordFor ? options.passwordFor(target) : password;
      RefuseTargetThatIsTheSource(*source, target, kind);
      targetFiles = std::make_unique<NewLibraryFiles>(target, kLibraryJpk, targetPassword);
      sink.Log(Format("正在转换资源 %s  %s", {item, target}));
    } else if (kind == kTargetWzl) {
      sink.Log(Format("正在转换资源 %s  %s", {item, target}));
      RefuseTargetThatIsTheSource(*source, target, kind);
      targetFiles = std::make_unique<NewLibraryFiles>(target, kLibraryWzl, password);
    }
    const CopyResult copied = CopyImages(source.get(), targetFiles ? &targetFiles->Library() : nullptr, sink, options);
    outcome.damagedImages += copied.damaged;
    if (copied.stopped || Stopped(options)) {
      outcome.reason = "stopped";
      outcome.stopped = true;
      outcome.stoppedIn = item;
      outcome.imagesDone = copied.copied;
      outcome.imagesInItem = std::max(source->ImageCount, 0);
      outcome.itemsDone = converted;
      return outcome;
    }
    source.reset();
    if (targetFiles) targetFiles->PutInPlace();
    targetFiles.reset();
    sink.Log(Format("转换资源 %s ok", {item}));
    if (sink.LogLineCount() > 500) sink.ClearLog();
    ++converted;
    itemHandled();
  }
  outcome.itemsDone = converted;
  outcome.completed = handled == total && outcome.failed.empty() && outcome.refusedPasswords == 0;
  if (!outcome.missing.empty()) {
    outcome.reason = "no file at: " + skipped;
  } else if (!outcome.completed) {
    outcome.reason = "not every item was converted";
  }
  return outcome;
}

}  // namespace orvo
