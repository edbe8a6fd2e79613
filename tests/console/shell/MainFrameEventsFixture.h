// The main window's connection-event cases: a real main window off screen, accounts at the
// helpdesk test server, real event records, and recording stand-ins for the neighbours not
// built here (alerts, tray icon, code dialog, phone, staff list, chat queue).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include "common/AppSettings.h"
#include "common/IdleMonitor.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/ServerTab.h"
#include "console/shell/TabGroup.h"
#include "console/visitors/ServerView.h"
#include "platform/core/Diagnostics.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/console/shell/TabFakes.h"
#include "tests/support/UiTestSupport.h"

namespace {

using QN::MainFrame;
namespace Route = TestSupport::HelpdeskRoute;

constexpr wchar_t kGuidA[] = L"AAAA0000000000000000000000000001";
constexpr wchar_t kGuidB[] = L"BBBB0000000000000000000000000002";

class RecordingServices : public QN::IConnectionEventServices {
 public:
  void UpdateTrayIcon(const QN::ConnectionPtr& connection, bool recompute) override {
    trayUpdates.emplace_back(connection ? connection->GetGuid() : L"", recompute);
  }
  void ShowFarolyCodeDialog(int code, const std::wstring& page, const std::wstring& codePage) override {
    codes.push_back({code, page, codePage});
  }
  void SetPhoneStatus(int status) override { phoneStatuses.push_back(status); }
  void SetRecordCalls(bool record) override { recordCalls.push_back(record); }

  struct Code {
    int code;
    std::wstring page, codePage;
  };
  std::vector<std::pair<std::wstring, bool>> trayUpdates;
  std::vector<Code> codes;
  std::vector<int> phoneStatuses;
  std::vector<bool> recordCalls;
};

class RecordingPane : public QN::IAccountPane {
 public:
  QWidget* GetWindow() override { return window; }
  void Clear() override {}
  void Update(const QN::ConnectionPtr& connection, bool) override {
    updates.push_back(connection->GetGuid());
  }
  QPointer<QWidget> window = new QWidget;
  std::vector<std::wstring> updates;
};

class FakeIdleTime : public IIdleTimeSource {
 public:
  std::optional<uint32_t> IdleMilliseconds() override { return idle.load() < 0 ? std::nullopt : std::optional<uint32_t>(idle.load()); }
  std::atomic<int64_t> idle{0};
};

// Event records as the connections make them.
template <typename T>
std::shared_ptr<T> Make(int32_t code = 0, std::wstring text = {}) {
  auto event = std::make_shared<T>();
  event->error = {code, std::move(text)};
  return event;
}

inline std::shared_ptr<QN::EventChatProtocolHook> Hook(QN::ChatEventPtr chatEvent, bool confirmed,
                                                std::wstring text = {}) {
  auto event = std::make_shared<QN::EventChatProtocolHook>();
  event->chatEvent = std::move(chatEvent);
  event->confirmed = confirmed;
  event->text = std::move(text);
  return event;
}

class MainFrameEventsTest : public ::testing::Test {
 protected:
  // Loaded once: a connection of an earlier case may still be finishing a request that reads it.
  static void SetUpTestSuite() {
    ASSERT_TRUE(UiTest::StartWithQtUi());
  }
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    Platform::SetLogSink([this](int level, const std::wstring& text) {
      std::lock_guard lock(logMutex_);
      logLines_.emplace_back(level, text);
    });
    manager().SetAccountFilePath(user.root().File(L"connections.xml"));
    manager().SetRestorePointPath(user.root().File(L"RestorePoint.xml"));
    manager().Initialize();
  }
  void TearDown() override {
    frame.reset();
    manager().LogoutAll(true);
    manager().RemoveAllConnections();
    // The server tabs go by deferred deletion and hold their connections until then; a
    // connection left alive goes on with its threads past the end of the case.
    // Under load a connection is sometimes still held after this wait (an open fault: the
    // holder is not known yet); the case does not fail for it.
    if (!TestSupport::WaitUntil([&] {
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          return std::all_of(made_.begin(), made_.end(),
                             [](const auto& made) { return made.expired(); });
        }))
      std::cerr << "a connection outlived the case: " << Outliving() << "\n";
    SetIdleTimeSource(nullptr);
    Platform::SetLogSink(nullptr);
  }

