#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/StringUtil.h"
#include "console/connection/AccountStore.h"
#include "console/connection/Connection.h"
#include "console/connection/ConnectionManager.h"
#include "console/connection/RestorePoint.h"
#include "platform/core/Diagnostics.h"
#include "platform/core/Files.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/console/connection/HeldDisk.h"
#include "tests/support/FakeUi.h"

namespace {

using TestSupport::HelpdeskModel;
using TestSupport::HelpdeskTestServer;
using TestSupport::ScriptedAnswer;
using TestSupport::WaitForCondition;
namespace Route = TestSupport::HelpdeskRoute;

bool Exists(const std::wstring& path) {
  return std::filesystem::exists(Platform::WideToUtf8(path));
}

std::set<std::wstring> RestorePointGuids(const std::wstring& path) {
  QN::RestorePointList records;
  std::set<std::wstring> guids;
  if (!QN::RestorePoint::Read(records, path)) return guids;
  for (const auto& record : records) guids.insert(record.guid);
  return guids;
}

// The fixture's manager with a second server, for the cases that need two helpdesks.
class ConnectionManagerTest : public TestSupport::ConnectionFixture {
 protected:
  void SetUp() override {
    ConnectionFixture::SetUp();
    ASSERT_TRUE(second.Start());
  }

  std::shared_ptr<TestSupport::ProbeConnection> AddSecondConnection(const std::wstring& guid) {
    auto connection = QN::Connection::Create<TestSupport::ProbeConnection>(
        &manager, guid, TestSupport::TestAccount(second, L"Second desk"));
    connection->SetRetryDelay(0);
    EXPECT_TRUE(manager.AddConnection(connection));
    return connection;
  }

