/*
 * Runs jobs on a pool of worker threads that share one store, ordered by descending priority and
 * then by arrival. AddJob stores a record and wakes one worker; the worker takes the head under
 * the lock, runs it unlocked, reports the answer through a hook and comes back for the next.
 * Stopping sets each worker's stop event, wakes them all and joins them against one deadline. Jobs
 * still queued at that point stay in the store, where a later Start finds them.
 */
#include "common/WorkQueue.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "common/Log.h"

namespace {

// While a delayed job holds the head, workers look at the clock again at least this often, so
// a clock that tests move by hand is noticed too.
constexpr uint32_t kDelayedRecheckMs = 20;

// For the trace lines only. A callable that is not a plain function pointer, such as a lambda, has
// no code address to show, so the address of its wrapper stands in.
const void* FunctionAddress(const WorkQueueJobFunction& function) {
  if (auto* plain = function.target<bool (*)(void*)>()) return reinterpret_cast<const void*>(*plain);
  return &function;
}

}  // namespace

WorkQueue::WorkQueue(Platform::IClock& clock) : clock_(clock) {}

WorkQueue::~WorkQueue() { EndAllThreads(Platform::kInfinite); }

bool WorkQueue::AddJob(int priority, WorkQueueJobFunction function, void* data, uint32_t id,
                       uint32_t delay, const std::wstring& description) {
  if (!function) return false;
  WorkQueueJobRecord job;
  job.priority = priority;
  job.function = std::move(function);
  job.data = data;
  job.id = id;
  job.description = description;
  job.delay = delay;
  if (delay != 0) job.added = clock_.TickCount();
  {
    Platform::ScopedLock guard(lock_);
    // Equal keys keep insertion order in a multimap, and std::greater puts the highest priority at
    // begin().
    jobs_.emplace(priority, std::move(job));  // after the jobs of equal priority
  }
  changed_.notify_one();
  return true;
}

bool WorkQueue::TakeJob(WorkQueueJobRecord& job, uint32_t& waitMs) {
  waitMs = Platform::kInfinite;
  if (jobs_.empty()) return false;
  // Only the earliest job of the highest priority is considered: a delayed job there holds
  // back everything behind it until it is due.
  auto head = jobs_.begin();
  if (head->second.delay != 0) {
    // With a delay of 100 ms and 70 ms waited, 30 ms are left and the worker sleeps 20; at 90 ms
    // waited it sleeps the last 10.
    const uint32_t waited = Platform::TickSpan(head->second.added, clock_.TickCount());
    if (waited < head->second.delay) {
      waitMs = std::min(head->second.delay - waited, kDelayedRecheckMs);
      return false;
    }
  }
  job = std::move(head->second);
  jobs_.erase(head);
  return true;
}

void WorkQueue::RunWorker(Platform::Event& stop) {
  const uint32_t self = Platform::CurrentThreadId();
  DebugTrace(L"WQThreadMgr::_ThreadProc() : Thread [%u] started.\n", self);
  std::unique_lock guard(lock_);
  // The stop event is read with the lock held, and EndAllThreads sets it under the same lock, so
  // its wake-up cannot fall between this check and the wait below.
  while (!stop.IsSet()) {
    WorkQueueJobRecord job;
    uint32_t waitMs = 0;
    if (!TakeJob(job, waitMs)) {
      if (waitMs == Platform::kInfinite)
        changed_.wait(guard);
      else
        changed_.wait_for(guard, std::chrono::milliseconds(waitMs));
      // A wake-up proves nothing by itself: it may be spurious, or another worker may have taken
      // the job, so both the stop event and the store are looked at again.
      continue;
    }
    // The job and its hook run unlocked, so other workers go on and the job itself may call
    // AddJob.
    guard.unlock();
    DebugTrace(
        L"WQThreadMgr::_ThreadProc() : Thread [%u] picked up job [pri=%d, id=%u, fn=%p, "
        L"data=%p, delay=%u, desc='%s']\n",
        self, job.priority, job.id, FunctionAddress(job.function), job.data, job.delay,
        job.description);
    if (job.function(job.data))
      OnJobComplete(job);
    else
      OnJobFailed(job);
    job = WorkQueueJobRecord();  // the job's bound state goes before the lock is taken again
    guard.lock();
  }
  guard.unlock();
  DebugTrace(L"WQThreadMgr::_ThreadProc() : Thread [%u] exiting.\n", self);
}

