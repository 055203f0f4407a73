// Exporting a list of libraries, maps and sounds into the micro-client tree, and the rules
// that fill the generator's list.
#pragma once

#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/run_sink.h"
#include "wdat/export_settings.h"
#include "wdat/export_update.h"

namespace orvo {

// How an export reports to whoever runs it: the operations of every run, and a password prompt.
class ExportSink : public platform::RunSink {
 public:
  // A modal prompt preset with preset that masks what is typed: the text entered when
  // confirmed (an empty text included), preset when cancelled. Texts are UTF-8.
  virtual std::string AskPassword(const std::string& caption, const std::string& prompt, const std::string& preset) = 0;
};

// The intake rule for one path (a dropped file): JPK and WZL libraries, maps and sounds,
// lowered in case, each once.
void AddPath(std::vector<std::string>& list, const std::string& path);

// A list filled path by path with AddPath's rule, for many paths: a new path is looked up
// among the case-folded listed ones instead of being compared with each of them.
class ExportPathList {
 public:
  explicit ExportPathList(std::vector<std::string> listed = {});
  // AddPath for one path; true when it was appended.
  bool Add(const std::string& path);
  const std::vector<std::string>& Paths() const { return m_paths; }
  std::vector<std::string> TakePaths() { return std::move(m_paths); }

 private:
  std::vector<std::string> m_paths;
  std::unordered_set<std::string> m_folded;
};

// The libraries of folder's data subfolder, then its maps, then its sounds, lowered in case.
std::vector<std::string> ScanResourceFolder(const std::string& folder);

struct ExportOptions {
  // Threads that make the compressed copies of maps and sounds ahead of their turn; 0 takes
  // the number of cores, 1 makes every copy at its turn. The files written, the log and the
  // points where a stop takes effect are the same whatever the number.
  int jobs = 0;
  // StopRequested: tested before each path and before each image; the run clears it when it
  // starts. RequestStop sets it, and so do closing the generator window and the command
  // line's interrupt.
  platform::StopFlag* stop = nullptr;
  // Damage (an entry outside its file or not inflating, a header that names more images than
  // the index holds) ends the run with that error. With skipDamaged the sink is told (Warn),
  // the outcome counts it, and the run goes on: a damaged image is exported as one without an
  // entry, and a library whose header names too many images is exported as far as its index goes.
  bool skipDamaged = false;

  // A run brings an earlier export in the output folder up to date by the record it left
  // (".orvo-export"): only files whose bytes change are written, and the files of the earlier
  // export that this run does not write are removed.
  // Reads every file that would be left as it is and compares it with the record.
  bool check = false;
  // Writes every file, those already in place too.
  bool full = false;
  // Leaves the files of sources that the record names and this run does not list (an export of
  // a part of the list).
  bool keepUnlisted = false;
  // Hears every file added ('+'), changed ('~') and removed ('-') against the last export, by its
  // path below the output folder in the platform's separators.
  std::function<void(char sign, const std::string& path)> changes;
};

// WIL and WIS libraries of a client's data folder, which the export does not take.
struct LeftOutLibraries {
  std::string folder;              // as the listed paths name it
  std::vector<std::string> names;  // file names, in name order
};

struct ExportOutcome : platform::RunOutcome {
  // Per data folder of the clients the listed paths come from, the libraries left out.
  std::vector<LeftOutLibraries> leftOut;
  // The files against the last export, once the run went through its list.
  UpdateCounts files;
};

// One run over a list of paths into settings.WClientdatDir. Errors end the run as exceptions.
// Two listed files that would be exported under one name (A.wzl and a.wzl of one folder,
// hum.wzl of two folders) end the run before anything is written. A path that was stopped, or
// whose library cannot be opened or whose password does not open it, gets no "ok" line, and
// the closing lines come only when every path was exported. A run that goes through its list
// puts its record in place and logs how many files it added, changed, removed and left, then a
// line for the WIL and WIS libraries it left out of the clients' data folders. A run that is
// stopped or fails leaves the record of the export before it.
ExportOutcome ExportResources(const std::vector<std::string>& paths, ExportSink& sink, const ExportSettings& settings,
                              const ExportOptions& options = {});

// Exports one path; called by ExportResources only.
void ExportOneResource(const std::string& path, ExportSink& sink, const ExportSettings& settings,
                       const platform::StopFlag* stop = nullptr);

// The stop command: sets stop and logs the three stop lines.
void RequestStop(ExportSink& sink, platform::StopFlag& stop);

}  // namespace orvo
