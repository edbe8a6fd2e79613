// The chat tab cases' fixture: the real main window off screen with the real strip and
// transcript, over a real connection logged into the helpdesk test server.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "common/AppSettings.h"
#include "common/RegistryKey.h"
#include "common/ui/DHTMLDialog.h"
#include "common/ui/MsgBox.h"
#include "common/ui/ResourceFiles.h"
#include "console/chat/ChatTab.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/ServerTab.h"
#include "console/shell/TabGroup.h"
#include "platform/core/Text.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/WebViewTestProgram.h"

namespace {

using QN::ChatTab;
using QN::MainFrame;
using TestSupport::WaitUntil;
namespace Route = TestSupport::HelpdeskRoute;

constexpr wchar_t kGuid[] = L"CCCC0000000000000000000000000001";
constexpr wchar_t kOtherGuid[] = L"DDDD0000000000000000000000000002";
constexpr int kChatId = 501;
constexpr char kVisitorName[] = "Vera <b>&amp;</b> Visitor";
const std::wstring kMsgBoxKey = std::wstring(QN::CQuenloApp::kRegistryKey) + L"MsgBox";

// The ribbon of the main window; each 0x8034 the window handles selects a ribbon tab.
class CountingRibbon : public QN::IRibbonBar {
 public:
  QWidget* GetWindow() override { return nullptr; }
  bool SelectTab(int) override {
    ++selects;
    return true;
  }
  void SetControlVisible(int, bool) override {}
  bool IsControlVisible(int) const override { return false; }
  void SetAddress(const std::wstring&, bool) override {}
  void SaveAddressHistory() override {}
  int selects = 0;
};

inline QImage ResourceImage(int id) {
  return QImage(QString::fromStdWString(Telvar::ResourceFilePath(id)));
}

inline std::wstring PageText(const std::shared_ptr<QN::ChatMessageView>& view) {
  auto* page = static_cast<Telvar::DHTMLDialog*>(view->Widget());
  if (!page) return {};
  return page->CallScriptFunction1(L"eval", QStringLiteral("document.body.innerText"), false)
      .toString()
      .toStdWString();
}

// With TELVAR_FIT_SHOTS set, a picture of the window once the engine has painted the transcript
// (it paints in its own time; a page that stays blank is saved as it is).
inline void SaveShot(QWidget& window, QWidget* page, const QString& name) {
  const char* dir = getenv("TELVAR_FIT_SHOTS");
  if (!dir) return;
  QImage image;
  WaitUntil(
      [&] {
        image = window.grab().toImage();
        if (!page) return true;
        const QRect area(page->mapTo(&window, QPoint(0, 0)), page->size());
        for (int y = area.top(); y < area.bottom(); y += 2)
          for (int x = area.left(); x < area.right(); x += 2)
            if (image.pixelColor(x, y) != QColor(Qt::white)) return true;
        return false;
      },
      std::chrono::seconds(5));
  image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name);
}

class ChatTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UiTest::StartWithQtUi());
    Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, kMsgBoxKey);
    RegistryKey::DeleteKeyTree(HKEY_CURRENT_USER, kMsgBoxKey);
    ASSERT_TRUE(server.Start());
    {
      // Chat requests go out when a case exchanges, never by the window's poll: on a busy
      // machine a poll would carry what a case expects still queued.
      QN::SettingsChat& chat = *QN::GetAppSettings().chat;
      Telvar::SettingsCategoryLock lock(chat);
      chat.POLLINTERVALSECONDS = 3600;
    }
    manager().SetAccountFilePath(user.root().File(L"connections.xml"));
    manager().SetRestorePointPath(user.root().File(L"RestorePoint.xml"));
    manager().Initialize();
  }
  void TearDown() override {
    frame.reset();
    // The tabs closed with the window leave their chats: that request ends before the logout,
    // which would cut it off half sent.
    if (sales) {
      EXPECT_TRUE(WaitUntil([&] { return !sales->IsEventsRequestRunning(); }));
    }
    manager().LogoutAll(true);
    manager().RemoveAllConnections();
    RegistryKey::DeleteKeyTree(HKEY_CURRENT_USER, kMsgBoxKey);
  }

  QN::ConnectionManager& manager() { return app.GetConnectionManager(); }

  std::shared_ptr<QN::Connection> AddAccount(const std::wstring& guid, const std::wstring& name) {
    auto connection = QN::Connection::Create<TestSupport::ProbeConnection>(
        &manager(), guid, TestSupport::TestAccount(server, name));
    connection->SetRetryDelay(0);
    EXPECT_TRUE(manager().AddConnection(connection));
    return connection;
  }

  // `customise` may change the parts before the window takes them.
  MainFrame& MakeFrame(const std::function<void(QN::MainFrameParts&)>& customise = {}) {
    QN::MainFrameParts parts = QN::MainFrameParts::Placeholders();
    if (customise) customise(parts);
    auto counting = std::make_unique<CountingRibbon>();
    ribbon = counting.get();
    parts.ribbon = std::move(counting);
    frame = std::make_unique<MainFrame>(app, std::move(parts));
    EXPECT_TRUE(frame->Create());
    frame->resize(1000, 720);
    frame->show();
    return *frame;
  }

  // The Sales account logged in with its server tab.
  void LogIn() {
    sales = AddAccount(kGuid, L"Sales");
    sales->Login(QN::kStatusOnline);
    ASSERT_TRUE(WaitUntil([&] { return sales->IsLoggedIn() && sales->GetUpdateInfo(); }));
    ASSERT_TRUE(WaitUntil([&] { return frame->GetServerTab(sales) != nullptr; }));
  }

  // A visitor waiting in a pending chat, known to the connection's last update.
  // `customise` may change both records before they go into the model.
  void AddPendingVisitorChat(
      int chatId = kChatId, const std::string& visitor = "vs-1",
      const std::function<void(TestSupport::Visitor&, TestSupport::PendingChat&)>& customise = {}) {
    server.WithModel([&](TestSupport::HelpdeskModel& m) {
      TestSupport::Visitor v;
      v.sessionId = visitor;
      v.incomingChat = true;
      v.currentPage = "https://shop.example/basket";
      v.pageTitle = "Basket";
      v.chatterId = "chatter-" + visitor;
      v.ipAddress = "192.0.2.7";
      v.country = "NZ";
      v.countryName = "New Zealand";
      TestSupport::Footprint step;
      step.id = 1;
      step.url = "https://shop.example/";
      step.title = "Shop";
      v.footprints.push_back(step);
      m.visitors.push_back(v);
      TestSupport::PendingChat chat;
      chat.chatObjectId = chatId;
      chat.userFullName = kVisitorName;
      chat.chatSessionId = "cs-" + std::to_string(chatId);
      chat.visitorSessionId = visitor;
      if (customise) customise(m.visitors.back(), chat);
      m.AddPendingChat(chat);
    });
    sales->QueueUpdate();
    ASSERT_TRUE(WaitUntil([&] {
      const auto update = sales->GetUpdateInfo();
      if (!update) return false;
      for (const auto& pending : update->pendingChats)
        if (pending->chatObjectId == chatId) return true;
      return false;
    }));
  }

  std::shared_ptr<ChatTab> TabOf(int chatId) {
    return std::dynamic_pointer_cast<ChatTab>(sales->FindChat(chatId));
  }

  // "Accept all": the chat's tab opens on this thread.
  std::shared_ptr<ChatTab> AcceptAll(int chatId = kChatId) {
    sales->AcceptAllChats();
    EXPECT_TRUE(WaitUntil([&] { return TabOf(chatId) != nullptr; }));
    return TabOf(chatId);
  }

  // One chat-events request of the account, answered and handled, and what it posted run.
  void Exchange() {
    // A request already under way may have been answered before the model changed.
    ASSERT_TRUE(WaitUntil([&] { return !sales->IsEventsRequestRunning(); }));
    const size_t events = server.Requests(Route::kEvents).size();
    sales->SendChatUpdate(false);
    ASSERT_TRUE(server.WaitForRequests(Route::kEvents, events + 1));
    ASSERT_TRUE(WaitUntil([&] { return !sales->IsEventsRequestRunning(); }));
    QCoreApplication::processEvents();
  }

  // The transcript's page, loaded.
  static bool PageReady(const std::shared_ptr<ChatTab>& tab) {
    auto* page = static_cast<Telvar::DHTMLDialog*>(tab->GetMessageView()->Widget());
    return page && page->WaitForDocument();
  }

  TestSupport::IsolatedUser user;
  TestSupport::SettingsGuard settings;
  TestSupport::HelpdeskTestServer server;
  QN::AppServices services;
  QN::CQuenloApp app{services};
  std::unique_ptr<MainFrame> frame;
  CountingRibbon* ribbon = nullptr;
  std::shared_ptr<QN::Connection> sales;
};

}  // namespace
