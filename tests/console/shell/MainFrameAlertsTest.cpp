// The main window's pop-up alerts off screen: the requests posted to it, unpacked by kind, and
// a pending chat on the helpdesk test server raising its alert, accepted from the alert and
// leaving when the chat is no longer pending.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/AppSettings.h"
#include "common/ui/MsgBox.h"
#include "console/connection/ConnectionEvents.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/ServerTab.h"
#include "console/shell/TabStripModel.h"
#include "platform/core/Diagnostics.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::MainFrame;
using QN::PopupAlertWindow;
namespace Route = TestSupport::HelpdeskRoute;

// Guids for the accounts of these tests. The logout test also posts an alert under kGuidB without
// adding an account for it.
constexpr wchar_t kGuidA[] = L"AAAA0000000000000000000000000001";
constexpr wchar_t kGuidB[] = L"BBBB0000000000000000000000000002";

// Stands in for the sound player and notes each path instead of playing it. It only borrows the
// vector, which therefore has to outlive the frame that owns the player.
class RecordingSounds : public QN::IAlertSoundPlayer {
 public:
  explicit RecordingSounds(std::vector<std::wstring>& played) : played_(played) {}
  void Play(const std::wstring& path) override { played_.push_back(path); }

 private:
  std::vector<std::wstring>& played_;
};

// A record of a kind the window does not know; counts its release.
struct UnknownAlert : QN::PopupAlertMarshalData {
  // The counter is atomic because the record is posted from a second thread, so the test need not
  // assume on which thread the destructor runs.
  explicit UnknownAlert(std::atomic<int>& freed) : PopupAlertMarshalData(9), freed_(freed) {}
  ~UnknownAlert() override { ++freed_; }
  std::atomic<int>& freed_;
};

// The main window, its chat tabs made by the connections' test chat view.
class ChatTabFrame : public MainFrame {
 public:
  using MainFrame::MainFrame;
  // Answers a chat tab request without a real chat view. The work is queued to the window's own
  // thread, so the caller returns before the view exists and learns of it through the record's
  // completion.
  void PostCreateChatTab(std::unique_ptr<QN::CreateChatTabMarshalData> request) override {
    // The shared holder keeps the lambda copyable although the record is move-only. Ownership
    // still passes just once, by the move inside the lambda.
    auto shared = std::make_shared<std::unique_ptr<QN::CreateChatTabMarshalData>>(std::move(request));
    QMetaObject::invokeMethod(
        this,
        [this, shared] {
          std::unique_ptr<QN::CreateChatTabMarshalData> record = std::move(*shared);
          auto view = std::make_shared<TestSupport::FakeChatView>();
          record->chatView = view;
          views.push_back(view);
          // The completion is copied out first because it lives inside the record it is about to
          // receive. Called in place, it could be destroyed with the record while still running.
          auto completion = record->completion;
          completion(std::move(record));
        },
        Qt::QueuedConnection);
  }
  // Shares ownership of the fake views, so they last at least as long as the frame.
  std::vector<std::shared_ptr<TestSupport::FakeChatView>> views;
};

class MainFrameAlertsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    Telvar::MsgBox::SetStore(HKEY_CURRENT_USER,
                             std::wstring(QN::CQuenloApp::kRegistryKey) + L"MsgBox");
    // Without fading, a window can be checked as closed right after the click that closes it. The
    // override is static, so TearDown has to lift it for later tests.
    PopupAlertWindow::SetFadeOverride(false);
    QN::SettingsAlerts& alerts = *QN::GetAppSettings().alerts;
    // The alert settings are reached through a global accessor and tests overwrite them, so the
    // values found here are put back in TearDown.
    savedChatAlerts_ = alerts.CHATALERTS;
    savedSuppress_ = alerts.SUPPRESSALERTS;
    savedTimeToLive_ = alerts.ALERTTIMETOLIVE;
    ASSERT_TRUE(server.Start());
    // Both paths point into the isolated user's folder and are set before Initialize, so the
    // manager does not start up on the default locations.
    manager().SetAccountFilePath(user.root().File(L"connections.xml"));
    manager().SetRestorePointPath(user.root().File(L"RestorePoint.xml"));
    manager().Initialize();
  }
  // The frame goes first, while the app it was built on and the connections it shows still exist.
  // The connections are then logged out and removed while the test server is still there to
  // answer.
  void TearDown() override {
    frame.reset();
    manager().LogoutAll(true);
    manager().RemoveAllConnections();
    PopupAlertWindow::SetFadeOverride(std::nullopt);
    QN::SettingsAlerts& alerts = *QN::GetAppSettings().alerts;
    alerts.CHATALERTS = savedChatAlerts_;
    alerts.SUPPRESSALERTS = savedSuppress_;
    alerts.ALERTTIMETOLIVE = savedTimeToLive_;
  }

  QN::ConnectionManager& manager() { return app.GetConnectionManager(); }

  // Makes an account on the test server and registers its connection. Automatic login is off, so a
  // test decides when to connect by calling LogIn, and a retry delay of 0 keeps a repeated attempt
  // from slowing the test.
  std::shared_ptr<TestSupport::ProbeConnection> AddAccount(const std::wstring& guid,
                                                           const std::wstring& name) {
    QN::AccountInfo account = TestSupport::TestAccount(server, name);
    account.SetAutoLogin(false);
    auto connection = QN::Connection::Create<TestSupport::ProbeConnection>(&manager(), guid, account);
    connection->SetRetryDelay(0);
    EXPECT_TRUE(manager().AddConnection(connection));
    return connection;
  }
  // Builds the window from placeholder parts, with only the sound player replaced by the recorder.
  // Creation is checked with EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  ChatTabFrame& MakeFrame() {
    QN::MainFrameParts parts = QN::MainFrameParts::Placeholders();
    parts.alertSounds = std::make_unique<RecordingSounds>(played);
    frame = std::make_unique<ChatTabFrame>(app, std::move(parts));
    EXPECT_TRUE(frame->Create());
    return *frame;
  }
  // Needs MakeFrame first, since the wait looks into the frame. Being logged in is not enough: the
  // server tab must exist too, because tests go on to select or highlight it. A failed ASSERT
  // leaves this helper only, not the calling test.
  void LogIn(const std::shared_ptr<QN::Connection>& connection) {
    connection->Login(QN::kStatusOnline);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return connection->IsLoggedIn() && frame->GetServerTab(connection); }, 10000));
  }
  std::vector<std::shared_ptr<PopupAlertWindow>> Windows() const {
    return frame->GetAlertManager()->GetWindows();
  }
  // An account without a tab counts as not highlighted.
  bool IsHighlighted(const std::shared_ptr<QN::Connection>& connection) const {
    const auto tab = frame->GetServerTab(connection);
    return tab && tab->IsHighlighted();
  }

  // Members are destroyed in reverse order, so the order here matters: the app goes before the
  // services it refers to, and the frame before the sounds it writes to.
  TestSupport::IsolatedUser user;
  TestSupport::SettingsGuard settings;
  TestSupport::HelpdeskTestServer server;
  QN::AppServices services;
  QN::CQuenloApp app{services};
  std::vector<std::wstring> played;
  std::unique_ptr<ChatTabFrame> frame;

 private:
  // SetUp overwrites these. The initial values count only if SetUp stops early, since TearDown
  // still runs then and writes them to the settings.
  int32_t savedChatAlerts_ = 1, savedSuppress_ = 0, savedTimeToLive_ = 10;
};

