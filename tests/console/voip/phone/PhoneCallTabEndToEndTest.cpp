// An incoming call in the whole console, under an X server: the VoIP account logged in at the
// helpdesk test server, a far end calls, and the helpdesk's phone page for the caller opens in a
// tab of the calls group over the real browser host, titled with the caller and following the
// call; the call is recorded, reported to the helpdesk and its MP3 uploaded by a stand-in upload
// program. Writes "call-tab.png", "call-alert.png" and "call-tab-talking.png" into
// TELVAR_SCREENSHOT_DIR when it is set.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QApplication>
#include <QTabBar>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "common/AppSettings.h"
#include "common/SettingsStore.h"
#include "common/ui/DHTMLDialog.h"
#include "console/shell/MainFrame.h"
#include "console/shell/PhoneCallWnd.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/TabGroup.h"
#include "console/shell/TabbedView.h"
#include "console/voip/DataStore.h"
#include "console/voip/SipInitInfo.h"
#include "console/voip/SipUserAgent.h"
#include "platform/core/Files.h"
#include "console/voip/phone/VoIPPhone.h"
#include "platform/core/Paths.h"
#include "shared/LangManager.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/console/voip/SipPeerPhone.h"
#include "tests/console/voip/SipTestPeers.h"
#include "tests/console/voip/phone/PhoneTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/WebViewTestProgram.h"

