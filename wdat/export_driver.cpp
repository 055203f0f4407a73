#include "wdat/export_driver.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "imagelib/errors.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_factory.h"
#include "platform/file_lookup.h"
#include "platform/folder_lock.h"
#include "platform/jobs.h"
#include "platform/ordered_pool.h"
#include "platform/path_text.h"
#include "wdat/export_format.h"

namespace orvo {
namespace fs = std::filesystem;

namespace {

const char* const kRule = "------------------------------------------------";
const char* const kDoneTitle = "------------------资源导出完毕------------------";
const char* const kStoppedTitle = "---------------------已停止---------------------";

// The log is emptied before a path once it holds more lines than this.
constexpr int kMaxLogLines = 500;

// How far copies are made ahead of the run: at most this many files, and no new one while
// the copies made but not yet written hold this many bytes.
constexpr size_t kMaxCopiesAhead = 1024;
constexpr size_t kMaxBytesAhead = size_t{128} << 20;

enum class ResourceKind { Other, Jpk, Wzl, Map, Sound };

// The kind a path names by its extension (from the last "." of the file name on).
ResourceKind ResourceKindOf(const std::string& path) {
  if (const auto library = LibraryKindOfExtension(path)) {
    if (*library == kLibraryJpk) return ResourceKind::Jpk;
    if (*library == kLibraryWzl) return ResourceKind::Wzl;
    return ResourceKind::Other;
  }
  const std::string_view extension = platform::FileExtension(path);
  if (platform::EqualsIgnoringAsciiCase(extension, ".map")) return ResourceKind::Map;
  if (platform::EqualsIgnoringAsciiCase(extension, ".wav")) return ResourceKind::Sound;
  return ResourceKind::Other;
}

// How the list holds a path: lowered in case; nothing for a kind it does not take.
std::optional<std::string> ListedForm(const std::string& path) {
  if (path.empty() || ResourceKindOf(path) == ResourceKind::Other) return std::nullopt;
  return platform::LowerAscii(path);
}

bool Stopped(const platform::StopFlag* stop) { return stop != nullptr && stop->load(); }

// Whether two parts of paths name the same file or folder.
bool SameName(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
  // Names that differ only in case are one name there; a path as written keeps its case.
  return platform::EqualsIgnoringAsciiCase(platform::TextFromPath(a), platform::TextFromPath(b));
#else
  return a == b;
#endif
}

bool Inside(const fs::path& file, const fs::path& folder) {
  const auto mismatch = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end(), SameName);
  return mismatch.first == folder.end();
}

// How a file in a folder lies against another folder, both canonical: inside it whatever
// its name, never, or only when its name is that folder's last part (a folder one level
// below the file's own).
struct Relation {
  enum class Kind { Never, Always, IfNamed };
  Kind kind = Kind::Never;
  fs::path name;

  bool Holds(const fs::path& fileName) const {
    return kind == Kind::Always || (kind == Kind::IfNamed && SameName(fileName, name));
  }
};

Relation RelationOf(const fs::path& folder, const fs::path& target) {
  const auto [inTarget, inFolder] = std::mismatch(target.begin(), target.end(), folder.begin(), folder.end(), SameName);
  if (inTarget == target.end()) return {Relation::Kind::Always, {}};
  if (inFolder == folder.end() && std::next(inTarget) == target.end()) return {Relation::Kind::IfNamed, *inTarget};
  return {};
}

// Where listed files really lie, links followed, against the folders a run writes into
// (targets). The files of a run share a few folders, so a folder is made canonical and set
// against the targets once, not once per file; a file that is a link itself is followed on
// its own.
class SourceLocations {
 public:
  explicit SourceLocations(std::vector<std::optional<fs::path>> targets) : m_targets(std::move(targets)) {}