// Each status is handed straight to OnPopupAlert, with no posting, so the result can be read at
// once. Statuses 3 and 6 share the away text, 2 and 7 the offline text, while 5, 0 and 99 show
// nothing.
TEST_F(MainFrameAlertsTest, StaffStatusTexts) {
  MakeFrame();
  struct Case {
    int32_t status;
    const wchar_t* textId;  // none: nothing at all
  } cases[] = {
      {1, L"IDS_POPUP_STAFF_ONLINE"}, {2, L"IDS_POPUP_STAFF_OFFLINE"}, {3, L"IDS_POPUP_STAFF_AWAY"},
      {4, L"IDS_POPUP_STAFF_BACKSHORTLY"}, {5, nullptr}, {6, L"IDS_POPUP_STAFF_AWAY"},
      {7, L"IDS_POPUP_STAFF_OFFLINE"}, {0, nullptr}, {99, nullptr},
  };
  std::vector<std::wstring> logged;
  // Collects log lines to prove that a status without a text is dropped silently. The sink refers
  // to a local vector, so it is removed before the test ends.
  Platform::SetLogSink([&](int, const std::wstring& text) { logged.push_back(text); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Windows and sounds of the previous case are cleared, so the counts below belong to this
    // status alone.
    frame->GetAlertManager()->RemoveAll();
    played.clear();
    auto alert = std::make_unique<QN::StaffAlertMarshalData>();
    alert->accountName = L"Sales";
    alert->status = c.status;
    alert->fullName = L"Bob Baker";
    frame->OnPopupAlert(std::move(alert));
    const auto windows = Windows();
    if (!c.textId) {
      EXPECT_TRUE(windows.empty());
      EXPECT_TRUE(played.empty());
      continue;
    }
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->GetText(), LangFormat(c.textId, L"Bob Baker"));
    EXPECT_EQ(windows[0]->GetTitle(), LangFormat(L"IDS_POPUP_STAFF_TITLE", L"Sales"));
    EXPECT_EQ(played.size(), 1u);
  }
  Platform::SetLogSink(nullptr);
  EXPECT_TRUE(logged.empty());
}

TEST_F(MainFrameAlertsTest, TheTimeToLiveIsReadWhenTheWindowIsCreated) {
  // Seconds become milliseconds: 4 gives 4000 and 0 stays 0. A negative value such as -3 gives
  // 10000 instead.
  struct Case {
    int32_t seconds;
    uint32_t ms;
  } cases[] = {{4, 4000}, {0, 0}, {-3, 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    QN::GetAppSettings().alerts->ALERTTIMETOLIVE = c.seconds;
    // The old frame is destroyed before the next is built. Otherwise MakeFrame would construct the
    // new one while the old still existed, as the assignment releases the old frame last.
    frame.reset();
    MakeFrame();
    EXPECT_EQ(frame->GetAlertManager()->GetTimeToLive(), c.ms);
    auto alert = std::make_unique<QN::CustomAlertMarshalData>();
    frame->OnPopupAlert(std::move(alert));
    ASSERT_EQ(Windows().size(), 1u);
    EXPECT_EQ(Windows()[0]->GetShowDelay(), c.ms);
  }
}

TEST_F(MainFrameAlertsTest, PostsFromOtherThreadsAreShownAndEveryRecordFreed) {
  MakeFrame();
  std::atomic<int> freed{0};
  std::thread sender([&] {
    // The unknown record is posted first. Once the call's window is up, the record before it
    // should have been dealt with, so its release needs no wait of its own.
    frame->PostPopupAlert(std::make_unique<UnknownAlert>(freed));
    auto call = std::make_unique<QN::IncomingCallAlertMarshalData>();
    call->callId = 41;
    call->callerNumber = L"555 0100";
    frame->PostPopupAlert(std::move(call));  // a phone with no configured account
  });
  // No events are handled here while the thread is joined, so a post that waited for the window
  // would hang. The records are unpacked only in the wait that follows.
  sender.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Windows().size() == 1; }, 5000));
  EXPECT_EQ(freed.load(), 1) << "the unknown kind is freed and shows nothing";
  const auto window = Windows()[0];
  EXPECT_EQ(window->GetAlertType(), QN::kAlertIncomingCall);
  EXPECT_EQ(window->GetCallId(), 41);
  EXPECT_EQ(window->GetKey(), L"");
  // With no account matching the call, the title is formatted with an empty name and the key is
  // empty.
  EXPECT_EQ(window->GetTitle(), LangFormat(L"IDS_POPUP_VOIP_TITLE", L""));
  EXPECT_TRUE(played.empty()) << "the phone rings by itself";
  // Once the window is gone, a post is freed without a look.
  frame.reset();
  // A frame on which Create was never called takes the place of the vanished window. The record
  // handed to it must still be released, which brings the count from 1 to 2.
  QN::MainFrameParts parts = QN::MainFrameParts::Placeholders();
  ChatTabFrame unborn(app, std::move(parts));
  unborn.OnPopupAlert(std::make_unique<UnknownAlert>(freed));
  EXPECT_EQ(freed.load(), 2);
}

