// How many threads work that can use every core runs on, and starting them.
#pragma once

#include <functional>
#include <thread>

namespace orvo::platform {

// The number asked for, or for 0 (or less) the number of cores, at least 1.
int EffectiveJobs(int requested);

// Starts a thread running work. Throws std::system_error when the system cannot start one (a
// process limit, no memory); callers go on with the threads they have.
std::thread StartThread(std::function<void()> work);

// Lets the calling thread give way to the program's other threads when the cores are all
// busy: for helpers of a thread that has work of its own for each of their results, which
// would otherwise get only its share of a core and hold the helpers up in turn. Best effort.
void GiveWayToOtherThreads();

// For tests of what a refused thread start leaves behind: from now on, the starts-th start and
// every later one fail as the system would fail them. 0 turns it off.
void FailThreadStartsAfter(int starts);

}  // namespace orvo::platform