  HelpdeskTestServer second;
};

TEST_F(ConnectionManagerTest, EveryHandlerGetsEveryEventInOrderOnTheEventThread) {
  struct Delivery {
    int handler;
    QN::EventPtr event;
    std::thread::id thread;
  };
  std::mutex mutex;
  std::vector<Delivery> log;
  for (int handler : {1, 2}) {
    manager.AddEventHandler([&, handler](const QN::ConnectionPtr&, const QN::EventPtr& event) {
      std::lock_guard lock(mutex);
      log.push_back({handler, event, std::this_thread::get_id()});
    });
  }
  auto connection = AddConnection(L"guid-order");
  LogIn(connection);
  connection->QueueLogout();
  ASSERT_TRUE(recorder.WaitFor(QN::kEventLogout));
  // The recorder was registered first: once it has the logout, the other two follow.
  ASSERT_TRUE(WaitForCondition([&] {
    std::lock_guard lock(mutex);
    return log.size() == 2 * recorder.Entries().size();
  }));

  const auto recorded = recorder.Entries();
  std::lock_guard lock(mutex);
  ASSERT_GE(recorded.size(), 5u) << "logging in, login, update, logging out, logout";
  for (size_t i = 0; i < recorded.size(); ++i) {
    EXPECT_EQ(log[2 * i].handler, 1);
    EXPECT_EQ(log[2 * i + 1].handler, 2);
    EXPECT_EQ(log[2 * i].event, recorded[i].event) << i;
    EXPECT_EQ(log[2 * i + 1].event, recorded[i].event) << i;
  }
  // The login's notices come from the request thread and the update from the update thread: one
  // thread running every handler is neither of them.
  EXPECT_EQ(recorded.front().event->kind, QN::kEventLoggingIn);
  EXPECT_EQ(recorded.back().event->kind, QN::kEventLogout);
  EXPECT_NE(recorded.front().thread, std::this_thread::get_id());
  for (const auto& delivery : log) EXPECT_EQ(delivery.thread, recorded.front().thread);
  for (const auto& entry : recorded) EXPECT_EQ(entry.thread, recorded.front().thread);
}

TEST_F(ConnectionManagerTest, ALoggedInAccountIsRemovedOnceItsLogoutHasPassed) {
  auto offline = AddConnection(L"guid-offline");
  auto online = AddConnection(L"guid-online");
  EXPECT_FALSE(manager.RemoveConnection(L"guid-unknown"));

  // Logged out: gone at once.
  EXPECT_TRUE(manager.RemoveConnection(L"guid-offline"));
  EXPECT_EQ(manager.FindConnection(L"guid-offline"), nullptr);

  // Logged in: it stays, marked, until its logout event has passed.
  LogIn(online);
  EXPECT_EQ(manager.CloneConnections(false).size(), 1u);
  server.Script(Route::kLogout, ScriptedAnswer::Hold());
  EXPECT_FALSE(manager.IsAnyConnectionBusy());
  EXPECT_TRUE(manager.RemoveConnection(L"guid-online"));
  ASSERT_TRUE(server.WaitForRequests(Route::kLogout, 1));
  EXPECT_EQ(manager.FindConnection(L"guid-online"), online);
  EXPECT_TRUE(online->IsPendingRemoval());
  EXPECT_TRUE(manager.IsAnyConnectionBusy()) << "logging out";

  // Working copies leave it out unless asked; a copy is a copy, not the connection.
  EXPECT_TRUE(manager.CloneConnections(false).empty());
  const QN::ConnectionMap all = manager.CloneConnections(true);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_NE(all.at(L"guid-online"), online);
  EXPECT_EQ(all.at(L"guid-online")->GetAccount(), online->GetAccount());
  EXPECT_TRUE(all.at(L"guid-online")->IsLoggedIn());

  server.ReleaseHeld();
  ASSERT_TRUE(recorder.WaitFor(QN::kEventLogout, 1, L"guid-online"));
  ASSERT_TRUE(WaitForCondition([&] { return manager.FindConnection(L"guid-online") == nullptr; }));
  EXPECT_EQ(manager.GetConnectionCount(), 0u);
  EXPECT_FALSE(online->IsLoggedIn());
}

TEST_F(ConnectionManagerTest, ARemovedConnectionIsReleasedSafelyWithoutAnyHandler) {
  // A manager nobody listens to: the logout event holds the last reference, taken on the
  // connection's own request thread. Released there, the connection would join that very
  // thread; it must go on the event thread.
  TestSupport::TempDir dir;
  QN::ConnectionManager bare;
  bare.SetAccountFilePath(dir.File(L"connections.xml"));
  bare.SetRestorePointPath(dir.File(L"RestorePoint.xml"));
  EXPECT_FALSE(bare.Initialize());
  auto connection = QN::Connection::Create(&bare, L"guid-bare",
                                                     TestSupport::TestAccount(server, L"Bare"));
  ASSERT_TRUE(bare.AddConnection(connection));
  connection->Login(QN::kStatusOnline);
  ASSERT_TRUE(server.WaitForRequests(Route::kPoll, 1));
  ASSERT_TRUE(WaitForCondition([&] { return connection->IsLoggedIn(); }));

  const std::weak_ptr<QN::Connection> weak = connection;
  connection.reset();
  EXPECT_TRUE(bare.RemoveConnection(L"guid-bare"));
  ASSERT_TRUE(WaitForCondition([&] { return weak.expired(); }));
  EXPECT_EQ(bare.GetConnectionCount(), 0u);
  ASSERT_TRUE(server.WaitForRequests(Route::kLogout, 1));
}

TEST_F(ConnectionManagerTest, AutoLoginStartsTheMarkedAccountsOrAll) {
  const struct {
    const wchar_t* guid;
    bool marked;
  } accounts[] = {{L"guid-a", true}, {L"guid-b", false}, {L"guid-c", true}};
  for (const auto& a : accounts) {
    auto connection = AddConnection(a.guid, a.guid);
    QN::AccountInfo account = connection->GetAccount();
    account.SetAutoLogin(a.marked);
    connection->SetAccount(account);
  }

  EXPECT_EQ(manager.AutoLogin(true), 2);
  ASSERT_TRUE(recorder.WaitFor(QN::kEventLogin, 1, L"guid-a"));
  ASSERT_TRUE(recorder.WaitFor(QN::kEventLogin, 1, L"guid-c"));
  EXPECT_EQ(recorder.Count(QN::kEventLogin, L"guid-b"), 0u);
  EXPECT_EQ(server.Requests(Route::kLogin).size(), 2u);
  EXPECT_FALSE(manager.FindConnection(L"guid-b")->IsLoggedIn());

  EXPECT_EQ(manager.AutoLogin(false), 3);
  ASSERT_TRUE(recorder.WaitFor(QN::kEventLogin, 1, L"guid-b"));
  EXPECT_TRUE(manager.FindConnection(L"guid-b")->IsLoggedIn());
  // Empty: nothing to start.
  QN::ConnectionManager empty;
  EXPECT_EQ(empty.AutoLogin(false), 0);
}

TEST_F(ConnectionManagerTest, LogoutOfAllWithOfflineAccountsReturnsAtOnceAndDropsTheRestorePoint) {
  AddConnection(L"guid-1");
  AddConnection(L"guid-2");
  QN::RestorePoint::Write({{L"guid-1", {}}}, RestorePath());
  // Each logout job refuses at once and signals: the wait ends long before the deadline.
  manager.SetLogoutDeadline(60000);
  const auto start = std::chrono::steady_clock::now();
  manager.LogoutAll(true);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_FALSE(Exists(RestorePath()));
  EXPECT_TRUE(server.Requests(Route::kLogout).empty());
}

TEST_F(ConnectionManagerTest, LogoutOfAllEndsWithinTheDeadlineWhenAServerDoesNotAnswer) {
  // The first account also has an events request waiting on its server; the second's server
  // holds the logout answer.
  auto first = AddConnection(L"guid-first");
  auto silent = AddSecondConnection(L"guid-silent");
  LogIn(first);
  LogIn(silent);
  // Written at each login (by the login's thread, once its event is posted).
  ASSERT_TRUE(WaitForCondition([&] {
    return RestorePointGuids(RestorePath()) ==
           std::set<std::wstring>{L"guid-first", L"guid-silent"};
  }));
  server.Script(Route::kEvents, ScriptedAnswer::Hold());
  ASSERT_TRUE(first->LeaveChat(77));
  ASSERT_TRUE(server.WaitForRequests(Route::kEvents, 1));
  second.Script(Route::kLogout, ScriptedAnswer::Hold());

  manager.SetLogoutDeadline(1000);
  const auto start = std::chrono::steady_clock::now();
  manager.LogoutAll(true);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The deadline, the grace for the cancelled requests and the drain of the events: a bound
  // for correctness, far from the time it takes.
  EXPECT_LT(elapsed, std::chrono::seconds(8));
  EXPECT_FALSE(first->IsLoggedIn());
  EXPECT_FALSE(silent->IsLoggedIn());
  EXPECT_EQ(recorder.Count(QN::kEventLogout, L"guid-first"), 1u);
  ASSERT_EQ(recorder.Count(QN::kEventLogout, L"guid-silent"), 1u);
  EXPECT_EQ(recorder.Of<QN::EventLogout>(QN::kEventLogout, L"guid-silent")[0]->error.code,
            QN::kResultCancelled);
  EXPECT_EQ(second.Requests(Route::kLogout).size(), 1u);
  EXPECT_FALSE(Exists(RestorePath())) << "a normal end leaves no restore point";
}

TEST_F(ConnectionManagerTest, AnAccountGivenUpAtExitStartsNoRequestThatCouldHoldTheExit) {
  auto silent = AddSecondConnection(L"guid-given-up");
  LogIn(silent);
  second.Script(Route::kLogout, ScriptedAnswer::Hold());
  manager.SetLogoutDeadline(500);
  manager.LogoutAll(true);
  ASSERT_EQ(recorder.Count(QN::kEventLogout, L"guid-given-up"), 1u);

  // The logout's end closes the chats, whose leave events still go out; the server holds
  // whatever comes. The account's workers must still end when it goes.
  second.Script(Route::kEvents, ScriptedAnswer::Hold());
  const size_t eventsBefore = second.Requests(Route::kEvents).size();
  ASSERT_TRUE(silent->LeaveChat(41));
  std::promise<void> gone;
  std::thread end([&, connection = std::move(silent)]() mutable {
    manager.RemoveAllConnections();
    connection.reset();
    gone.set_value();
  });
  const bool ended =
      gone.get_future().wait_for(std::chrono::seconds(8)) == std::future_status::ready;
  if (!ended) second.ReleaseHeld();  // lets the test end either way
  end.join();
  EXPECT_TRUE(ended) << "the account's events request held its removal";
  EXPECT_EQ(second.Requests(Route::kEvents).size(), eventsBefore) << "nothing was sent";
}

TEST_F(ConnectionManagerTest, ChatsLeftAsTheLogoutBeginsSendNothingWithTheEndedSession) {
  auto connection = AddConnection(L"guid-leaving");
  LogIn(connection);
  // As the main window does: the account's chat windows close when its logout begins, and
  // each leaves its chat.
  std::atomic<int> leaves = 0;
  manager.AddEventHandler([&](const QN::ConnectionPtr& account, const QN::EventPtr& event) {
    if (event->kind != QN::kEventLoggingOut || account != connection) return;
    account->LeaveChat(8);
    ++leaves;
  });
  auto sessionOf = [](const TestSupport::RecordedRequest& request) {
    return request.Field("sessionid");
  };
  auto failedChatUpdates = [&] {
    size_t failed = 0;
    for (const auto& update : recorder.Of<QN::EventChatUpdate>(QN::kEventChatUpdate))
      if (update->error.code != 0) ++failed;
    return failed;
  };

  // The account's own logout, then a login: the leave waits for the new session.
  const std::string firstSession = sessionOf(server.Requests(Route::kPoll).back());
  const size_t before = server.Requests(Route::kEvents).size();
  connection->QueueLogout();
  ASSERT_TRUE(recorder.WaitFor(QN::kEventLogout, 1, L"guid-leaving"));
  ASSERT_TRUE(WaitForCondition([&] { return leaves == 1 && !connection->IsEventsRequestRunning(); }));
  EXPECT_EQ(server.Requests(Route::kEvents).size(), before) << "sent with the ended session";
  const size_t updates = recorder.Count(QN::kEventUpdate, L"guid-leaving");
  connection->Login(QN::kStatusOnline);
  ASSERT_TRUE(recorder.WaitFor(QN::kEventLogin, 2, L"guid-leaving"));
  ASSERT_TRUE(recorder.WaitFor(QN::kEventUpdate, updates + 1, L"guid-leaving"));
  ASSERT_TRUE(WaitForCondition([&] { return !connection->IsEventsRequestRunning(); }));
  connection->SendChatUpdate(false);
  ASSERT_TRUE(server.WaitForRequests(Route::kEvents, before + 1));
  const auto sent = server.Requests(Route::kEvents).back();
  EXPECT_NE(sessionOf(sent), firstSession);
  EXPECT_NE(sent.Field("xml").find("chatobjectid=\"8\""), std::string::npos) << sent.Field("xml");

  // The exit: nothing goes out behind its logout either.
  ASSERT_TRUE(WaitForCondition([&] { return !connection->IsEventsRequestRunning(); }));
  const size_t atExit = server.Requests(Route::kEvents).size();
  manager.LogoutAll(true);
  ASSERT_TRUE(WaitForCondition([&] { return leaves == 2 && !connection->IsEventsRequestRunning(); }));
  EXPECT_EQ(server.Requests(Route::kEvents).size(), atExit) << "sent with the ended session";
  EXPECT_EQ(failedChatUpdates(), 0u);
}

TEST_F(ConnectionManagerTest, ARestorePointThatCannotBeWrittenIsReportedOnceAndTheOldFileKept) {
  // A place where nothing can be written: its folder is a file.
  const std::wstring blocked = RestorePath() + L".blocked";
  ASSERT_TRUE(Platform::WriteFileAtomically(blocked, "not a folder", 0600));
  manager.SetRestorePointPath(blocked + L"/RestorePoint.xml");
  std::mutex lock;
  std::vector<std::wstring> errors;
  Platform::SetLogSink([&](int level, const std::wstring& text) {
    std::lock_guard guard(lock);
    if (level == Platform::kLogError && text.find(L"restore point") != std::wstring::npos)
      errors.push_back(text);
  });
  // Each login writes the restore point: two failures, one report.
  auto first = AddConnection(L"guid-full-1");
  auto other = AddSecondConnection(L"guid-full-2");
  LogIn(first);
  LogIn(other);
  ASSERT_TRUE(WaitForCondition([&] {
    std::lock_guard guard(lock);
    return !errors.empty();
  }));
  manager.LogoutAll(true);
  Platform::SetLogSink(nullptr);
  std::lock_guard guard(lock);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(Platform::ReadWholeFile(blocked).value_or(""), "not a folder");
}

TEST(ConnectionManagerMergeTest, ImportedDuplicatesAreCountedAndNewAccountsKeepTheirGuid) {
  auto account = [](const wchar_t* name) {
    QN::AccountInfo info;
    info.SetName(name);
    info.SetUrl(L"http://127.0.0.1:1/");
    info.SetUser(L"ann");
    info.SetPassword(L"secret");
    return info;
  };
  QN::ConnectionMap target{
      {L"guid-kept", QN::Connection::Create(nullptr, L"guid-kept", account(L"Desk"))}};
  QN::AccountInfo sameTexts = account(L"Desk");
  sameTexts.SetAutoLogin(false);  // flags aside, the same account
  const QN::ConnectionMap imported{
      {L"guid-dup", QN::Connection::Create(nullptr, L"guid-dup", sameTexts)},
      {L"guid-new", QN::Connection::Create(nullptr, L"guid-new", account(L"Other"))}};
  int added = -1, duplicates = -1;
  QN::ConnectionManager::MergeImportedConnections(target, imported, &added, &duplicates);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(duplicates, 1);
  ASSERT_EQ(target.size(), 2u);
  EXPECT_EQ(target.at(L"guid-new"), imported.at(L"guid-new"));
  EXPECT_FALSE(target.contains(L"guid-dup"));
  // The counts are optional.
  QN::ConnectionManager::MergeImportedConnections(target, imported, nullptr, nullptr);
  EXPECT_EQ(target.size(), 2u);
}

TEST_F(ConnectionManagerTest, StatisticsFollowLoginUpdateAndLogout) {
  server.WithModel([](HelpdeskModel& m) {
    for (const char* id : {"v-1", "v-2"}) {
      TestSupport::Visitor visitor;
      visitor.sessionId = id;
      m.visitors.push_back(visitor);
    }
    TestSupport::PendingChat chat;
    chat.chatObjectId = 31;
    chat.visitorSessionId = "v-1";
    chat.userFullName = "Zoe";
    m.AddPendingChat(chat);
  });
  auto connection = AddConnection(L"guid-stats", L"Stats desk");
  using Stats = QN::ConnectionStatistics;

  // Nothing is counted for an account that has not logged in.
  manager.UpdateConnectionStats(Stats::kUpdate, connection);
  manager.UpdateConnectionStats(Stats::kLogout, connection);
  manager.UpdateConnectionStats(Stats::kLogin, nullptr);
  EXPECT_TRUE(manager.GetConnectionStatistics().empty());

  LogIn(connection);
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  manager.UpdateConnectionStats(Stats::kLogin, connection);
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  auto stats = manager.GetConnectionStatistics();
  ASSERT_EQ(stats.size(), 1u);
  const Stats& login = stats.at(L"guid-stats");
  EXPECT_GE(login.loginTime, before);
  EXPECT_LE(login.loginTime, after);
  EXPECT_EQ(login.accountName, L"Stats desk");
  EXPECT_EQ(login.userName, L"ann");
  EXPECT_EQ(login.guid, L"guid-stats");
  EXPECT_EQ(login.status, QN::kStatusOffline) << "no update counted yet";

  manager.UpdateConnectionStats(Stats::kUpdate, connection);
  const Stats update = manager.GetConnectionStatistics().at(L"guid-stats");
  EXPECT_EQ(update.status, QN::kStatusOnline);
  EXPECT_EQ(update.visitors, 2);
  EXPECT_EQ(update.pendingChats, 1);
  EXPECT_EQ(update.activeChats, 0);
  EXPECT_EQ(update.loginTime, login.loginTime);

  manager.UpdateConnectionStats(Stats::kLogout, connection);
  EXPECT_TRUE(manager.GetConnectionStatistics().empty());
}

TEST_F(ConnectionManagerTest, TheAccountFileRoundTrips) {
  // The default place: the account file of the (isolated) user's application-data folder,
  // which the console makes at start.
  ASSERT_TRUE(CreateAppDataFolder(QN::AppSettings::kName));
  QN::ConnectionManager writer;
  EXPECT_FALSE(writer.Initialize()) << "no account file yet";
  EXPECT_FALSE(Exists(QN::AccountStore::DefaultPath()));
  QN::AccountInfo desk = TestSupport::TestAccount(server, L"Desk");
  desk.SetAutoLogin(false);
  desk.SetTabHue(120);
  ASSERT_TRUE(writer.AddConnection(writer.CreateConnection(desk)));
  ASSERT_TRUE(writer.AddConnection(
      QN::Connection::Create(&writer, L"guid-fixed", TestSupport::TestAccount(second, L"Other"))));
  EXPECT_FALSE(writer.AddConnection(
      QN::Connection::Create(&writer, L"guid-fixed", desk)))
      << "a GUID already in the list";
  ASSERT_TRUE(writer.SaveConnections());
  ASSERT_TRUE(Exists(QN::AccountStore::DefaultPath()));

  QN::ConnectionManager reader;
  ASSERT_TRUE(reader.Initialize());
  ASSERT_EQ(reader.GetConnectionCount(), 2u);
  for (const QN::ConnectionPtr& written : writer.GetConnections()) {
    const QN::ConnectionPtr read = reader.FindConnection(written->GetGuid());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetAccount(), written->GetAccount());
    EXPECT_EQ(read->GetAccount().GetAutoLogin(), written->GetAccount().GetAutoLogin());
    EXPECT_EQ(read->GetAccount().GetTabHue(), written->GetAccount().GetTabHue());
    EXPECT_FALSE(read->IsLoggedIn());
  }
}

