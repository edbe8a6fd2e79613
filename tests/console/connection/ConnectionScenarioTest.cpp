// A console with three helpdesk accounts, each on its own test server, from the account file
// through chats to the end of the session.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/StringUtil.h"
#include "console/connection/AccountStore.h"
#include "console/connection/Connection.h"
#include "console/connection/ConnectionManager.h"
#include "console/connection/RestorePoint.h"
#include "platform/core/Files.h"
#include "tests/console/connection/ConnectionTestSupport.h"

namespace {

using TestSupport::ClientEvent;
using TestSupport::FakeChatView;
using TestSupport::FakePopup;
using TestSupport::HelpdeskModel;
using TestSupport::HelpdeskTestServer;
using TestSupport::ScriptedAnswer;
using TestSupport::Sender;
using TestSupport::WaitForCondition;
namespace Route = TestSupport::HelpdeskRoute;

// The accounts' GUIDs, in the order of the account file.
const std::wstring kSales = L"1F0C6A52-3B7D-4E21-9A55-6C2D8E4F7A10";
const std::wstring kSupport = L"5B2E9D14-7C3A-4F68-B1D2-0E9A4C6F8B37";
const std::wstring kArchive = L"9C4D1E27-2A6B-4D83-8F15-3B7E0A5C9D62";

constexpr int kVisitorChat = 501;
constexpr int kStaffChat = 601;

std::string Bytes(const std::wstring& path) {
  return Platform::ReadWholeFile(path).value_or("");
}

class ConnectionScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    for (HelpdeskTestServer* desk : {&sales, &support, &archive}) ASSERT_TRUE(desk->Start());
    QN::AccountInfo archiveAccount = TestSupport::TestAccount(archive, L"Archive");
    archiveAccount.SetAutoLogin(false);
    ASSERT_TRUE(QN::AccountStore::Write(
        AccountFile(), {{kSales, TestSupport::TestAccount(sales, L"Sales")},
                        {kSupport, TestSupport::TestAccount(support, L"Support")},
                        {kArchive, archiveAccount}}));
    manager.SetMainWindow(&window);
    manager.SetPhone(&dialer);
    manager.SetAccountFilePath(AccountFile());
    manager.SetRestorePointPath(RestorePath());
    ASSERT_TRUE(manager.Initialize());
    ASSERT_EQ(manager.GetConnectionCount(), 3u);
    manager.AddEventHandler(first.Handler());
    manager.AddEventHandler(second.Handler());
  }
  void TearDown() override {
    manager.LogoutAll(true);
    manager.RemoveAllConnections();
  }

  std::wstring AccountFile() const { return user.root().File(L"connections.xml"); }
  std::wstring RestorePath() const { return user.root().File(L"RestorePoint.xml"); }
  QN::ConnectionPtr Sales() const { return manager.FindConnection(kSales); }

  // The console starts: the accounts marked for it log in and have their first update.
  void AutoLogin() {
    ASSERT_EQ(manager.AutoLogin(true), 2);
    for (const std::wstring& guid : {kSales, kSupport}) {
      ASSERT_TRUE(second.WaitFor(QN::kEventLogin, 1, guid));
      ASSERT_TRUE(second.WaitFor(QN::kEventUpdate, 1, guid));
    }
  }

  // One poll of the Sales account, handled. Every poll so far was answered with an update, and
  // the handlers hear of them in order: the update of this poll is the one that makes the count.
  void Poll() {
    const size_t polls = sales.Requests(Route::kPoll).size();
    Sales()->QueueUpdate();
    ASSERT_TRUE(sales.WaitForRequests(Route::kPoll, polls + 1));
    ASSERT_TRUE(first.WaitFor(QN::kEventUpdate, polls + 1, kSales));
  }

  // One chat-events request of the Sales account, answered and handled: only one such request
  // runs at a time, and the next is refused until this one's job has ended.
  void Exchange() {
    const size_t events = sales.Requests(Route::kEvents).size();
    Sales()->SendChatUpdate(false);
    ASSERT_TRUE(sales.WaitForRequests(Route::kEvents, events + 1));
    Settle();
  }
  void Settle() {
    const QN::ConnectionPtr connection = Sales();
    ASSERT_TRUE(WaitForCondition([&] { return !connection->IsEventsRequestRunning(); }));
  }
  // The chats the restore point lists for Sales, once what its writer was asked is on disk;
  // {-1} when it cannot be read or lists no Sales.
  std::vector<int32_t> RestoredChatIds() {
    manager.FlushRestorePoint();
    QN::RestorePointList records;
    if (!QN::RestorePoint::Read(records, RestorePath())) return {-1};
    for (const auto& record : records) {
      if (record.guid != kSales) continue;
      std::vector<int32_t> ids;
      for (const auto& chat : record.chats) ids.push_back(chat.chatId);
      return ids;
    }
    return {-1};
  }
  std::string LastEventsXml() { return sales.Requests(Route::kEvents).back().Field("xml"); }

  // A visitor asks for a chat; the staff member accepts it from the pop-up and enters it, and
  // the server puts it in progress.
  std::shared_ptr<FakeChatView> AcceptVisitorChat() {
    sales.WithModel([](HelpdeskModel& m) {
      TestSupport::Visitor visitor;
      visitor.sessionId = "vis-1";
      visitor.chatterId = "chatter-1";
      visitor.ipAddress = "192.0.2.7";
      m.visitors.push_back(visitor);
      TestSupport::PendingChat chat;
      chat.chatObjectId = kVisitorChat;
      chat.userFullName = "Zo\xC3\xAB Visitor";
      chat.userEmail = "zoe@example.test";
      chat.subject = "Billing";
      chat.chatSessionId = "cs-501";
      chat.visitorSessionId = "vis-1";
      m.AddPendingChat(chat);
    });
    Poll();
    EXPECT_TRUE(window.WaitForAlerts(1));
    const auto alerts = window.Alerts();
    const auto alert = std::find_if(alerts.begin(), alerts.end(), [](const auto& a) {
      return a->alertType == QN::kAlertChat && a->guid == kSales;
    });
    if (alert == alerts.end()) {
      ADD_FAILURE() << "no chat alert";
      return nullptr;
    }
    auto popup = std::make_shared<FakePopup>(**alert);
    EXPECT_EQ(popup->GetChatInfo()->chatObjectId, kVisitorChat);
    EXPECT_EQ(popup->GetVisitor()->chatterId, L"chatter-1");
    EXPECT_TRUE((*alert)->button1(popup));
    EXPECT_TRUE(popup->closed);
    auto made = window.MakePendingTabs();
    if (made.size() != 1) {
      ADD_FAILURE() << "no chat window";
      return nullptr;
    }
    std::shared_ptr<FakeChatView> view = made[0];
    EXPECT_EQ(Sales()->FindChat(kVisitorChat), view);

    Exchange();
    const std::vector<ClientEvent> enters = sales.WithModel(
        [](HelpdeskModel& m) { return m.ClientEventsOf("chataction"); });
    EXPECT_EQ(enters.size(), 1u);
    if (!enters.empty()) {
      EXPECT_EQ(enters[0].type, "enter");
      EXPECT_EQ(enters[0].chatObjectId, kVisitorChat);
    }
    EXPECT_NE(LastEventsXml().find("<chat chatobjectid=\"501\">"), std::string::npos);
    EXPECT_TRUE(view->WaitForStatusCall(2)) << "the server put the chat in progress";
    EXPECT_EQ(view->GetChatInfo()->chatStatus, QN::kChatStatusInProgress);
    EXPECT_FALSE(view->HasOutgoingEvents()) << "the entry was confirmed";
    return view;
  }

  // Another staff member starts a chat with this one: its tab opens from the update and the
  // staff member enters it.
  std::shared_ptr<FakeChatView> EnterStaffChat() {
    sales.WithModel([](HelpdeskModel& m) {
      TestSupport::StaffChatInvite chat;
      chat.chatObjectId = kStaffChat;
      chat.chatSessionId = "cs-601";
      chat.staffId = 2;
      chat.staffName = "Bob Baker";
      chat.staffEmail = "bob@example.test";
      chat.invite = false;
      m.staffChats.push_back(chat);
      TestSupport::ChatRecord& record = m.chats[kStaffChat].record;
      record.chatObjectId = kStaffChat;
      record.chatType = QN::kChatTypeStaff;
      record.staffId = 2;
      record.staffName = "Bob Baker";
      record.chatStatus = 1;
    });
    const size_t requests = window.TabRequestCount();
    Poll();
    EXPECT_TRUE(window.WaitForTabRequests(requests + 1));
    auto made = window.MakePendingTabs();
    if (made.size() != 1) {
      ADD_FAILURE() << "no staff chat window";
      return nullptr;
    }
    const auto handled = window.Handled().back();
    EXPECT_EQ(handled.chatObjectId, kStaffChat);
    EXPECT_TRUE(handled.staffChat);
    EXPECT_FALSE(handled.hasVisitor);
    Exchange();
    EXPECT_TRUE(made[0]->WaitForStatusCall(2));
    return made[0];
  }

  TestSupport::IsolatedUser user;
  TestSupport::SettingsGuard settings;
  HelpdeskTestServer sales, support, archive;
  TestSupport::FakeMainWindow window;
  TestSupport::FakeDialer dialer;
  TestSupport::EventRecorder first, second;
  QN::ConnectionManager manager;
};

