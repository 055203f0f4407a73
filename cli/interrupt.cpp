#include "cli/interrupt.h"

#include <atomic>
#include <csignal>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/path_text.h"

namespace orvo::cli {
namespace {

// Set from the signal handler, so it must never take a lock.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

#ifndef _WIN32
void OnInterrupt(int) { g_interrupted.store(true); }
#endif

}  // namespace

#ifdef _WIN32
struct InterruptStopsRun::Previous {};

namespace {

// Runs on a thread of its own for each Ctrl+C or Ctrl+Break. The first press is noted and
// handled; later ones are left to the default handler, which ends the program.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  return g_interrupted.exchange(true) ? FALSE : TRUE;
}

}  // namespace

InterruptStopsRun::InterruptStopsRun() : m_previous(nullptr) { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

InterruptStopsRun::~InterruptStopsRun() { SetConsoleCtrlHandler(OnConsoleControl, FALSE); }
#else
struct InterruptStopsRun::Previous {
  struct sigaction action {};
};

InterruptStopsRun::InterruptStopsRun() : m_previous(new Previous) {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: an interrupted password prompt returns. The handler gives way to the
  // default action after the first press.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, &m_previous->action);
}

InterruptStopsRun::~InterruptStopsRun() {
  sigaction(SIGINT, &m_previous->action, nullptr);
  delete m_previous;
}
#endif

bool Interrupted() { return g_interrupted.load(); }

void NoteInterrupt() { g_interrupted.store(true); }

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
    return "stopped: " + Grouped(outcome.imagesDone) + " of " + Grouped(outcome.imagesInItem) + " images of " +
           platform::FileNameOfPath(outcome.stoppedIn) + " " + done;
  }
  return "stopped: " + paths;
}

std::string MissingLine(const std::vector<std::string>& missing) {
  std::string line =
      "skipped " + std::to_string(missing.size()) + " missing item" + (missing.size() == 1 ? "" : "s") + ":";
  for (size_t i = 0; i < missing.size(); ++i) line += (i == 0 ? " " : ", ") + missing[i];
  return line;
}

int ReportOutcome(const platform::RunOutcome& outcome, int items, const char* done, const char* run) {
  if (outcome.stopped) {
    std::cerr << StoppedLine(outcome, items, done) << '\n';
    return kStoppedExitCode;
  }
  int exitCode = 0;
  if (!outcome.missing.empty()) {
    std::cerr << MissingLine(outcome.missing) << '\n';
    exitCode = 1;
  } else if (!outcome.completed) {
    // An item that does not open ends the run; the log names it.
    std::cerr << run << " ended early: " << outcome.reason << '\n';
    exitCode = 1;
  }
  if (outcome.damagedImages > 0) {
    std::cerr << outcome.damagedImages << " damaged images kept as empty slots\n";
    exitCode = 1;
  }
  if (outcome.damagedLibraries > 0) {
    std::cerr << outcome.damagedLibraries
              << (outcome.damagedLibraries == 1 ? " library names more images than its index holds\n"
                                                : " libraries name more images than their indexes hold\n");
    exitCode = 1;
  }
  if (outcome.refusedPasswords > 0) exitCode = 1;
  return exitCode;
}

}  // namespace orvo::cli
