/*
 * Runs registration jobs through a WorkQueue against a SipUserAgent and a test registrar, and
 * checks which of them get as far as registering. Each test queues its job while the workers are
 * still stopped, so it can change the conditions first (restart the agent, drop the phone) and
 * only then run the job with RunQueuedJobs. The outcome is read from the phone's counters and from
 * the events that phoneThread dispatches on the test thread.
 */
#include "console/voip/RegisterTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/WorkQueue.h"
#include "console/voip/SipUserAgent.h"
#include "tests/console/voip/FakePhoneWindow.h"
#include "tests/console/voip/SipTestPeers.h"
#include "tests/support/TestEnv.h"

namespace {

using SipTest::SeenEvent;

class FakePhone : public QN::RegistrationPhone {
 public:
  Sip::SipUserAgent& GetAgent() override { return agent; }
  void OnRegistrationStarting() override { ++starting; }
  void OnRegistrationIncomplete() override { ++incomplete; }

  Sip::SipUserAgent agent;
  // Raised on a worker thread of the queue and read on the test thread, hence atomic.
  std::atomic<int> starting{0}, incomplete{0};
};

class RegisterTaskTest : public ::testing::Test {
 protected:
  RegisterTaskTest() : phoneThread(phone->agent, *window) {}
  // The body runs before the members are destroyed, so the workers stop while the phone and the
  // window still exist.
  ~RegisterTaskTest() override { queue.Stop(Platform::kInfinite); }

  void StartAgent() {
    Sip::SipInitInfo info;
    info.phoneWindow = window;
    info.sipPort = SipTest::FreeUdpPort();
    info.rtpPort = SipTest::FreeUdpPort();
    ASSERT_TRUE(phone->agent.PostStart(info));
    ASSERT_EQ(phoneThread.Next(), SeenEvent(Sip::kEventStarted, 0));
  }

  QN::SipCredentials Account(const wchar_t* password = SipTest::Registrar::kWidePassword) {
    return QN::SipCredentials{L"agent", L"", password, registrar.Domain()};
  }

  bool Queue(const QN::SipCredentials& credentials) {
    return QN::QueueJob(queue, 1, std::make_unique<QN::RegisterTask>(phone, credentials));
  }

  // Starts the workers and waits (bounded) until every queued job has been taken and run.
  void RunQueuedJobs() {
    ASSERT_TRUE(queue.Start(1));
    TestSupport::WaitUntil([&] { return queue.GetJobCount() == 0; });
    ASSERT_TRUE(queue.Stop(15000)) << "a job did not end";
  }

  TestSupport::IsolatedUser user;
  SipTest::Registrar registrar;
  std::shared_ptr<SipTest::FakePhoneWindow> window = std::make_shared<SipTest::FakePhoneWindow>();
  std::shared_ptr<FakePhone> phone = std::make_shared<FakePhone>();
  // Must stay below window and phone: its constructor dereferences both, and members are built in
  // declaration order.
  SipTest::PhoneThread phoneThread;
  WorkQueue queue;
};

TEST_F(RegisterTaskTest, RegistersTheAccountFromTheWorkQueue) {
  ASSERT_TRUE(registrar.Started()) << registrar.Log();
  StartAgent();
  ASSERT_TRUE(Queue(Account()));
  RunQueuedJobs();
  EXPECT_EQ(phoneThread.Next(), SeenEvent(Sip::kEventRegistration, 200)) << registrar.Log();
  EXPECT_EQ(phone->starting.load(), 1);
  EXPECT_EQ(phone->incomplete.load(), 0);
}

TEST_F(RegisterTaskTest, IncompleteAccountIsNotRegistered) {
  ASSERT_TRUE(registrar.Started()) << registrar.Log();
  StartAgent();
  ASSERT_TRUE(Queue(Account(L"")));
  RunQueuedJobs();
  EXPECT_EQ(phone->starting.load(), 1);
  EXPECT_EQ(phone->incomplete.load(), 1);
  EXPECT_FALSE(phoneThread.Next(300)) << "an incomplete account reached the agent";
}

TEST_F(RegisterTaskTest, StopOrRestartAfterQueueingCancelsTheJob) {
  ASSERT_TRUE(registrar.Started()) << registrar.Log();
  StartAgent();
  ASSERT_TRUE(Queue(Account()));
  Sip::SipInitInfo info;
  info.phoneWindow = window;
  info.sipPort = SipTest::FreeUdpPort();
  info.rtpPort = SipTest::FreeUdpPort();
  ASSERT_TRUE(phone->agent.PostRestart(info));
  RunQueuedJobs();
  EXPECT_EQ(phoneThread.Next(), SeenEvent(Sip::kEventShutdown, 0));
  EXPECT_EQ(phoneThread.Next(), SeenEvent(Sip::kEventStarted, 0));
  EXPECT_FALSE(phoneThread.Next(300)) << "the cancelled job registered";
  // The cancelled job drops out before OnRegistrationStarting, unlike the incomplete account,
  // which still counts one start.
  EXPECT_EQ(phone->starting.load(), 0);
  EXPECT_EQ(registrar.Log().find("REGISTER from agent"), std::string::npos);
}

TEST_F(RegisterTaskTest, JobOfAPhoneThatIsGoneDoesNothing) {
  ASSERT_TRUE(Queue(Account()));
  // phoneThread keeps a reference to this phone's agent, so Next must not be called from here on.
  phone.reset();
  RunQueuedJobs();
}

}  // namespace
