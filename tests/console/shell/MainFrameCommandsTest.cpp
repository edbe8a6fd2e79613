// The main window's command handlers over a real connection manager whose accounts talk to
// helpdesk test servers, with the main window itself stood in for.
#include <gtest/gtest.h>

#include <QMainWindow>

#include "common/AppSettings.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrameCommands.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/support/UiTestSupport.h"

namespace {

using namespace TestSupport;
namespace Route = TestSupport::HelpdeskRoute;

// What the handlers asked of the main window.
class FakeCommandHost : public QN::MainFrameCommandHost {
 public:
  // The host keeps a reference, so the manager must outlive it. In the fixture it does, because
  // the manager comes from the base class, which is built before and destroyed after the derived
  // members.
  explicit FakeCommandHost(QN::ConnectionManager& manager) : manager_(manager) {}
  QN::ConnectionManager& GetConnectionManager() override { return manager_; }
  void ShowOptions(int page, int action) override { options.emplace_back(page, action); }
  QWidget* GetEventLogWindow() override { return eventLog; }
  QWidget* GetProtocolSpyWindow() override { return protocolSpy; }
  void PostExit() override { ++exits; }
  void SetTopMost(bool on) override { topMost.push_back(on); }
  void PostCloseSelectedTab() override { ++tabCloses; }
  // Dereferences the connection unchecked, so a handler has to pass a real one. The GUID is stored
  // instead of the pointer, so a record keeps no account alive.
  void SetServerTabView(const QN::ConnectionPtr& c, int view) override {
    serverViews.emplace_back(c->GetGuid(), view);
  }
  void RemoveChatAlerts(const std::wstring& guid) override { alertRemovals.push_back(guid); }

  std::vector<std::pair<int, int>> options;
  // Null stands for a window that does not exist; a test points these at its own windows when it
  // needs them.
  QWidget* eventLog = nullptr;
  QWidget* protocolSpy = nullptr;
  int exits = 0, tabCloses = 0;
  // Keeps the calls in order, so a test can tell on-then-off from a single final state.
  std::vector<bool> topMost;
  std::vector<std::pair<std::wstring, int>> serverViews;
  std::vector<std::wstring> alertRemovals;

 private:
  QN::ConnectionManager& manager_;
};

class MainFrameCommandsTest : public ConnectionFixture {
 protected:
  // The Qt application has to exist before the connection fixture starts. A failed registration is
  // fatal here, and GoogleTest then skips the test body.
  void SetUp() override {
    UiTest::EnsureApp();
    ConnectionFixture::SetUp();
    ASSERT_TRUE(QN::RegisterMainFrameCommands(commands, host));
  }
  void TearDown() override {
    ConnectionFixture::TearDown();
    // The settings are shared by the whole process, so the value read when the fixture was built
    // is put back for later tests.
    QN::GetAppSettings().display->ALWAYSONTOP = alwaysOnTop_;
  }

  // A connection of an account on `on`, under the path `prefix` so its requests can be told
  // from the other accounts'.
  std::shared_ptr<ProbeConnection> AddAccount(const std::wstring& guid, HelpdeskTestServer& on,
                                              const std::string& prefix) {
    QN::AccountInfo account = TestAccount(on, guid);
    // Replaces the address of the test account by one with the prefix in its path. Several
    // accounts can then share one server and still be counted apart by CountUnder.
    account.SetUrl(Platform::Utf8ToWide(on.Url(prefix)));
    auto connection = QN::Connection::Create<ProbeConnection>(&manager, guid, account);
    // Without a delay, a retry does not hold up the test.
    connection->SetRetryDelay(0);
    // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in
    // a function that returns one.
    EXPECT_TRUE(manager.AddConnection(connection));
    return connection;
  }
  static size_t CountUnder(const std::vector<RecordedRequest>& requests,
                           const std::string& prefix) {
    // rfind with position 0 tests for a prefix: "/on/x" counts for "/on/", "/a/on/x" does not. The
    // closing slash in the prefixes keeps "/off1/" from also matching a path such as "/off10/".
    return static_cast<size_t>(std::count_if(requests.begin(), requests.end(), [&](const auto& r) {
      return r.target.rfind(prefix, 0) == 0;
    }));
  }
  // Puts one visitor with several waiting chats into the server's model. The list must not be
  // empty, as its first id names the visitor: {70, 71} gives session "v70", and both chats 70 and
  // 71 belong to it.
  static void AddPendingChats(HelpdeskTestServer& on, std::initializer_list<int> ids) {
    on.WithModel([&](HelpdeskModel& m) {
      TestSupport::Visitor visitor;
      visitor.sessionId = "v" + std::to_string(*ids.begin());
      m.visitors.push_back(visitor);
      for (int id : ids) {
        TestSupport::PendingChat chat;
        chat.chatObjectId = id;
        chat.visitorSessionId = visitor.sessionId;
        chat.userFullName = "Visitor " + std::to_string(id);
        m.AddPendingChat(chat);
      }
    });
  }
  // Sends the chat events that wait and waits for the request's answer.
  void Exchange(const std::shared_ptr<ProbeConnection>& connection, HelpdeskTestServer& on) {
    // A request still running could reach the server after the count below and be taken for the
    // one sent here, so it is waited out first.
    ASSERT_TRUE(WaitForCondition([&] { return !connection->IsEventsRequestRunning(); }));
    const size_t before = on.Requests(Route::kEvents).size();
    connection->SendChatUpdate(false);
    ASSERT_TRUE(on.WaitForRequests(Route::kEvents, before + 1));
    // The server has the request by now, but the connection may not have handled the answer yet.
    ASSERT_TRUE(WaitForCondition([&] { return !connection->IsEventsRequestRunning(); }));
  }

