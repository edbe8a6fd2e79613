// A thread owned by one object: the owner asks it to stop and joins it, and the object never
// goes while its thread runs (the destructor stops and waits without a limit).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/core/Event.h"

namespace Platform {

// The calling thread's 32-bit id (the kernel's thread id), never 0.
uint32_t CurrentThreadId();

class Thread {
 public:
  Thread();
  // Stops (stop event set) and joins the thread when it still runs.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts `body` on a new thread with the stop event reset; false when a thread of this
  // object still exists (stop it first) or the system refuses a new one.
  bool Start(std::function<void()> body);
  // Sets the stop event and waits up to `timeoutMs` (kInfinite allowed) for the body to end.
  // False when it has not ended in time: the thread keeps running, the stop event stays set.
  bool Stop(uint32_t timeoutMs);
  // Waits up to `timeoutMs` for the body to end without asking it to; then joins it. True
  // when no thread is left (also when none was started).
  bool Join(uint32_t timeoutMs);

  // True from Start until the thread has been joined.
  bool IsRunning() const { return thread_.joinable(); }
  // The running thread's id, 0 when none.
  uint32_t ThreadId() const { return id_.load(); }
  // Set by Stop; the body watches it.
  Event& StopEvent() { return stop_; }
  // Set when the body has returned; may be waited on together with other events.
  Event& EndedEvent() { return ended_; }

 private:
  std::thread thread_;
  std::atomic<uint32_t> id_{0};
  Event stop_{true};
  Event ended_{true};
};

}  // namespace Platform
