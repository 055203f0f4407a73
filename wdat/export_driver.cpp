#include "wdat/export_driver.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "app/settings.h"
#include "imagelib/jpk_password_list.h"
#include "imagelib/library_factory.h"
#include "platform/codepage.h"
#include "platform/file_lookup.h"
#include "wdat/export_format.h"

namespace orvo {
namespace fs = std::filesystem;

namespace {

// Set from a signal handler in the command line, so it must never take a lock.
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

const char* const kRule = "------------------------------------------------";
const char* const kDoneTitle = "------------------资源导出完毕------------------";
const char* const kStoppedTitle = "---------------------已停止---------------------";
const char* const kPasswordCaption = "提示";
const char* const kPasswordPrompt = " 输入JPK密码！";

// The log is emptied before a path once it holds more lines than this.
constexpr int kMaxLogLines = 500;

// How far copies are made ahead of the run: at most this many files, and no new one while
// the copies made but not yet written hold this many bytes.
constexpr size_t kMaxCopiesAhead = 1024;
constexpr size_t kMaxBytesAhead = size_t{128} << 20;

enum class ResourceKind { Other, Jpk, Wzl, Map, Sound };

// The kind a path names by its extension (from the last "." of the file name on).
ResourceKind ResourceKindOf(const std::string& path) {
  const std::string name = FileNameOfPath(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return ResourceKind::Other;
  const std::string_view extension = std::string_view(name).substr(dot);
  if (platform::EqualsIgnoringAsciiCase(extension, ".jpk")) return ResourceKind::Jpk;
  if (platform::EqualsIgnoringAsciiCase(extension, ".wzl")) return ResourceKind::Wzl;
  if (platform::EqualsIgnoringAsciiCase(extension, ".map")) return ResourceKind::Map;
  if (platform::EqualsIgnoringAsciiCase(extension, ".wav")) return ResourceKind::Sound;
  return ResourceKind::Other;
}

// Library names and passwords are code-page bytes; the sink's texts are those of the system.
std::optional<std::string> SystemTextToCodePage(const std::string& text) {
#ifdef _WIN32
  return text;
#else
  return platform::Utf8ToGbk(text);
#endif
}

std::string CodePageToSystemText(const std::string& bytes) {
#ifdef _WIN32
  return bytes;
#else
  return platform::GbkToUtf8(bytes).value_or(std::string());
#endif
}

// The password of a JPK library: its list entry, or what the user answers. A cancelled
// prompt gives the preset back, and with it DefaultJpkPassword.
std::string JpkPasswordFor(const std::string& path, ExportSink& sink) {
  // A name without a code-page form matches no entry of the list.
  if (const auto name = SystemTextToCodePage(ExtractBaseName(path))) {
    std::string password = LookupJpkPassword(*name);
    if (!password.empty()) return password;
  }
  const std::string preset = CodePageToSystemText(DefaultJpkPassword());
  const std::string answer = sink.AskPassword(kPasswordCaption, path + kPasswordPrompt, preset);
  if (answer == preset) return DefaultJpkPassword();
  // An answer the code page cannot hold is no library's password: the library opens empty.
  return SystemTextToCodePage(answer).value_or(std::string());
}

bool Inside(const fs::path& file, const fs::path& folder) {
  const auto mismatch = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return mismatch.first == folder.end();
}

// Makes the compressed copies of a run's maps and sounds on worker threads ahead of their
// turn. The driver still writes every copy at its turn, in list order, so the files, the log
// and the stop points are those of a run that makes each copy at its turn. A source inside
// the output folder is left to its turn: an earlier path of the run may write it.
class CopyPrefetcher {
 public:
  CopyPrefetcher(const std::vector<std::string>& paths, int jobs) : m_paths(paths) {
    if (jobs <= 1) return;
    std::error_code error;
    const fs::path output = fs::weakly_canonical(FolderPath(WClientdatDir()), error);
    for (size_t i = 0; i < paths.size(); ++i) {
      const ResourceKind kind = ResourceKindOf(paths[i]);
      if (kind != ResourceKind::Map && kind != ResourceKind::Sound) continue;
      const auto found = platform::FindFile(paths[i]);
      if (!found) continue;
      const fs::path source = fs::weakly_canonical(*found, error);
      if (error || Inside(source, output)) continue;
      m_items.push_back({i});
    }
    if (m_items.empty()) return;
    const int workers = std::min<int>(jobs, static_cast<int>(m_items.size()));
    for (int w = 0; w < workers; ++w) m_workers.emplace_back([this] { Work(); });
  }

  ~CopyPrefetcher() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& worker : m_workers) worker.join();
  }

