/*
 * Tests a queue that runs pushed jobs one at a time on its own thread: its length limit, the order
 * of jobs, draining on stop, and jobs that wait across a restart. Many tests first push a job that
 * blocks. Its `inside` event shows that the worker has taken it and `release` lets it end, so the
 * queue can be filled, cleared or stopped at a known point. Jobs note what ran in counters or
 * plain vectors, which are read once the thread has ended.
 */
#include "common/JobQueueThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Platform::Event;
using Platform::kInfinite;
using Telvar::JobQueueThread;

// Bounds the waits, so that a lost signal fails a test instead of hanging it.
constexpr uint32_t kBounded = 10000;

// A job that says when it has started and then waits to be released.
struct Gate {
  // The job reaches both events through a pointer to the gate, so the gate has to live until its
  // job has ended.
  Event inside{true}, release{true};
  JobQueueThread::Job Job() {
    return [this] {
      inside.Set();
      release.Wait(kBounded);
    };
  }
};

TEST(JobQueueThread, HoldsAtMost2048WaitingJobs) {
  JobQueueThread queue;
  ASSERT_TRUE(queue.Start());
  Gate first, second;
  ASSERT_TRUE(queue.Push(first.Job()));
  ASSERT_TRUE(first.inside.Wait(kBounded));  // taken: the queue is empty again
  std::atomic<int> ran{0};
  ASSERT_TRUE(queue.Push(second.Job()));
  // The second gate takes one place and this loop the other 2047, so 2048 jobs wait. The first
  // gate is running and no longer counts.
  for (int i = 1; i < JobQueueThread::kMaximumLength; ++i)
    ASSERT_TRUE(queue.Push([&] { ++ran; })) << "push " << i;
  EXPECT_EQ(queue.GetSize(), 2048u);
  std::atomic<bool> rejectedRan{false};
  EXPECT_FALSE(queue.Push([&] { rejectedRan = true; })) << "the 2049th job must be refused";
  first.release.Set();
  // The worker is now held by the second gate, so exactly one place is free. The push below fills
  // it and brings the counted jobs to 2047 + 1 = 2048.
  ASSERT_TRUE(second.inside.Wait(kBounded));
  EXPECT_TRUE(queue.Push([&] { ++ran; })) << "once a job was taken there is room again";
  second.release.Set();
  EXPECT_TRUE(queue.Stop(kInfinite));
  EXPECT_EQ(ran.load(), 2048);
  EXPECT_FALSE(rejectedRan) << "a refused job never runs";
  EXPECT_TRUE(queue.IsEmpty());
}

