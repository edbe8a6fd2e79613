// What a protocol client hands on, recorded for tests: its events and its spy records, from
// whichever thread they come; every wait is bounded.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/ProtocolSpyEntry.h"
#include "console/connection/UserAgent.h"

namespace TestSupport {

// Upper limit for each wait below; a wait ends as soon as its condition holds, so the full 15
// seconds pass only when the expected item doesn't come.
inline constexpr auto kRecorderWait = std::chrono::seconds(15);

// Events are only ever appended, so counts cover the listener's whole life and an index, once
// valid, stays valid.
class RecordingListener : public QN::IUAEventListener {
 public:
  void OnUserAgentEvent(const std::shared_ptr<QN::Event>& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    // Waiters may want different kinds, so all are woken and each rechecks its own condition.
    changed_.notify_all();
  }
  // True once `count` events of `kind` have arrived.
  bool WaitFor(int32_t kind, size_t count = 1) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so events that came before the call count too.
    return changed_.wait_for(lock, kRecorderWait, [&] { return CountLocked(kind) >= count; });
  }
  // The `count`-th event of `kind` (1-based), once it has arrived; null after the wait.
  template <typename E>
  std::shared_ptr<E> WaitForEvent(int32_t kind, size_t count = 1) {
    if (!WaitFor(kind, count)) return nullptr;
    // `count` must be at least 1: with 0 the wait succeeds at once, `count - 1` wraps round and
    // `at` throws.
    return Of<E>(kind).at(count - 1);
  }
  size_t Count(int32_t kind) {
    std::lock_guard lock(mutex_);
    return CountLocked(kind);
  }
  // Returns a copy, so callers can loop without holding the mutex; the event objects themselves
  // stay shared.
  std::vector<std::shared_ptr<QN::Event>> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<int32_t> Kinds() {
    std::vector<int32_t> kinds;
    for (const auto& event : Events()) kinds.push_back(event->kind);
    return kinds;
  }
  // The cast is unchecked, so `E` must be the real type of events of `kind`.
  template <typename E>
  std::vector<std::shared_ptr<E>> Of(int32_t kind) {
    std::vector<std::shared_ptr<E>> found;
    for (const auto& event : Events())
      if (event->kind == kind) found.push_back(std::static_pointer_cast<E>(event));
    return found;
  }

 private:
  // The caller must hold `mutex_`, which isn't recursive; that is why the wait condition uses this
  // and not `Count`.
  size_t CountLocked(int32_t kind) const {
    return static_cast<size_t>(std::count_if(
        events_.begin(), events_.end(), [&](const auto& event) { return event->kind == kind; }));
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<QN::Event>> events_;
};

class RecordingSpySink : public Telvar::IProtocolSpySink {
 public:
  void OnSpyEntry(std::unique_ptr<Telvar::ProtocolSpyEntry> entry) override {
    std::lock_guard lock(mutex_);
    // Stored by value, as the entry itself is destroyed with its `unique_ptr`.
    entries_.push_back(*entry);
    changed_.notify_all();
  }
  std::vector<Telvar::ProtocolSpyEntry> Entries(int32_t type) {
    std::lock_guard lock(mutex_);
    std::vector<Telvar::ProtocolSpyEntry> found;
    for (const auto& entry : entries_)
      if (entry.GetType() == type) found.push_back(entry);
    return found;
  }
  // The `count`-th record of `type` (1-based), once it has arrived.
  std::optional<Telvar::ProtocolSpyEntry> WaitFor(int32_t type, size_t count = 1) {
    std::unique_lock lock(mutex_);
    std::optional<Telvar::ProtocolSpyEntry> found;
    changed_.wait_for(lock, kRecorderWait, [&] {
      // Counting restarts on each wake. With `count` 2 and types 5, 7, 5, a wait for 5 takes the
      // third entry; later matches push `seen` past 2 and don't replace it.
      size_t seen = 0;
      for (const auto& entry : entries_)
        if (entry.GetType() == type && ++seen == count) found = entry;
      return found.has_value();
    });
    return found;
  }
  size_t Count(int32_t type) { return Entries(type).size(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Telvar::ProtocolSpyEntry> entries_;
};

}  // namespace TestSupport