TEST_F(ConnectionScenarioTest, AVisitorChatFromTheAlertToItsEnd) {
  AutoLogin();
  EXPECT_FALSE(manager.FindConnection(kArchive)->IsLoggedIn()) << "not marked";
  EXPECT_TRUE(archive.Requests(Route::kLogin).empty());

  const auto view = AcceptVisitorChat();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(RestoredChatIds(), (std::vector<int32_t>{kVisitorChat}));
  const Sender zoe = Sender::Visitor("vis-1", 0, "Zoe");

  // The visitor writes; the console confirms the message with its next request.
  const std::string hello =
      sales.WithModel([&](HelpdeskModel& m) { return m.AddMessage(kVisitorChat, zoe, "Hello!"); });
  Exchange();
  ASSERT_TRUE(view->WaitForReceived(QN::kChatEventTextMessage));
  EXPECT_EQ(std::static_pointer_cast<QN::ChatEventTextMessage>(view->Received().back())->text,
            L"Hello!");
  Exchange();
  EXPECT_NE(LastEventsXml().find(hello), std::string::npos);
  sales.WithModel([&](HelpdeskModel& m) {
    EXPECT_TRUE(m.WaitingEvents(kVisitorChat).empty());
    ASSERT_FALSE(m.clientConfirmations.empty());
    EXPECT_EQ(m.clientConfirmations.back().guid, hello);
    EXPECT_TRUE(m.clientConfirmations.back().accepted);
    EXPECT_TRUE(m.clientConfirmations.back().matched);
  });

  // The staff member answers: the body goes Base64-encoded and the server confirms it.
  view->SendChatMessage(L"Hi Zo\u00eb, how can I help?", 0, L"");
  Exchange();
  sales.WithModel([](HelpdeskModel& m) {
    const auto messages = m.ClientEventsOf("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Attribute("base64"), "1");
    EXPECT_EQ(messages[0].decodedText, "Hi Zo\xC3\xAB, how can I help?");
    EXPECT_NE(messages[0].text, messages[0].decodedText);
    EXPECT_EQ(messages[0].chatObjectId, kVisitorChat);
  });
  EXPECT_FALSE(view->HasOutgoingEvents()) << "confirmed";

  // Typing, both ways.
  sales.WithModel([&](HelpdeskModel& m) { m.AddTyping(kVisitorChat, zoe, 1); });
  auto typing = std::make_shared<QN::ChatEventTyping>();
  typing->typingState = 1;
  view->AddOutgoingEvent(typing);
  Exchange();
  ASSERT_TRUE(view->WaitForReceived(QN::kChatEventTyping));
  EXPECT_EQ(std::static_pointer_cast<QN::ChatEventTyping>(view->Received().back())->typingState, 1);
  sales.WithModel([](HelpdeskModel& m) {
    const auto sent = m.ClientEventsOf("typing");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, "1");
  });

  // A transfer to another staff member, from the chat's own queue.
  auto transfer = std::make_shared<QN::ChatEventTransfer>();
  transfer->targetKind = 1;
  transfer->targetId = 2;
  transfer->text = L"Bob knows the billing side";
  view->AddOutgoingEvent(transfer);
  Exchange();
  sales.WithModel([](HelpdeskModel& m) {
    const auto sent = m.ClientEventsOf("transfer");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].chatObjectId, kVisitorChat);
    EXPECT_EQ(sent[0].Attribute("data"), "2");
    EXPECT_EQ(sent[0].decodedText, "Bob knows the billing side");
  });
  EXPECT_FALSE(view->HasOutgoingEvents()) << "confirmed by the server";

  // A ban and a note through the visitor's queue, sent with the note; their confirmations come
  // back to the handlers.
  size_t requests = sales.Requests(Route::kEvents).size();
  ASSERT_TRUE(Sales()->BanVisitor(L"vis-1", 1, L"192.0.2.7", false));
  ASSERT_TRUE(Sales()->AddVisitorNote(L"vis-1", L"Asked about <billing> & refunds", L"", true));
  ASSERT_TRUE(sales.WaitForRequests(Route::kEvents, requests + 1));
  Settle();
  sales.WithModel([](HelpdeskModel& m) {
    const auto bans = m.ClientEventsOf("ban");
    const auto notes = m.ClientEventsOf("note");
    ASSERT_EQ(bans.size(), 1u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(bans[0].scope, "visitor");
    EXPECT_EQ(bans[0].visitorSessionId, "vis-1");
    EXPECT_EQ(notes[0].scope, "visitor");
    EXPECT_NE(notes[0].decodedText.find("billing"), std::string::npos);
  });
  auto hooks = [&](int32_t type) {
    std::vector<std::shared_ptr<QN::EventChatProtocolHook>> found;
    for (const auto& hook : second.Of<QN::EventChatProtocolHook>(QN::kEventChatProtocolHook))
      if (hook->chatEvent->type == type) found.push_back(hook);
    return found;
  };
  ASSERT_TRUE(WaitForCondition([&] {
    return hooks(QN::kChatEventBanVisitor).size() == 1 && hooks(QN::kChatEventAddNote).size() == 1;
  }));
  EXPECT_TRUE(hooks(QN::kChatEventBanVisitor)[0]->confirmed);
  EXPECT_TRUE(hooks(QN::kChatEventAddNote)[0]->confirmed);
  ASSERT_EQ(hooks(QN::kChatEventEnter).size(), 1u);
  EXPECT_TRUE(hooks(QN::kChatEventEnter)[0]->confirmed);

  // Leaving: a block of its own for the chat, confirmed, reported; the chat ends.
  requests = sales.Requests(Route::kEvents).size();
  ASSERT_TRUE(Sales()->LeaveChat(kVisitorChat));
  ASSERT_TRUE(sales.WaitForRequests(Route::kEvents, requests + 1));
  Settle();
  sales.WithModel([](HelpdeskModel& m) {
    const auto actions = m.ClientEventsOf("chataction");
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[1].type, "leave");
    EXPECT_EQ(actions[1].chatObjectId, kVisitorChat);
    EXPECT_EQ(m.FindChat(kVisitorChat)->chatStatus, 3);
  });
  ASSERT_TRUE(WaitForCondition([&] { return hooks(QN::kChatEventLeave).size() == 1; }));
  EXPECT_TRUE(hooks(QN::kChatEventLeave)[0]->confirmed);
  EXPECT_TRUE(view->WaitForStatusCall(3));
  EXPECT_FALSE(view->IsChatOpen());
  EXPECT_EQ(Sales()->GetActiveChatCount(), 0);
  EXPECT_EQ(Sales()->FindChat(kVisitorChat), view) << "the window decides when it closes";
  // The restore point is asked for once the update that ended the chat is through.
  EXPECT_TRUE(WaitForCondition([&] { return RestoredChatIds().empty(); }))
      << "an ended chat is not restored";

  // Every handler saw every event, in the same order: the first registered gets each event
  // before the second, so what the second has had is where the first began. Each account's
  // events began with its login, its start told first.
  const auto later = second.Entries();
  const auto earlier = first.Entries();
  ASSERT_GE(earlier.size(), later.size());
  for (size_t i = 0; i < later.size(); ++i) {
    EXPECT_EQ(earlier[i].event, later[i].event) << i;
    EXPECT_EQ(earlier[i].thread, later[i].thread) << i;
  }
  for (const std::wstring& guid : {kSales, kSupport}) {
    const auto kinds = first.Kinds(guid);
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(std::vector<int32_t>(kinds.begin(), kinds.begin() + 3),
              (std::vector<int32_t>{QN::kEventLoggingIn, QN::kEventLogin, QN::kEventUpdate}));
  }
  EXPECT_TRUE(first.Kinds(kArchive).empty());
}