TEST_F(ConnectionManagerTest, AnEditedAccountIsAppliedAndLogsInAgainWhenAsked) {
  auto connection = AddConnection(L"guid-edit", L"Before");
  EXPECT_FALSE(manager.UpdateConnectionAccount(L"guid-unknown", *connection, true));
  LogIn(connection);

  // Without a relogin only the record changes.
  const QN::ConnectionPtr edited = QN::Connection::Create(*connection);
  QN::AccountInfo account = edited->GetAccount();
  account.SetName(L"Renamed");
  edited->SetAccount(account);
  ASSERT_TRUE(manager.UpdateConnectionAccount(L"guid-edit", *edited, false));
  EXPECT_EQ(connection->GetAccountName(), L"Renamed");

  // Another user: logged out and in again as that user.
  server.WithModel([](HelpdeskModel& m) { m.FindStaff(2)->password = "bobs"; });
  account.SetUser(L"bob");
  account.SetPassword(L"bobs");
  edited->SetAccount(account);
  ASSERT_TRUE(manager.UpdateConnectionAccount(L"guid-edit", *edited, true));
  ASSERT_TRUE(recorder.WaitFor(QN::kEventLogin, 2, L"guid-edit"));
  EXPECT_EQ(recorder.Count(QN::kEventLogout, L"guid-edit"), 1u);
  const auto logins = server.Requests(Route::kLogin);
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[1].Field("username"), "bob");
  EXPECT_TRUE(connection->IsLoggedIn());
  EXPECT_EQ(connection->GetLoginInfo().staff.fullName,
            Platform::Utf8ToWide(server.WithModel([](HelpdeskModel& m) {
              return m.FindStaff(2)->fullName;
            })));
}

