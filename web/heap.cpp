// The C library's heap in the WebAssembly build, linked into each program of the page (the engine's entry points
// and the bench).
#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

// WebAssembly's memory never shrinks, so the C library gains nothing by trimming the top of its heap or by taking
// large blocks as separate mappings, and both cost time: a block above the mapping threshold (a 256 x 256 layer
// is 256 KiB) came as a fresh zeroed mapping on every call and went back when freed. Blocks of every size now come
// from the heap and stay in it when freed, for the next operation. The page holds the same memory: none of it ever
// went back to the browser.
const bool kFreedBlocksStay = [] {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

// Blocks of this size and above (a layer's copy, scratch rows of a large layer) start on a 4 KiB boundary. The
// browser's memory.copy, which every memcpy and std::copy becomes, copies forwards, and when the destination lies
// a few bytes above the source modulo 4 KiB every load waits on the store before it (the processor compares only
// the low 12 bits of their addresses): copying a 256 KiB layer into a new block 8 bytes past a 4 KiB boundary took
// 15 times as long as into an aligned one. With every large block aligned, two of them lie a multiple of 4 KiB
// apart.
constexpr std::size_t kAlignedFrom = 64 * 1024;

void* Allocate(std::size_t size) {
  void* p = size >= kAlignedFrom ? memalign(4096, size) : std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

// free() takes blocks from memalign as well as from malloc, so the library's operator delete stays.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