TEST_F(ConnectionScenarioTest, TheRestorePointFollowsTheOpenChatsAndExitLogsEverybodyOut) {
  AutoLogin();
  const auto visitorView = AcceptVisitorChat();
  ASSERT_NE(visitorView, nullptr);
  const auto staffView = EnterStaffChat();
  ASSERT_NE(staffView, nullptr);
  EXPECT_EQ(staffView->GetChatInfo()->chatStatus, QN::kChatStatusInProgress);
  EXPECT_TRUE(staffView->GetChatInfo()->IsStaffChat());

  // Kept current by the connections themselves: Sales with both chats, Support without any,
  // Archive (logged out) not at all.
  const std::string golden = Bytes(Platform::Utf8ToWide(
      TestSupport::FixturePath("console/connection/golden/ScenarioRestorePoint.xml")));
  ASSERT_FALSE(golden.empty());
  ASSERT_TRUE(WaitForCondition([&] { return Bytes(RestorePath()) == golden; }))
      << Bytes(RestorePath());
  QN::RestorePointList read;
  ASSERT_TRUE(QN::RestorePoint::Read(read, RestorePath()));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].guid, kSales);
  ASSERT_EQ(read[0].chats.size(), 2u);
  EXPECT_EQ(read[0].chats[0].userName, L"Zo\u00eb Visitor");
  EXPECT_FALSE(read[0].chats[0].staffChat);
  EXPECT_TRUE(read[0].chats[1].staffChat);
  EXPECT_EQ(read[1], (QN::RestoreConnectionRecord{kSupport, {}}));

  // A closed chat leaves it at once.
  ASSERT_TRUE(Sales()->RemoveChat(kStaffChat));
  manager.FlushRestorePoint();
  QN::RestorePointList afterClose;
  ASSERT_TRUE(QN::RestorePoint::Read(afterClose, RestorePath()));
  ASSERT_EQ(afterClose.size(), 2u);
  EXPECT_EQ(afterClose[0].chats.size(), 1u);

  // Exit with the Support server not answering the logout: done within the deadline, and a
  // normal end leaves no restore point.
  support.Script(Route::kLogout, ScriptedAnswer::Hold());
  manager.SetLogoutDeadline(1000);
  const auto start = std::chrono::steady_clock::now();
  manager.LogoutAll(true);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_FALSE(Sales()->IsLoggedIn());
  EXPECT_FALSE(manager.FindConnection(kSupport)->IsLoggedIn());
  EXPECT_EQ(sales.Requests(Route::kLogout).size(), 1u);
  EXPECT_EQ(support.Requests(Route::kLogout).size(), 1u);
  EXPECT_EQ(second.Count(QN::kEventLogout, kSales), 1u);
  EXPECT_EQ(second.Count(QN::kEventLogout, kSupport), 1u);
  EXPECT_FALSE(std::filesystem::exists(Platform::WideToUtf8(RestorePath())));
}

