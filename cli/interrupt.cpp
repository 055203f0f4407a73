#include "cli/interrupt.h"

#include <atomic>
#include <csignal>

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
struct InterruptStopsRun::Previous {
  void (*handler)(int) = SIG_DFL;
};

InterruptStopsRun::InterruptStopsRun() : m_previous(new Previous) {
  m_previous->handler = std::signal(SIGINT, [](int) {
    g_interrupted.store(true);
    std::signal(SIGINT, SIG_DFL);
  });
}

InterruptStopsRun::~InterruptStopsRun() {
  std::signal(SIGINT, m_previous->handler);
  delete m_previous;
}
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

std::string Grouped(int64_t number) {
  std::string digits = std::to_string(number < 0 ? -number : number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return number < 0 ? "-" + digits : digits;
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

}  // namespace orvo::cli
