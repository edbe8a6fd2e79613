/*
 * Implements events with a flag, a mutex and a condition variable, plus a wait on several events
 * at once. A single wait sleeps on the event's own condition variable. A multiple wait registers
 * one waiter on its stack with each event, then alternates between testing the flags and sleeping
 * until a Set marks it woken. Both kinds end in the same consume step, which clears an auto-reset
 * event.
 */
#include "platform/core/Event.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace Platform {

// One thread waiting on several events; each event it waits on wakes it when set. Lock order:
// an event's mutex before the waiter's.
struct Event::Waiter {
  std::mutex mutex;
  std::condition_variable wake;
  bool woken = false;
};

namespace {

using Clock = std::chrono::steady_clock;

std::optional<Clock::time_point> DeadlineFor(uint32_t timeoutMs) {
  if (timeoutMs == kInfinite) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

}  // namespace

Event::Event(bool manualReset, bool initiallySet) : manual_(manualReset), signalled_(initiallySet) {}

Event::~Event() = default;

void Event::Set() {
  std::lock_guard lock(mutex_);
  signalled_ = true;
  if (manual_)
    changed_.notify_all();
  else
    changed_.notify_one();
  // Every multi-waiter is woken: for an auto-reset event only one of them will consume it, the
  // others look again and go back to sleep.
  for (Waiter* waiter : waiters_) {
    // The event's mutex is still held here, so RemoveWaiter cannot finish on the waiting thread
    // and the waiter on its stack stays alive.
    std::lock_guard waiterLock(waiter->mutex);
    waiter->woken = true;
    waiter->wake.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool Event::IsSet() const {
  std::lock_guard lock(mutex_);
  return signalled_;
}

// The caller holds mutex_, which makes test and reset one step: two waiters cannot both take one
// auto-reset signal.
bool Event::TryConsumeLocked() {
  if (!signalled_) return false;
  if (!manual_) signalled_ = false;
  return true;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  // Fixed once, so spurious wake-ups do not lengthen the wait.
  const auto deadline = DeadlineFor(timeoutMs);
  while (!signalled_) {
    if (!deadline) {
      changed_.wait(lock);
    } else if (changed_.wait_until(lock, *deadline) == std::cv_status::timeout) {
      break;
    }
  }
  // Tests the flag again after a time-out, so a signal that came right at the deadline still
  // counts.
  return TryConsumeLocked();
}

void Event::AddWaiter(Waiter* waiter) {
  std::lock_guard lock(mutex_);
  waiters_.push_back(waiter);
}

void Event::RemoveWaiter(Waiter* waiter) {
  std::lock_guard lock(mutex_);
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
}

int WaitForAnyEvent(std::span<Event* const> events, uint32_t timeoutMs) {
  // With nothing to wait for, even an infinite wait returns at once.
  if (events.empty()) return kWaitTimeout;
  const auto deadline = DeadlineFor(timeoutMs);
  Event::Waiter waiter;
  for (Event* event : events) event->AddWaiter(&waiter);
  int result = kWaitTimeout;
  for (;;) {
    {
      std::lock_guard lock(waiter.mutex);
      // Must be cleared before the scan: a Set during or after the scan then leaves it true, and
      // the thread scans again instead of sleeping through the signal.
      waiter.woken = false;
    }
    for (size_t i = 0; i < events.size() && result == kWaitTimeout; ++i) {
      std::lock_guard lock(events[i]->mutex_);
      if (events[i]->TryConsumeLocked()) result = static_cast<int>(i);
    }
    if (result != kWaitTimeout) break;
    std::unique_lock lock(waiter.mutex);
    bool timedOut = false;
    while (!waiter.woken && !timedOut) {
      if (!deadline)
        waiter.wake.wait(lock);
      else
        timedOut = waiter.wake.wait_until(lock, *deadline) == std::cv_status::timeout;
    }
    if (!waiter.woken) break;
  }
  // The events hold raw pointers to the waiter, so they must be removed before it goes out of
  // scope.
  for (Event* event : events) event->RemoveWaiter(&waiter);
  return result;
}

}  // namespace Platform