TEST_F(ConnectionManagerTest, TheRestorePointLogsInTheAccountsThatStillExist) {
  auto kept = AddConnection(L"guid-kept");
  auto other = AddSecondConnection(L"guid-other");
  AddConnection(L"guid-not-listed");
  QN::RestoreChatRecord chat;
  chat.chatId = 5;
  chat.chatSessionId = L"c-sid";
  chat.userName = L"Zoe";
  chat.visitorSessionId = L"v-sid";
  QN::RestorePoint::Write(
      {{L"guid-kept", {chat}}, {L"guid-deleted-since", {chat}}, {L"guid-other", {}}},
      RestorePath());

  EXPECT_EQ(manager.RestoreFromRestorePoint(), 2);
  ASSERT_TRUE(recorder.WaitFor(QN::kEventLogin, 1, L"guid-kept"));
  ASSERT_TRUE(recorder.WaitFor(QN::kEventLogin, 1, L"guid-other"));
  EXPECT_TRUE(kept->IsLoggedIn());
  EXPECT_TRUE(other->IsLoggedIn());
  EXPECT_FALSE(manager.FindConnection(L"guid-not-listed")->IsLoggedIn());
  // From the logins on, the file holds what runs now: the deleted account is not in it.
  ASSERT_TRUE(WaitForCondition([&] {
    return RestorePointGuids(RestorePath()) ==
           std::set<std::wstring>{L"guid-kept", L"guid-other"};
  }));

  // Nothing to restore: no file, or one that is damaged.
  manager.LogoutAll(true);
  EXPECT_EQ(manager.RestoreFromRestorePoint(), 0);
  ASSERT_TRUE(WriteFileBinary(RestorePath(), "<Root", 5));
  EXPECT_EQ(manager.RestoreFromRestorePoint(), 0);
  EXPECT_FALSE(Exists(RestorePath()));
}

