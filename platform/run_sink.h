// How a long run (a conversion, an export) reports to whoever runs it, and how it is asked
// to stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace orvo::platform {

// A stop request for a run. Whoever starts the run owns it; it may be set from any thread and
// from a signal handler, and the run tests it between images.
using StopFlag = std::atomic<bool>;
static_assert(StopFlag::is_always_lock_free);

// How a run ended, for front ends that report it (the command line's exit code).
struct RunOutcome {
  bool completed = false;  // the run reached its closing lines
  std::string reason;      // why not, when it did not
  bool stopped = false;    // a stop request ended it
  // The item the stop came in, when it came inside one, and how far that library got
  // (imagesInItem -1: the stop came before the library was opened).
  std::string stoppedIn;
  int64_t imagesDone = 0;
  int64_t imagesInItem = 0;
  int itemsDone = 0;                 // items of the list done before the stop
  int damagedImages = 0;             // images left out as damaged (kept as empty slots)
  int damagedLibraries = 0;          // libraries whose header names images their index does not hold
  int refusedPasswords = 0;          // JPK libraries whose password did not open them (no images)
  std::vector<std::string> missing;  // items skipped because no file was there
  // Items skipped because they are no library the run can read (a file of another kind, a
  // library that is refused); the log names each, and the run went on without them.
  std::vector<std::string> failed;
};

// The operations every run reports through. Every call comes from the thread that runs the
// driver.
class RunSink {
 public:
  virtual ~RunSink() = default;
  virtual void Log(const std::string& line) = 0;
  virtual int LogLineCount() = 0;
  virtual void ClearLog() = 0;
  // Items of the run's list done so far out of the list length.
  virtual void SetFileProgress(int position, int maximum) = 0;
  // Images of the current library done so far out of its image count.
  virtual void SetImageProgress(int position, int maximum) = 0;
  // Lets the user interface handle pending input and painting.
  virtual void PumpMessages() = 0;
  // Something the run met and went past: a damaged library or image. A front end with nowhere
  // to show it leaves it.
  virtual void Warn(const std::string&) {}
};

}  // namespace orvo::platform