  CopyPrefetcher(const CopyPrefetcher&) = delete;
  CopyPrefetcher& operator=(const CopyPrefetcher&) = delete;

  // The copy of paths[pathIndex] when it is made ahead, once it is ready; nothing when it is
  // not. Rethrows what making it met. Copies of earlier paths that were not taken (their
  // files vanished) are dropped.
  std::optional<std::vector<uint8_t>> Take(size_t pathIndex) {
    std::unique_lock lock(m_mutex);
    while (m_taken < m_items.size() && m_items[m_taken].pathIndex < pathIndex) Pass(m_taken++);
    m_next = std::max(m_next, m_taken);
    if (m_taken == m_items.size() || m_items[m_taken].pathIndex != pathIndex) {
      m_changed.notify_all();
      return std::nullopt;
    }
    Item& item = m_items[m_taken];
    if (item.state == State::Waiting) {
      // No worker has reached it yet: the driver makes it itself.
      item.state = State::Running;
      ++m_next;
      lock.unlock();
      Make(item);
      lock.lock();
    }
    m_changed.wait(lock, [&] { return item.state == State::Done; });
    ++m_taken;
    std::vector<uint8_t> stream = std::move(item.stream);
    const std::exception_ptr error = item.error;
    m_heldBytes -= stream.size();
    Pass(m_taken - 1);
    lock.unlock();
    m_changed.notify_all();
    if (error) std::rethrow_exception(error);
    return stream;
  }

 private:
  enum class State { Waiting, Running, Done };
  struct Item {
    size_t pathIndex;
    State state = State::Waiting;
    std::vector<uint8_t> stream;
    std::exception_ptr error;
  };

  void Pass(size_t item) {
    m_heldBytes -= m_items[item].stream.size();
    m_items[item].stream = {};
    m_items[item].error = nullptr;
  }

  void Make(Item& item) {
    std::vector<uint8_t> stream;
    std::exception_ptr error;
    try {
      stream = CompressedCopyOf(m_paths[item.pathIndex]);
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(m_mutex);
      // A copy the driver has passed meanwhile is not kept.
      if (&item - m_items.data() >= static_cast<ptrdiff_t>(m_taken)) {
        m_heldBytes += stream.size();
        item.stream = std::move(stream);
        item.error = error;
      }
      item.state = State::Done;
    }
    m_changed.notify_all();
  }

  void Work() {
    for (;;) {
      Item* item = nullptr;
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
          return m_stopping || m_next >= m_items.size() ||
                 (m_next < m_taken + kMaxCopiesAhead && m_heldBytes < kMaxBytesAhead);
        });
        if (m_stopping || m_next >= m_items.size()) return;
        item = &m_items[m_next++];
        item->state = State::Running;
      }
      Make(*item);
    }
  }

  const std::vector<std::string>& m_paths;
  std::vector<Item> m_items;
  size_t m_heldBytes = 0;  // bytes of the copies made and not yet taken
  std::mutex m_mutex;
  std::condition_variable m_changed;
  size_t m_next = 0;   // the next item a worker starts
  size_t m_taken = 0;  // items before this one are taken or passed
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
};

// A copy made ahead is written as the copy made at its turn would be: the folder first, then
// the failure of making it or the file.
void ExportCopy(const std::string& path, const std::string& folderName, CopyPrefetcher* prefetcher,
                size_t pathIndex) {
  EnsureWdatSubfolder(folderName);
  std::optional<std::vector<uint8_t>> made = prefetcher ? prefetcher->Take(pathIndex) : std::nullopt;
  if (!made) {
    ExportCompressedFile(path, folderName);
    return;
  }
  WriteCompressedCopy(path, folderName, *made);
}