bool WorkQueue::Start(int threadCount) {
  bool stopping = false;
  {
    Platform::ScopedLock guard(lock_);
    stopping = stopping_;
  }
  // Must happen before the lock is taken below, because EndAllThreads takes it itself.
  if (stopping) EndAllThreads(Platform::kInfinite);
  {
    Platform::ScopedLock guard(lock_);
    if (!started_ && threadCount > 0) {
      for (int i = 0; i < threadCount; ++i) {
        auto worker = std::make_unique<Platform::Thread>();
        Platform::Event& stop = worker->StopEvent();
        // A new worker blocks on the lock until this block ends, so it takes no job while the list
        // is still being built.
        if (!worker->Start([this, &stop] { RunWorker(stop); })) break;
        workers_.push_back(std::move(worker));
      }
    }
    // A running pool gets here without new workers: asking for its present size answers true,
    // another size ends the pool and answers false. A count of 0 on a stopped pool counts as
    // started, with no workers.
    if (threadCount >= 0 && workers_.size() == static_cast<size_t>(threadCount)) {
      started_ = true;
      return true;
    }
    // A pool that did not get all its workers ends the ones it has.
    started_ = !workers_.empty();
  }
  EndAllThreads(Platform::kInfinite);
  return false;
}

bool WorkQueue::EndAllThreads(uint32_t timeoutMs) {
  std::vector<Platform::Thread*> workers;
  {
    Platform::ScopedLock guard(lock_);
    if (!started_) return false;
    for (auto& worker : workers_) {
      DebugTrace(L"WQThreadMgr::EndAllThreads() : Signalling thread [%u] to terminate...\n",
                 worker->ThreadId());
      worker->StopEvent().Set();
      // The pointers stay valid after the lock is released, since only this function removes
      // workers and the owner calls it from one thread.
      workers.push_back(worker.get());
    }
  }
  changed_.notify_all();
  // One deadline for the whole pool, as one wait on all of them would have.
  const uint32_t start = Platform::GetTickCount();
  bool allEnded = true;
  for (Platform::Thread* worker : workers) {
    uint32_t left = timeoutMs;
    if (timeoutMs != Platform::kInfinite) {
      const uint32_t spent = Platform::TickSpan(start, Platform::GetTickCount());
      // With a limit of 1000 ms and 300 spent on earlier workers, 700 are left. Once the time is
      // used up, the remaining workers are still asked, with a wait of 0.
      left = spent >= timeoutMs ? 0 : timeoutMs - spent;
    }
    // Joined without the lock, because a worker needs it to leave its wait and see the stop event.
    if (!worker->Join(left)) allEnded = false;
  }
  Platform::ScopedLock guard(lock_);
  stopping_ = !allEnded;
  // started_ stays true here, so that the next call gets past the check at the top and joins
  // again.
  if (!allEnded) return false;
  workers_.clear();
  started_ = false;
  return true;
}

bool WorkQueue::Stop(uint32_t timeoutMs) { return EndAllThreads(timeoutMs); }

bool WorkQueue::IsStarted() const {
  Platform::ScopedLock guard(lock_);
  return started_;
}

size_t WorkQueue::GetJobCount() const {
  Platform::ScopedLock guard(lock_);
  return jobs_.size();
}

void WorkQueue::OnJobComplete(const WorkQueueJobRecord& job) {
  DebugTrace(
      L"WorkQueue::OnJobComplete() : Job [pri=%d, id=%u, fn=%p, data=%p, desc='%s'] has been "
      L"completed.\n",
      job.priority, job.id, FunctionAddress(job.function), job.data, job.description);
}

void WorkQueue::OnJobFailed(const WorkQueueJobRecord& job) {
  DebugTrace(
      L"WorkQueue::OnJobFailed() : Job [pri=%d, id=%u, fn=%p, data=%p, desc='%s'] has FAILED.\n",
      job.priority, job.id, FunctionAddress(job.function), job.data, job.description);
}

namespace QN {
QNWorkQueue& GetWorkQueue() {
  static QNWorkQueue queue;
  return queue;
}
}  // namespace QN