  // Per target, whether the file at path lies inside it; nothing when no file is found at
  // path or its place cannot be settled. knownPlain: a listing of its folder showed the
  // path's name as a plain file (not a link).
  std::optional<std::vector<bool>> Of(const std::string& path, bool knownPlain) {
    std::error_code error;
    // Most paths name a plain file as written: one look at it settles that.
    const fs::path written = platform::PathFromText(path);
    const bool plainFile = knownPlain || fs::is_regular_file(fs::symlink_status(written, error));
    const auto found = plainFile ? std::optional(written) : platform::FindFile(path);
    if (!found) return std::nullopt;
    if (!plainFile && fs::is_symlink(*found, error)) {
      const fs::path source = fs::weakly_canonical(*found, error);
      if (error) return std::nullopt;
      return InsideTargets(source);
    }
    const fs::path parent = found->has_parent_path() ? found->parent_path() : fs::path(".");
    auto [folder, added] = m_folders.try_emplace(parent.native());
    if (added) folder->second = Settle(parent);
    if (!folder->second.canonical) return std::nullopt;
    const fs::path name = found->filename();
    if (folder->second.relations.empty()) return InsideTargets(*folder->second.canonical / name);
    std::vector<bool> inside(m_targets.size());
    for (size_t k = 0; k < inside.size(); ++k) inside[k] = folder->second.relations[k].Holds(name);
    return inside;
  }

 private:
  struct Folder {
    std::optional<fs::path> canonical;
    // Per target; empty when the canonical form ends in a separator ("/"), where a file's
    // place is worked out from its whole path.
    std::vector<Relation> relations;
  };

  Folder Settle(const fs::path& parent) const {
    Folder folder;
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(parent, error);
    if (error) return folder;
    if (canonical.has_filename()) {
      for (const auto& target : m_targets)
        folder.relations.push_back(target ? RelationOf(canonical, *target) : Relation{});
    }
    folder.canonical = std::move(canonical);
    return folder;
  }

  std::vector<bool> InsideTargets(const fs::path& file) const {
    std::vector<bool> inside(m_targets.size());
    for (size_t k = 0; k < inside.size(); ++k) inside[k] = m_targets[k] && Inside(file, *m_targets[k]);
    return inside;
  }

  std::vector<std::optional<fs::path>> m_targets;
  std::unordered_map<fs::path::string_type, Folder> m_folders;
};

// The folders of the output folder that an export writes into, in the order they are checked.
constexpr const char* kWdatFolders[] = {"data", "map", "wav"};

// Where the listed files lie against the output folder, settled once before a run with one
// look at each file.
struct PlacesOfRun {
  // Per path: the index in kWdatFolders of the folder of the output folder that holds its
  // file (the first one), or -1.
  std::vector<int> wdatFolder;
  // Per path: whether its file was found, and outside the output folder, where no earlier
  // path of the run can write it. Bytes, not bits: threads fill in paths side by side.
  std::vector<uint8_t> outsideOutput;
};

// The plain files of the folders that hold many of the listed paths, from one listing of
// each: a look at every path would be a call to the system per path.
class ListedPlainFiles {
 public:
  explicit ListedPlainFiles(const std::vector<std::string>& paths) {
    std::unordered_map<std::string_view, size_t> counts;
    for (const std::string& path : paths) ++counts[platform::FileDirOfPath(path)];
    for (const auto& [folder, count] : counts) {
      if (count < kManyPaths) continue;
      const std::string text(folder);
      if (auto names = platform::PlainFileNames(platform::PathFromText(text.empty() ? "." : text))) {
        m_folders.emplace_back(text, std::move(*names));
      }
    }
  }

  // Whether path's folder was listed and showed its name as a plain file.
  bool Holds(const std::string& path) const {
    const std::string_view folder = platform::FileDirOfPath(path);
    for (const auto& [listed, names] : m_folders) {
      if (listed == folder) return names.count(path.substr(folder.size())) != 0;
    }
    return false;
  }

 private:
  static constexpr size_t kManyPaths = 64;

