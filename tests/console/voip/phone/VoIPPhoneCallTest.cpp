// The phone with its agent beside real SIP peers in processes of their own: a port another
// program holds, and calls with a far end.
#include <gtest/gtest.h>

#include "common/AppSettings.h"
#include "common/SettingsStore.h"
#include "common/WorkQueue.h"
#include "console/voip/SipStatus.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"
#include "tests/console/voip/SipPeerPhone.h"
#include "tests/console/voip/SipTestPeers.h"
#include "tests/console/voip/phone/PhoneTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

using PhoneTest::RecordingPhone;
using PhoneTest::WaitUntil;

void SetVoIP(int sipPort) {
  QN::SettingsVoIP& voip = *QN::GetAppSettings().voip;
  Telvar::SettingsCategoryLock lock(voip);
  voip.ENABLED = 1;
  voip.AUTOREGISTER = 0;
  voip.TCPUDPPORT = sipPort;
  voip.RTPPORT = SipTest::FreeUdpPort();
}

class VoIPPhoneCallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    ASSERT_TRUE(QN::GetWorkQueue().Start(1));
  }
  static void TearDownTestSuite() { QN::GetWorkQueue().Stop(15000); }

  void SetUp() override {
    phone = std::make_unique<RecordingPhone>();
    phone->SetMainWindow(&mainWindow);
  }
  void TearDown() override {
    if (phone->IsStarted()) phone->Stop(true);
    phone.reset();
  }

  TestSupport::IsolatedUser user;
  PhoneTest::RecordingMainWindow mainWindow;
  std::unique_ptr<RecordingPhone> phone;
};

// Two consoles on one machine with the same SIP port: the second one's phone says so and stays
// stopped, and it never shares the port with the first.
TEST_F(VoIPPhoneCallTest, APortAnotherPhoneHoldsFailsTheStartHonestly) {
  SipTest::SipPeerPhone other("other");
  ASSERT_TRUE(other.Started()) << other.Log();
  SetVoIP(other.Port());
  phone->Start();
  ASSERT_TRUE(WaitUntil([&] { return phone->Count(L"DisplayMessage") == 1; }));
  EXPECT_FALSE(phone->IsStarted());
  EXPECT_NE(phone->Calls(L"DisplayMessage")[0].arguments[1].toString().toStdWString().find(
                QN::VoIPPhone::GetErrorText(Sip::kStatusAddressInUse)),
            std::wstring::npos);
  ASSERT_EQ(mainWindow.balloons.size(), 1u);
  EXPECT_EQ(mainWindow.balloons[0].icon, QN::IVoIPMainWindow::kBalloonError);
  // The retry starts once the port is free.
  SetVoIP(SipTest::FreeUdpPort());
  phone->calls.clear();
  phone->Start();
  ASSERT_TRUE(WaitUntil([&] { return phone->IsStarted(); }));
}

}  // namespace