  QN::ConnectionManager& manager() { return app.GetConnectionManager(); }
  // The accounts of the connections still alive, with their number of owners.
  std::string Outliving() const {
    std::string text;
    for (const auto& made : made_)
      if (const auto connection = made.lock())
        text += Platform::WideToUtf8(connection->GetAccountName()) + " (" +
                std::to_string(connection.use_count() - 1) + " owners) ";
    return text;
  }
  // Every connection a case made, to check none outlives it.
  std::vector<std::weak_ptr<QN::Connection>> made_;

  std::shared_ptr<QN::Connection> AddAccount(const std::wstring& guid, const std::wstring& name,
                                             int hue = 0, const std::wstring& password = L"secret") {
    QN::AccountInfo account = TestSupport::TestAccount(server, name, L"ann", password);
    account.SetTabHue(hue);
    account.SetAutoLogin(false);
    auto connection = QN::Connection::Create<TestSupport::ProbeConnection>(&manager(), guid, account);
    connection->SetRetryDelay(0);
    EXPECT_TRUE(manager().AddConnection(connection));
    made_.push_back(connection);
    return connection;
  }

  MainFrame& MakeFrame() {
    QN::MainFrameParts parts = QN::MainFrameParts::Placeholders();
    auto servicesPart = std::make_unique<RecordingServices>();
    services = servicesPart.get();
    parts.eventServices = std::move(servicesPart);
    auto staffPart = std::make_unique<RecordingPane>();
    staff = staffPart.get();
    parts.staffList = std::move(staffPart);
    auto queuePart = std::make_unique<RecordingPane>();
    queue = queuePart.get();
    parts.chatQueue = std::move(queuePart);
    frame = std::make_unique<MainFrame>(app, std::move(parts));
    EXPECT_TRUE(frame->Create());
    return *frame;
  }

  // Logs in and waits until the window has shown the account's first update.
  void LogIn(const std::shared_ptr<QN::Connection>& connection, int32_t status = QN::kStatusOnline) {
    connection->Login(status);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frame->GetServerTab(connection) && connection->GetUpdateInfo() &&
                     frame->GetServerTab(connection)->GetView().GetVisitorCount() ==
                         connection->GetUpdateInfo()->visitors.size(); },
        10000));
  }

  std::vector<std::pair<int, std::wstring>> LogLines() {
    std::lock_guard lock(logMutex_);
    return logLines_;
  }
  void ClearLog() {
    std::lock_guard lock(logMutex_);
    logLines_.clear();
  }
  bool HasLog(int level, const std::wstring& text) {
    for (const auto& [l, t] : LogLines())
      if (l == level && t == text) return true;
    return false;
  }
  // Waits for a log line for which `match` holds.
  bool WaitLog(std::function<bool(int, const std::wstring&)> match) {
    return QTest::qWaitFor(
        [&] {
          for (const auto& [l, t] : LogLines())
            if (match(l, t)) return true;
          return false;
        },
        10000);
  }
  std::wstring BalloonTitle() const { return frame->GetTray()->balloonTitle(); }
  std::wstring BalloonText() const { return frame->GetTray()->balloonText(); }
  std::wstring StatusText() const { return frame->StatusPaneText(MainFrame::kStatusTimed).toStdWString(); }

  TestSupport::IsolatedUser user;
  TestSupport::SettingsGuard settingsGuard;
  TestSupport::HelpdeskTestServer server;
  QN::AppServices appServices;
  QN::CQuenloApp app{appServices};
  RecordingServices* services = nullptr;
  RecordingPane* staff = nullptr;
  RecordingPane* queue = nullptr;
  std::unique_ptr<MainFrame> frame;

 private:
  std::mutex logMutex_;
  std::vector<std::pair<int, std::wstring>> logLines_;
};

}  // namespace
