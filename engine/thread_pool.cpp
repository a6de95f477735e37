#include "engine/thread_pool.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrel {
namespace {

// More threads than this are never started, whatever is asked for.
constexpr unsigned kMaxThreads = 64;

// Bands per thread: a few more than one each, so that a thread slowed by other work on the machine hands its share
// to the others instead of holding everyone up.
constexpr uint32_t kBandsPerThread = 4;

std::atomic<unsigned> requestedThreads{0};

// The processors this process may run on: on Linux the ones its affinity mask allows (taskset, a container's cpuset),
// which the C++ library's count of the machine's processors ignores.
unsigned HardwareThreads() {
  unsigned n = std::thread::hardware_concurrency();
#if defined(__linux__)
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    n = static_cast<unsigned>(CPU_COUNT(&allowed));
  }
#endif
  return n == 0 ? 1 : std::min(n, kMaxThreads);
}

// One call's bands. It lives on the caller's stack: the caller takes it off the queue and waits until no worker
// holds it before it returns.
//
// A band that throws (std::bad_alloc from a scaled operation's scratch, most often) stops the job: the first
// exception is kept, no further band is handed out, and the bands already running finish. The caller rethrows the
// exception once every worker has left the job, so the exception never ends a worker thread and the job is never
// used after its caller's frame has gone.
struct Job {
  detail::BandBody body;
  uint32_t count = 0;
  uint32_t bandSize = 0;
  uint32_t bands = 0;
  std::atomic<uint32_t> next{0};
  std::atomic<bool> stopped{false};
  // Written once, by the thread that stopped the job first; read by the caller after every holder has left.
  std::exception_ptr error;
  unsigned helpers = 0;  // workers that may join the caller: the call's thread count less one
  // Guarded by the pool's mutex:
  unsigned joined = 0;   // workers that have taken the job so far
  unsigned holders = 0;  // workers that hold the pointer now

  bool BandsLeft() const {
    return !stopped.load(std::memory_order_relaxed) && next.load(std::memory_order_relaxed) < bands;
  }

  // Claims and runs bands until none is left or the job has stopped; never throws.
  void Work() {
    try {
      while (!stopped.load(std::memory_order_relaxed)) {
        const uint32_t band = next.fetch_add(1, std::memory_order_relaxed);
        if (band >= bands) return;
        const uint32_t begin = band * bandSize;
        body.call(body.context, begin, std::min(count, begin + bandSize));
      }
    } catch (...) {
      if (!stopped.exchange(true)) error = std::current_exception();
    }
  }
};

// Never destroyed: worker threads sleep until the process ends, so nothing has to be joined while static objects
// are torn down.
class Pool {
 public:
  // Runs the job on the calling thread and on at most job.helpers workers. The pool keeps every worker it has
  // started, so it may hold more than a call asks for: a job leaves the queue as soon as its last helper has
  // joined, so no further worker ever takes it.
  void Run(Job& job) {
    unsigned wake = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (workers_.size() < job.helpers) workers_.emplace_back([this] { WorkerLoop(); });
      queue_.push_back(&job);
      wake = job.helpers;
    }
    for (unsigned i = 0; i < wake; ++i) wake_.notify_one();
    job.Work();
    std::unique_lock<std::mutex> lock(mutex_);
    const auto queued = std::find(queue_.begin(), queue_.end(), &job);
    if (queued != queue_.end()) queue_.erase(queued);
    done_.wait(lock, [&job] { return job.holders == 0; });
  }

 private:
  // The oldest job that a worker may still join, or null. Jobs whose bands are all claimed leave the queue here,
  // which keeps idle workers from spinning on them. Called with the mutex held.
  Job* Joinable() {
    while (!queue_.empty() && !queue_.front()->BandsLeft()) queue_.pop_front();
    return queue_.empty() ? nullptr : queue_.front();
  }

  void WorkerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      Job* job = nullptr;
      wake_.wait(lock, [this, &job] { return (job = Joinable()) != nullptr; });
      ++job->holders;
      // The last helper a job may have takes it off the queue: no other worker joins it.
      if (++job->joined == job->helpers) queue_.pop_front();
      lock.unlock();
      job->Work();
      lock.lock();
      if (--job->holders == 0) done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job*> queue_;  // jobs that may take another helper (or whose bands have just run out)
  std::vector<std::thread> workers_;
};

Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

}  // namespace

void SetWorkerThreads(unsigned n) { requestedThreads.store(std::min(n, kMaxThreads), std::memory_order_relaxed); }

unsigned WorkerThreads() {
  if (!kThreadsAvailable) return 1;
  const unsigned n = requestedThreads.load(std::memory_order_relaxed);
  return n == 0 ? HardwareThreads() : n;
}

namespace detail {

void RunBands(uint32_t count, uint32_t grain, BandBody body) {
  if (count == 0) return;
  grain = std::max<uint32_t>(grain, 1);
  const unsigned threads = WorkerThreads();
  if (threads <= 1 || count <= grain) {
    body.call(body.context, 0, count);
    return;
  }
  Job job;
  job.body = body;
  job.count = count;
  const uint32_t wanted = std::min<uint32_t>(threads * kBandsPerThread, (count + grain - 1) / grain);
  job.bandSize = (count + wanted - 1) / wanted;
  job.bands = (count + job.bandSize - 1) / job.bandSize;
  job.helpers = threads - 1;
  ThePool().Run(job);
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace detail
}  // namespace ombrel
