// A phone call's tab in the calls group over a real call: the picture follows the call (talking,
// held, ended) and the tab's selection; closing the tab lets go of the call.
#include <gtest/gtest.h>

#include <QPainter>

#include "common/AppSettings.h"
#include "common/SettingsStore.h"
#include "common/WorkQueue.h"
#include "console/shell/PhoneCallWnd.h"
#include "console/shell/TabGroup.h"
#include "console/shell/TabbedView.h"
#include "console/voip/DataStore.h"
#include "console/voip/SipUserAgent.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"
#include "tests/console/voip/SipPeerPhone.h"
#include "tests/console/voip/SipTestPeers.h"
#include "tests/console/voip/phone/PhoneTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"

namespace {

using PhoneTest::WaitUntil;

// Drives one real incoming call through a recording phone and checks the picture number its tab
// reports at each stage. A test peer dials the phone's loopback port, the ringing call is taken
// from the user agent and bound to a tab, and the tab is registered with the phone under the
// call's id. From then on answering, holding and hanging up reach the tab through the phone, while
// selecting tabs in the strip changes the other half of the number. The strip needs a second tab
// so that the call's tab can lose the selection.
TEST(PhoneCallTab, ShowsTheCallsStateAndLetsGoOfItWhenClosed) {
  UiTest::EnsureApp();
  TestSupport::IsolatedUser user;
  ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  ASSERT_TRUE(QN::GlobalDataStore().Open());
  const int port = SipTest::FreeUdpPort();
  {
    QN::SettingsVoIP& voip = *QN::GetAppSettings().voip;
    // The lock's scope ends before the phone starts, so the settings are complete and unlocked
    // when the agent reads them.
    Telvar::SettingsCategoryLock lock(voip);
    voip.ENABLED = 1;
    voip.AUTOREGISTER = 0;
    voip.TCPUDPPORT = port;
    voip.RTPPORT = SipTest::FreeUdpPort();
  }
  PhoneTest::RecordingPhone phone;
  phone.Start();
  ASSERT_TRUE(WaitUntil([&] { return phone.IsStarted(); }));

  QN::TabbedView strip;
  QN::TabGroupBase* calls = strip.AddGroup(std::make_unique<QN::TabGroupCalls>());
  auto other = std::make_shared<QN::PhoneCallWnd>(0, 2, nullptr, 0, &phone);
  ASSERT_GE(strip.AddTab(calls, other, L"other"), 0);

  SipTest::SipPeerPhone peer("peer");
  ASSERT_TRUE(peer.Started()) << peer.Log();
  ASSERT_TRUE(peer.Call("sip:agent@127.0.0.1:" + std::to_string(port)));
  ASSERT_TRUE(WaitUntil([&] { return phone.GetUserAgent().IsRinging(); })) << peer.Log();
  std::shared_ptr<Sip::Call> call;
  ASSERT_TRUE(phone.GetUserAgent().GetNextCall(call));
  const int callId = call->callId;

  // The item number carries the call id above the low 16 bits: call 3 gives 3 * 65536 + 1 =
  // 196609, and dividing by 65536 returns 3.
  auto tab = std::make_shared<QN::PhoneCallWnd>(0, 1, nullptr, callId * 65536 + 1, &phone);
  tab->SetCall(call, callId);
  tab->SetTitle(L"peer");
  phone.SetCallTab(callId, tab);
  const int index = strip.AddTab(calls, tab, tab->GetCaption());
  ASSERT_GE(index, 0);
  EXPECT_EQ(tab->GetTabKind(), QN::kTabKindPhoneCall);
  EXPECT_EQ(tab->GetCaption(), L"peer");

  strip.SelectTab(index);
  EXPECT_EQ(tab->GetTabPart(), 2) << "ringing: no call to show yet";
  ASSERT_GE(phone.AnswerRingingCall(), 0);
  ASSERT_TRUE(WaitUntil([&] { return phone.GetCallTabPart(callId) == 0; })) << peer.Log();
  EXPECT_EQ(tab->GetTabPart(), 0);
  strip.SelectTab(index == 0 ? 1 : 0);
  // A tab that isn't selected reports the call's part plus 3: talking 0 becomes 3 here, held 1
  // becomes 4 below, and no call 2 becomes 5 for the late tab.
  EXPECT_EQ(tab->GetTabPart(), 3);
  ASSERT_EQ(phone.GetUserAgent().Hold(callId), 0);
  ASSERT_TRUE(WaitUntil([&] { return phone.GetCallTabPart(callId) == 1; }));
  EXPECT_EQ(tab->GetTabPart(), 4);
  strip.SelectTab(index);
  EXPECT_EQ(tab->GetTabPart(), 1);
  // The picture is the calls group's.
  QImage picture(120, 24, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  {
    // The painter has its own scope because painting must have ended before the image's pixels are
    // read.
    QPainter painter(&picture);
    EXPECT_TRUE(tab->DrawTab(painter, picture.rect()));
  }
  EXPECT_NE(picture.pixel(60, 12), QColor(Qt::transparent).rgba());
  ASSERT_TRUE(peer.HangUp());
  ASSERT_TRUE(WaitUntil([&] { return phone.GetCallTabPart(callId) == 2 && !phone.HasActiveCall(); }));
  EXPECT_EQ(tab->GetTabPart(), 2) << "an ended call keeps its tab, showing no call";
  EXPECT_TRUE(tab->HasCall());

  // A tab without call (it ended before the tab came) paints "no call" and closes quietly.
  auto late = std::make_shared<QN::PhoneCallWnd>(0, 3, nullptr, 99 * 65536 + 1, &phone);
  EXPECT_EQ(late->GetCaption(), LangString(L"IDS_NEWTAB"));
  // This tab was not added to the strip, so it counts as unselected: 2 + 3 = 5.
  EXPECT_EQ(late->GetTabPart(), 5);
  strip.RemoveTab(tab->GetTabItem());
  // The test's own shared pointer keeps the tab alive after its removal, so its closed state can
  // still be asked.
  EXPECT_TRUE(tab->IsClosed());
  strip.RemoveTab(other->GetTabItem());
  phone.Stop(true);
  QN::GlobalDataStore().Close();
}

}  // namespace
