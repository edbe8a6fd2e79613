// Shared set-up of the connection tests: a manager with fake windows around it, a recorder of
// the events its handlers receive, and accounts pointing at helpdesk test servers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/AppSettings.h"
#include "common/PasswordPrompt.h"
#include "console/connection/Connection.h"
#include "console/connection/ConnectionManager.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "shared/LangManager.h"
#include "tests/console/connection/ConnectionFakes.h"
#include "tests/server/HelpdeskTestServer.h"
#include "tests/support/TestEnv.h"

namespace TestSupport {

// A connection whose update processing the tests may drive directly.
class ProbeConnection : public QN::Connection {
 public:
  using Connection::Connection;
  using Connection::ProcessChatUpdate;
  using Connection::ProcessUpdate;
};

// What the handlers received, in order, with the thread each ran on.
class EventRecorder {
 public:
  struct Entry {
    std::wstring guid;
    QN::EventPtr event;
    std::thread::id thread;
  };
  QN::ConnectionEventHandler Handler() {
    return [this](const QN::ConnectionPtr& connection, const QN::EventPtr& event) {
      std::lock_guard lock(mutex_);
      entries_.push_back({connection->GetGuid(), event, std::this_thread::get_id()});
      changed_.notify_all();
    };
  }
  // True once `count` events of `kind` (of the account `guid`, any when empty) have arrived.
  bool WaitFor(int32_t kind, size_t count = 1, const std::wstring& guid = {}) {
    return WaitUntil(mutex_, changed_, [&] { return CountLocked(kind, guid) >= count; });
  }
  size_t Count(int32_t kind, const std::wstring& guid = {}) {
    std::lock_guard lock(mutex_);
    return CountLocked(kind, guid);
  }
  std::vector<Entry> Entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::vector<int32_t> Kinds(const std::wstring& guid = {}) {
    std::vector<int32_t> kinds;
    for (const Entry& entry : Entries())
      if (guid.empty() || entry.guid == guid) kinds.push_back(entry.event->kind);
    return kinds;
  }
  template <typename E>
  std::vector<std::shared_ptr<E>> Of(int32_t kind, const std::wstring& guid = {}) {
    std::vector<std::shared_ptr<E>> found;
    for (const Entry& entry : Entries())
      if (entry.event->kind == kind && (guid.empty() || entry.guid == guid))
        found.push_back(std::static_pointer_cast<E>(entry.event));
    return found;
  }

 private:
  size_t CountLocked(int32_t kind, const std::wstring& guid) const {
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return e.event->kind == kind && (guid.empty() || e.guid == guid);
    }));
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
};

inline QN::AccountInfo TestAccount(const HelpdeskTestServer& server, const std::wstring& name,
                                   const std::wstring& user = L"ann",
                                   const std::wstring& password = L"secret") {
  QN::AccountInfo account;
  account.SetName(name);
  account.SetUrl(Platform::Utf8ToWide(server.Url()));
  account.SetUser(user);
  account.SetPassword(password);
  account.SetRememberPassword(true);
  return account;
}

// Restores the settings the tests change.
class SettingsGuard {
 public:
  SettingsGuard() {
    QN::AppSettings& settings = QN::GetAppSettings();
    streaming_ = settings.general->STREAMINGUPDATE;
    markBusy_ = settings.chat->MARKBUSYENABLED;
    markBusyVisitors_ = settings.chat->MARKBUSYVISITORS;
    pollInterval_ = settings.chat->POLLINTERVALSECONDS;
    timeStamps_ = settings.chat->TIMESTAMPS;
    voipAccount_ = settings.voip->ACCOUNTID;
    voipEnabled_ = settings.voip->ENABLED;
  }
  ~SettingsGuard() {
    QN::AppSettings& settings = QN::GetAppSettings();
    settings.general->STREAMINGUPDATE = streaming_;
    settings.chat->MARKBUSYENABLED = markBusy_;
    settings.chat->MARKBUSYVISITORS = markBusyVisitors_;
    settings.chat->POLLINTERVALSECONDS = pollInterval_;
    settings.chat->TIMESTAMPS = timeStamps_;
    settings.voip->ACCOUNTID = voipAccount_;
    settings.voip->ENABLED = voipEnabled_;
  }

 private:
  int32_t streaming_, markBusy_, markBusyVisitors_, pollInterval_, timeStamps_, voipEnabled_;
  std::wstring voipAccount_;
};

// A manager with a fake main window and phone, its files in a private folder, one recorder
// registered, and one test server.
class ConnectionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    ASSERT_TRUE(server.Start());
    manager.SetMainWindow(&window);
    manager.SetPhone(&dialer);
    manager.SetAccountFilePath(user.root().File(L"connections.xml"));
    manager.SetRestorePointPath(RestorePath());
    // No account file yet: false, with the event thread running.
    EXPECT_FALSE(manager.Initialize());
    manager.AddEventHandler(recorder.Handler());
  }
  void TearDown() override {
    manager.LogoutAll(true);
    manager.RemoveAllConnections();
  }

  std::wstring RestorePath() const { return user.root().File(L"RestorePoint.xml"); }

  // A connection of the manager for an account of `server`.
  std::shared_ptr<ProbeConnection> AddConnection(const std::wstring& guid,
                                                 const std::wstring& name = L"Support desk") {
    auto connection = QN::Connection::Create<ProbeConnection>(&manager, guid,
                                                              TestAccount(server, name));
    connection->SetRetryDelay(0);
    EXPECT_TRUE(manager.AddConnection(connection));
    return connection;
  }

  // Logs in and waits for the first update to have been handled.
  void LogIn(const std::shared_ptr<QN::Connection>& connection) {
    const size_t updates = recorder.Count(QN::kEventUpdate, connection->GetGuid());
    connection->Login(QN::kStatusOnline);
    ASSERT_TRUE(recorder.WaitFor(QN::kEventLogin, 1, connection->GetGuid()));
    ASSERT_TRUE(connection->IsLoggedIn());
    ASSERT_TRUE(recorder.WaitFor(QN::kEventUpdate, updates + 1, connection->GetGuid()));
  }

  IsolatedUser user;
  SettingsGuard settings;
  HelpdeskTestServer server;
  FakeMainWindow window;
  FakeDialer dialer;
  EventRecorder recorder;
  QN::ConnectionManager manager;
};

}  // namespace TestSupport
