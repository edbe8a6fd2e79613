// The 32-bit millisecond tick (it wraps after about 49.7 days, so spans are taken in unsigned
// 32-bit arithmetic) and a clock that tests can replace.
#pragma once

#include <atomic>
#include <cstdint>

namespace Platform {

// Milliseconds since an arbitrary start, modulo 2^32 (monotonic, never set back).
uint32_t GetTickCount();

// Milliseconds from `from` to `to`, correct across one wrap of the tick.
inline uint32_t TickSpan(uint32_t from, uint32_t to) { return to - from; }

class IClock {
 public:
  virtual ~IClock() = default;
  virtual uint32_t TickCount() const = 0;
};

// The system's tick.
IClock& SystemClock();

// A clock that moves only when told to; for tests of delays and idle times.
class ManualClock : public IClock {
 public:
  explicit ManualClock(uint32_t start = 0) : now_(start) {}
  uint32_t TickCount() const override { return now_.load(); }
  void Set(uint32_t tick) { now_.store(tick); }
  void Advance(uint32_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<uint32_t> now_;
};

}  // namespace Platform
