/*
 * Feeds hand-built updates, pop-up button presses, logins and changed settings to a console
 * connection and checks what comes out: alerts and tab requests at the window, calls at the
 * dialer, requests at the test server and events at the recorder. Small builders make the update
 * records, and the fixture supplies the collaborators. Many checks compare with earlier state, so
 * the order of the updates within a test matters: each one is judged against what the connection
 * remembers from those before it. Tabs requested by an update or a button do not exist until the
 * test has the window make them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/connection/AvatarCache.h"
#include "console/connection/Connection.h"
#include "console/connection/ConnectionManager.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/support/FakeUi.h"

namespace {

using TestSupport::FakePopup;
using TestSupport::HelpdeskModel;
using TestSupport::ProbeConnection;
namespace Route = TestSupport::HelpdeskRoute;

// The name is derived from the id, and a phone number is set only for a call. A nonzero transfer
// makes the resulting chat alert a transfer, as chat 12 does below with the value 1.
std::shared_ptr<const QN::UpdatePendingChat> Pending(int32_t id, const std::wstring& visitor,
                                                     bool call = false, int32_t transfer = 0) {
  auto chat = std::make_shared<QN::UpdatePendingChat>();
  chat->chatObjectId = id;
  chat->visitorSessionId = visitor;
  chat->userFullName = L"Visitor " + std::to_wstring(id);
  chat->isCall = call;
  chat->phoneNumber = call ? L"+1 555 0100" : L"";
  chat->transferStatus = transfer;
  return chat;
}

// The staff member is the same for every id, so chats differ only in id, session id and the
// invitation flag. That flag decides the outcome: with false the chat asks for a tab, with true it
// raises an invitation alert and waits for a button.
std::shared_ptr<const QN::UpdateStaffChat> StaffChat(int32_t id, bool invitation) {
  auto chat = std::make_shared<QN::UpdateStaffChat>();
  chat->chatObjectId = id;
  chat->chatSessionId = L"staff-sid-" + std::to_wstring(id);
  chat->staffId = 2;
  chat->staffName = L"Bob";
  chat->staffEmail = L"bob@example.test";
  chat->isInvitation = invitation;
  return chat;
}

// Ids and titles are derived from the arguments so that tests can predict them: session "v1" gets
// chatter id "chatter-v1", and alert id 7 gets the title "Alert 7". Strings built at run time go
// through the visitor's own Keep, while the literal text, which lives as long as the program, is
// stored directly.
std::shared_ptr<const QN::SiteVisitor> Visitor(const std::wstring& sessionId,
                                               std::vector<int32_t> alertIds = {}) {
  auto visitor = std::make_shared<QN::SiteVisitor>();
  visitor->sessionId = visitor->Keep(sessionId);
  visitor->chatterId = visitor->Keep(L"chatter-" + sessionId);
  for (int32_t id : alertIds)
    visitor->alerts.push_back({id, visitor->Keep(L"Alert " + std::to_wstring(id)), L"text"});
  return visitor;
}

struct Member {
  int32_t staffId, status;
  std::wstring name;
};

// Tests fill this by position, so the field order is part of every call: pending chats, staff
// chats, members, visitors. An empty pair of braces leaves that list empty, and trailing lists may
// be left out.
struct UpdateSpec {
  std::vector<std::shared_ptr<const QN::UpdatePendingChat>> pending;
  std::vector<std::shared_ptr<const QN::UpdateStaffChat>> staffChats;
  std::vector<Member> members;
  std::vector<std::shared_ptr<const QN::SiteVisitor>> visitors;
};

// All members go into one staff group, which is added even when it has no members, so the update
// made from an empty spec still holds one empty group. Each call returns a new record, but the
// chats and visitors in it are shared with the spec, not copied.
std::shared_ptr<const QN::UpdateInfo> MakeUpdate(const UpdateSpec& spec) {
  auto update = std::make_shared<QN::UpdateInfo>();
  update->pendingChats = spec.pending;
  update->staffChats = spec.staffChats;
  update->visitors = spec.visitors;
  auto group = std::make_shared<QN::UpdateStaffGroup>();
  for (const Member& m : spec.members) {
    auto member = std::make_shared<QN::UpdateStaffMember>();
    member->staffId = m.staffId;
    member->status = m.status;
    member->fullName = m.name;
    group->members.push_back(member);
  }
  update->staffGroups.push_back(group);
  return update;
}

class ConnectionTest : public TestSupport::ConnectionFixture {};

// The scheme is matched without regard to case. The empty string and a bare "http" are shorter
// than the secure scheme and must simply give false.
TEST_F(ConnectionTest, IsSecureByTheServerUrlsScheme) {
  const struct {
    const wchar_t* url;
    bool secure;
  } cases[] = {
      {L"https://help.example.test/", true}, {L"HTTPS://help.example.test/", true},
      {L"HttpS://x/", true},                 {L"http://help.example.test/", false},
      {L"", false},                          {L"http", false},
  };
  auto connection = AddConnection(L"guid-secure");
  for (const auto& c : cases) {
    // Changing a copy and setting it back keeps the other account fields, and shows that the
    // answer follows the current URL rather than the one the connection was added with.
    QN::AccountInfo account = connection->GetAccount();
    account.SetUrl(c.url);
    connection->SetAccount(account);
    EXPECT_EQ(connection->IsSecure(), c.secure) << Platform::WideToUtf8(c.url);
  }
}

// Follows one connection through successive updates. Alert 7 is in updates one and two and is
// raised at the second; alert 8 is in two and three and is raised at the third; the fourth repeats
// the third and raises nothing.
TEST_F(ConnectionTest, AlertsFollowWhatChangedSinceTheLastUpdate) {
  auto connection = AddConnection(L"guid-alerts");
  const auto v1 = Visitor(L"v1", {7});
  const auto v2 = Visitor(L"v2", {8});

  // First update of a login: a chat alert for every pending chat, nothing about staff or
  // visitors' alerts.
  connection->ProcessUpdate(MakeUpdate({{Pending(10, L"v1"), Pending(11, L"v1", true),
                                         Pending(12, L"gone", false, 1)},
                                        {},
                                        {{2, 1, L"Bob"}},
                                        {v1}}),
                            true);
  EXPECT_TRUE(connection->HasPendingChats());
  // Alerts come in the order of the pending chats: 10 is plain, 11 is a call, and 12 is a
  // transfer, which shares the chat alert type and differs only by its flag.
  std::vector<int32_t> expected{QN::kAlertChat, QN::kAlertClickToCall, QN::kAlertChat};
  // This has to stop the test on a mismatch, because the casts below are unchecked and rely on
  // both the number and the types of the alerts.
  ASSERT_EQ(window.AlertTypes(), expected);
  const auto alerts = window.Alerts();
  const auto& chat = static_cast<const QN::ChatAlertMarshalData&>(*alerts[0]);
  EXPECT_EQ(chat.chat->chatObjectId, 10);
  // Compares pointers: the alert carries the very visitor record from the update, found through
  // the chat's session id.
  EXPECT_EQ(chat.visitor, v1);
  EXPECT_FALSE(chat.isTransfer);
  EXPECT_EQ(chat.accountName, L"Support desk");
  EXPECT_EQ(chat.guid, L"guid-alerts");
  const auto& call = static_cast<const QN::ClickToCallAlertMarshalData&>(*alerts[1]);
  EXPECT_EQ(call.phoneNumber, L"+1 555 0100");
  const auto& transfer = static_cast<const QN::ChatAlertMarshalData&>(*alerts[2]);
  EXPECT_TRUE(transfer.isTransfer);
  EXPECT_EQ(transfer.visitor, nullptr) << "a visitor not in the update";

  // Second: a new pending chat, a member whose status changed, one new member, the first
  // visitor's alert (now in two updates in a row) and a new visitor whose alert waits.
  window.ClearAlerts();
  connection->ProcessUpdate(
      MakeUpdate({{Pending(10, L"v1"), Pending(13, L"v2")},
                  {},
                  {{2, 3, L"Bob"}, {3, 1, L"Cy"}},
                  {v1, v2}}),
      false);
  // Chat 10 was already known, so only 13 alerts. Bob went from status 1 to 3 and gives the staff
  // alert; Cy, who was not in the previous update, gives none. Alert 8 is seen for the first time
  // and is held back.
  expected = {QN::kAlertChat, QN::kAlertStaff, QN::kAlertCustom};
  ASSERT_EQ(window.AlertTypes(), expected);
  EXPECT_EQ(static_cast<const QN::ChatAlertMarshalData&>(*window.Alerts()[0]).chat->chatObjectId,
            13);
  const auto& staff = static_cast<const QN::StaffAlertMarshalData&>(*window.Alerts()[1]);
  EXPECT_EQ(staff.status, 3);
  EXPECT_EQ(staff.fullName, L"Bob");
  EXPECT_EQ(static_cast<const QN::CustomAlertMarshalData&>(*window.Alerts()[2]).title, L"Alert 7");

  // Third: only the second visitor's alert, once.
  window.ClearAlerts();
  // The pending chats and members are new objects with the ids of the previous update, so their
  // silence shows that they are compared by id and not by address.
  const auto same = MakeUpdate({{Pending(10, L"v1"), Pending(13, L"v2")},
                                {},
                                {{2, 3, L"Bob"}, {3, 1, L"Cy"}},
                                {v1, v2}});
  connection->ProcessUpdate(same, false);
  expected = {QN::kAlertCustom};
  ASSERT_EQ(window.AlertTypes(), expected);
  EXPECT_EQ(static_cast<const QN::CustomAlertMarshalData&>(*window.Alerts()[0]).title, L"Alert 8");
  window.ClearAlerts();
  connection->ProcessUpdate(same, false);
  EXPECT_TRUE(window.AlertTypes().empty());
  EXPECT_EQ(connection->GetUpdateInfo(), same);

  // An update without pending chats clears the flag; an empty record changes nothing.
  connection->ProcessUpdate(MakeUpdate({}), false);
  EXPECT_FALSE(connection->HasPendingChats());
  connection->ProcessUpdate(nullptr, false);
  EXPECT_NE(connection->GetUpdateInfo(), nullptr);
}

// Takes staff chat 50 through its whole life: requested, open, closed by the user, dropped by the
// server, then listed again. Invitation 51 runs alongside and must never ask for a tab by itself.
TEST_F(ConnectionTest, StaffChatsOpenOnceAndAClosedOneStaysClosed) {
  auto connection = AddConnection(L"guid-staff");
  const auto update = MakeUpdate({{}, {StaffChat(50, false), StaffChat(51, true)}, {}, {}});
  connection->ProcessUpdate(update, true);
  EXPECT_EQ(window.TabRequestCount(), 1u);
  std::vector<int32_t> expected{QN::kAlertStaffInvite};
  EXPECT_EQ(window.AlertTypes(), expected);

  // Updates that come before the tab exists ask for no second one, and a known invitation
  // raises no second alert.
  connection->ProcessUpdate(MakeUpdate({{}, {StaffChat(50, false), StaffChat(51, true)}, {}, {}}),
                            false);
  EXPECT_EQ(window.TabRequestCount(), 1u);
  EXPECT_EQ(window.AlertTypes(), expected);

  // Only now does the window carry out the request it collected, so until this point the
  // connection had to remember for itself that 50 was already asked for.
  const auto views = window.MakePendingTabs();
  ASSERT_EQ(views.size(), 1u);
  const auto handled = window.Handled().at(0);
  EXPECT_EQ(handled.chatObjectId, 50);
  EXPECT_TRUE(handled.staffChat && handled.selectTab && handled.highlightTab);
  EXPECT_FALSE(handled.join || handled.hasVisitor);
  ASSERT_EQ(connection->FindChat(50), views[0]);
  EXPECT_EQ(views[0]->GetChatInfo()->chatStatus, QN::kChatStatusPending);
  EXPECT_TRUE(views[0]->GetCreateFlag());
  EXPECT_EQ(views[0]->GetChatInfo()->userFullName, L"Bob");

  // Every update makes the open windows refresh their rosters.
  const int refreshes = views[0]->rosterRefreshes;
  // Only the difference is checked, since the count the view starts with does not matter here.
  connection->ProcessUpdate(MakeUpdate({{}, {StaffChat(50, false)}, {}, {}}), false);
  EXPECT_EQ(views[0]->rosterRefreshes, refreshes + 1);

  // The user closes it while the server still lists it: it stays closed.
  ASSERT_TRUE(connection->RemoveChat(50));
  // The first removal took the chat out, so a second one finds nothing and says so.
  EXPECT_FALSE(connection->RemoveChat(50));
  connection->ProcessUpdate(MakeUpdate({{}, {StaffChat(50, false)}, {}, {}}), false);
  EXPECT_EQ(window.TabRequestCount(), 1u);
  // Once the server has dropped it, a new staff chat under that id opens again.
  connection->ProcessUpdate(MakeUpdate({}), false);
  // The update without chat 50 just before this is what lifts the block on the closed id. Without
  // it the count would stay at 1, as it did after the closing.
  connection->ProcessUpdate(MakeUpdate({{}, {StaffChat(50, false)}, {}, {}}), false);
  EXPECT_EQ(window.TabRequestCount(), 2u);
}

TEST_F(ConnectionTest, AStaffChatThatCannotOpenIsReportedOnTheUiThread) {
  TestSupport::FakeUi ui;
  auto connection = AddConnection(L"guid-fail");
  // With no main window there is nobody to ask for a tab, which is what makes opening chat 60
  // fail.
  manager.SetMainWindow(nullptr);
  std::thread worker([&] {
    connection->ProcessUpdate(MakeUpdate({{}, {StaffChat(60, false)}, {}, {}}), true);
  });
  // Joining first means that whatever the worker queued is already there, and that the message
  // list is not read while the worker could still write to it.
  worker.join();
  EXPECT_TRUE(ui.messageBox.shown.empty()) << "nothing is shown from a worker thread";
  // The test thread plays the UI thread: running its queue finds exactly one task, and that task
  // shows the message box.
  EXPECT_EQ(ui.uiThread.RunPending(), 1u);
  ASSERT_EQ(ui.messageBox.shown.size(), 1u);
  EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_MSG_STARTCHATFAIL"));
  EXPECT_EQ(ui.messageBox.shown[0].caption, LangString(L"IDS_MSG_ERROR_CAP"));
  EXPECT_EQ(ui.messageBox.shown[0].style, Platform::MB_ICONERROR);
}

TEST_F(ConnectionTest, PopupButtonsOpenRefuseAndDial) {
  auto connection = AddConnection(L"guid-popups");
  auto view = std::make_shared<TestSupport::FakeServerView>();
  connection->SetServerView(view);
  connection->ProcessUpdate(
      MakeUpdate({{Pending(20, L"v1"), Pending(21, L"v1", true)}, {StaffChat(22, true)}, {},
                  {Visitor(L"v1")}}),
      true);
  // The alerts come as chat 20, call 21 and invitation 22, and the indexes below rely on that
  // order. Their button handlers are called directly, with a fake pop-up standing for the one the
  // user pressed.
  const auto alerts = window.Alerts();
  ASSERT_EQ(alerts.size(), 3u);

  // A button pressed on a pop-up of another kind does nothing.
  auto chatPopup = std::make_shared<FakePopup>(*alerts[0]);
  auto callPopup = std::make_shared<FakePopup>(*alerts[1]);
  auto invitePopup = std::make_shared<FakePopup>(*alerts[2]);
  // A handler given the wrong kind of pop-up returns false and leaves it open, so true means that
  // the press was handled.
  EXPECT_FALSE(alerts[1]->button1(chatPopup));
  EXPECT_FALSE(alerts[0]->button1(invitePopup));
  EXPECT_FALSE(chatPopup->closed);

  // Accepting the chat asks for its tab, entered, selected, not blinking.
  EXPECT_TRUE(alerts[0]->button1(chatPopup));
  EXPECT_TRUE(chatPopup->closed);
  EXPECT_EQ(view->unhighlighted, 1);
  EXPECT_EQ(window.broughtToFront, 1);
  // The click-to-call chat: the call first, with the visitor's chatter id, then the tab.
  EXPECT_TRUE(alerts[1]->button1(callPopup));
  // The reference is reached in two steps: chat 21 names session "v1", and the visitor with that
  // session in the update has chatter id "chatter-v1".
  ASSERT_EQ(dialer.calls.size(), 1u);
  EXPECT_EQ(dialer.calls[0].number, L"+1 555 0100");
  EXPECT_EQ(dialer.calls[0].reference, L"chatter-v1");
  EXPECT_EQ(dialer.calls[0].chatObjectId, 21);
  // The invitation is joined as a staff chat.
  EXPECT_TRUE(alerts[2]->button1(invitePopup));
  // The three accepted pop-ups have only queued their tabs so far; making them here yields the
  // requests in the order of the presses.
  window.MakePendingTabs();
  const auto handled = window.Handled();
  ASSERT_EQ(handled.size(), 3u);
  EXPECT_EQ(handled[0].chatObjectId, 20);
  EXPECT_TRUE(handled[0].selectTab && handled[0].hasVisitor);
  EXPECT_FALSE(handled[0].join || handled[0].staffChat || handled[0].highlightTab);
  EXPECT_EQ(handled[1].chatObjectId, 21);
  EXPECT_EQ(handled[2].chatObjectId, 22);
  EXPECT_TRUE(handled[2].join && handled[2].staffChat && handled[2].selectTab);

  // Declining an invitation only closes it; refusing a chat queues the refusal.
  auto declined = std::make_shared<FakePopup>(*alerts[2]);
  // The same alert was accepted above. Its handlers act on the pop-up they are given, so a new
  // pop-up can be pressed independently.
  EXPECT_TRUE(alerts[2]->button2(declined));
  EXPECT_TRUE(declined->closed);
  auto refused = std::make_shared<FakePopup>(*alerts[0]);
  EXPECT_TRUE(alerts[0]->button2(refused));
  // The refusal is not sent at once; it waits in the connection's outgoing events under the chat's
  // id.
  EXPECT_NE(connection->BuildEventsXml().find(L"<chat chatobjectid=\"20\">"), std::wstring::npos);

  // A pop-up that outlives its connection only closes.
  auto orphan = std::make_shared<FakePopup>(*alerts[0]);
  // Watches the connection without keeping it alive. The alerts are still held at this point, so
  // the expiry awaited below also proves that their handlers own no reference to it.
  const std::weak_ptr<QN::Connection> weak = connection;
  manager.RemoveAllConnections();
  connection.reset();
  ASSERT_TRUE(TestSupport::WaitForCondition([&] { return weak.expired(); }));
  const size_t requests = window.TabRequestCount();
  EXPECT_TRUE(alerts[0]->button1(orphan));
  EXPECT_TRUE(orphan->closed);
  EXPECT_EQ(window.TabRequestCount(), requests);
}

TEST_F(ConnectionTest, LoginStartsTheUpdateAndLogoutForgetsIt) {
  // The server model is filled before the login so that the first replies already carry the
  // account id and the avatar of staff member 2.
  server.WithModel([](HelpdeskModel& m) {
    m.login.hasTonvel = true;
    m.login.tonvelAccountId = "acc-1";
    m.avatars.push_back({2, "gif", "R0lGODlhAQABAAAAACw="});
  });
  auto connection = AddConnection(L"guid-login");
  LogIn(connection);
  const std::vector<int32_t> kinds = recorder.Kinds();
  ASSERT_GE(kinds.size(), 2u);
  // Only the first two events are compared, because others may follow them before the list is
  // read.
  EXPECT_EQ(std::vector<int32_t>(kinds.begin(), kinds.begin() + 2),
            (std::vector<int32_t>{QN::kEventLoggingIn, QN::kEventLogin}))
      << "the start of the login is told before its end";
  // Read without waiting, so the login helper must not return before the first update has been
  // stored.
  ASSERT_NE(connection->GetUpdateInfo(), nullptr);
  ASSERT_NE(connection->GetTonvelInfo(), nullptr);
  EXPECT_EQ(connection->GetTonvelInfo()->accountId, L"acc-1");
  EXPECT_NE(connection->GetAvatarCache().GetAvatarPath(2).find(L"/avatars/"), std::wstring::npos);
  EXPECT_EQ(server.Requests(Route::kStream).size(), 0u) << "polls unless streaming is chosen";

  connection->QueueLogout();
  ASSERT_TRUE(recorder.WaitFor(QN::kEventLogout));
  // Both are read right after the logout event arrives, so the connection has to clear them before
  // it announces the logout.
  EXPECT_EQ(connection->GetUpdateInfo(), nullptr);
  EXPECT_EQ(connection->GetTonvelInfo(), nullptr);

  // A refused login reaches the handlers and starts no update.
  QN::AccountInfo account = connection->GetAccount();
  account.SetPassword(L"wrong");
  connection->SetAccount(account);
  // The successful login has already polled, so the refused one is judged by this count staying
  // the same.
  const size_t polls = server.Requests(Route::kPoll).size();
  connection->Login(QN::kStatusOnline);
  // The recorder still holds the event of the first login, so the refused one is the second, and
  // the last in the list.
  ASSERT_TRUE(recorder.WaitFor(QN::kEventLogin, 2));
  EXPECT_NE(recorder.Of<QN::EventLogin>(QN::kEventLogin).back()->error.code, 0);
  EXPECT_FALSE(connection->IsLoggedIn());
  EXPECT_EQ(server.Requests(Route::kPoll).size(), polls);
}

TEST_F(ConnectionTest, TheAvatarChooserRunsWithoutTheUpdateLock) {
  auto connection = AddConnection(L"guid-avatar");
  LogIn(connection);
  // While the chooser is open the update thread must be able to store the next update.
  bool otherTookLock = false;
  QN::SetAvatarChooser([&](std::wstring&) {
    std::thread other([&] {
      // The attempt is made from another thread because a lock that lets its owner in again would
      // open for the calling thread even while held. Trying instead of waiting matters too: if the
      // lock were held, a blocking entry would never return and the join below would hang.
      if (connection->UpdateLock().TryEnter()) {
        otherTookLock = true;
        connection->UpdateLock().Leave();
      }
    });
    other.join();
    return false;
  });
  EXPECT_FALSE(connection->SetAvatar());
  // The chooser is global and captures this test's locals by reference, so it must be taken away
  // before they go out of scope.
  QN::SetAvatarChooser(nullptr);
  EXPECT_TRUE(otherTookLock);
}

TEST_F(ConnectionTest, StreamingSettingChoosesTheStream) {
  {
    // The setting is written under its category's lock, and the inner block releases that lock
    // before the login that depends on the value.
    Telvar::SettingsCategoryLock lock(*QN::GetAppSettings().general);
    QN::GetAppSettings().general->STREAMINGUPDATE = 1;
  }
  auto connection = AddConnection(L"guid-stream");
  LogIn(connection);
  EXPECT_GE(server.Requests(Route::kStream).size(), 1u);
  EXPECT_EQ(server.Requests(Route::kPoll).size(), 0u);
}

TEST_F(ConnectionTest, ThePhonesAccountReportsThePhonesStatus) {
  {
    Telvar::SettingsCategoryLock lock(*QN::GetAppSettings().voip);
    QN::GetAppSettings().voip->ACCOUNTID = L"guid-phone";
  }
  auto phoneAccount = AddConnection(L"guid-phone");
  // Set before the login so that the first poll can already report it.
  phoneAccount->SetVoIPStatusSource([] { return 1; });
  LogIn(phoneAccount);
  EXPECT_EQ(server.Requests(Route::kPoll).back().Field("voipstatus"), "1");

  // Another account becomes the phone's: the flag follows once the options are applied.
  {
    Telvar::SettingsCategoryLock lock(*QN::GetAppSettings().voip);
    QN::GetAppSettings().voip->ACCOUNTID = L"guid-other";
  }
  manager.ApplySettingsToAll();
  // Counted just before the update is queued, so the wait below ends only when a further poll has
  // arrived and the last request is not one from before the change.
  const size_t polls = server.Requests(Route::kPoll).size();
  phoneAccount->QueueUpdate();
  ASSERT_TRUE(server.WaitForRequests(Route::kPoll, polls + 1));
  // The source still returns 1, so the different value comes from the account no longer being the
  // phone's and not from a change of the phone's status.
  EXPECT_EQ(server.Requests(Route::kPoll).back().Field("voipstatus"), "4");
}

}  // namespace