TEST_F(ConnectionScenarioTest, AccountsChangeAndSessionsEndWhileLoggedIn) {
  AutoLogin();

  // An edited account is applied with a relogin as the new user.
  support.WithModel([](HelpdeskModel& m) { m.FindStaff(2)->password = "bobs"; });
  const QN::ConnectionPtr edited = QN::Connection::Create(*manager.FindConnection(kSupport));
  QN::AccountInfo account = edited->GetAccount();
  account.SetName(L"Support (Bob)");
  account.SetUser(L"bob");
  account.SetPassword(L"bobs");
  edited->SetAccount(account);
  ASSERT_TRUE(manager.UpdateConnectionAccount(kSupport, *edited, true));
  ASSERT_TRUE(second.WaitFor(QN::kEventLogin, 2, kSupport));
  ASSERT_TRUE(second.WaitFor(QN::kEventUpdate, 2, kSupport));
  EXPECT_EQ(second.Count(QN::kEventLogout, kSupport), 1u);
  EXPECT_EQ(support.Requests(Route::kLogin).back().Field("username"), "bob");
  ASSERT_TRUE(manager.SaveConnections());
  QN::AccountMap saved;
  ASSERT_TRUE(QN::AccountStore::Read(AccountFile(), saved));
  EXPECT_EQ(saved.at(kSupport).GetName(), L"Support (Bob)");

  // Removed while logged in: logged out first, then gone from the list and the file.
  const std::weak_ptr<QN::Connection> removed = manager.FindConnection(kSupport);
  ASSERT_TRUE(manager.RemoveConnection(kSupport));
  ASSERT_TRUE(second.WaitFor(QN::kEventLogout, 2, kSupport));
  ASSERT_TRUE(WaitForCondition([&] { return removed.expired(); }));
  EXPECT_EQ(manager.FindConnection(kSupport), nullptr);
  ASSERT_TRUE(manager.SaveConnections());
  ASSERT_TRUE(QN::AccountStore::Read(AccountFile(), saved));
  EXPECT_FALSE(saved.contains(kSupport));
  EXPECT_EQ(saved.size(), 2u);

  // The session ends on the server in the middle of a chat: the chat request fails, the next
  // poll is not retried, and the account is logged out.
  const auto view = AcceptVisitorChat();
  ASSERT_NE(view, nullptr);
  sales.WithModel([](HelpdeskModel& m) { m.ExpireSessions(); });
  // Each chat request so far had its answer: this one's is the next.
  const size_t requests = sales.Requests(Route::kEvents).size();
  Exchange();
  ASSERT_TRUE(second.WaitFor(QN::kEventChatUpdate, requests + 1, kSales));
  EXPECT_EQ(second.Of<QN::EventChatUpdate>(QN::kEventChatUpdate, kSales)[requests]->error.code,
            QN::kResultSessionExpired);
  Sales()->QueueUpdate();
  ASSERT_TRUE(second.WaitFor(QN::kEventUpdateFailure, 1, kSales));
  EXPECT_EQ(second.Of<QN::EventUpdateFailure>(QN::kEventUpdateFailure, kSales)[0]->reason,
            QN::EventUpdateFailure::kReasonNotRetriable);
  ASSERT_TRUE(second.WaitFor(QN::kEventLogout, 1, kSales));
  EXPECT_FALSE(Sales()->IsLoggedIn());
  EXPECT_EQ(second.Count(QN::kEventUpdateRetrying, kSales), 0u);
  // Nobody is logged in any more: nothing to restore.
  ASSERT_TRUE(WaitForCondition(
      [&] { return !std::filesystem::exists(Platform::WideToUtf8(RestorePath())); }));
}

}  // namespace
