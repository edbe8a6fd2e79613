#include "platform/core/Heap.h"

#include <climits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Platform {

bool MapLargeBlocks(size_t threshold) {
#if defined(__GLIBC__)
  // A fixed threshold also stops the library from moving it after each free.
  return threshold <= size_t(INT_MAX) && mallopt(M_MMAP_THRESHOLD, int(threshold)) == 1;
#else
  (void)threshold;
  return false;
#endif
}

bool ReleaseFreePages() {
#if defined(__GLIBC__)
  malloc_trim(0);
  return true;
#else
  return false;
#endif
}

size_t HeapInUse() {
#if defined(__GLIBC__)
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
#else
  return 0;
#endif
}

}  // namespace Platform
