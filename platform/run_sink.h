// How a long run (a conversion, an export) reports to whoever runs it, and how it is asked
// to stop.
#pragma once

#include <atomic>
#include <string>

namespace orvo::platform {

// A stop request for a run. Whoever starts the run owns it; it may be set from any thread and
// from a signal handler, and the run tests it between images.
using StopFlag = std::atomic<bool>;
static_assert(StopFlag::is_always_lock_free);

// How a run ended, for front ends that report it (the command line's exit code).
struct RunOutcome {
  bool completed = false;  // the run reached its closing lines
  std::string reason;      // why not, when it did not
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
};

}  // namespace orvo::platform