  std::vector<std::pair<std::string, std::unordered_set<std::string>>> m_folders;
};

// Paths are looked at in runs of this many, on all threads: a look is a call to the system
// for every path.
constexpr size_t kPlacesPerRun = 2048;

PlacesOfRun PlacesOf(const std::vector<std::string>& paths, const std::string& wdatDir, int jobs) {
  PlacesOfRun places;
  places.wdatFolder.assign(paths.size(), -1);
  places.outsideOutput.assign(paths.size(), 0);
  std::error_code error;
  const fs::path root = fs::weakly_canonical(platform::PathFromText(wdatDir), error);
  if (error) return places;
  // The output folder first, then its folders in the order of kWdatFolders.
  std::vector<std::optional<fs::path>> targets{root};
  for (const char* name : kWdatFolders) {
    const auto existing = platform::FindDirectory(root / name);
    fs::path folder = fs::weakly_canonical(existing ? *existing : root / name, error);
    targets.push_back(error ? std::nullopt : std::optional(std::move(folder)));
  }
  const ListedPlainFiles listed(paths);
  // Each thread settles the folders it meets on its own; a run writes only its own paths.
  using Pool = platform::OrderedPool<bool>;
  const auto runs = static_cast<int64_t>((paths.size() + kPlacesPerRun - 1) / kPlacesPerRun);
  Pool::Limits limits;
  limits.threads = jobs > 1 ? jobs : 0;
  limits.ahead = runs;
  Pool pool(runs, limits, [&]() -> Pool::Maker {
    return [&, locations = std::make_shared<SourceLocations>(targets)](int64_t run) {
      const size_t end = std::min(paths.size(), static_cast<size_t>(run + 1) * kPlacesPerRun);
      for (size_t i = static_cast<size_t>(run) * kPlacesPerRun; i < end; ++i) {
        const auto inside = locations->Of(paths[i], listed.Holds(paths[i]));
        if (!inside) continue;
        places.outsideOutput[i] = (*inside)[0] ? 0 : 1;
        for (size_t k = 1; k < inside->size() && places.wdatFolder[i] < 0; ++k) {
          if ((*inside)[k]) places.wdatFolder[i] = static_cast<int>(k - 1);
        }
      }
      return true;
    };
  });
  for (int64_t run = 0; run < runs; ++run) pool.Take(run);
  return places;
}

// Makes the compressed copies of a run's maps and sounds on worker threads ahead of their
// turn. The driver still writes every copy at its turn, in list order, so the files, the log
// and the stop points are those of a run that makes each copy at its turn. A source inside
// the output folder is left to its turn: an earlier path of the run may write it.
class CopyPrefetcher {
 public:
  CopyPrefetcher(const std::vector<std::string>& paths, const std::vector<uint8_t>& outsideOutput, int jobs) {
    if (jobs <= 1) return;
    for (size_t i = 0; i < paths.size(); ++i) {
      const ResourceKind kind = ResourceKindOf(paths[i]);
      if ((kind == ResourceKind::Map || kind == ResourceKind::Sound) && outsideOutput[i]) m_items.push_back(i);
    }
    if (m_items.empty()) return;
    Pool::Limits limits;
    limits.threads = jobs;
    limits.ahead = kMaxCopiesAhead;
    limits.weigh = [](const std::vector<uint8_t>& copy) { return copy.size(); };
    limits.maxWeight = kMaxBytesAhead;
    // This thread writes every copy: with fewer cores than threads it would get only its
    // share of one, and the copies made ahead would wait for it.
    limits.giveWay = true;
    m_pool.emplace(static_cast<int64_t>(m_items.size()), limits, [this, &paths]() -> Pool::Maker {
      return [this, &paths](int64_t item) { return CompressedCopyOf(paths[m_items[static_cast<size_t>(item)]]); };
    });
  }

  // The copy of paths[pathIndex] when it is made ahead, once it is ready; nothing when it is
  // not. Rethrows what making it met. Copies of earlier paths that were not taken (their
  // files vanished) are dropped.
  std::optional<std::vector<uint8_t>> Take(size_t pathIndex) {
    if (!m_pool) return std::nullopt;
    const auto it = std::lower_bound(m_items.begin(), m_items.end(), pathIndex);
    if (it == m_items.end() || *it != pathIndex) return std::nullopt;
    return m_pool->Take(it - m_items.begin());
  }

 private:
  using Pool = platform::OrderedPool<std::vector<uint8_t>>;
  std::vector<size_t> m_items;  // the indexes of the paths copied ahead, ascending
  std::optional<Pool> m_pool;
};

// The folders of the tree that a run writes copies into ("map", "wav"). Each is made and
// listed on its first copy, not for every copy: listing it every time would make a run over
// many maps slower with every map written. A folder that vanished during the run is made
// again when a copy cannot be written into it, as if every copy made its folder.
class CopyFolders {
 public:
  void Prepare(const std::string& wdatDir, const std::string& name) {
    if (!m_folders.count(name)) Make(wdatDir, name);
  }

