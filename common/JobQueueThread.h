// One worker thread with its own first-in-first-out queue: the jobs of one queue run one after
// another, in the order pushed, never overlapping. A stop is honoured only between jobs and
// only when no job waits, so stopping drains the queue unless it was cleared first.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "platform/core/CriticalSection.h"
#include "platform/core/Event.h"
#include "platform/core/Thread.h"

namespace Telvar {

class JobQueueThread {
 public:
  using Job = std::function<void()>;

  static constexpr int kMaximumLength = 2048;

  JobQueueThread();
  // Stops without a time limit (draining the queue), then drops what is left unrun.
  ~JobQueueThread();
  JobQueueThread(const JobQueueThread&) = delete;
  JobQueueThread& operator=(const JobQueueThread&) = delete;

  // Stops a running thread first (without a time limit), then starts a new one; jobs already
  // waiting are run by it.
  bool Start();
  // Asks the thread to end and waits up to `timeoutMs` (kInfinite allowed). False at once
  // when no thread runs, and false when it has not ended in time (the request stays; a later
  // Stop finds the ended thread). Never call it from one of the queue's own jobs.
  bool Stop(uint32_t timeoutMs);
  // False, and the job dropped unrun, when the queue already holds kMaximumLength jobs. Any
  // thread may push, a running job too.
  bool Push(Job job);
  // Drops the waiting jobs unrun; a running job runs to its end.
  void Clear();
  size_t GetSize() const;
  bool IsRunning() const { return thread_.IsRunning(); }
  bool IsEmpty() const;

  uint32_t GetThreadId() const { return thread_.ThreadId(); }

 private:
  void RunJobs();

  const int maximumLength_ = kMaximumLength;
  Platform::Event work_{true};  // set while the queue holds a job
  Platform::Event stop_{true};
  Platform::Thread thread_;
  std::deque<Job> jobs_;
  mutable Platform::CriticalSection lock_;  // the queue and the work event changed with it
};

}  // namespace Telvar
