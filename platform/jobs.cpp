#include "platform/jobs.h"

#include <algorithm>
#include <thread>

namespace orvo::platform {

int EffectiveJobs(int requested) {
  if (requested > 0) return requested;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace orvo::platform
