/*
 * Exercises the thread wrapper over its whole life: starting a body, asking it to stop, joining
 * it, and destroying the wrapper while the body still waits. The bodies block on events, so most
 * outcomes hang on signals and not on sleeps. The last test is plain arithmetic on 32-bit tick
 * counts that pass their top value.
 */
#include "platform/core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/core/Clock.h"

namespace {

using Platform::Event;
using Platform::kInfinite;

constexpr uint32_t kBounded = 10000;

TEST(Thread, RunsTheBodyOnItsOwnThreadAndStopsOnRequest) {
  Platform::Thread thread;
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.ThreadId(), 0u);
  uint32_t bodyId = 0;
  ASSERT_TRUE(thread.Start([&] {
    bodyId = Platform::CurrentThreadId();
    thread.StopEvent().Wait(kInfinite);
  }));
  EXPECT_TRUE(thread.IsRunning());
  const uint32_t id = thread.ThreadId();
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, Platform::CurrentThreadId());
  EXPECT_TRUE(thread.Stop(kInfinite));
  // bodyId is a plain integer written by the other thread. It may be read here because the
  // successful Stop has already joined that thread.
  EXPECT_EQ(bodyId, id);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.ThreadId(), 0u);
}

TEST(Thread, AStopThatTimesOutLeavesTheThreadRunning) {
  Platform::Thread thread;
  Event release(true);
  ASSERT_TRUE(thread.Start([&] { release.Wait(kBounded); }));
  EXPECT_FALSE(thread.Stop(10)) << "the body ignores the stop event until released";
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_FALSE(thread.Start([] {})) << "a second start must not replace a running thread";
  release.Set();
  EXPECT_TRUE(thread.Stop(kInfinite));
  EXPECT_TRUE(thread.Start([] {})) << "a stopped wrapper starts again";
  EXPECT_TRUE(thread.Join(kInfinite));
}

TEST(Thread, TheDestructorStopsAndJoinsARunningThread) {
  std::atomic<bool> bodyEnded{false};
  {
    Platform::Thread thread;
    ASSERT_TRUE(thread.Start([&] {
      thread.StopEvent().Wait(kInfinite);
      bodyEnded = true;
    }));
  }
  EXPECT_TRUE(bodyEnded) << "the wrapper went while its thread still ran";
}

TEST(Thread, JoinAndStopWithoutAThreadSucceedAtOnce) {
  Platform::Thread thread;
  EXPECT_TRUE(thread.Join(0));
  EXPECT_TRUE(thread.Stop(0));
}

TEST(Thread, TheEndedEventJoinsAMultiWait) {
  Platform::Thread thread;
  Event never(true);
  ASSERT_TRUE(thread.Start([] {}));
  // The result is the zero-based place in the list: never stays unset, so the ended event, second
  // in the list, gives 1.
  EXPECT_EQ(Platform::WaitForAnyEvent({&never, &thread.EndedEvent()}, kBounded), 1);
  EXPECT_TRUE(thread.Join(0));
}

TEST(Tick, SpansAreRightAcrossTheWrap) {
  struct Case {
    uint32_t from, to, span;
  };
  // Spans are differences modulo 2^32: 0x10 - 0xFFFFFF00 comes to 0x110.
  const Case cases[] = {
      {100, 350, 250},
      {0xFFFFFF00u, 0x00000010u, 0x110},
      {0xFFFFFFFFu, 0, 1},
      {5, 5, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Platform::TickSpan(c.from, c.to), c.span) << c.from << " -> " << c.to;
  // The clock wraps the same way: 0xFFFFFFF0 + 0x20 leaves 0x10.
  Platform::ManualClock clock(0xFFFFFFF0u);
  clock.Advance(0x20);
  EXPECT_EQ(clock.TickCount(), 0x10u);
}

}  // namespace
