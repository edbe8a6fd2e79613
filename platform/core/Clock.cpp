/*
 * Gives milliseconds from the steady clock as a 32-bit count that wraps after about 49.7 days,
 * directly or through one shared clock object.
 */
#include "platform/core/Clock.h"

#include <chrono>

namespace Platform {

uint32_t GetTickCount() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

namespace {
class SteadyClock : public IClock {
 public:
  uint32_t TickCount() const override { return GetTickCount(); }
};
}  // namespace

IClock& SystemClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace Platform
