// How the C library's heap treats the large, short-lived buffers of server answers, the free
// pages its peaks leave behind, and what it holds in use.
#pragma once

#include <cstddef>

namespace Platform {

// From now on blocks of `threshold` bytes or more are mapped on their own and go back to the
// system as soon as they are freed. Without it the C library raises its threshold to the size
// of each large block freed, so the multi-megabyte answers that follow are carved out of the
// per-thread heaps and stay there, fragmented, after use. False when the library does not take
// the setting.
bool MapLargeBlocks(size_t threshold);

// Gives the whole free pages inside every thread's heap back to the system; what is in use
// stays where it is. The heap keeps the pages of its busiest moment until then: freed blocks
// between live ones are not returned by themselves, only a free end of the heap is. Takes a
// few milliseconds on a heap of tens of megabytes. False when the library cannot do it.
bool ReleaseFreePages();

// Bytes of the program's heaps in use: the blocks handed out and not yet freed, the ones mapped
// on their own included, and none of the free pages the heaps keep; unlike the resident figure,
// it does not move with pages freed but not yet given back. 0 when the library cannot tell.
size_t HeapInUse();

}  // namespace Platform
