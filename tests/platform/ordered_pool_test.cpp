/*
 * Checks OrderedPool, which makes a result for each index from 0 up to a count on worker threads
 * and hands the results out through Take in index order. Each thread gets its own maker from the
 * factory. The limits bound how far beyond the index last taken new work may start and, with a
 * weight function, how much finished but untaken work may wait. An error thrown by a maker or by
 * the factory comes back from Take for the indexes it affects, and thread starts that fail leave
 * the work to the threads that did start or to the caller.
 */
#include "platform/ordered_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/jobs.h"

namespace orvo::platform {
namespace {

using Pool = OrderedPool<std::string>;

// Sets only threads and ahead; weigh and maxWeight keep their defaults.
Pool::Limits Threads(int threads, int64_t ahead) {
  Pool::Limits limits;
  limits.threads = threads;
  limits.ahead = ahead;
  return limits;
}

TEST(OrderedPool, ResultsComeInIndexOrderWhateverTheThreads) {
  for (int threads : {0, 1, 3}) {
    SCOPED_TRACE(threads);
    Pool pool(50, Threads(threads, 4), [] {
      return [](int64_t index) {
        // Later indexes finish first now and then.
        if (index % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::to_string(index);
      };
    });
    for (int64_t index = 0; index < 50; ++index) EXPECT_EQ(pool.Take(index), std::to_string(index));
  }
}

TEST(OrderedPool, AnErrorReachesTheTakeOfItsIndexOnly) {
  for (int threads : {0, 2}) {
    SCOPED_TRACE(threads);
    Pool pool(4, Threads(threads, 2), [] {
      return [](int64_t index) -> std::string {
        if (index == 1) throw std::runtime_error("damaged entry 1");
        return std::to_string(index);
      };
    });
    EXPECT_EQ(pool.Take(0), "0");
    EXPECT_THROW(pool.Take(1), std::runtime_error);
    EXPECT_EQ(pool.Take(2), "2");
  }
}

TEST(OrderedPool, AFactoryErrorReachesEveryIndexOfItsThread) {
  // The factory throws, so the single thread never gets a maker; every Take must throw, not only
  // the first.
  Pool pool(3, Threads(1, 2), []() -> Pool::Maker { throw std::runtime_error("cannot open the source again"); });
  for (int64_t index = 0; index < 3; ++index) EXPECT_THROW(pool.Take(index), std::runtime_error);
}

TEST(OrderedPool, NoMoreThanAheadResultsAreStartedBeyondTheOneTaken) {
  std::atomic<int64_t> highest{-1};
  Pool pool(100, Threads(3, 5), [&] {
    return [&](int64_t index) {
      int64_t seen = highest.load();
      // Raises highest to index with compare-exchange; a failed exchange reloads seen, so makers
      // running at the same time never lower it.
      while (index > seen && !highest.compare_exchange_weak(seen, index)) {
      }
      return std::string();
    };
  });
  for (int64_t index = 0; index < 100; ++index) {
    pool.Take(index);
    // After taking index, the indexes up to index + 5 may be started.
    EXPECT_LE(highest.load(), index + 5);
  }
}

TEST(OrderedPool, IndexesPassedOverAreDroppedAndTheRestStillCome) {
  Pool pool(20, Threads(2, 3), [] { return [](int64_t index) { return std::to_string(index); }; });
  EXPECT_EQ(pool.Take(0), "0");
  // Taking 7 right after 0 passes over 1 to 6; their results are dropped, and the indexes from 8
  // on still come.
  EXPECT_EQ(pool.Take(7), "7");
  EXPECT_EQ(pool.Take(8), "8");
  EXPECT_EQ(pool.Take(19), "19");
}

TEST(OrderedPool, AWeightLimitHoldsBackNewResults) {
  std::atomic<int> started{0};
  Pool::Limits limits = Threads(2, 100);
  limits.weigh = [](const std::string& result) { return result.size(); };
  limits.maxWeight = 10;
  Pool pool(10, limits, [&] {
    return [&](int64_t) {
      ++started;
      return std::string(10, 'x');
    };
  });
  // Once one result of the limit's weight waits, no new one starts until it is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Each result weighs 10, the whole limit, so after 50 ms with nothing taken the two threads have
  // started at most 2 makers, even though ahead is 100.
  EXPECT_LE(started.load(), 2);
  for (int64_t index = 0; index < 10; ++index) EXPECT_EQ(pool.Take(index).size(), 10u);
}

TEST(OrderedPool, ThreadsThatCannotStartLeaveTheWorkToTheOthers) {
  // The second start fails: one thread works; the first fails: the caller makes every result.
  for (int failAt : {2, 1}) {
    SCOPED_TRACE(failAt);
    // Set only around the construction, so the failing starts hit just this pool's threads, and
    // the Takes below run with starts working again.
    FailThreadStartsAfter(failAt);
    Pool pool(30, Threads(4, 3), [] { return [](int64_t index) { return std::to_string(index); }; });
    FailThreadStartsAfter(0);
    for (int64_t index = 0; index < 30; ++index) EXPECT_EQ(pool.Take(index), std::to_string(index));
  }
}

TEST(OrderedPool, DestroyingItWithResultsUntakenEndsTheThreads) {
  std::atomic<int> made{0};
  {
    Pool pool(1000, Threads(2, 8), [&] {
      return [&](int64_t) {
        ++made;
        return std::string();
      };
    });
    pool.Take(0);
  }
  // Fewer than 1000 results made shows that destruction stops the threads instead of letting them
  // finish every index; with ahead at 8, only a few beyond index 0 may start.
  EXPECT_LT(made.load(), 1000);
}

}  // namespace
}  // namespace orvo::platform