TEST(JobQueueThread, AJobPushedDuringTheLastOneRunsNext) {
  JobQueueThread queue;
  ASSERT_TRUE(queue.Start());
  Gate gate;
  std::vector<int> order;  // touched only by the queue's thread
  Event done(true);
  ASSERT_TRUE(queue.Push(gate.Job()));
  ASSERT_TRUE(gate.inside.Wait(kBounded));
  // Pushed from outside while the only job runs, and from inside a job into its own queue.
  ASSERT_TRUE(queue.Push([&] {
    order.push_back(1);
    // This push comes from the worker's own thread at a moment when nothing else is waiting.
    queue.Push([&] {
      order.push_back(2);
      done.Set();
    });
  }));
  gate.release.Set();
  // Wait before stopping: a stop drains the queue, so it could run the second job and hide a
  // missed wake-up.
  ASSERT_TRUE(done.Wait(kBounded)) << "a waiting job was left behind a reset work event";
  EXPECT_TRUE(queue.Stop(kInfinite));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(JobQueueThread, AStopThatTimesOutCanBeRepeatedAndDrainsTheQueue) {
  JobQueueThread queue;
  EXPECT_FALSE(queue.Stop(kInfinite)) << "no thread was ever started";
  ASSERT_TRUE(queue.Start());
  Gate gate;
  std::atomic<int> ran{0};
  ASSERT_TRUE(queue.Push(gate.Job()));
  ASSERT_TRUE(gate.inside.Wait(kBounded));
  for (int i = 0; i < 5; ++i) queue.Push([&] { ++ran; });
  // The gate is still closed, so this stop gives up after 10 ms. The five jobs stay queued and the
  // second stop waits for them.
  EXPECT_FALSE(queue.Stop(10)) << "the running job outlasts the time-out";
  gate.release.Set();
  EXPECT_TRUE(queue.Stop(kInfinite));
  EXPECT_EQ(ran.load(), 5) << "a stop runs every queued job first";
  EXPECT_FALSE(queue.Stop(0)) << "already stopped";
}

TEST(JobQueueThread, ClearDropsWaitingJobsAndStopReturnsAfterTheRunningOne) {
  JobQueueThread queue;
  ASSERT_TRUE(queue.Start());
  Gate gate;
  std::atomic<bool> runningEnded{false};
  std::atomic<int> ran{0};
  ASSERT_TRUE(queue.Push([&] {
    gate.inside.Set();
    gate.release.Wait(kBounded);
    // Set only after the release, so it shows that Stop waited for the running job instead of
    // abandoning it.
    runningEnded = true;
  }));
  ASSERT_TRUE(gate.inside.Wait(kBounded));
  for (int i = 0; i < 100; ++i) queue.Push([&] { ++ran; });
  // The gate still holds the worker, so none of the hundred jobs can have begun.
  queue.Clear();
  EXPECT_TRUE(queue.IsEmpty());
  gate.release.Set();
  EXPECT_TRUE(queue.Stop(kInfinite));
  EXPECT_TRUE(runningEnded) << "the running job runs to its end";
  EXPECT_EQ(ran.load(), 0) << "cleared jobs never run";
}

TEST(JobQueueThread, JobsFromTwoProducersRunInPushOrderOneAtATime) {
  JobQueueThread queue;
  ASSERT_TRUE(queue.Start());
  constexpr int kEach = 1000;
  std::vector<std::pair<int, int>> ran;  // unguarded: jobs of one queue never overlap
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  auto produce = [&](int producer) {
    for (int i = 0; i < kEach; ++i) {
      // producer and i are captured by value, because the loop has moved on by the time the job
      // runs.
      while (!queue.Push([&, producer, i] {
        if (++inside != 1) overlapped = true;
        ran.emplace_back(producer, i);
        --inside;
      })) {
        std::this_thread::yield();  // full: the worker is draining it
      }
    }
  };
  std::thread a(produce, 0), b(produce, 1);
  a.join();
  b.join();
  ASSERT_TRUE(queue.Stop(kInfinite));
  ASSERT_EQ(ran.size(), 2u * kEach);
  EXPECT_FALSE(overlapped);
  // Holds the index expected next from each producer. The two may interleave freely; only the
  // order within one producer is fixed.
  int next[2] = {0, 0};
  for (const auto& [producer, index] : ran) {
    EXPECT_EQ(index, next[producer]) << "producer " << producer << " out of order";
    next[producer] = index + 1;
  }
}

// Producers keep pushing while the owner stops the queue: the stop returns, and every accepted
// job has either run exactly once or still waits.
TEST(JobQueueThread, StopUnderLoadLosesNoAcceptedJob) {
  JobQueueThread queue;
  ASSERT_TRUE(queue.Start());
  std::atomic<int> accepted{0}, ran{0};
  Event producing(true);
  std::atomic<int> started{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < 3; ++p)
    producers.emplace_back([&] {
      if (++started == 3) producing.Set();
      for (int i = 0; i < 3000; ++i)
        if (queue.Push([&] { ++ran; })) ++accepted;
    });
  // The stop begins only once all three producers are running, so that it can compete with their
  // pushes.
  ASSERT_TRUE(producing.Wait(kBounded));
  EXPECT_TRUE(queue.Stop(kInfinite));
  // Join before comparing: pushes accepted after the worker ended still raise both the accepted
  // count and the queue's size.
  for (auto& producer : producers) producer.join();
  EXPECT_EQ(ran.load() + static_cast<int>(queue.GetSize()), accepted.load());
}

TEST(JobQueueThread, JobsWaitingWhileNoThreadRunsAreRunByTheNextStart) {
  auto queue = std::make_unique<JobQueueThread>();
  std::atomic<int> ran{0};
  ASSERT_TRUE(queue->Push([&] { ++ran; }));
  ASSERT_TRUE(queue->Start());
  ASSERT_TRUE(queue->Stop(kInfinite));
  EXPECT_EQ(ran.load(), 1);
  ASSERT_TRUE(queue->Push([&] { ++ran; }));
  ASSERT_TRUE(queue->Push([&] { ++ran; }));
  // Two jobs wait here. The second start drains them, the last push is run by the destructor, and
  // with the first job that makes 1 + 2 + 1 = 4.
  ASSERT_TRUE(queue->Start());
  ASSERT_TRUE(queue->Start()) << "a start on a running queue stops (draining) and starts again";
  queue->Push([&] { ++ran; });
  queue.reset();  // the destructor drains too
  EXPECT_EQ(ran.load(), 4);
}

}  // namespace
