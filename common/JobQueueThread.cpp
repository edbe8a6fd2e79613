#include "common/JobQueueThread.h"

namespace Telvar {

JobQueueThread::JobQueueThread() = default;

JobQueueThread::~JobQueueThread() {
  Stop(Platform::kInfinite);
  Platform::ScopedLock guard(lock_);
  jobs_.clear();
}

bool JobQueueThread::Start() {
  if (thread_.IsRunning()) Stop(Platform::kInfinite);
  {
    // Jobs pushed while no thread ran must not wait for a push that will never signal them.
    Platform::ScopedLock guard(lock_);
    if (!jobs_.empty()) work_.Set();
  }
  return thread_.Start([this] { RunJobs(); });
}

bool JobQueueThread::Stop(uint32_t timeoutMs) {
  if (!thread_.IsRunning()) return false;
  stop_.Set();
  if (!thread_.Join(timeoutMs)) return false;
  stop_.Reset();
  Platform::ScopedLock guard(lock_);
  if (jobs_.empty()) work_.Reset();
  return true;
}

bool JobQueueThread::Push(Job job) {
  Platform::ScopedLock guard(lock_);
  if (jobs_.size() >= static_cast<size_t>(maximumLength_)) return false;
  jobs_.push_back(std::move(job));
  if (jobs_.size() == 1) work_.Set();
  return true;
}

void JobQueueThread::Clear() {
  Platform::ScopedLock guard(lock_);
  jobs_.clear();
  work_.Reset();
}

size_t JobQueueThread::GetSize() const {
  Platform::ScopedLock guard(lock_);
  return jobs_.size();
}

bool JobQueueThread::IsEmpty() const {
  Platform::ScopedLock guard(lock_);
  return jobs_.empty();
}

void JobQueueThread::RunJobs() {
  for (;;) {
    // The work event comes first, so a stop waits until the queue is empty.
    const int signalled = Platform::WaitForAnyEvent({&work_, &stop_}, Platform::kInfinite);
    if (signalled == 1) return;
    if (signalled != 0) continue;
    Job job;
    {
      Platform::ScopedLock guard(lock_);
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
    }
    if (job) job();
    job = nullptr;  // its bound state goes before the next wait
    Platform::ScopedLock guard(lock_);
    if (jobs_.empty()) work_.Reset();
  }
}

}  // namespace Telvar