  void Write(const std::string& path, const std::string& wdatDir, const std::string& name,
             std::span<const uint8_t> stream) {
    auto it = m_folders.find(name);
    if (it == m_folders.end()) it = Make(wdatDir, name);
    try {
      WriteCompressedCopy(path, it->second.listed, stream);
      return;
    } catch (const std::runtime_error&) {
      std::error_code error;
      if (fs::is_directory(it->second.path, error)) throw;
    }
    WriteCompressedCopy(path, Make(wdatDir, name)->second.listed, stream);
  }

 private:
  struct Folder {
    fs::path path;
    OutputFolder listed;
  };

  std::map<std::string, Folder>::iterator Make(const std::string& wdatDir, const std::string& name) {
    const fs::path folder = EnsureWdatSubfolder(wdatDir, name);
    m_folders.erase(name);
    return m_folders.emplace(name, Folder{folder, OutputFolder(folder)}).first;
  }

  std::map<std::string, Folder> m_folders;
};

// A copy made ahead is written as the copy made at its turn would be: the folder first, then
// the failure of making it or the file. An update leaves a copy whose source is unchanged
// unread, and one whose bytes are in place unwritten.
void ExportCopy(const std::string& path, const std::string& wdatDir, const std::string& folderName,
                CopyPrefetcher* prefetcher, size_t pathIndex, CopyFolders& folders, ExportUpdate* update) {
  if (update && update->CopyUnchanged(pathIndex)) return update->KeepCopy(pathIndex);
  folders.Prepare(wdatDir, folderName);
  std::optional<std::vector<uint8_t>> made = prefetcher ? prefetcher->Take(pathIndex) : std::nullopt;
  if (!made) made = CompressedCopyOf(path);
  if (!update || update->PutCopy(pathIndex, *made)) folders.Write(path, wdatDir, folderName, *made);
}

// How far the export of one path got.
struct PathResult {
  bool stopped = false;  // a stop ended it before its last image
  int64_t imagesDone = 0;
  int64_t images = 0;  // -1: the stop came before the library was opened
  bool passwordRefused = false;
  bool failed = false;          // no library could be opened at the path
  int damagedImages = 0;        // exported as images without an entry (skipDamaged)
  bool damagedLibrary = false;  // its header names more images than its index holds (skipDamaged)
};

PathResult ExportOne(const std::string& path, ExportSink& sink, const ExportSettings& settings,
                     const platform::StopFlag* stop, CopyPrefetcher* prefetcher, size_t pathIndex, CopyFolders& folders,
                     ExportUpdate* update, bool skipDamaged = false) {
  PathResult result;
  const std::string p = platform::LowerAscii(path);
  const ResourceKind kind = ResourceKindOf(p);
  // A copy makes the output folder together with its own folder (CopyFolders).
  if (kind != ResourceKind::Map && kind != ResourceKind::Sound) EnsureWdatRoot(settings.WClientdatDir);
  std::string password;
  switch (kind) {
    case ResourceKind::Jpk:
      // A cancelled prompt gives the preset back, and with it the built-in password.
      password =
          ResolveJpkPassword(settings.Passwords, p,
                             [&sink](const std::string& caption, const std::string& prompt, const std::string& preset) {
                               return std::optional<std::string>(sink.AskPassword(caption, prompt, preset));
                             });
      // A stop asked for at the prompt ends the run before the library is opened.
      if (Stopped(stop)) {
        result.stopped = true;
        result.images = -1;
        return result;
      }
      break;
    case ResourceKind::Map:
    case ResourceKind::Sound: {
      const char* folder = kind == ResourceKind::Map ? "map" : "wav";
      ExportCopy(p, settings.WClientdatDir, folder, prefetcher, pathIndex, folders, update);
      return result;
    }
    case ResourceKind::Wzl:
    case ResourceKind::Other: break;
  }
  // What the source is, looked at before it is read: what a later update compares with.
  const ObservedSource observed = update && kind != ResourceKind::Other ? update->Observe(p) : ObservedSource{};
  // Sources are only read: an export never changes a library, and one on read-only media
  // exports as well.
  const std::unique_ptr<TKovaImages> library =
      kind == ResourceKind::Other ? nullptr : OpenImageLibrary(p, password, true, FileAccess::ReadOnly);
  if (!library) {
    sink.Log(p + " 密码错误或资源文件异常！");
    sink.Warn(kind == ResourceKind::Other ? p + ": the export takes WZL and JPK libraries, maps and sounds"
                                          : DescribeOpenFailure(p));
    if (update) update->KeepFilesOf(pathIndex);
    result.failed = true;
    return result;
  }
  // Images that the header names and the index does not hold are lost: damage, which ends the
  // run before anything of the library is written unless damage is skipped.
  if (const auto damage = library->CountDamage()) {
    if (!skipDamaged) throw LibraryError(*damage);
    sink.Warn(*damage);
    result.damagedLibrary = true;
  }
  // Without its password a library has no images: no folder is made for it, and an earlier
  // export of it stays as it was.
  if (PasswordRefused(*library)) {
    sink.Log(p + " 密码错误或资源文件异常！");
    sink.Warn(p + ": the password does not open this library");
    if (update) update->KeepFilesOf(pathIndex);
    result.passwordRefused = true;
    return result;
  }
  LibraryExportSteps steps;
  std::unique_ptr<LibraryUpdate> files;
  if (update) {
    const int32_t imageSlots = static_cast<int32_t>(
        std::min<size_t>(library->IndexList.size(), static_cast<size_t>(std::max(library->ImageCount, 0))));
    files = update->BeginLibrary(pathIndex, observed, BuildExportHeader(*library), imageSlots);
    // A library as recorded, whose files are all in place, is not read.
    if (files->InPlace([&sink] { sink.PumpMessages(); })) {
      files->Keep();
      const int32_t count = std::max(library->ImageCount, 0);
      result.images = count;
      result.imagesDone = count;
      sink.SetImageProgress(0, count);
      if (count > 0) sink.SetImageProgress(count - 1, count);
      return result;
    }
    steps.files = files.get();
  }
  steps.begin = [&](int32_t count) {
    result.images = count;
    sink.SetImageProgress(0, count);
  };
  steps.beforeImage = [&] {
    sink.PumpMessages();
    result.stopped = Stopped(stop);
    return !result.stopped;
  };
  steps.afterImage = [&](int32_t index, int32_t count) {
    result.imagesDone = index + 1;
    sink.SetImageProgress(index, count);
  };
  if (skipDamaged) {
    steps.damaged = [&](const std::string& damage) {
      sink.Warn(damage);
      ++result.damagedImages;
    };
  }
  ExportLibraryFiles(*library, p, settings.WClientdatDir, steps);
  return result;
}

// An output folder whose data, map or wav folder holds a listed path would write over the
// client it reads (an export of "." into "."): the run is refused before anything is written.
void RefuseOutputInsideTheClient(const std::vector<std::string>& paths, const PlacesOfRun& places) {
  for (int k = 0; k < static_cast<int>(std::size(kWdatFolders)); ++k) {
    for (size_t i = 0; i < paths.size(); ++i) {
      if (places.wdatFolder[i] == k) {
        throw std::runtime_error(paths[i] + " lies in the output folder's " + kWdatFolders[k] +
                                 " folder: the export would write over the client it reads");
      }
    }
  }
}

// The output name of a listed path below the output folder ("data/hum.wzl", "map/0.map");
// empty for a kind the export does not take.
std::string OutputNameOf(const std::string& path) {
  const char* folder = nullptr;
  switch (ResourceKindOf(path)) {
    case ResourceKind::Jpk:
    case ResourceKind::Wzl: folder = "data/"; break;
    case ResourceKind::Map: folder = "map/"; break;
    case ResourceKind::Sound: folder = "wav/"; break;
    case ResourceKind::Other: return {};
  }
  return folder + platform::LowerAscii(platform::FileNameOfPath(path));
}

bool SameFile(const std::string& a, const std::string& b) {
  const auto first = platform::FindFile(a);
  const auto second = platform::FindFile(b);
  std::error_code error;
  return first && second && fs::equivalent(*first, *second, error);
}

// Output names are the source names lowered in case, so two listed files with one name (A.wzl
// and a.wzl of one folder, or hum.wzl of two folders) would be exported into one place, the
// later over the earlier: the run is refused before anything is written, naming both.
void RefuseFilesWithOneOutputName(const std::vector<std::string>& paths) {
  std::unordered_map<std::string, size_t> firstWithName;
  std::unordered_set<std::string_view> folders;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::string name = OutputNameOf(paths[i]);
    if (name.empty()) continue;
    folders.insert(platform::FileDirOfPath(paths[i]));
    const auto [first, added] = firstWithName.try_emplace(std::move(name), i);
    if (added || !platform::FileExists(paths[i]) || SameFile(paths[first->second], paths[i])) continue;
    throw std::runtime_error(paths[first->second] + " and " + paths[i] + " would both be exported as " + first->first +
                             ": the later would replace the earlier; export them into different output folders");
  }
  // A folder on a system that tells case apart may hold names that differ only in case, and a
  // listed path (lowered, as the lists hold them) names one of them.
  for (const std::string_view folderText : folders) {
    const std::string text(folderText);
    const auto folder = platform::FindDirectory(platform::PathFromText(text.empty() ? "." : text));
    if (!folder) continue;
    std::unordered_map<std::string, std::string> byLoweredName;
    std::error_code error;
    for (fs::directory_iterator it(*folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
      std::string name = platform::FileNameText(it->path());
      std::string lowered = platform::LowerAscii(name);
      const auto [first, added] = byLoweredName.try_emplace(lowered, name);
      if (added || OutputNameOf(name).empty() || !firstWithName.count(OutputNameOf(lowered))) continue;
      // Only a listed name counts: another folder of the run may hold the same name alone.
      for (const std::string& path : paths) {
        if (platform::FileDirOfPath(path) != folderText ||
            !platform::EqualsIgnoringAsciiCase(platform::FileNameOfPath(path), name)) {
          continue;
        }
        throw std::runtime_error(text + first->second + " and " + text + name + " differ only in case: both would be " +
                                 "exported as " + OutputNameOf(lowered) + "; rename one of them");
      }
    }
  }
}

// The "data" folders of the clients that listed paths come from: the folder of a path that
// lies in a "data" folder, and the "data" folder beside the "map" or "wav" folder of a path.
// Texts as the paths write them, without the separator at the end.
std::vector<std::string> ClientDataFolders(const std::vector<std::string>& paths) {
  std::vector<std::string> result;
  std::unordered_set<std::string_view> seen;
  for (const std::string& path : paths) {
    const std::string_view folder = platform::FileDirOfPath(path);
    if (folder.empty() || !seen.insert(folder).second) continue;
    const std::string withoutSeparator(folder.substr(0, folder.size() - 1));
    const std::string name = platform::FileNameOfPath(withoutSeparator);
    if (platform::EqualsIgnoringAsciiCase(name, "data")) {
      result.push_back(withoutSeparator);
    } else if (platform::EqualsIgnoringAsciiCase(name, "map") || platform::EqualsIgnoringAsciiCase(name, "wav")) {
      const std::string client(platform::FileDirOfPath(withoutSeparator));
      result.push_back(client.empty() ? std::string("data") : platform::JoinPathText(client, "data"));
    }
  }
  return result;
}

// The WIL and WIS libraries of the clients' data folders, which the scan does not list.
std::vector<LeftOutLibraries> LeftOutOf(const std::vector<std::string>& paths) {
  std::vector<LeftOutLibraries> result;
  std::vector<fs::path> listed;
  for (const std::string& text : ClientDataFolders(paths)) {
    const auto folder = platform::FindDirectory(platform::PathFromText(text));
    if (!folder) continue;
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(*folder, error);
    if (error || std::find(listed.begin(), listed.end(), canonical) != listed.end()) continue;
    listed.push_back(canonical);
    LeftOutLibraries left{text, {}};
    for (fs::directory_iterator it(*folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
      const std::string name = platform::FileNameText(it->path());
      const auto kind = LibraryKindOfExtension(name);
      if (name.rfind('.') == 0 || !kind || (*kind != kLibraryWil && *kind != kLibraryWis)) continue;
      left.names.push_back(name);
    }
    if (left.names.empty()) continue;
    std::sort(left.names.begin(), left.names.end());
    result.push_back(std::move(left));
  }
  return result;
}

// The line after a run: its files against the last export.
std::string CountsLine(const UpdateCounts& counts) {
  return "导出更新：新增 " + std::to_string(counts.added) + " 个文件，修改 " + std::to_string(counts.changed) +
         " 个，删除 " + std::to_string(counts.removed) + " 个，未变 " + std::to_string(counts.unchanged) + " 个";
}

}  // namespace

void RequestStop(ExportSink& sink, platform::StopFlag& stop) {
  stop.store(true);
  sink.Log(kRule);
  sink.Log(kStoppedTitle);
  sink.Log(kRule);
}

void AddPath(std::vector<std::string>& list, const std::string& path) {
  const auto lowered = ListedForm(path);
  if (!lowered) return;
  for (const std::string& listed : list) {
    if (platform::EqualsIgnoringAsciiCase(listed, *lowered)) return;
  }
  list.push_back(*lowered);
}

ExportPathList::ExportPathList(std::vector<std::string> listed) : m_paths(std::move(listed)) {
  m_folded.reserve(m_paths.size());
  for (const std::string& path : m_paths) m_folded.insert(platform::LowerAscii(path));
}

bool ExportPathList::Add(const std::string& path) {
  auto lowered = ListedForm(path);
  if (!lowered || !m_folded.insert(*lowered).second) return false;
  m_paths.push_back(std::move(*lowered));
  return true;
}

std::vector<std::string> ScanResourceFolder(const std::string& folder) {
  struct Pass {
    const char* subfolder;
    std::vector<ResourceKind> kinds;
  };
  const Pass passes[] = {
      {"data", {ResourceKind::Jpk, ResourceKind::Wzl}},
      {"map", {ResourceKind::Map}},
      {"wav", {ResourceKind::Sound}},
  };
  std::vector<std::string> result;
  for (const Pass& pass : passes) {
    // Listed paths keep the separator style of the folder text: "D:\Client" gives
    // "d:\client\data\hum.wzl", "client" gives "client/data/hum.wzl".
    const std::string subfolder = platform::JoinPathText(folder, pass.subfolder);
    const auto found = platform::FindDirectory(platform::PathFromText(subfolder));
    if (!found) continue;
    // Every name of the folder gets the same lowered start.
    const std::string start = platform::LowerAscii(platform::JoinPathText(subfolder, ""));
    std::error_code error;
    for (fs::directory_iterator it(*found, error); !error && it != fs::directory_iterator(); it.increment(error)) {
      const std::string name = platform::FileNameText(it->path());
      const size_t dot = name.rfind('.');
      if (dot == std::string::npos || dot == 0) continue;
      // A folder is never a resource, whatever its name ("dir.wzl").
      std::error_code kindError;
      if (it->is_directory(kindError)) continue;
      const ResourceKind kind = ResourceKindOf(name);
      if (std::find(pass.kinds.begin(), pass.kinds.end(), kind) == pass.kinds.end()) continue;
      std::string& path = result.emplace_back();
      path.reserve(start.size() + name.size());
      path.append(start).append(platform::LowerAscii(name));
    }
  }
  return result;
}

void ExportOneResource(const std::string& path, ExportSink& sink, const ExportSettings& settings,
                       const platform::StopFlag* stop) {
  CopyFolders folders;
  ExportOne(path, sink, settings, stop, nullptr, 0, folders, nullptr);
}

ExportOutcome ExportResources(const std::vector<std::string>& paths, ExportSink& sink, const ExportSettings& settings,
                              const ExportOptions& options) {
  if (options.stop != nullptr) options.stop->store(false);
  ExportOutcome outcome;
  const int total = static_cast<int>(paths.size());
  if (total == 0) {
    outcome.reason = "nothing to export";
    return outcome;
  }
  const int jobs = platform::EffectiveJobs(options.jobs);
  const PlacesOfRun places = PlacesOf(paths, settings.WClientdatDir, jobs);
  RefuseOutputInsideTheClient(paths, places);
  RefuseFilesWithOneOutputName(paths);
  // One run at a time writes into the output folder, from either program; the lock covers the
  // update and its record.
  const fs::path root = EnsureWdatRoot(settings.WClientdatDir);
  const platform::FolderLock lock(root);
  if (lock.Status() == platform::FolderLock::State::Busy) {
    throw FolderBusyError(settings.WClientdatDir);
  }
  std::vector<std::string> names(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) names[i] = OutputNameOf(paths[i]);
  ExportUpdate update(
      root, settings.WClientdatDir, paths, names,
      {.check = options.check, .full = options.full, .keepUnlisted = options.keepUnlisted},
      [&sink](const std::string& text) { sink.Warn(text); }, options.changes);
  sink.SetFileProgress(0, total);
  // Copies whose sources are unchanged are not made at all.
  std::vector<uint8_t> copyAhead = places.outsideOutput;
  for (size_t i = 0; i < paths.size(); ++i) copyAhead[i] = copyAhead[i] && !update.CopyUnchanged(i);
  CopyPrefetcher prefetcher(paths, copyAhead, jobs);
  CopyFolders folders;

  // Paths exported, and paths handled in all (exported, or left out because no library could
  // be opened): the file progress. The closing lines come only when every path was exported.
  int exported = 0;
  int handled = 0;
  std::string missing;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    // Between paths too, so that a stop asked for while maps and sounds are copied is seen.
    sink.PumpMessages();
    if (Stopped(options.stop)) {
      outcome.itemsDone = exported;
      outcome.stopped = true;
      outcome.reason = "stopped on request";
      return outcome;
    }
    if (path.empty() || !platform::FileExists(path)) {
      missing += (missing.empty() ? "" : ", ") + (path.empty() ? std::string("(empty)") : path);
      outcome.missing.push_back(path.empty() ? std::string("(empty)") : path);
      continue;
    }
    if (sink.LogLineCount() > kMaxLogLines) sink.ClearLog();
    sink.Log("正在导出资源 " + path + " ");
    const PathResult result =
        ExportOne(path, sink, settings, options.stop, &prefetcher, i, folders, &update, options.skipDamaged);
    outcome.damagedImages += result.damagedImages;
    outcome.damagedLibraries += result.damagedLibrary ? 1 : 0;
    // A path that a stop ended is not done: no "ok" line, and the run ends here.
    if (result.stopped) {
      outcome.stopped = true;
      outcome.reason = "stopped on request";
      outcome.stoppedIn = path;
      outcome.imagesDone = result.imagesDone;
      outcome.imagesInItem = result.images;
      outcome.itemsDone = exported;
      return outcome;
    }
    if (result.passwordRefused) ++outcome.refusedPasswords;
    if (result.failed) outcome.failed.push_back(path);
    if (!result.failed && !result.passwordRefused) {
      sink.Log("导出资源 " + path + " ok.");
      ++exported;
    }
    ++handled;
    outcome.itemsDone = exported;
    sink.SetFileProgress(handled, total);
    if (handled == total && exported == total) {
      sink.Log(kRule);
      sink.Log(kDoneTitle);
      sink.Log(kRule);
      outcome.completed = true;
    }
  }
  update.Finish();
  outcome.files = update.Counts();
  sink.Log(CountsLine(outcome.files));
  // The scan lists only what the export takes; the libraries of the other kinds are named, so
  // that a client is not taken for exported whole.
  outcome.leftOut = LeftOutOf(paths);
  for (const LeftOutLibraries& left : outcome.leftOut) {
    sink.Log(left.folder + " 中有 " + std::to_string(left.names.size()) +
             " 个 WIL/WIS 资源未导出（只导出 WZL 和 JPK）：请先用“资源格式转换”或 orvo convert --to wzl 转换为 WZL "
             "后再导出");
  }
  if (!outcome.missing.empty()) {
    outcome.reason = "no file at: " + missing;
  } else if (!outcome.completed) {
    outcome.reason = "not every path was exported";
  }
  return outcome;
}

}  // namespace orvo
