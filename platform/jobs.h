// How many threads work that can use every core runs on.
#pragma once

namespace orvo::platform {

// The number asked for, or for 0 (or less) the number of cores, at least 1.
int EffectiveJobs(int requested);

}  // namespace orvo::platform
