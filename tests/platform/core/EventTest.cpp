/*
 * Exercises events, waits on several events and a re-entrant lock, partly on one thread and partly
 * across threads. A manual-reset event keeps its signal until Reset, while an auto-reset event
 * loses it to the wait that succeeds. WaitForAnyEvent returns the index of the event that ended
 * the wait, or kWaitTimeout. Threads capture locals by reference, so they are joined before those
 * locals go out of scope.
 */
#include "platform/core/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/CriticalSection.h"

namespace {

using Platform::Event;
using Platform::kInfinite;
using Platform::kWaitTimeout;
using Platform::WaitForAnyEvent;

constexpr uint32_t kBounded = 10000;  // a wait that only a lost wake-up would exhaust

TEST(Event, ManualStaysSetAutoIsConsumedByOneWait) {
  struct Case {
    bool manual;
    bool initiallySet;
    bool first, second;  // results of two Wait(0) after construction
  };
  const Case cases[] = {
      {true, true, true, true},
      {false, true, true, false},
      {true, false, false, false},
      {false, false, false, false},
  };
  for (const Case& c : cases) {
    Event event(c.manual, c.initiallySet);
    // Order matters: the first wait may consume the signal, and the second shows what it left
    // behind.
    EXPECT_EQ(event.Wait(0), c.first) << "manual=" << c.manual << " set=" << c.initiallySet;
    EXPECT_EQ(event.Wait(0), c.second) << "manual=" << c.manual << " set=" << c.initiallySet;
  }
}

TEST(Event, ResetClearsAndTimedWaitRunsOut) {
  Event event(true);
  event.Set();
  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.Wait(20)) << "a reset event must not satisfy a timed wait";
}

TEST(Event, SetFromAnotherThreadWakesAnEndlessWait) {
  for (bool manual : {true, false}) {
    Event event(manual);
    std::thread setter([&] { event.Set(); });
    // Set may run before or after this wait begins; both orders must end it, so the test needs no
    // delay.
    EXPECT_TRUE(event.Wait(kInfinite));
    setter.join();
    EXPECT_EQ(event.IsSet(), manual) << "only a manual-reset event stays set after a wait";
  }
}

TEST(WaitForAnyEvent, TheFirstSignalledInTheListWinsAndOnlyItIsConsumed) {
  Event work(false), stop(false);
  work.Set();
  stop.Set();
  // Both are set, so the list order decides: index 0 consumes work, the next call finds stop at
  // index 1, and then nothing is left.
  EXPECT_EQ(WaitForAnyEvent({&work, &stop}, 0), 0);
  EXPECT_TRUE(stop.IsSet()) << "the loser of a multi-wait must keep its signal";
  EXPECT_EQ(WaitForAnyEvent({&work, &stop}, 0), 1);
  EXPECT_EQ(WaitForAnyEvent({&work, &stop}, 0), kWaitTimeout);
  EXPECT_EQ(WaitForAnyEvent({&work, &stop}, 20), kWaitTimeout);
  EXPECT_EQ(WaitForAnyEvent(std::span<Event* const>(), 0), kWaitTimeout);
}

TEST(WaitForAnyEvent, ASetOnAnotherThreadWakesTheWaiter) {
  Event a(true), b(false);
  std::thread setter([&] { b.Set(); });
  EXPECT_EQ(WaitForAnyEvent({&a, &b}, kInfinite), 1);
  setter.join();
  EXPECT_FALSE(b.IsSet()) << "the auto-reset event is consumed by the wait that reported it";
}

// Two threads hand a turn back and forth through auto-reset events; a lost wake-up (a Set
// falling between a waiter's check and its sleep) would stall one side.
TEST(WaitForAnyEvent, PingPongLosesNoWakeUp) {
  Event ping(false), pong(false), quit(true);
  constexpr int kRounds = 2000;
  std::atomic<int> answered{0};
  std::thread partner([&] {
    // Index 0 means ping. Setting quit gives 1 and a stalled wait gives kWaitTimeout, so both end
    // the loop and let the join return.
    while (WaitForAnyEvent({&ping, &quit}, kBounded) == 0) {
      ++answered;
      pong.Set();
    }
  });
  int completed = 0;
  for (; completed < kRounds; ++completed) {
    ping.Set();
    if (!pong.Wait(kBounded)) break;
  }
  // Also reached after a failed round. By the time a pong arrives its ping has been consumed and
  // counted, so both totals match when no signal is lost.
  quit.Set();
  partner.join();
  EXPECT_EQ(completed, kRounds);
  EXPECT_EQ(answered.load(), kRounds);
}

TEST(WaitForAnyEvent, OneSetOfAnAutoEventReleasesExactlyOneOfTwoWaiters) {
  Event gate(false), done(false);
  std::atomic<int> released{0};
  auto waiter = [&] {
    if (WaitForAnyEvent({&gate}, kBounded) == 0) {
      ++released;
      done.Set();
    }
  };
  std::thread first(waiter), second(waiter);
  gate.Set();
  // Waiting for done proves that the first signal was consumed. Two Sets in a row could merge into
  // one signal, leaving the second waiter to time out.
  ASSERT_TRUE(done.Wait(kBounded));
  EXPECT_FALSE(gate.IsSet()) << "one waiter consumed the signal";
  gate.Set();
  first.join();
  second.join();
  EXPECT_EQ(released.load(), 2);
}

TEST(CriticalSection, TheOwnerReentersOthersWaitUntilFullyLeft) {
  Platform::CriticalSection section;
  section.Enter();
  {
    Platform::ScopedLock again(section);  // re-entry on the same thread must not deadlock
    bool otherGotIt = true;
    // The attempt needs another thread, since the owner would simply re-enter. Joining at once
    // makes the result ready to read.
    std::thread([&] { otherGotIt = section.TryEnter(); }).join();
    EXPECT_FALSE(otherGotIt);
  }
  bool stillHeld = true;
  // The count went from 1 to 2 and back to 1, so TryEnter must fail here. If it does succeed, the
  // same thread leaves again, as it is then the owner.
  std::thread([&] { stillHeld = !section.TryEnter(); if (!stillHeld) section.Leave(); }).join();
  EXPECT_TRUE(stillHeld) << "one Leave after two Enters must keep the lock";
  section.Leave();
  bool free = false;
  std::thread([&] { free = section.TryEnter(); if (free) section.Leave(); }).join();
  EXPECT_TRUE(free);
}

}  // namespace
