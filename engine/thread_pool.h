// The program's one pool of worker threads, and the bands of rows that operations split their work into.
//
// An operation that runs in bands writes every output element from exactly one band and computes it the same way
// whichever band it falls in, so its pixels do not depend on the number of threads or on how the bands are cut. The
// pool is shared: the live preview's worker and the small preview on the user interface thread may both run
// operations at once, and a band may itself run bands.
#pragma once

#include <cstdint>
#include <type_traits>

namespace ombrel {

// False in a build without threads (WebAssembly without its thread support), where everything runs on the calling
// thread whatever SetWorkerThreads asks.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kThreadsAvailable = false;
#else
constexpr bool kThreadsAvailable = true;
#endif

// How many threads run the bands of one call: 1 runs everything on the calling thread, 0 (the default) one thread
// per hardware thread, any other n the caller and at most n - 1 workers, however many workers an earlier, larger
// count has started. Safe from any thread; calls that are already running keep the count they started with.
void SetWorkerThreads(unsigned n);

// The number of threads a call made now would use (at least 1).
unsigned WorkerThreads();

namespace detail {

// A borrowed callable body(begin, end), without allocation.
struct BandBody {
  void* context;
  void (*call)(void* context, uint32_t begin, uint32_t end);
};

void RunBands(uint32_t count, uint32_t grain, BandBody body);

}  // namespace detail

// Runs body(begin, end) over consecutive bands that cover [0, count) once each, on the calling thread and the
// pool's workers, and returns when all are done. No band is shorter than grain (except the last), so work too small
// to share stays on the calling thread. When a band throws, no further band starts, and once the bands that were
// running have finished the first exception is rethrown here, on the calling thread.
template <typename Body>
void ParallelFor(uint32_t count, uint32_t grain, Body&& body) {
  using B = std::remove_reference_t<Body>;
  detail::BandBody band{const_cast<void*>(static_cast<const void*>(&body)),
                        [](void* context, uint32_t begin, uint32_t end) { (*static_cast<B*>(context))(begin, end); }};
  detail::RunBands(count, grain, band);
}

// Rows per band for work of about `cost` simple steps per pixel on rows of `width` pixels: a band of some 64K steps
// is worth handing to another thread.
inline uint32_t RowGrain(uint32_t width, uint32_t cost) {
  const uint64_t perRow = uint64_t{width == 0 ? 1 : width} * (cost == 0 ? 1 : cost);
  return perRow >= 65536 ? 1 : static_cast<uint32_t>(65536 / perRow);
}

}  // namespace ombrel
