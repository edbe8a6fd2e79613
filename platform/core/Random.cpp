/*
 * Fills buffers from getrandom, going on after signals and short reads, and draws the 32-bit
 * number from the same routine, ending the process if that fails.
 */
#include "platform/core/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace Platform {

bool RandomBytes(void* buffer, size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t n = getrandom(p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

uint32_t RandomUInt32() {
  uint32_t v = 0;
  if (!RandomBytes(&v, sizeof v)) std::abort();  // no entropy: nothing keyed by it is safe
  return v;
}

}  // namespace Platform
