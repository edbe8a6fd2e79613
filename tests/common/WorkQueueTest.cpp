/*
 * Checks a priority job queue served by a pool of worker threads, and the thread class with a stop
 * event. Jobs are added with a priority, an id and an optional delay; workers take them from the
 * head, and the job's answer selects the completion or the failure hook. The tests steer the
 * threads with events instead of sleeps, so that a job is known to be inside or finished before
 * the next step. Much of the care goes into stopping: timeouts, restarts, destruction and jobs
 * left in the queue.
 */
#include "common/WorkQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "common/Thread.h"

namespace {

using Platform::Event;
using Platform::kInfinite;

// Limit for waits that should succeed. They return as soon as the event is set, so the full time
// passes only when something is broken, and the test then fails instead of hanging.
constexpr uint32_t kBounded = 10000;

// Records the order in which jobs ran and signals when the expected number has.
struct RunLog {
  std::mutex mutex;
  std::vector<std::string> order;
  size_t expected = 0;
  Event done{true};

  // The label is copied into the job because the job runs later on a worker. The log itself is
  // captured by pointer and has to outlive its jobs.
  WorkQueueJobFunction Job(std::string label) {
    return [this, label](void*) {
      std::lock_guard lock(mutex);
      order.push_back(label);
      // Equality sets the event once, at the job that completes the count. The expected number
      // must therefore be in place before the first job can run.
      if (order.size() == expected) done.Set();
      return true;
    };
  }
  // Hands out a copy made under the lock, so the caller can compare it while workers may still
  // append.
  std::vector<std::string> Order() {
    std::lock_guard lock(mutex);
    return order;
  }
};

TEST(WorkQueue, HigherPrioritiesFirstAndEqualPrioritiesInOrderAdded) {
  WorkQueue queue;
  RunLog log;
  const std::pair<int, std::string> added[] = {
      {0, "low"}, {2, "high"}, {1, "normal-a"}, {1, "normal-b"}, {2, "high-2"}};
  log.expected = std::size(added);
  for (const auto& [priority, label] : added)
    ASSERT_TRUE(queue.AddJob(priority, log.Job(label), nullptr, 0, 0, L"job"));
  ASSERT_TRUE(queue.Start(1));  // one worker, so the order is the queue's alone
  ASSERT_TRUE(log.done.Wait(kBounded));
  EXPECT_EQ(log.Order(),
            (std::vector<std::string>{"high", "high-2", "normal-a", "normal-b", "low"}));
  // Locals are destroyed in reverse order, so the log goes before the queue. Stopping here makes
  // sure no worker is still inside one of its jobs by then.
  EXPECT_TRUE(queue.Stop(kInfinite));
}

TEST(WorkQueue, ADelayedHeadHoldsBackTheQueueUntilDueAcrossTheTickWrap) {
  // The second start is 4294966295, and 5000 ticks later the 32-bit counter has wrapped to 3999. A
  // plain comparison of now with the due tick would find the job overdue at once.
  for (uint32_t start : {0u, 0xFFFFFFFFu - 1000}) {
    Platform::ManualClock clock(start);
    WorkQueue queue(clock);
    RunLog log;
    log.expected = 2;
    Event anyRan(true);
    ASSERT_TRUE(queue.AddJob(2, log.Job("delayed"), nullptr, 1, 5000, L"delayed"));
    // This job has no delay of its own, but its lower priority puts it behind the delayed one, and
    // workers do not look past the head.
    ASSERT_TRUE(queue.AddJob(1, log.Job("plain"), nullptr, 2, 0, L"plain"));
    ASSERT_TRUE(queue.Start(1));
    clock.Advance(4999);
    // The manual clock stands one tick short of 5000 while the worker gets real time to go wrong.
    // The event needs two jobs, so the empty order checked next is what excludes a single early
    // one.
    EXPECT_FALSE(log.done.Wait(100)) << "nothing may run before the head job is due";
    EXPECT_TRUE(log.Order().empty()) << "start " << start;
    clock.Advance(1);
    ASSERT_TRUE(log.done.Wait(kBounded)) << "start " << start;
    EXPECT_EQ(log.Order(), (std::vector<std::string>{"delayed", "plain"}));
  }
}

class RecordingQueue : public WorkQueue {
 public:
  std::mutex mutex;
  std::vector<std::pair<uint32_t, bool>> results;  // job id, completed
  Event twoDone{true};

