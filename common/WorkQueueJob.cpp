/*
 * Passes ownership of a job object through the queue's raw data pointer: QueueJob gives it up once
 * the queue accepts, and RunJob takes it back.
 */
#include "common/WorkQueueJob.h"

#include "common/WorkQueue.h"

namespace QN {

bool QueueJob(WorkQueue& queue, int priority, std::unique_ptr<Telvar::WorkQueueJob> job) {
  if (!job) return false;
  if (!queue.AddJob(priority, RunJob, job.get(), 0, 0, L"")) return false;
  // A worker may already have run and deleted the object, so it must not be touched after AddJob;
  // release only forgets the pointer.
  job.release();  // RunJob deletes it
  return true;
}

bool RunJob(void* job) {
  std::unique_ptr<Telvar::WorkQueueJob> owned(static_cast<Telvar::WorkQueueJob*>(job));
  if (owned) owned->Run();
  return true;
}

}  // namespace QN
