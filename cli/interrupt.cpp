#include "cli/interrupt.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

#include "cli/messages.h"
#include "cli/progress.h"
#include "platform/folder_lock.h"
#include "platform/path_text.h"

namespace orvo::cli {
namespace {

// The signal that asked for a stop (SIGINT for Ctrl+C), 0 while none has. Set from the signal
// handler, so it must never take a lock.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

#ifdef _WIN32
struct InterruptStopsRun::Previous {};

namespace {

// Runs on a thread of its own for each Ctrl+C or Ctrl+Break. The first press is noted and
// handled; later ones are left to the default handler, which ends the program (the system
// removes its lock files).
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  int none = 0;
  if (g_stopSignal.compare_exchange_strong(none, SIGINT)) return TRUE;
  EraseBarsForSignal();
  return FALSE;
}

}  // namespace

InterruptStopsRun::InterruptStopsRun() : m_previous(nullptr) { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

InterruptStopsRun::~InterruptStopsRun() { SetConsoleCtrlHandler(OnConsoleControl, FALSE); }
#else
namespace {

// The first stop signal asks the run to stop. A second one ends the program at once as the
// signal's default action does, but without leaving a lock file in an output folder.
void OnStopSignal(int signal) {
  int none = 0;
  if (g_stopSignal.compare_exchange_strong(none, signal)) return;
  platform::RemoveHeldLockFiles();
  EraseBarsForSignal();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // Delivered as soon as this handler returns.
  raise(signal);
}

}  // namespace

struct InterruptStopsRun::Previous {
  struct sigaction actions[std::size(kStopSignals)]{};
};

InterruptStopsRun::InterruptStopsRun() : m_previous(new Previous) {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // One stop signal at a time, so a second one always finds the first noted.
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  // No SA_RESTART: an interrupted password prompt returns.
  action.sa_flags = 0;
  for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &action, &m_previous->actions[i]);
}

InterruptStopsRun::~InterruptStopsRun() {
  for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &m_previous->actions[i], nullptr);
  delete m_previous;
}
#endif

bool Interrupted() { return g_stopSignal.load() != 0; }

void NoteInterrupt() {
  int none = 0;
  g_stopSignal.compare_exchange_strong(none, SIGINT);
}

int StoppedExitCode() {
  const int signal = g_stopSignal.load();
  return 128 + (signal != 0 ? signal : SIGINT);
}

std::string Grouped(int64_t number) {
  const std::string digits = std::to_string(number < 0 ? -number : number);
  std::string grouped = number < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string StoppedLine(const platform::RunOutcome& outcome, int items, const char* done) {
  const std::string paths = Grouped(outcome.itemsDone) + " of " + Grouped(items) + " paths " + done;
  if (!outcome.stoppedIn.empty() && outcome.imagesInItem < 0) {
    return "stopped at " + platform::FileNameOfPath(outcome.stoppedIn) + ": " + paths;
  }
  if (!outcome.stoppedIn.empty()) {
    // A conversion's target takes the place of an earlier one only when it is complete.
    const bool converting = std::string_view(done) == "converted";
    return "stopped: " + Grouped(outcome.imagesDone) + " of " + Grouped(outcome.imagesInItem) + " images of " +
           platform::FileNameOfPath(outcome.stoppedIn) + " " + done +
           (converting ? " (not saved: a target is saved only when complete)" : "");
  }
  return "stopped: " + paths;
}

std::string MissingLine(const std::vector<std::string>& missing) {
  std::string line =
      "skipped " + std::to_string(missing.size()) + " missing item" + (missing.size() == 1 ? "" : "s") + ":";
  for (size_t i = 0; i < missing.size(); ++i) line += (i == 0 ? " " : ", ") + missing[i];
  return line;
}

std::string FailedLine(const std::vector<std::string>& failed) {
  std::string line =
      "skipped " + std::to_string(failed.size()) +
      (failed.size() == 1 ? " item that is no library it can read:" : " items that are no libraries it can read:");
  for (size_t i = 0; i < failed.size(); ++i) line += (i == 0 ? " " : ", ") + failed[i];
  return line;
}

std::string DamagedImagesLine(int64_t count) {
  return Counted(count, "damaged image", "damaged images") +
         (count == 1 ? " kept as an empty slot" : " kept as empty slots");
}

int ReportOutcome(const platform::RunOutcome& outcome, int items, const char* done, const char* run) {
  if (outcome.stopped) {
    Diagnose(StoppedLine(outcome, items, done));
    return StoppedExitCode();
  }
  int exitCode = 0;
  if (!outcome.missing.empty()) {
    Diagnose(MissingLine(outcome.missing));
    exitCode = 1;
  }
  if (!outcome.failed.empty()) {
    Diagnose(FailedLine(outcome.failed));
    exitCode = 1;
  }
  if (!outcome.completed && outcome.missing.empty() && outcome.failed.empty() && outcome.refusedPasswords == 0) {
    // A run that gave up without going through its list.
    Diagnose(std::string(run) + " ended early: " + outcome.reason);
    exitCode = 1;
  }
  if (outcome.damagedImages > 0) {
    Diagnose(DamagedImagesLine(outcome.damagedImages));
    exitCode = 1;
  }
  if (outcome.damagedLibraries > 0) {
    Diagnose(outcome.damagedLibraries == 1
                 ? std::string("1 library names more images than its index holds")
                 : std::to_string(outcome.damagedLibraries) + " libraries name more images than their indexes hold");
    exitCode = 1;
  }
  if (outcome.refusedPasswords > 0) exitCode = 1;
  return exitCode;
}

}  // namespace orvo::cli
