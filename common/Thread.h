// A single worker thread that runs one bound function; the function watches the stop event.
// The object never goes while its thread runs: its destructor stops it and waits.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/Event.h"
#include "platform/core/Thread.h"

template <int Kind>
class Thread;

template <>
class Thread<0> {
 public:
  Thread() = default;
  virtual ~Thread() { Stop(Platform::kInfinite); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Stops a running thread first (without a time limit), then runs `function` on a new one.
  bool Start(std::function<void()> function) {
    Stop(Platform::kInfinite);
    stop_.Reset();
    function_ = std::move(function);
    return thread_.Start([this] {
      if (function_) function_();
    });
  }
  // Sets the stop event and waits up to `timeoutMs`; true when no thread runs afterwards.
  bool Stop(uint32_t timeoutMs) {
    if (!thread_.IsRunning()) return true;
    stop_.Set();
    return thread_.Join(timeoutMs);
  }
  bool IsRunning() const { return thread_.IsRunning(); }
  uint32_t GetThreadId() const { return thread_.ThreadId(); }
  // Auto-reset: one wait of the function consumes a stop request.
  Platform::Event& GetStopEvent() { return stop_; }

 private:
  Platform::Event stop_{false};
  std::function<void()> function_;
  Platform::Thread thread_;  // last: stopped before the event and the function go
};
