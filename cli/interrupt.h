// Stopping a run: Ctrl+C, and on POSIX systems SIGTERM and SIGHUP as well. The first asks the
// run to stop after the current image; a second ends the program at once, its lock files
// removed.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/run_sink.h"

namespace orvo::cli {

#ifndef _WIN32
// The signals that stop a run.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
#endif

// Whether a stop was asked for while an InterruptStopsRun was in place. The run's sink turns it
// into a stop request at its next message pump, so one that comes before the run clears its
// stop flag is not lost.
bool Interrupted();

// Notes a press that came as input rather than as a signal (Ctrl+C read by a prompt whose
// console passes it through as a character).
void NoteInterrupt();

class InterruptStopsRun {
 public:
  InterruptStopsRun();
  ~InterruptStopsRun();
  InterruptStopsRun(const InterruptStopsRun&) = delete;
  InterruptStopsRun& operator=(const InterruptStopsRun&) = delete;

 private:
  struct Previous;
  Previous* m_previous;
};

// The exit code of a run that a stop ended, as a shell gives it for the signal that asked for
// the stop: 130 after Ctrl+C, 143 after SIGTERM, 129 after SIGHUP.
int StoppedExitCode();

// The line that says how far a stopped run got: "stopped: 19,905 of 50,000 images of big.wzl
// exported" ("converted" for a conversion), or how many paths when it stopped between them.
std::string StoppedLine(const platform::RunOutcome& outcome, int items, const char* done);

// "skipped 1 missing item: X" or "skipped 2 missing items: X, Y".
std::string MissingLine(const std::vector<std::string>& missing);

// "skipped 1 item that is no library it can read: X", for items a run went past.
std::string FailedLine(const std::vector<std::string>& failed);

// "1 damaged image kept as an empty slot", "2 damaged images kept as empty slots".
std::string DamagedImagesLine(int64_t count);

// Says on standard error how a conversion or export ended when it did not end well, and gives
// its exit code: StoppedExitCode() when stopped, 1 for missing items, items that are no library,
// a run that ended early ("conversion ended early: ..."), damaged images kept as empty slots or
// refused passwords, else 0.
int ReportOutcome(const platform::RunOutcome& outcome, int items, const char* done, const char* run);

// 1234567 as "1,234,567".
std::string Grouped(int64_t number);

}  // namespace orvo::cli
