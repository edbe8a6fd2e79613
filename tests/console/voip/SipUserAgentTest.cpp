#include "console/voip/SipUserAgent.h"

#include <gtest/gtest.h>

#include "console/voip/SipStatus.h"
#include "tests/console/voip/FakePhoneWindow.h"
#include "tests/console/voip/SipTestPeers.h"
#include "tests/support/TestEnv.h"

namespace {

using SipTest::SeenEvent;

constexpr int kStarted = Sip::kEventStarted;
constexpr int kShutdown = Sip::kEventShutdown;
constexpr int kRegistration = Sip::kEventRegistration;
constexpr int kUnregistered = Sip::kEventUnregistered;

class SipUserAgentTest : public ::testing::Test {
 protected:
  SipUserAgentTest() : phone(agent, *window) {}

  Sip::SipInitInfo Info() {
    Sip::SipInitInfo info;
    info.phoneWindow = window;
    info.sipPort = SipTest::FreeUdpPort();
    info.rtpPort = SipTest::FreeUdpPort();
    info.tempFolder = user.root().wpath() + L"/";
    return info;
  }

  // Starts the agent and expects it to report a successful start.
  void Start(const Sip::SipInitInfo& info) {
    ASSERT_TRUE(agent.PostStart(info));
    ASSERT_EQ(phone.Next(), SeenEvent(kStarted, 0));
    ASSERT_TRUE(agent.IsStarted());
  }

  void Stop() {
    ASSERT_TRUE(agent.PostShutdown());
    auto events = phone.Until(kShutdown);
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.back(), SeenEvent(kShutdown, 0));
  }

  TestSupport::IsolatedUser user;
  std::shared_ptr<SipTest::FakePhoneWindow> window = std::make_shared<SipTest::FakePhoneWindow>();
  Sip::SipUserAgent agent;
  SipTest::PhoneThread phone;
};

TEST_F(SipUserAgentTest, RegistersWithDigestAuthenticationAndUnregisters) {
  SipTest::Registrar registrar;
  ASSERT_TRUE(registrar.Started()) << registrar.Log();
  Start(Info());
  ASSERT_EQ(agent.Register(registrar.Domain(), L"agent", L"", SipTest::Registrar::kWidePassword), 0);
  EXPECT_EQ(phone.Next(), SeenEvent(kRegistration, 200)) << registrar.Log();
  EXPECT_TRUE(agent.IsRegistered());
  EXPECT_EQ(agent.Unregister(), 0);
  EXPECT_EQ(phone.Next(), SeenEvent(kUnregistered, 0));
  EXPECT_FALSE(agent.IsRegistered());
  Stop();
}

}  // namespace
