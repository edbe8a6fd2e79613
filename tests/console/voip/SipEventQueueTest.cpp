/*
 * Posts events to a SipUserAgent and calls DispatchEvent by hand, checking what reaches the
 * listener. Each call must hand out at most one event, in queue order, even when a listener
 * dispatches again from inside its own callback. The agent gets no window here, so events wait
 * until a test dispatches them.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "console/voip/SipEvent.h"
#include "console/voip/SipUserAgent.h"
#include "tests/console/voip/FakePhoneWindow.h"

namespace {

using SipTest::RecordingListener;
using SipTest::SeenEvent;

TEST(SipEventQueueTest, EventsFromSeveralThreadsArriveOnePerDispatchInQueueOrder) {
  Sip::SipUserAgent agent;
  RecordingListener listener;
  agent.AddListener(&listener);
  constexpr int kThreads = 3, kPerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&agent, t] {
      // The value encodes its origin: event 5 of thread 2 is 2 * 200 + 5 = 405, and 405 / 200
      // gives back 2.
      for (int i = 0; i < kPerThread; ++i)
        agent.PostEvent(std::make_unique<Sip::IntEvent>(Sip::kEventActiveCall, t * kPerThread + i));
    });
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kThreads * kPerThread; ++i) {
    size_t before = listener.seen.size();
    agent.DispatchEvent();
    ASSERT_EQ(listener.seen.size(), before + 1) << "one dispatch must hand out exactly one event";
  }
  agent.DispatchEvent();
  EXPECT_EQ(listener.seen.size(), size_t(kThreads * kPerThread)) << "an empty queue called a listener";
  // Order is checked within each thread, since the interleaving of threads is up to the scheduler.
  // Starting at -1 lets value 0 pass.
  std::vector<int> last(kThreads, -1);
  for (const auto& [kind, value] : listener.seen) {
    int thread = value / kPerThread;
    EXPECT_GT(value, last[thread]) << "events of one thread overtook each other";
    last[thread] = value;
  }
}

// A listener that runs a nested loop (a modal dialog) and dispatches inside it.
class NestingListener : public Sip::SipEventListener {
 public:
  explicit NestingListener(Sip::SipUserAgent& agent) : agent_(agent) {}
  void OnSipEvent(Sip::Event* event) override {
    // The cast is unchecked, so events sent here must derive from ValueEvent. Recording before the
    // nested dispatch keeps the order and ends the recursion, as the inner call finds two entries.
    seen.push_back(static_cast<Sip::ValueEvent*>(event)->GetValue());
    if (seen.size() == 1) agent_.DispatchEvent();
  }
  std::vector<int> seen;

 private:
  Sip::SipUserAgent& agent_;
};

TEST(SipEventQueueTest, NestedDispatchHandsOutEachEventOnce) {
  Sip::SipUserAgent agent;
  NestingListener listener(agent);
  agent.AddListener(&listener);
  for (int i = 0; i < 3; ++i)
    agent.PostEvent(std::make_unique<Sip::StatusEvent>(Sip::kEventShutdown, i));
  // The first call delivers 0 and, from within the listener, 1; the second delivers 2; the third
  // finds the queue empty.
  for (int i = 0; i < 3; ++i) agent.DispatchEvent();
  EXPECT_EQ(listener.seen, (std::vector<int>{0, 1, 2}));
}

TEST(SipEventQueueTest, EventsWithoutAWindowWaitForALaterDispatch) {
  auto agent = std::make_unique<Sip::SipUserAgent>();
  RecordingListener listener;
  agent->AddListener(&listener);
  agent->PostEvent(std::make_unique<Sip::StatusCodeEvent>(Sip::kEventRegistration, 403));
  agent->PostEvent(std::make_unique<Sip::StatusEvent>(Sip::kEventRegistration, 171039));
  agent->DispatchEvent();
  EXPECT_EQ(listener.seen, (std::vector<SeenEvent>{{Sip::kEventRegistration, 403}}));
  agent.reset();  // the event still queued goes with the agent, undelivered
  EXPECT_EQ(listener.seen.size(), 1u);
}

}  // namespace
