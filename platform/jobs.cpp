#include "platform/jobs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace orvo::platform {
namespace {

// Starts left before a simulated refusal; 0 when none is planned.
std::atomic<int> g_startsBeforeFailure{0};

}  // namespace

int EffectiveJobs(int requested) {
  if (requested > 0) return requested;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void GiveWayToOtherThreads() {
#ifdef _WIN32
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
  // On Linux the nice value belongs to each thread; raising it needs no privilege.
  constexpr int kLowerBy = 2;
  const auto thread = static_cast<id_t>(gettid());
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  if (errno == 0) setpriority(PRIO_PROCESS, thread, std::min(current + kLowerBy, 19));
#endif
}

void FailThreadStartsAfter(int starts) { g_startsBeforeFailure = starts; }

std::thread StartThread(std::function<void()> work) {
  if (g_startsBeforeFailure.load(std::memory_order_relaxed) > 0 && --g_startsBeforeFailure <= 0) {
    g_startsBeforeFailure = 1;  // every later start fails too
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "cannot start a thread");
  }
  return std::thread(std::move(work));
}

}  // namespace orvo::platform