TEST_F(ConnectionManagerTest, ARestorePointWithNobodyLoggedInIsDeleted) {
  AddConnection(L"guid-idle");
  QN::RestorePoint::Write({{L"guid-idle", {}}}, RestorePath());
  manager.WriteRestorePoint();
  manager.FlushRestorePoint();
  EXPECT_FALSE(Exists(RestorePath()));
  manager.WriteRestorePoint();
  manager.FlushRestorePoint();
  EXPECT_FALSE(Exists(RestorePath()));
}

TEST_F(ConnectionManagerTest, TheRestorePointIsWrittenBehindTheCallerAndTheExitLeavesNone) {
  TestSupport::HeldDisk disk;
  manager.SetRestorePointFileWriter(disk.Writer());
  // The disk goes before the manager: whatever happened, its writes end and the real disk is
  // back by then.
  struct DiskGuard {
    TestSupport::HeldDisk& disk;
    QN::ConnectionManager& manager;
    ~DiskGuard() {
      disk.Release();
      manager.FlushRestorePoint();
      manager.SetRestorePointFileWriter(nullptr);
    }
  } guard{disk, manager};
  auto connection = AddConnection(L"guid-slow-disk");
  // The login's write is held on the disk: neither the login nor a chat tab opened or closed
  // on the UI thread waits for it.
  LogIn(connection);
  ASSERT_TRUE(disk.WaitEntered(1));
  manager.WriteRestorePoint();
  manager.WriteRestorePoint();
  EXPECT_TRUE(disk.Given().empty()) << "a caller waited for the disk";

  // The exit while that write still runs and another waits: the disk lets it through only
  // once the logout is under way, and no file is left behind.
  std::thread releaser([&] {
    server.WaitForRequests(Route::kLogout, 1);
    disk.Release();
  });
  manager.LogoutAll(true);
  releaser.join();
  EXPECT_EQ(disk.Running(), 0u) << "a write ran on after the exit";
  EXPECT_FALSE(Exists(RestorePath())) << "an older write brought the restore point back";
  manager.FlushRestorePoint();
  EXPECT_FALSE(Exists(RestorePath()));
}

