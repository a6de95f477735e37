#include "engine/sizes.h"

#if defined(__GLIBC__)
#include <malloc.h>

#include <mutex>
#endif

namespace ombrel {

bool IsScaledSize(uint32_t size) {
  for (uint32_t n : kScaledSizes) {
    if (size == n) return true;
  }
  return false;
}

namespace {

bool Scaled(const LayerSet& layers) { return layers.width == layers.height && IsScaledSize(layers.width); }

// The scratch layers of a scaled replay stay in the C library's heap while it runs. glibc's malloc takes blocks above
// 32 MiB straight from the system and gives them back when they are freed, so at 4096 x 4096 (64 MiB a layer) every
// copy or scratch layer an operation made came as fresh pages, each one faulted in and zeroed by the kernel: half the
// replay's processor time. While any scaled replay runs, blocks up to 512 MiB come from the heap and freed ones are
// reused; when the last one ends, the thresholds are those glibc's own adjustment reaches (32 MiB, trimming above
// 64 MiB) and the heap's free memory goes back to the system. The pixels are the same either way; other C libraries
// keep their own allocation.
class KeepScratchMemory {
 public:
  explicit KeepScratchMemory(bool active) : active_(active) {
#if defined(__GLIBC__)
    if (!active_) return;
    const std::lock_guard<std::mutex> lock(Mutex());
    if (Users()++ == 0) {
      mallopt(M_MMAP_THRESHOLD, 512 << 20);
      mallopt(M_TRIM_THRESHOLD, 1024 << 20);
    }
#endif
  }
  ~KeepScratchMemory() {
#if defined(__GLIBC__)
    if (!active_) return;
    const std::lock_guard<std::mutex> lock(Mutex());
    if (--Users() == 0) {
      mallopt(M_MMAP_THRESHOLD, 32 << 20);
      mallopt(M_TRIM_THRESHOLD, 64 << 20);
      malloc_trim(0);
    }
#endif
  }
  KeepScratchMemory(const KeepScratchMemory&) = delete;
  KeepScratchMemory& operator=(const KeepScratchMemory&) = delete;

 private:
#if defined(__GLIBC__)
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static int& Users() {
    static int users = 0;
    return users;
  }
#endif
  bool active_;
};

}  // namespace

uint32_t ExecuteRecipeAtSize(const Recipe& recipe, uint32_t start, const LayerSet& layers, RandomState* random,
                             const ProgressCallback& progress) {
  const KeepScratchMemory keep(Scaled(layers));
  return ExecuteRecipeWith(recipe, start, layers, random, progress, Scaled(layers) ? ScaledOperationFunction : nullptr);
}

uint32_t InvokeOperationAtSize(uint32_t id, uint32_t target, const uint8_t* parameters, const LayerSet& layers,
                               RandomState* random) {
  const OperationDescriptor* descriptor = FindOperation(id);
  const OperationFunction function = Scaled(layers) ? ScaledOperationFunction(id) : descriptor->function;
  return InvokeDescriptorWith(descriptor, function, target, parameters, layers, random);
}

uint32_t ReplayAtSize(const Recipe& recipe, const LayerSet& layers, const ProgressCallback& progress,
                      RandomState* finalState, RandomState start) {
  ClearLayers(layers);
  RandomState random = start;
  const uint32_t mask = ExecuteRecipeAtSize(recipe, 0, layers, &random, progress);
  if (finalState) *finalState = random;
  return mask;
}

}  // namespace ombrel
