// The shared worker pool: every index of a range is visited exactly once whatever the thread count, grain and
// nesting, a call's bands run on no more threads than asked for, two threads may run bands at the same time, and an
// exception in a band reaches the caller only after every band has stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "engine/thread_pool.h"

namespace ombrel {
namespace {

// Restores the default thread count when a test ends.
struct ThreadCount {
  explicit ThreadCount(unsigned n) { SetWorkerThreads(n); }
  ~ThreadCount() { SetWorkerThreads(0); }
};

// Counts visits per index; returns the indices not visited exactly once.
std::vector<uint32_t> Miscounted(uint32_t count, uint32_t grain) {
  std::vector<std::atomic<int>> visits(count);
  ParallelFor(count, grain, [&](uint32_t begin, uint32_t end) {
    EXPECT_LT(begin, end);
    for (uint32_t i = begin; i < end; ++i) visits[i].fetch_add(1);
  });
  std::vector<uint32_t> wrong;
  for (uint32_t i = 0; i < count; ++i) {
    if (visits[i].load() != 1) wrong.push_back(i);
  }
  return wrong;
}

TEST(ThreadPool, VisitsEveryIndexOnceForAnyThreadCountAndGrain) {
  for (unsigned threads : {1u, 2u, 3u, 8u, 0u}) {
    ThreadCount setting(threads);
    if (threads != 0 && kThreadsAvailable) {
      EXPECT_EQ(WorkerThreads(), threads);
    }
    EXPECT_GE(WorkerThreads(), 1u);
    for (uint32_t count : {0u, 1u, 7u, 64u, 255u, 256u, 1000u}) {
      for (uint32_t grain : {0u, 1u, 3u, 16u, 300u}) {
        EXPECT_TRUE(Miscounted(count, grain).empty()) << threads << " threads, " << count << " / " << grain;
      }
    }
  }
}

TEST(ThreadPool, OneThreadRunsEverythingOnTheCaller) {
  ThreadCount setting(1);
  const std::thread::id caller = std::this_thread::get_id();
  int calls = 0;
  ParallelFor(1000, 1, [&](uint32_t begin, uint32_t end) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_EQ(begin, 0u);
    EXPECT_EQ(end, 1000u);
    ++calls;
  });
  EXPECT_EQ(calls, 1);
}

// The distinct threads that ran the bands of one call. Each band waits (10 seconds at most) until `expected`
// threads have run bands, then holds its thread a moment longer, so that any further thread the pool lets in
// claims a band before they run out.
std::set<std::thread::id> ThreadsThatRanBands(unsigned expected) {
  std::mutex mutex;
  std::condition_variable seen;
  std::set<std::thread::id> threads;
  ParallelFor(256, 1, [&](uint32_t, uint32_t) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
      seen.notify_all();
      seen.wait_for(lock, std::chrono::seconds(10), [&] { return threads.size() >= expected; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  return threads;
}

// Once the pool has started workers for eight threads, a smaller count still holds: exactly n threads, the caller
// among them, run the bands of each call.
TEST(ThreadPool, ASmallerCountHoldsAfterThePoolHasGrown) {
  if (!kThreadsAvailable) GTEST_SKIP() << "this build has no threads";
  ThreadCount setting(8);
  EXPECT_EQ(ThreadsThatRanBands(8).size(), 8u);
  for (unsigned n : {2u, 3u, 1u}) {
    SetWorkerThreads(n);
    for (int round = 0; round < 5; ++round) {
      const std::set<std::thread::id> threads = ThreadsThatRanBands(n);
      EXPECT_EQ(threads.size(), n) << "thread count " << n << ", round " << round;
      EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u) << "thread count " << n << ", round " << round;
    }
  }
}

TEST(ThreadPool, TwoCallersAtOnceAndNestedBands) {
  if (!kThreadsAvailable) GTEST_SKIP() << "this build has no threads";
  ThreadCount setting(3);
  std::atomic<int> failures{0};
  auto caller = [&] {
    for (int round = 0; round < 50; ++round) {
      std::vector<std::atomic<int>> visits(64 * 32);
      ParallelFor(64, 1, [&](uint32_t begin, uint32_t end) {
        for (uint32_t row = begin; row < end; ++row) {
          ParallelFor(32, 4, [&](uint32_t b, uint32_t e) {
            for (uint32_t i = b; i < e; ++i) visits[row * 32 + i].fetch_add(1);
          });
        }
      });
      for (const std::atomic<int>& v : visits) {
        if (v.load() != 1) failures.fetch_add(1);
      }
    }
  };
  std::thread other(caller);
  caller();
  other.join();
  EXPECT_EQ(failures.load(), 0);
}


// The exception the bands below throw, with the first index of the band that threw it.
struct BandFailure {
  uint32_t begin;
};

// One band throws, on the calling thread or on a worker: no further band starts, the call returns only after the
// bands that were running have finished, it rethrows that band's exception, and the pool goes on working.
TEST(ThreadPool, AnExceptionInABandReachesTheCallerOnceEveryBandHasStopped) {
#if defined(__EMSCRIPTEN__)
  // The WebAssembly build is compiled without C++ exception catching (emscripten's default): there a throw goes up
  // to the page's worker, which catches it as JavaScript.
  GTEST_SKIP() << "this build does not catch C++ exceptions";
#endif
  enum class Thrower { Caller, Worker };
  const struct {
    unsigned threads;
    Thrower thrower;
  } cases[] = {{1, Thrower::Caller}, {2, Thrower::Caller}, {2, Thrower::Worker},
               {4, Thrower::Caller}, {4, Thrower::Worker}};
  for (const auto& c : cases) {
    if (c.threads > 1 && !kThreadsAvailable) continue;
    SCOPED_TRACE(std::to_string(c.threads) + (c.thrower == Thrower::Caller ? " threads, caller" : " threads, worker"));
    ThreadCount setting(c.threads);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    std::atomic<bool> thrown{false};
    std::atomic<uint32_t> thrownBegin{0};
    std::optional<uint32_t> caught;
    try {
      ParallelFor(256, 1, [&](uint32_t begin, uint32_t) {
        running.fetch_add(1);
        started.fetch_add(1);
        const bool onCaller = std::this_thread::get_id() == caller;
        // The first band of the chosen kind of thread throws.
        if (onCaller == (c.thrower == Thrower::Caller) && !thrown.exchange(true)) {
          thrownBegin.store(begin);
          running.fetch_sub(1);
          throw BandFailure{begin};
        }
        // Every other band waits for the throw (10 seconds at most), so that no thread runs bands ahead of it, and
        // then lasts a moment longer, so that it is still running when the exception leaves the throwing band.
        for (int waited = 0; !thrown.load() && waited < 10000; ++waited) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        running.fetch_sub(1);
      });
    } catch (const BandFailure& failure) {
      caught = failure.begin;
      EXPECT_EQ(running.load(), 0) << "the call returned while bands were still running";
    }
    ASSERT_TRUE(caught.has_value()) << "no exception reached the caller";
    EXPECT_EQ(*caught, thrownBegin.load());
    // Each thread finishes the band it had started when the exception was thrown and starts no other (there are 4
    // bands per thread; one more each allows for a band claimed while the exception was still on its way).
    EXPECT_LE(started.load(), static_cast<int>(2 * c.threads));
    EXPECT_TRUE(Miscounted(1000, 1).empty());
  }
}

}  // namespace
}  // namespace ombrel
