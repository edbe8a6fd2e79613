// The prioritised job queue of the console's background work, served by a pool of worker
// threads. Jobs of priority 2 run before 1 before 0; jobs of one priority run in the order
// they were added.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/CriticalSection.h"
#include "platform/core/Event.h"
#include "platform/core/Thread.h"

// The work: answers true when it completed, false when it failed.
using WorkQueueJobFunction = std::function<bool(void*)>;

struct WorkQueueJobRecord {
  int priority = 1;
  WorkQueueJobFunction function;
  void* data = nullptr;  // handed to the function; the queue never frees it
  uint32_t id = 0;
  std::wstring description;
  uint32_t delay = 0;  // ms after adding before the job may run; 0 = none
  uint32_t added = 0;  // tick of adding, set only when there is a delay
};

class WorkQueue {
 public:
  // `clock` decides when delayed jobs are due.
  explicit WorkQueue(Platform::IClock& clock = Platform::SystemClock());
  // Stops the pool without a time limit, so no worker outlives the queue. A class that
  // overrides the job hooks stops the pool in its own destructor, while they still exist.
  virtual ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Start, Stop and the destructor are the owner's, called from one thread (never a worker).
  // Starts `threadCount` workers; true when the pool then has exactly that many. The workers
  // of an earlier stop that timed out are waited for first.
  virtual bool Start(int threadCount);
  bool StartThreads(int threadCount) { return Start(threadCount); }
  // Asks every worker to stop after its current job and waits up to `timeoutMs` (kInfinite
  // allowed). False when the pool was not started or a worker is still inside a job: the
  // workers stay known and a later Stop (or the destructor) waits for them again.
  virtual bool Stop(uint32_t timeoutMs);

  // False (nothing stored) when `function` is empty.
  bool AddJob(int priority, WorkQueueJobFunction function, void* data, uint32_t id,
              uint32_t delay, const std::wstring& description);

  bool IsStarted() const;
  size_t GetJobCount() const;

 protected:
  // Called on the worker thread after each job, by the job's answer.
  virtual void OnJobComplete(const WorkQueueJobRecord& job);
  virtual void OnJobFailed(const WorkQueueJobRecord& job);

 private:
  void RunWorker(Platform::Event& stop);
  // Under the store lock: the next job if one is due; else how long to wait (kInfinite when
  // the store is empty).
  bool TakeJob(WorkQueueJobRecord& job, uint32_t& waitMs);
  bool EndAllThreads(uint32_t timeoutMs);

  Platform::IClock& clock_;
  // Guards the job store and the worker list. Never held while a job runs.
  mutable Platform::CriticalSection lock_;
  std::condition_variable_any changed_;
  std::multimap<int, WorkQueueJobRecord, std::greater<int>> jobs_;
  std::vector<std::unique_ptr<Platform::Thread>> workers_;
  bool started_ = false;
  bool stopping_ = false;  // a stop timed out; its workers end after their jobs
};

namespace Telvar {
class WorkQueueEx : public WorkQueue {
 public:
  using WorkQueue::WorkQueue;
};
}  // namespace Telvar

namespace QN {
class QNWorkQueue : public Telvar::WorkQueueEx {
 public:
  using Telvar::WorkQueueEx::WorkQueueEx;
};

// The program's one work queue; the application starts it with three workers and stops it
// at exit.
QNWorkQueue& GetWorkQueue();
}  // namespace QN
