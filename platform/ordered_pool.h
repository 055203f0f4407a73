// Work on several threads whose results are taken strictly in index order, with a bounded
// number of results made ahead of the one taken. The conversion, the export's compressed
// copies and the PNG extract run on it.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/jobs.h"

namespace orvo::platform {

template <class Result>
class OrderedPool {
 public:
  // Makes the result of one index.
  using Maker = std::function<Result(int64_t index)>;
  // Each thread gets a maker of its own, made on that thread, so that it can hold a file
  // handle of its own. What the factory throws is thrown again for every index the thread
  // takes on.
  using MakerFactory = std::function<Maker()>;

  struct Limits {
    // 0: no thread is started, and Take makes every result on the calling thread.
    int threads = 0;
    // Results made or being made beyond the last one taken, at most.
    int64_t ahead = 1;
    // With a weigh function, no new result is started while the results made and not yet
    // taken weigh maxWeight or more.
    std::function<size_t(const Result&)> weigh;
    size_t maxWeight = std::numeric_limits<size_t>::max();
    // The threads give way to the others (GiveWayToOtherThreads): for a caller that is busy
    // with each result it takes.
    bool giveWay = false;
  };

  // Results for the indexes 0 to count - 1. When the system refuses to start a thread, the
  // pool works with the threads it has; with none, Take makes every result itself.
  OrderedPool(int64_t count, Limits limits, MakerFactory factory)
      : m_count(std::max<int64_t>(count, 0)), m_limits(std::move(limits)), m_factory(std::move(factory)) {
    m_limits.ahead = std::max<int64_t>(m_limits.ahead, 1);
    const int64_t threads = std::min<int64_t>(m_limits.threads, m_count);
    m_threads.reserve(static_cast<size_t>(std::max<int64_t>(threads, 0)));
    for (int64_t i = 0; i < threads; ++i) {
      try {
        m_threads.push_back(StartThread([this] { Work(); }));
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  ~OrderedPool() { Stop(); }

  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;

  // The result of index, once made; rethrows what making it threw. Indexes are taken in
  // increasing order; the results of indexes passed over are dropped.
  Result Take(int64_t index) {
    if (m_threads.empty()) {
      if (!m_inlineMaker) m_inlineMaker = m_factory();
      return m_inlineMaker(index);
    }
    std::unique_lock lock(m_mutex);
    for (auto it = m_slots.begin(); it != m_slots.end() && it->first < index;) {
      m_weight -= it->second.weight;
      it = m_slots.erase(it);
    }
    m_taken = index;
    m_next = std::max(m_next, index);
    WakeIdleThreads();
    m_waitingFor = index;
    m_ready.wait(lock, [&] {
      const auto it = m_slots.find(index);
      return it != m_slots.end() && it->second.done;
    });
    m_waitingFor = -1;
    const auto it = m_slots.find(index);
    Slot slot = std::move(it->second);
    m_slots.erase(it);
    m_weight -= slot.weight;
    m_taken = index + 1;
    WakeIdleThreads();
    lock.unlock();
    if (slot.error) std::rethrow_exception(slot.error);
    return std::move(*slot.result);
  }

 private:
  struct Slot {
    bool done = false;
    std::optional<Result> result;
    std::exception_ptr error;
    size_t weight = 0;
  };

  void Stop() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_room.notify_all();
    for (std::thread& thread : m_threads) thread.join();
    m_threads.clear();
  }

  bool CanStart() const { return m_next < m_taken + m_limits.ahead && m_weight < m_limits.maxWeight; }

  // Wakes the threads waiting for room, once a share of the results ahead may be started:
  // woken for every result taken, they would cost a switch of threads per result.
  void WakeIdleThreads() {
    if (m_idleThreads == 0 || !CanStart()) return;
    const int64_t room = m_taken + m_limits.ahead - m_next;
    if (room >= std::max<int64_t>(1, m_limits.ahead / 8)) m_room.notify_all();
  }

  void Work() {
    if (m_limits.giveWay) GiveWayToOtherThreads();
    Maker maker;
    std::exception_ptr factoryError;
    try {
      maker = m_factory();
    } catch (...) {
      factoryError = std::current_exception();
    }
    for (;;) {
      int64_t index = 0;
      {
        std::unique_lock lock(m_mutex);
        ++m_idleThreads;
        m_room.wait(lock, [&] { return m_stopping || m_next >= m_count || CanStart(); });
        --m_idleThreads;
        if (m_stopping || m_next >= m_count) return;
        index = m_next++;
        m_slots.emplace(index, Slot{});
      }
      Slot made;
      try {
        if (factoryError) std::rethrow_exception(factoryError);
        made.result.emplace(maker(index));
        if (m_limits.weigh) made.weight = m_limits.weigh(*made.result);
      } catch (...) {
        made.error = std::current_exception();
        made.result.reset();
        made.weight = 0;
      }
      made.done = true;
      bool awaited = false;
      {
        std::lock_guard lock(m_mutex);
        // A result whose index was passed over meanwhile is not kept.
        if (const auto it = m_slots.find(index); it != m_slots.end()) {
          m_weight += made.weight;
          it->second = std::move(made);
        }
        awaited = m_waitingFor == index;
      }
      if (awaited) m_ready.notify_one();
    }
  }

  const int64_t m_count;
  Limits m_limits;
  MakerFactory m_factory;
  Maker m_inlineMaker;

  std::mutex m_mutex;
  std::condition_variable m_ready;  // the result Take waits for is made
  std::condition_variable m_room;   // a thread may start a result
  std::map<int64_t, Slot> m_slots;  // indexes handed out and not yet taken
  int64_t m_next = 0;               // the next index a thread starts
  int64_t m_taken = 0;              // indexes below this one are taken or dropped
  int64_t m_waitingFor = -1;        // the index Take waits for, or -1
  int m_idleThreads = 0;            // threads waiting for room
  size_t m_weight = 0;              // of the results made and not yet taken
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

}  // namespace orvo::platform