namespace {

using PhoneTest::WaitUntil;

constexpr const char* kPhonePage = "/staff/index.php?/Base/User/Phone";

// The phone-call tab of the strip, or null.
QN::PhoneCallWnd* FindCallTab(QN::TabbedView& strip) {
  for (int i = 0; i < strip.Model().GetCount(); ++i)
    if (auto* tab = dynamic_cast<QN::PhoneCallWnd*>(strip.GetTabWindow(i))) return tab;
  return nullptr;
}

// Whether the strip's header shows the tab whole, with its caption.
bool StripShowsTab(QN::TabbedView& strip, QN::PhoneCallWnd& tab, const std::wstring& caption) {
  QTabBar* header = strip.Header();
  if (!header || !header->isVisible()) return false;
  for (int i = 0; i < strip.GetItemCount(); ++i)
    if (strip.GetItemWindow(i) == tab.GetWindow())
      return header->rect().contains(header->tabRect(i)) &&
             header->tabText(i).toStdWString() == caption;
  return false;
}

// Whether the screen shows the widget as the widget draws itself: a widget whose window the
// X server is never sent again keeps its old picture on the screen.
bool ScreenShows(QWidget& widget) {
  const QImage own = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QPoint at = widget.mapToGlobal(QPoint(0, 0));
  const QImage seen = widget.screen()
                          ->grabWindow(0, at.x(), at.y(), widget.width(), widget.height())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
  return !own.isNull() && own == seen;
}

// The screen under the window once it has settled (the browser host draws on its own).
void SaveScreen(QWidget& window, const char* name) {
  const char* folder = std::getenv("TELVAR_SCREENSHOT_DIR");
  if (!folder) return;
  const QRect area = window.frameGeometry();
  QImage last, now;
  QElapsedTimer clock;
  clock.start();
  WaitUntil([&] {
    now = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    const bool steady = clock.elapsed() > 1000 && now == last;
    last = now;
    return steady;
  }, 8000);
  now.save(QString::fromUtf8(folder) + "/" + name);
}

TEST(PhoneCallTabEndToEnd, AnIncomingCallOpensTheHelpdesksPhonePageInACallTab) {
  UiTest::EnsureApp();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  TestSupport::IsolatedUser user;
  ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  Telvar::DHTMLDialog::SetResourceFolder(Platform::ProgramFolder() + L"/resources");
  ASSERT_TRUE(QN::GlobalDataStore().Open());
  TestSupport::HelpdeskTestServer server;
  ASSERT_TRUE(server.Start());
  server.WithModel([](TestSupport::HelpdeskModel& m) { m.login.recordPhoneCalls = true; });
  TestSupport::TempDir upload;
  ::setenv("SENDLET_RECORD", (upload.path() + "/record").c_str(), 1);
  ::setenv("SENDLET_KEEP", (upload.path() + "/uploaded.mp3").c_str(), 1);

  const std::wstring guid = L"{6A1E2C3D-0000-4000-8000-00000000C0DE}";
  const int sipPort = SipTest::FreeUdpPort();
  {
    QN::SettingsVoIP& voip = *QN::GetAppSettings().voip;
    Telvar::SettingsCategoryLock lock(voip);
    voip.ENABLED = 1;
    voip.AUTOREGISTER = 0;
    voip.TCPUDPPORT = sipPort;
    voip.RTPPORT = SipTest::FreeUdpPort();
    voip.TABINCOMING = 1;
    voip.ACCOUNTID = guid;
  }
  QN::AppServices services;
  QN::CQuenloApp app{services};
  QN::ConnectionManager& manager = app.GetConnectionManager();
  manager.SetAccountFilePath(user.root().File(L"connections.xml"));
  manager.SetRestorePointPath(user.root().File(L"RestorePoint.xml"));
  manager.Initialize();
  auto connection = QN::Connection::Create<TestSupport::ProbeConnection>(
      &manager, guid, TestSupport::TestAccount(server, L"Support desk"));
  connection->SetRetryDelay(0);
  ASSERT_TRUE(manager.AddConnection(connection));

  QN::MainFrameParts parts = QN::MainFrameParts::Placeholders();
  parts.phone = QN::MakeVoIPPhonePane();
  auto frame = std::make_unique<QN::MainFrame>(app, std::move(parts));
  ASSERT_TRUE(frame->Create());
  frame->SetRecordingUploadProgram(Platform::Utf8ToWide(TELVAR_SENDLET_STAND_IN));
  QN::VoIPPhone* phone = frame->GetPhone();
  ASSERT_NE(phone, nullptr);
  frame->setGeometry(0, 0, 1000, 700);
  frame->show();
  frame->ShowVoIPPane();
  connection->Login(QN::kStatusOnline);
  ASSERT_TRUE(WaitUntil([&] { return connection->IsLoggedIn(); }, 15000));
  ASSERT_TRUE(WaitUntil([&] { return phone->IsStarted(); }, 15000));

  SipTest::SipPeerPhone peer("peer");
  ASSERT_TRUE(peer.Started()) << peer.Log();
  ASSERT_TRUE(peer.Call("sip:agent@127.0.0.1:" + std::to_string(sipPort)));
  QN::TabbedView& strip = *frame->GetTabbedView();
  QN::PhoneCallWnd* tab = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (tab = FindCallTab(strip)) != nullptr; }, 30000))
      << "no call tab; " << server.Requests(kPhonePage).size() << " phone page requests";
  // The page of the caller's number, in the calls group, titled with the caller.
  ASSERT_TRUE(WaitUntil([&] { return !server.Requests(kPhonePage).empty(); }, 30000));
  const auto requests = server.Requests(kPhonePage);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Field("phonenumber"), "peer");
  EXPECT_EQ(tab->GetGroup()->GetKey(), QN::kCallsTabGroupKey);
  EXPECT_EQ(tab->GetTabKind(), QN::kTabKindPhoneCall);
  EXPECT_EQ(tab->GetToolTip(), L"peer");
  EXPECT_TRUE(WaitUntil([&] { return tab->GetCaption() == L"peer"; }, 30000)) << "the page never loaded";
  ASSERT_TRUE(tab->HasCall());
  EXPECT_EQ(tab->GetTabPart() % 3, 2) << "ringing: no call to show yet";
  ASSERT_TRUE(WaitUntil([&] { return phone->GetUserAgent().IsRinging(); }));
  ASSERT_TRUE(WaitUntil([&] { return StripShowsTab(strip, *tab, L"peer"); }))
      << "the strip does not show the call's tab";
  EXPECT_TRUE(WaitUntil([&] { return ScreenShows(*strip.Header()); }, 5000))
      << "the screen still shows the strip's header from before the call's tab";
  SaveScreen(*frame, "call-tab.png");
  // The incoming-call alert beside the window, once it shows.
  QWidget* alert = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->objectName() == "PopupAlert4") alert = w;
    return alert != nullptr;
  }));
  SaveScreen(*alert, "call-alert.png");

  ASSERT_GE(phone->AnswerRingingCall(), 0);
  ASSERT_TRUE(peer.WaitForCall(SipTest::SipPeerPhone::State::StreamsRunning)) << peer.Log();
  ASSERT_TRUE(WaitUntil([&] { return tab->GetTabPart() % 3 == 0; })) << "the tab missed the answer";
  SaveScreen(*frame, "call-tab-talking.png");
  ASSERT_TRUE(peer.HangUp());
  ASSERT_TRUE(WaitUntil([&] { return !phone->HasActiveCall() && tab->GetTabPart() % 3 == 2; }));

  // Reported as connected, then ended; the recording went to the upload program from the
  // user's own folder, which holds it no more once the upload succeeded.
  ASSERT_TRUE(WaitUntil([&] {
    const auto reports = server.Requests(TestSupport::HelpdeskRoute::kCallEvent);
    return !reports.empty() && reports.back().Field("state") == "4";
  }, 15000));
  std::vector<std::string> states;
  for (const auto& report : server.Requests(TestSupport::HelpdeskRoute::kCallEvent))
    states.push_back(report.Field("state"));
  EXPECT_NE(std::find(states.begin(), states.end(), "3"), states.end());
  ASSERT_TRUE(WaitUntil([&] { return frame->RunningRecordingUploads() == 0; }, 15000));
  std::ifstream recordFile(upload.path() + "/record");
  std::vector<std::string> lines;
  for (std::string line; std::getline(recordFile, line) && line != "--";) lines.push_back(line);
  const auto file = std::find(lines.begin(), lines.end(), "-file");
  ASSERT_NE(file, lines.end());
  ASSERT_NE(file + 1, lines.end());
  const std::string folder = Platform::NativePath(Sip::RecordingsFolder());
  EXPECT_EQ((file + 1)->rfind(folder + "/", 0), 0u) << *(file + 1);
  EXPECT_EQ(file[1].substr(file[1].size() - 4), ".mp3");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ifstream uploaded(upload.path() + "/uploaded.mp3", std::ios::binary);
  char head[3] = {};
  uploaded.read(head, 3);
  EXPECT_TRUE(std::string(head, 3) == "ID3" || (static_cast<unsigned char>(head[0]) == 0xFF))
      << "the upload program did not get the MP3";
  EXPECT_FALSE(Platform::FileExists(Platform::Utf8ToWide(file[1])));
  ::unsetenv("SENDLET_RECORD");
  ::unsetenv("SENDLET_KEEP");

  frame->Shutdown(false);
  frame.reset();
  manager.LogoutAll(true);
  manager.RemoveAllConnections();
  QN::GlobalDataStore().Close();
}

}  // namespace
