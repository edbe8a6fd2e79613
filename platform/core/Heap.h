// How the C library's heap treats the large, short-lived buffers of server answers.
#pragma once

#include <cstddef>

namespace Platform {

// From now on blocks of `threshold` bytes or more are mapped on their own and go back to the
// system as soon as they are freed. Without it the C library raises its threshold to the size
// of each large block freed, so the multi-megabyte answers that follow are carved out of the
// per-thread heaps and stay there, fragmented, after use. False when the library does not take
// the setting.
bool MapLargeBlocks(size_t threshold);

}  // namespace Platform
