// The console's phone in the main window's phone pane, off screen, started without an account:
// the pane shows the phone's page and its start message; the exit stops it. Writes "phone-in-main-window.png" into
// TELVAR_SCREENSHOT_DIR when it is set.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QImage>

#include "common/AppSettings.h"
#include "common/SettingsStore.h"
#include "console/shell/MainFrame.h"
#include "console/shell/PhoneCallWnd.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/TabGroup.h"
#include "console/shell/TabbedView.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"
#include "tests/console/voip/SipTestPeers.h"
#include "console/voip/phone/VoIPPhone.h"
#include "tests/console/voip/phone/PhoneTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/WebViewTestProgram.h"

namespace {

using PhoneTest::WaitUntil;

// Builds the application and its main frame with the real phone pane, waits for the page, then
// feeds the phone a call by hand through OnSipEvent, so no second phone is needed. What the page
// shows is read back by scripts run through CallScript. The steps build on each other: frame
// created, pane shown, phone started, call fed, tab added, shut-down, frame destroyed.
TEST(PhonePaneInTheMainWindow, ShowsThePageAndTheStartMessage) {
  UiTest::EnsureApp();
  TestSupport::IsolatedUser user;
  ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  Telvar::DHTMLDialog::SetResourceFolder(Platform::ProgramFolder() + L"/resources");
  {
    QN::SettingsVoIP& voip = *QN::GetAppSettings().voip;
    // The lock lasts for this block only and is released before the application is built. Fresh
    // ports keep the start from failing on one that another program holds.
    Telvar::SettingsCategoryLock lock(voip);
    voip.ENABLED = 1;
    voip.AUTOREGISTER = 0;
    voip.TCPUDPPORT = SipTest::FreeUdpPort();
    voip.RTPPORT = SipTest::FreeUdpPort();
  }
  QN::AppServices services;
  QN::CQuenloApp app{services};
  app.GetConnectionManager().SetAccountFilePath(user.root().File(L"connections.xml"));
  app.GetConnectionManager().SetRestorePointPath(user.root().File(L"RestorePoint.xml"));
  app.GetConnectionManager().Initialize();

  QN::MainFrameParts parts = QN::MainFrameParts::Placeholders();
  // Replaced before the parts are moved into the frame; the others stay placeholders.
  parts.phone = QN::MakeVoIPPhonePane();
  auto frame = std::make_unique<QN::MainFrame>(app, std::move(parts));
  ASSERT_TRUE(frame->Create());
  QN::VoIPPhone* phone = frame->GetPhone();
  ASSERT_NE(phone, nullptr);
  // The phone reaches the window, and the connections reach the phone's dialler.
  EXPECT_EQ(phone->GetMainWindow(), static_cast<QN::IVoIPMainWindow*>(frame.get()));
  EXPECT_EQ(app.GetConnectionManager().GetPhone(), static_cast<QN::IVoIPDialer*>(phone));
  frame->resize(1100, 720);
  frame->show();
  frame->ShowVoIPPane();
  QDockWidget* pane = frame->GetPane(QN::MainFrame::kPaneVoIP);
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->isAncestorOf(phone));
  // Page ready: the phone starts and shows its start message.
  ASSERT_TRUE(WaitUntil([&] {
    // IsStarted is asked first, so the page is queried only once the phone runs. Exactly one
    // message counts: with a second one the wait would time out.
    return phone->IsStarted() &&
           phone->CallScript(L"eval", QJsonArray{"document.querySelectorAll('.message').length"})
                   .toInt() == 1;
  }));
  EXPECT_EQ(phone->CallScript(L"eval", QJsonArray{"document.querySelector('.message .text').textContent"})
                .toString()
                .toStdWString(),
            LangString(L"IDS_VOIP_MSG_INITIALIZED"));

  if (const char* folder = std::getenv("TELVAR_SCREENSHOT_DIR")) {
    QImage last, now;
    QElapsedTimer clock;
    clock.start();
    WaitUntil([&] {
      now = frame->grab().toImage();
      // On the first pass last is a null image and differs from the grab. Later, two equal grabs
      // in a row count, but not within the first 500 ms, when an unchanged picture may only mean
      // that nothing new was drawn yet. After 5 seconds the latest grab is saved all the same, as
      // the wait's result is not looked at.
      bool steady = clock.elapsed() > 500 && now == last;
      last = now;
      return steady;
    }, 5000);
    now.save(QString::fromUtf8(folder) + "/phone-in-main-window.png");
  }
  // A call: the page shows it, and its tab in the calls group shows the call's state.
  Sip::Call call;
  call.callId = 0;
  call.guid = L"c0";
  call.type = Sip::kCallIncoming;
  call.remoteText = L"\"Ann Archer\" <sip:4930123@pbx.example>";
  call.displayName = L"Ann Archer";
  for (auto [kind, state] : {std::pair{Sip::kEventIncomingCall, Sip::kCallStateIncoming},
                             std::pair{Sip::kEventCallState, Sip::kCallStateConnecting},
                             std::pair{Sip::kEventCallState, Sip::kCallStateConfirmed}}) {
    // Set before the event is built, so the three events carry incoming, connecting and confirmed
    // in turn.
    call.state = state;
    Sip::CallEvent event(kind, call);
    phone->OnSipEvent(&event);
  }
  auto tab = std::make_shared<QN::PhoneCallWnd>(0, 1, nullptr, 65537, phone);
  // The copy is made after the loop, so the tab's call has the last state fed, confirmed.
  tab->SetCall(std::make_shared<Sip::Call>(call), 0);
  tab->SetTitle(L"Ann Archer");
  QN::TabbedView& strip = *frame->GetTabbedView();
  const int index = strip.AddTab(strip.FindGroup(QN::kCallsTabGroupKey), tab, tab->GetCaption());
  ASSERT_GE(index, 0);
  strip.SelectTab(index);
  EXPECT_EQ(tab->GetTabPart(), 0);
  // Call events change the page through posted calls, so the entry may appear only after the event
  // loop has run.
  ASSERT_TRUE(WaitUntil([&] {
    return phone->CallScript(L"eval", QJsonArray{"document.querySelectorAll('#calls li').length"})
               .toInt() == 1;
  }));
  EXPECT_EQ(phone->CallScript(L"eval", QJsonArray{"document.querySelector('#calls .contact').textContent"})
                .toString(),
            "Ann Archer");
  if (const char* folder = std::getenv("TELVAR_SCREENSHOT_DIR")) {
    QImage last, now;
    QElapsedTimer clock;
    clock.start();
    WaitUntil([&] {
      now = frame->grab().toImage();
      bool steady = clock.elapsed() > 500 && now == last;
      last = now;
      return steady;
    }, 5000);
    now.save(QString::fromUtf8(folder) + "/phone-call-in-main-window.png");
  }
  strip.RemoveTab(tab->GetTabItem());

  // The exit's shut-down stops the phone and lets go of it.
  frame->Shutdown(false);
  // The last use of phone: it is a plain pointer to a widget inside the frame, which is destroyed
  // next. The final check therefore asks the connection manager.
  EXPECT_FALSE(phone->IsStarted());
  frame.reset();
  EXPECT_EQ(app.GetConnectionManager().GetPhone(), nullptr);
  app.GetConnectionManager().RemoveAllConnections();
}

}  // namespace
