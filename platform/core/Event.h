// Win32-style events: manual-reset (stays signalled until reset) or auto-reset (one waiter
// consumes the signal), waited for alone or several at once with a time-out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>
#include <vector>

namespace Platform {

// Wait without a time limit.
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;
// Result of WaitForAnyEvent when nothing was signalled in time.
inline constexpr int kWaitTimeout = -1;

class Event {
 public:
  explicit Event(bool manualReset, bool initiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when the event was signalled within `timeoutMs` (0 only tests it); an auto-reset
  // event is reset by a successful wait.
  bool Wait(uint32_t timeoutMs);
  // Looks without consuming the signal.
  bool IsSet() const;
  bool IsManualReset() const { return manual_; }

 private:
  struct Waiter;
  friend int WaitForAnyEvent(std::span<Event* const> events, uint32_t timeoutMs);
  bool TryConsumeLocked();
  void AddWaiter(Waiter* waiter);
  void RemoveWaiter(Waiter* waiter);

  const bool manual_;
  bool signalled_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Waiter*> waiters_;
};

// Waits until one of `events` is signalled and answers its index; when several are, the first
// in the list wins (and only that one is consumed). kWaitTimeout when none was in time.
int WaitForAnyEvent(std::span<Event* const> events, uint32_t timeoutMs);
inline int WaitForAnyEvent(std::initializer_list<Event*> events, uint32_t timeoutMs) {
  return WaitForAnyEvent(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
}

}  // namespace Platform