TEST_F(MainFrameAlertsTest, ChatAlertsHighlightTheAccountsTabWhenAnotherIsSelected) {
  auto sales = AddAccount(kGuidA, L"Sales");
  auto support = AddAccount(kGuidB, L"Support");
  MakeFrame();
  LogIn(sales);
  LogIn(support);  // the newest server tab is the selected one
  ASSERT_EQ(frame->GetTabbedView()->GetActiveTabWindow(), frame->GetServerTab(support).get());
  QN::SettingsAlerts& alerts = *QN::GetAppSettings().alerts;
  // The cases differ only in whether pop-ups appear: both settings allow them, chat alerts are
  // off, or suppression meets a busy status. The highlight is expected to be the same in all
  // three.
  struct Case {
    const char* name;
    int32_t chatAlerts, suppress, status;
    bool shown;
  } cases[] = {
      {"shown", 1, 0, QN::kStatusOnline, true},
      {"chat pop-ups off", 0, 0, QN::kStatusOnline, false},
      {"suppressed while busy", 1, 1, QN::kStatusBusy, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alerts.CHATALERTS = c.chatAlerts;
    alerts.SUPPRESSALERTS = c.suppress;
    for (const auto& connection : {sales, support}) {
      QN::AccountInfo account = connection->GetAccount();
      account.SetStatus(c.status);
      connection->SetAccount(account);
    }
    frame->GetAlertManager()->RemoveAll();
    // Takes off the highlight left by the previous case, which would otherwise satisfy the check
    // without a new alert having set it.
    frame->GetTabbedView()->HighlightTab(frame->GetServerTab(sales)->GetTabItem(), false);
    for (const auto& connection : {sales, support}) {
      auto alert = std::make_unique<QN::ChatAlertMarshalData>();
      alert->accountName = connection->GetAccountName();
      alert->guid = connection->GetGuid();
      alert->chat = std::make_shared<QN::ChatInfo>();
      frame->OnPopupAlert(std::move(alert));
    }
    // When shown, both accounts get a pop-up, so being the selected tab spares an account the
    // highlight but not the alert.
    EXPECT_EQ(Windows().size(), c.shown ? 2u : 0u);
    EXPECT_TRUE(IsHighlighted(sales));
    EXPECT_FALSE(IsHighlighted(support)) << "the selected tab is not highlighted";
  }
}

TEST_F(MainFrameAlertsTest, APendingChatRaisesAnAlertThatAcceptsItAndLeavesWhenNoLongerPending) {
  auto sales = AddAccount(kGuidA, L"Sales");
  MakeFrame();
  LogIn(sales);
  server.WithModel([](TestSupport::HelpdeskModel& m) {
    TestSupport::Visitor visitor;
    visitor.sessionId = "vis-1";
    visitor.chatterId = "chatter-1";
    m.visitors.push_back(visitor);
    for (int id : {501, 502}) {
      TestSupport::PendingChat chat;
      chat.chatObjectId = id;
      // The name is UTF-8 here, with C3 AB for the single character 00EB expected in the title.
      // The tags must arrive there as plain text.
      chat.userFullName = "Zo\xC3\xAB <b>Visitor</b>";
      chat.subject = "Billing";
      chat.chatSessionId = "cs-" + std::to_string(id);
      // Links the chat to the visitor added above, which is how the alert comes to know chatter-1.
      chat.visitorSessionId = "vis-1";
      m.AddPendingChat(chat);
    }
  });
  sales->QueueUpdate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Windows().size() == 2; }, 10000));
  // This copy shares ownership of both windows, so their state can still be read after the alert
  // manager has let them go.
  auto windows = Windows();
  EXPECT_EQ(windows[0]->GetAlertType(), QN::kAlertChat);
  EXPECT_EQ(windows[0]->GetTitle(),
            LangFormat(L"IDS_POPUP_CHAT_TITLE", L"Sales", L"Zo\u00EB <b>Visitor</b>"));
  EXPECT_EQ(windows[0]->GetChatInfo()->chatObjectId, 501);
  EXPECT_EQ(windows[0]->GetVisitor()->chatterId, L"chatter-1");
  ASSERT_FALSE(played.empty());
  EXPECT_NE(played[0].find(L"chat.wav"), std::wstring::npos);

  // Accept: the connection opens the chat, whose tab the window makes; the chat's entry goes
  // out with the next events request.
  QTest::mouseClick(windows[0].get(), Qt::LeftButton, {},
                    windows[0]->GetItemRect(PopupAlertWindow::kItemButton1).center());
  EXPECT_EQ(windows[0]->GetState(), PopupAlertWindow::kStateClosed);
  ASSERT_EQ(Windows().size(), 1u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sales->FindChat(501) != nullptr; }, 10000));
  // An events request begun before the accept may reach the server after it without the
  // entry: wait for the entry itself.
  sales->SendChatUpdate(false);
  const auto enteredSoFar = [&] {
    return server.WithModel(
        [](TestSupport::HelpdeskModel& m) { return m.ClientEventsOf("chataction"); });
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return !enteredSoFar().empty(); }, 10000));
  const auto enters = enteredSoFar();
  ASSERT_EQ(enters.size(), 1u);
  EXPECT_EQ(enters[0].type, "enter");
  EXPECT_EQ(enters[0].chatObjectId, 501);

  // The other chat stays while it is pending and leaves when it no longer is.
  const size_t polls = server.Requests(Route::kPoll).size();
  sales->QueueUpdate();
  ASSERT_TRUE(server.WaitForRequests(Route::kPoll, polls + 1));
  EXPECT_EQ(Windows().size(), 1u);
  server.WithModel([](TestSupport::HelpdeskModel& m) {
    // Only the server's list changes. The alert has to leave because the next update no longer
    // reports chat 502.
    std::erase_if(m.pendingChats, [](const auto& chat) { return chat.chatObjectId == 502; });
  });
  sales->QueueUpdate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Windows().empty(); }, 10000));
  // Readable only through the copy taken earlier, as the manager's own list is empty by now.
  EXPECT_EQ(windows[1]->GetState(), PopupAlertWindow::kStateClosed);
}

TEST_F(MainFrameAlertsTest, AnAccountLoggingOutTakesItsAlerts) {
  auto sales = AddAccount(kGuidA, L"Sales");
  MakeFrame();
  LogIn(sales);
  // The second alert belongs to no account in this test. It shows that a logout removes alerts by
  // guid and not all of them.
  for (const wchar_t* guid : {kGuidA, kGuidB}) {
    auto alert = std::make_unique<QN::CustomAlertMarshalData>();
    alert->guid = guid;
    alert->title = L"t";
    frame->OnPopupAlert(std::move(alert));
  }
  ASSERT_EQ(Windows().size(), 2u);
  sales->QueueLogout();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Windows().size() == 1; }, 10000));
  EXPECT_EQ(Windows()[0]->GetKey(), kGuidB);
}

}  // namespace
