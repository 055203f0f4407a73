#include "platform/jobs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

namespace orvo::platform {
namespace {

// Starts left before a simulated refusal; 0 when none is planned.
std::atomic<int> g_startsBeforeFailure{0};

}  // namespace

int EffectiveJobs(int requested) {
  if (requested > 0) return requested;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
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