 protected:
  void OnJobComplete(const WorkQueueJobRecord& job) override { Record(job.id, true); }
  void OnJobFailed(const WorkQueueJobRecord& job) override { Record(job.id, false); }

 private:
  // Takes the lock because the test reads the results from another thread than the one that runs
  // the jobs.
  void Record(uint32_t id, bool completed) {
    std::lock_guard lock(mutex);
    results.emplace_back(id, completed);
    if (results.size() == 2) twoDone.Set();
  }
};

TEST(WorkQueue, TheJobsAnswerChoosesTheHookAndItsDataIsHandedOver) {
  RecordingQueue queue;
  int payload = 41;
  // The first run raises 41 to 42 and answers true; the second raises it to 43 and answers false.
  // With equal priorities and one worker, job 7 is sure to come first.
  auto job = [](void* data) { return ++*static_cast<int*>(data) == 42; };
  ASSERT_TRUE(queue.AddJob(1, job, &payload, 7, 0, L"completes"));
  ASSERT_TRUE(queue.AddJob(1, job, &payload, 8, 0, L"fails"));
  ASSERT_TRUE(queue.Start(1));
  ASSERT_TRUE(queue.twoDone.Wait(kBounded));
  // Once the destructor reaches the base class, the results and their mutex are gone and virtual
  // calls no longer arrive in the overrides.
  ASSERT_TRUE(queue.Stop(kInfinite));  // before the overriding class goes
  std::lock_guard lock(queue.mutex);
  EXPECT_EQ(queue.results, (std::vector<std::pair<uint32_t, bool>>{{7, true}, {8, false}}));
}

TEST(WorkQueue, RefusalsAndTheStartStopCycle) {
  WorkQueue queue;
  EXPECT_FALSE(queue.AddJob(1, nullptr, nullptr, 0, 0, L"null"));
  EXPECT_EQ(queue.GetJobCount(), 0u);
  EXPECT_FALSE(queue.Stop(kInfinite)) << "a pool that never started cannot stop";
  EXPECT_FALSE(queue.Start(-1));
  ASSERT_TRUE(queue.Start(3));
  EXPECT_TRUE(queue.Stop(kInfinite));
  EXPECT_FALSE(queue.IsStarted());
  // After a successful stop the pool counts as not started, so a second stop is refused like the
  // very first.
  EXPECT_FALSE(queue.Stop(kInfinite));
  ASSERT_TRUE(queue.Start(2)) << "a stopped pool starts again";
  EXPECT_TRUE(queue.Stop(kInfinite));
  // Jobs added to a stopped pool stay queued, unrun.
  std::atomic<bool> ran{false};
  ASSERT_TRUE(queue.AddJob(1, [&](void*) { return ran = true; }, nullptr, 0, 0, L"kept"));
  EXPECT_EQ(queue.GetJobCount(), 1u);
  EXPECT_FALSE(ran);
}

TEST(WorkQueue, WorkersRunJobsSideBySide) {
  WorkQueue queue;
  ASSERT_TRUE(queue.Start(3));
  std::atomic<int> arrived{0};
  Event allThere(true), finished(true);
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) {
    queue.AddJob(1, [&](void*) {
      // The last of three jobs to arrive opens the barrier for the others. With fewer workers the
      // first ones would block in the wait below until it times out.
      if (++arrived == 3) allThere.Set();
      bool together = allThere.Wait(kBounded);  // only three workers at once get here
      if (++done == 3) finished.Set();
      return together;
    }, nullptr, i, 0, L"barrier");
  }
  EXPECT_TRUE(finished.Wait(kBounded));
  EXPECT_TRUE(allThere.IsSet()) << "three workers must run three jobs at the same time";
}