  QN::CommandRegistry commands;
  FakeCommandHost host{manager};
  // Read while the fixture is constructed, so before a test body can change the setting.
  int32_t alwaysOnTop_ = QN::GetAppSettings().display->ALWAYSONTOP;
};

TEST_F(MainFrameCommandsTest, ProgramAndWindowCommands) {
  // Command ids with the options page and action expected for them. 5001 and 57664 are two
  // commands for the same page, 11.
  const struct {
    int id;
    std::pair<int, int> pageAndAction;
  } options[] = {{32855, {0, 0}}, {32864, {1, 0}}, {32823, {1, 1}},
                 {32822, {1, 2}}, {5001, {11, 0}},  {57664, {11, 0}}};
  for (const auto& o : options) {
    // Emptied for each id, so that the comparison below also fails when a handler opens the
    // options twice.
    host.options.clear();
    ASSERT_TRUE(commands.Dispatch(o.id)) << o.id;
    EXPECT_EQ(host.options, (std::vector<std::pair<int, int>>{o.pageAndAction})) << o.id;
  }
  commands.Dispatch(32866);
  EXPECT_EQ(host.exits, 1);
  commands.Dispatch(32859);
  EXPECT_EQ(host.tabCloses, 1);

  // Always on top: the setting toggles and is applied at once.
  QN::GetAppSettings().display->ALWAYSONTOP = 0;
  commands.Dispatch(32854);
  EXPECT_EQ(QN::GetAppSettings().display->ALWAYSONTOP, 1);
  commands.Dispatch(32854);
  EXPECT_EQ(QN::GetAppSettings().display->ALWAYSONTOP, 0);
  // One entry per command shows that both switches reached the window, not just the setting.
  EXPECT_EQ(host.topMost, (std::vector<bool>{true, false}));
}

TEST_F(MainFrameCommandsTest, EventLogAndProtocolSpyAreShownRestoredAndRaised) {
  QMainWindow eventLog, spy;
  host.eventLog = &eventLog;
  host.protocolSpy = &spy;
  // Each window goes through the same steps: hidden, shown by the command, minimized, restored by
  // the command.
  for (auto [id, window] : {std::pair{32853, &eventLog}, std::pair{5073, &spy}}) {
    ASSERT_FALSE(window->isVisible());
    commands.Dispatch(id);
    EXPECT_TRUE(window->isVisible()) << id;
    // Qt still reports a minimized window as visible, so after the second command the isMinimized
    // check is the one that proves the restore.
    window->showMinimized();
    commands.Dispatch(id);
    EXPECT_FALSE(window->isMinimized()) << id;
    EXPECT_TRUE(window->isVisible()) << id;
  }
  // With both pointers null the handlers must not touch a window; getting past the two calls is
  // the check.
  host.eventLog = host.protocolSpy = nullptr;
  commands.Dispatch(32853);  // the windows do not exist: nothing
  commands.Dispatch(5073);
}

TEST_F(MainFrameCommandsTest, AccountCommandsWithoutAnAccountDoNothing) {
  auto account = AddAccount(L"guid-idle", server, "/idle/");
  // The account is listed but was not made current. The commands below act on the current account,
  // so they find none.
  ASSERT_EQ(manager.GetCurrentConnection(), nullptr);
  // Dispatch returns true because the commands are registered, even though their handlers have
  // nothing to act on.
  for (int id : {57610, 32874, 32875, 23847, 22786, 45011, 45012, 45013, 45014, 45015, 45016})
    EXPECT_TRUE(commands.Dispatch(id)) << id;
  EXPECT_TRUE(host.serverViews.empty());
  EXPECT_TRUE(host.alertRemovals.empty());
  EXPECT_EQ(window.TabRequestCount(), 0u);
  // 45017 (all offline) leaves an offline account alone.
  commands.Dispatch(45017);
  EXPECT_EQ(account->GetStatus(), QN::kStatusOffline);
  // The account never logged in, so a single request of any kind would mean that a command had
  // reached it.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(MainFrameCommandsTest, OwnStatusChangesOnlyWhenDifferent) {
  auto account = AddAccount(L"guid-own", server, "/own/");
  LogIn(account);
  manager.SetCurrentConnection(account);
  // The login has polled already, so the checks below count from here.
  const size_t polls = server.Requests(Route::kPoll).size();
  commands.Dispatch(45012);  // already online
  commands.Dispatch(45013);  // away
  ASSERT_TRUE(server.WaitForRequests(Route::kPoll, polls + 1));
  const auto sent = server.Requests(Route::kPoll);
  // Both commands were sent before the wait. Had the online command polled too, there would be
  // polls + 2 requests here.
  ASSERT_EQ(sent.size(), polls + 1) << "the online command sent nothing";
  EXPECT_EQ(sent.back().Field("status"), "3");
  EXPECT_EQ(account->GetStatus(), QN::kStatusAway);

  // Grid and map go to the current account's server tab.
  commands.Dispatch(32874);
  commands.Dispatch(32875);
  EXPECT_EQ(host.serverViews,
            (std::vector<std::pair<std::wstring, int>>{{L"guid-own", 1}, {L"guid-own", 2}}));
  // Refresh asks for an update at once.
  commands.Dispatch(57610);
  // One poll came from the away command, so the second one above the starting count belongs to the
  // refresh.
  ASSERT_TRUE(server.WaitForRequests(Route::kPoll, polls + 2));
}

TEST_F(MainFrameCommandsTest, GoOnlineChangesEachAccountNotOnlineOnItsOwn) {
  auto online = AddAccount(L"guid-on", server, "/on/");
  auto first = AddAccount(L"guid-off1", server, "/off1/");
  auto second = AddAccount(L"guid-off2", server, "/off2/");
  LogIn(online);
  // Taken after the login, so the comparison at the end covers what the account sends because of
  // the command.
  const size_t onlineRequests = CountUnder(server.Requests(), "/on/");

  commands.Dispatch(QN::Cmd::kGoOnline);
  // Both logins are awaited by account, as they run separately and may finish in either order.
  ASSERT_TRUE(recorder.WaitFor(QN::kEventLogin, 1, L"guid-off1"));
  ASSERT_TRUE(recorder.WaitFor(QN::kEventLogin, 1, L"guid-off2"));
  const auto logins = server.Requests(Route::kLogin);
  EXPECT_EQ(CountUnder(logins, "/off1/"), 1u);
  EXPECT_EQ(CountUnder(logins, "/off2/"), 1u);
  EXPECT_EQ(CountUnder(logins, "/on/"), 1u) << "only its own first login";
  EXPECT_EQ(CountUnder(server.Requests(), "/on/"), onlineRequests) << "the online one untouched";
  for (const auto& c : {online, first, second}) EXPECT_EQ(c->GetStatus(), QN::kStatusOnline);
}

TEST_F(MainFrameCommandsTest, AcceptAllTakesTheCurrentAccountsChatsOnly) {
  HelpdeskTestServer other;
  ASSERT_TRUE(other.Start());
  // The chats are in the models before the logins, because the accept command follows LogIn
  // without a further wait for them.
  AddPendingChats(server, {70, 71});
  AddPendingChats(other, {90});
  auto current = AddAccount(L"guid-current", server, "/cur/");
  auto neighbour = AddAccount(L"guid-neighbour", other, "/nb/");
  LogIn(current);
  LogIn(neighbour);
  manager.SetCurrentConnection(current);

  commands.Dispatch(QN::Cmd::kAcceptAllChats);
  // Chats 70 and 71 make two requests; a third would be the neighbour's chat 90.
  EXPECT_EQ(window.TabRequestCount(), 2u);
  // The requests wait in the window until this call, and can be read from Handled afterwards.
  window.MakePendingTabs();
  std::vector<int32_t> asked;
  for (const auto& request : window.Handled()) asked.push_back(request.chatObjectId);
  EXPECT_EQ(asked, (std::vector<int32_t>{70, 71}));
  EXPECT_EQ(host.alertRemovals, std::vector<std::wstring>{L"guid-current"});
  // The neighbour still talks to the local server, which is gone before TearDown runs, so the
  // accounts are logged out while it still answers.
  manager.LogoutAll(true);
  other.Stop();
}

TEST_F(MainFrameCommandsTest, RefuseAllSendsTheRefusalsWithTheNextEvents) {
  AddPendingChats(server, {80, 81});
  auto current = AddAccount(L"guid-refuse", server, "/ref/");
  LogIn(current);
  manager.SetCurrentConnection(current);

  commands.Dispatch(QN::Cmd::kRejectAllChats);
  // Refusing opens no tab. The refusals wait in the connection, as HasChatTraffic shows below,
  // until Exchange sends them.
  EXPECT_EQ(window.TabRequestCount(), 0u);
  EXPECT_EQ(host.alertRemovals, std::vector<std::wstring>{L"guid-refuse"});
  EXPECT_TRUE(current->HasChatTraffic());
  Exchange(current, server);
  const auto refusals =
      server.WithModel([](HelpdeskModel& m) { return m.ClientEventsOf("chataction"); });
  // Fatal, because the lines below index both entries; they come in the order in which the chats
  // waited.
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_EQ(refusals[0].chatObjectId, 80);
  EXPECT_EQ(refusals[1].chatObjectId, 81);
  EXPECT_EQ(refusals[0].Attribute("type"), "refuse");
}

TEST_F(MainFrameCommandsTest, AcceptAndRefuseAllWithoutWaitingChatsAskAndSendNothing) {
  auto current = AddAccount(L"guid-quiet", server, "/quiet/");
  LogIn(current);
  manager.SetCurrentConnection(current);
  commands.Dispatch(QN::Cmd::kAcceptAllChats);
  commands.Dispatch(QN::Cmd::kRejectAllChats);
  EXPECT_EQ(window.TabRequestCount(), 0u);
  EXPECT_FALSE(current->HasChatTraffic()) << "no refusal waits to be sent";
}

TEST_F(MainFrameCommandsTest, AnAccountsStatusItemChangesThatAccountOnly) {
  auto sales = AddAccount(L"guid-sales", server, "/sales/");
  auto support = AddAccount(L"guid-support", server, "/support/");
  LogIn(sales);
  LogIn(support);
  manager.SetCurrentConnection(sales);
  // Fetches the request list anew on each call, so it can be used inside a waiting condition.
  const auto polls = [&](const std::string& prefix) {
    return CountUnder(server.Requests(Route::kPoll), prefix);
  };
  const size_t salesPolls = polls("/sales/"), supportPolls = polls("/support/");

  // The item names its account in its data, whatever its position in the menu: the busy
  // item of the first listed account (45301) acts on the support account it carries.
  ASSERT_TRUE(commands.Dispatch(45301, QString("guid-support")));
  ASSERT_TRUE(WaitForCondition([&] { return polls("/support/") == supportPolls + 1; }));
  // back() is the newest poll of either account, so it is read before the sales account is told
  // anything.
  EXPECT_EQ(server.Requests(Route::kPoll).back().Field("status"), "5");
  EXPECT_EQ(support->GetStatus(), QN::kStatusBusy);
  EXPECT_EQ(sales->GetStatus(), QN::kStatusOnline);

  // The same status again, an item without an account, or of one that is gone: nothing.
  commands.Dispatch(45301, QString("guid-support"));
  commands.Dispatch(45201);
  commands.Dispatch(45201, QString("guid-removed"));
  commands.Dispatch(45201, QVariant::fromValue(qlonglong(1)));
  // Invisible, as the block says, for the first account.
  commands.Dispatch(45352, QString("guid-sales"));
  // The exact count also covers the ignored commands above: a poll sent by one of them for the
  // sales account would make it one too many.
  ASSERT_TRUE(WaitForCondition([&] { return polls("/sales/") == salesPolls + 1; }));
  EXPECT_EQ(sales->GetStatus(), 7);
  EXPECT_EQ(polls("/support/"), supportPolls + 1) << "nothing more for the support account";
  EXPECT_EQ(support->GetStatus(), QN::kStatusBusy);
}

TEST(StatusCommandsTest, OffsetsMapToStatuses) {
  // The position is the offset and the value is the status: offset 2 gives 3, offset 5 gives 7.
  // The values do not follow the offsets, so a plain addition would not do.
  const int32_t expected[] = {2, 1, 3, 4, 5, 7};
  for (int offset = 0; offset < 6; ++offset)
    EXPECT_EQ(QN::StatusOfCommandOffset(offset), expected[offset]) << offset;
  // Offsets on either side of the table fall back to 2, the same status as offset 0.
  EXPECT_EQ(QN::StatusOfCommandOffset(6), 2);
  EXPECT_EQ(QN::StatusOfCommandOffset(-1), 2);
}

}  // namespace