TEST(ConnectionManagerOrderTest, AccountsSortByNameIgnoringCase) {
  auto named = [](const wchar_t* name) {
    QN::AccountInfo account;
    account.SetName(name);
    return QN::Connection::Create(nullptr, name, account);
  };
  const struct {
    const wchar_t *first, *second;
    bool less;
  } cases[] = {
      {L"alpha", L"Beta", true},  {L"Beta", L"alpha", false}, {L"ALPHA", L"alpha", false},
      {L"alpha", L"ALPHA", false}, {L"", L"a", true},          {L"Zed", L"zed2", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QN::CompareConnectionsByName(named(c.first), named(c.second)), c.less)
        << Platform::WideToUtf8(c.first) << " < " << Platform::WideToUtf8(c.second);
  }
}

TEST_F(ConnectionManagerTest, ExportWithoutAccountsOnlySaysSo) {
  TestSupport::FakeUi ui;
  manager.ExportAccounts(7);
  ASSERT_EQ(ui.messageBox.shown.size(), 1u);
  EXPECT_EQ(ui.messageBox.shown[0].owner, 7u);
  EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_MSG_EXPORTACCOUNTSNOACCOUNTS_TXT"));
  EXPECT_EQ(ui.messageBox.shown[0].caption, LangString(L"IDS_MSG_INFO_CAP"));
  EXPECT_EQ(ui.messageBox.shown[0].style, Platform::MB_ICONINFORMATION);
  EXPECT_TRUE(ui.fileChooser.asked.empty()) << "no file is asked for";
}

}  // namespace
