// Exporting a list of libraries, maps and sounds into the micro-client tree, and the rules
// that fill the generator's list.
#pragma once

#include <string>
#include <vector>

namespace orvo {

// How an export reports to whoever runs it. Every call comes from the thread that runs the
// driver.
class ExportSink {
 public:
  virtual ~ExportSink() = default;
  virtual void Log(const std::string& line) = 0;
  virtual int LogLineCount() = 0;
  virtual void ClearLog() = 0;
  // Paths exported so far out of the list length.
  virtual void SetFileProgress(int position, int maximum) = 0;
  // Images of the current library so far out of its image count.
  virtual void SetImageProgress(int position, int maximum) = 0;
  // Lets the user interface handle pending input and painting.
  virtual void PumpMessages() = 0;
  // A modal prompt preset with preset that masks what is typed: the text entered when
  // confirmed (an empty text included), preset when cancelled. Texts are UTF-8.
  virtual std::string AskPassword(const std::string& caption, const std::string& prompt, const std::string& preset) = 0;
};

// The intake rule for one path (a dropped file): JPK and WZL libraries, maps and sounds,
// lowered in case, each once.
void AddPath(std::vector<std::string>& list, const std::string& path);

// The libraries of folder's data subfolder, then its maps, then its sounds, lowered in case.
std::vector<std::string> ScanResourceFolder(const std::string& folder);

// One run over a list of paths. Errors end the run as exceptions.
void ExportResources(const std::vector<std::string>& paths, ExportSink& sink);

struct ExportOptions {
  // Threads that make the compressed copies of maps and sounds ahead of their turn; 0 takes
  // the number of cores, 1 makes every copy at its turn. The files written, the log and the
  // points where a stop takes effect are the same whatever the number.
  int jobs = 0;
};

struct ExportOutcome {
  bool completed = false;  // the run reached its closing lines
  std::string reason;      // why not, when it did not
};

// ExportResources with the options and the outcome, for front ends that report it.
ExportOutcome RunExport(const std::vector<std::string>& paths, ExportSink& sink, const ExportOptions& options = {});

// Exports one path; called by ExportResources only.
void ExportOneResource(const std::string& path, ExportSink& sink);

// The stop command: sets StopRequested and logs the three stop lines.
void RequestStop(ExportSink& sink);

// The process-wide stop flag that ExportResources clears when it starts and tests before
// each path and before each image. Closing the generator window sets it too.
bool StopRequested();
void SetStopRequested(bool value);

}  // namespace orvo