TEST(WorkQueue, AStopThatTimesOutKeepsThePoolUntilTheJobEnds) {
  // Held by pointer so that the test can destroy the queue in the middle and look at what the
  // destructor did.
  auto queue = std::make_unique<WorkQueue>();
  ASSERT_TRUE(queue->Start(2));
  Event inside(true), release(true);
  std::atomic<bool> jobEnded{false};
  queue->AddJob(1, [&](void*) {
    inside.Set();
    release.Wait(kBounded);
    jobEnded = true;
    return true;
  }, nullptr, 0, 0, L"long");
  // Without this wait the stop could arrive before a worker has taken the job, and would then not
  // time out.
  ASSERT_TRUE(inside.Wait(kBounded));
  EXPECT_FALSE(queue->Stop(10));
  EXPECT_TRUE(queue->IsStarted()) << "a pool with a worker still inside a job is not stopped";
  // The release has to come from another thread, because the destructor blocks this one until the
  // job returns.
  std::thread releaser([&] { release.Set(); });
  queue.reset();  // the destructor waits for the worker; the job must not outlive the queue
  EXPECT_TRUE(jobEnded);
  releaser.join();
}

TEST(WorkQueue, AStartAfterATimedOutStopWaitsForTheOldWorkers) {
  WorkQueue queue;
  ASSERT_TRUE(queue.Start(1));
  Event inside(true), release(true), laterRan(true);
  queue.AddJob(1, [&](void*) {
    inside.Set();
    return release.Wait(kBounded);
  }, nullptr, 0, 0, L"long");
  ASSERT_TRUE(inside.Wait(kBounded));
  EXPECT_FALSE(queue.Stop(10));
  std::thread releaser([&] { release.Set(); });
  // Start blocks until the old worker has left its job, which is why the release again comes from
  // a second thread.
  ASSERT_TRUE(queue.Start(1)) << "the pool restarts once the stopping worker has ended";
  releaser.join();
  queue.AddJob(1, [&](void*) { laterRan.Set(); return true; }, nullptr, 0, 0, L"later");
  EXPECT_TRUE(laterRan.Wait(kBounded)) << "a new job needs a live worker, not a stopping one";
}

TEST(WorkQueue, StopUnderLoadFromSeveralProducers) {
  WorkQueue queue;
  ASSERT_TRUE(queue.Start(3));
  std::atomic<int> ran{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([&, p] {
      // The remainder spreads the jobs over priorities 0, 1 and 2, so producers insert at
      // different places while workers remove from the head.
      for (int i = 0; i < 500; ++i)
        queue.AddJob(i % 3, [&](void*) { ++ran; return true; }, nullptr, p, 0, L"load");
    });
  // Joining first means that nothing is added after the stop, so the two numbers below are final:
  // 4 producers times 500 jobs make 2000.
  for (auto& producer : producers) producer.join();
  EXPECT_TRUE(queue.Stop(kInfinite));
  EXPECT_EQ(ran.load() + static_cast<int>(queue.GetJobCount()), 2000)
      << "every job either ran once or is still queued";
}

TEST(ThreadZero, StartOnARunningThreadStopsItFirstAndTheDestructorStopsIt) {
  // Declared outside the block so that the count can still be read after the thread object is
  // gone.
  std::atomic<int> ended{0};
  {
    Thread<0> thread;
    EXPECT_TRUE(thread.Stop(0)) << "nothing to stop";
    // Ends only when the thread's stop event is set, so each increment proves that somebody asked
    // that run to stop.
    auto body = [&] {
      thread.GetStopEvent().Wait(kInfinite);
      ++ended;
    };
    ASSERT_TRUE(thread.Start(body));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_NE(thread.GetThreadId(), 0u);
    ASSERT_TRUE(thread.Start(body));
    EXPECT_EQ(ended.load(), 1) << "the first run must have ended before the second began";
  }
  EXPECT_EQ(ended.load(), 2) << "the destructor must stop and wait for the running thread";
}

}  // namespace
