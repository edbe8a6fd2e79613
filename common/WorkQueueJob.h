// Job objects for the global work queue: the queue runs a plain function with a data pointer,
// so a job object travels as that pointer and deletes itself after its run.
#pragma once

#include <memory>

class WorkQueue;

namespace Telvar {

class WorkQueueJob {
 public:
  virtual ~WorkQueueJob() = default;
  virtual void Run() = 0;
};

}  // namespace Telvar

namespace QN {

// Adds the job to `queue` at `priority`; the queue's worker runs it with RunJob. False (the
// job deleted unrun) when the queue refused it.
bool QueueJob(WorkQueue& queue, int priority, std::unique_ptr<Telvar::WorkQueueJob> job);
// Runs the job and deletes it; true.
bool RunJob(void* job);

}  // namespace QN