void ExportOne(const std::string& path, ExportSink& sink, CopyPrefetcher* prefetcher, size_t pathIndex) {
  EnsureWdatRoot();
  const std::string p = platform::LowerAscii(path);
  const ResourceKind kind = ResourceKindOf(p);
  std::string password;
  switch (kind) {
    case ResourceKind::Jpk: password = JpkPasswordFor(p, sink); break;
    case ResourceKind::Map:
    case ResourceKind::Sound: {
      const char* folder = kind == ResourceKind::Map ? "map" : "wav";
      ExportCopy(p, folder, prefetcher, pathIndex);
      return;
    }
    case ResourceKind::Wzl:
    case ResourceKind::Other: break;
  }
  // Sources are only read: an export never changes a library, and one on read-only media
  // exports as well.
  const std::unique_ptr<TKovaImages> library =
      kind == ResourceKind::Other ? nullptr : OpenImageLibrary(p, password, true, FileAccess::ReadOnly);
  if (!library) {
    sink.Log(p + " 密码错误或资源文件异常！");
    return;
  }
  LibraryExportSteps steps;
  steps.begin = [&](int32_t count) { sink.SetImageProgress(0, count); };
  steps.beforeImage = [&] {
    sink.PumpMessages();
    return !StopRequested();
  };
  steps.afterImage = [&](int32_t index, int32_t count) { sink.SetImageProgress(index, count); };
  ExportLibraryFiles(*library, p, steps);
}

}  // namespace

bool StopRequested() { return g_stopRequested.load(std::memory_order_relaxed); }

void SetStopRequested(bool value) { g_stopRequested.store(value, std::memory_order_relaxed); }

void RequestStop(ExportSink& sink) {
  SetStopRequested(true);
  sink.Log(kRule);
  sink.Log(kStoppedTitle);
  sink.Log(kRule);
}

void AddPath(std::vector<std::string>& list, const std::string& path) {
  if (path.empty() || ResourceKindOf(path) == ResourceKind::Other) return;
  const std::string lowered = platform::LowerAscii(path);
  for (const std::string& listed : list) {
    if (platform::EqualsIgnoringAsciiCase(listed, lowered)) return;
  }
  list.push_back(lowered);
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
  // Listed paths keep the separator style of the folder text: "D:\Client" gives
  // "d:\client\data\hum.wzl", "client" gives "client/data/hum.wzl".
  const bool backslashes = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
  const char separator = backslashes ? '\\' : '/';
  std::string base = folder;
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += separator;

  std::vector<std::string> result;
  for (const Pass& pass : passes) {
    const auto found = platform::FindDirectory(platform::PathFromText(base + pass.subfolder));
    if (!found) continue;
    std::error_code error;
    for (fs::directory_iterator it(*found, error); !error && it != fs::directory_iterator(); it.increment(error)) {
      const std::string name = it->path().filename().string();
      const size_t dot = name.rfind('.');
      if (dot == std::string::npos || dot == 0) continue;
      const ResourceKind kind = ResourceKindOf(name);
      if (std::find(pass.kinds.begin(), pass.kinds.end(), kind) == pass.kinds.end()) continue;
      result.push_back(platform::LowerAscii(base + pass.subfolder + separator + name));
    }
  }
  return result;
}

void ExportOneResource(const std::string& path, ExportSink& sink) { ExportOne(path, sink, nullptr, 0); }

void ExportResources(const std::vector<std::string>& paths, ExportSink& sink) { RunExport(paths, sink); }

ExportOutcome RunExport(const std::vector<std::string>& paths, ExportSink& sink, const ExportOptions& options) {
  SetStopRequested(false);
  const int total = static_cast<int>(paths.size());
  sink.SetFileProgress(0, total);
  const int jobs =
      options.jobs > 0 ? options.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  CopyPrefetcher prefetcher(paths, jobs);

  int exported = 0;
  std::string missing;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    if (StopRequested()) return {false, "stopped on request"};
    if (path.empty() || !platform::FileExists(path)) {
      missing += (missing.empty() ? "" : ", ") + (path.empty() ? std::string("(empty)") : path);
      continue;
    }
    if (sink.LogLineCount() > kMaxLogLines) sink.ClearLog();
    sink.Log("正在导出资源 " + path + " ");
    ExportOne(path, sink, &prefetcher, i);
    sink.Log("导出资源 " + path + " ok.");
    ++exported;
    sink.SetFileProgress(exported, total);
    if (exported == total) {
      sink.Log(kRule);
      sink.Log(kDoneTitle);
      sink.Log(kRule);
      return {true, {}};
    }
  }
  if (total == 0) return {false, "nothing to export"};
  return {false, "no file at: " + missing};
}

}  // namespace orvo
