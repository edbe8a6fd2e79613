// The console's main road, end to end under an X server: the standard main window in a private
// home logs into the helpdesk test server, shows its visitors, raises the chat request, opens
// the accepted chat, enters it with the greeting, sends a typed message, shows the visitor's
// typing, reply and the roster, hands a second chat on, leaves the first and opens the staff
// control panel in a browser tab with the real `webpane`. A picture of the screen at each step
// when TELVAR_SCREENSHOT_DIR is set.
#include <QScreen>

#include "common/AppSettings.h"
#include "common/SettingsChat.h"

#include "console/shell/InfoView.h"
#include "console/shell/PopupAlertWindow.h"
#include "console/visitors/ServerView.h"
#include "tests/console/chat/ChatTabFixture.h"
#include "tests/console/shell/NoSoftPhone.h"

namespace {

using QN::PopupAlertWindow;
using TestSupport::Sender;

class ChatMainRoadTest : public ChatTabTest {
 protected:
  MainFrame& MakeStandardFrame() {
    TestSupport::DisableSoftPhone();
    // The chat poll is far off: only the steps send chat-events requests.
    QN::SettingsChat& chat = *QN::GetAppSettings().chat;
    {
      Telvar::SettingsCategoryLock lock(chat);
      chat.POLLINTERVALSECONDS = 3600;
    }
    frame = std::make_unique<MainFrame>(app);
    EXPECT_TRUE(frame->Create());
    frame->setGeometry(0, 0, 1024, 768);
    frame->show();
    return *frame;
  }
  std::vector<std::shared_ptr<PopupAlertWindow>> Alerts(int type) const {
    std::vector<std::shared_ptr<PopupAlertWindow>> found;
    for (const auto& window : frame->GetAlertManager()->GetWindows())
      if (window->GetAlertType() == type) found.push_back(window);
    return found;
  }
  // The whole screen, once the engine has painted what the step waited for.
  void Shot(const char* name) {
    const char* dir = getenv("TELVAR_SCREENSHOT_DIR");
    if (!dir) return;
    // The screen shows the strip's header's last change once the X server has drawn it.
    QWidget* header = frame->GetTabbedView()->Header();
    WaitUntil(
        [&] {
          const QImage own = header->grab().toImage().convertToFormat(QImage::Format_RGB32);
          const QPoint at = header->mapToGlobal(QPoint(0, 0));
          const QImage seen = QGuiApplication::primaryScreen()
                                  ->grabWindow(0, at.x(), at.y(), header->width(), header->height())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
          return own == seen;
        },
        std::chrono::seconds(5));
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) +
                                                         QLatin1Char('/') + name);
  }
  static bool Shows(const std::shared_ptr<ChatTab>& tab, const std::wstring& text) {
    return PageText(tab->GetMessageView()).find(text) != std::wstring::npos;
  }
  static QVariant Eval(const std::shared_ptr<ChatTab>& tab, const QString& script) {
    auto* page = static_cast<Telvar::DHTMLDialog*>(tab->GetMessageView()->Widget());
    return page ? page->CallScriptFunction1(L"eval", script, false) : QVariant();
  }
  // Clicks an alert's first button (Accept).
  static void Accept(const std::shared_ptr<PopupAlertWindow>& alert) {
    QTest::mouseClick(alert.get(), Qt::LeftButton, {},
                      alert->GetItemRect(PopupAlertWindow::kItemButton1).center());
  }
};

TEST_F(ChatMainRoadTest, FromLoginThroughTwoChatsToTheControlPanel) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
  const Sender vera = Sender::Visitor("vs-1", 7, "Vera");
  // 1. The console starts and the account logs in: the grid shows the visitors.
  server.WithModel([](TestSupport::HelpdeskModel& m) {
    for (const char* id : {"vs-1", "vs-2"}) {
      TestSupport::Visitor v;
      v.sessionId = id;
      v.chatterId = std::string("chatter-") + id;
      v.currentPage = "https://shop.example/basket";
      v.pageTitle = "Basket";
      v.ipAddress = "192.0.2.7";
      v.country = "NZ";
      v.countryName = "New Zealand";
      v.variables = {{"Plan", "Gold"}};
      m.visitors.push_back(v);
    }
  });
  MainFrame& f = MakeStandardFrame();
  LogIn();
  QN::ServerTab& serverTab = *f.GetServerTab(sales);
  ASSERT_TRUE(WaitUntil([&] { return serverTab.GetView().GetVisitorCount() == 2; }));
  serverTab.GetView().SelectVisitor(sales->GetUpdateInfo()->visitors[0], 0);
  Shot("road-1-visitors.png");

  // 2. A chat request blinks and raises an alert; Accept opens the chat tab.
  server.WithModel([](TestSupport::HelpdeskModel& m) {
    for (int id : {501, 502}) {
      TestSupport::PendingChat chat;
      chat.chatObjectId = id;
      chat.userFullName = id == 501 ? "Vera" : "Walt";
      chat.userEmail = id == 501 ? "vera@example.test" : "walt@example.test";
      chat.subject = "Basket";
      chat.departmentTitle = "Sales";
      chat.chatSessionId = "cs-" + std::to_string(id);
      chat.visitorSessionId = id == 501 ? "vs-1" : "vs-2";
      m.AddPendingChat(chat);
    }
  });
  sales->QueueUpdate();
  ASSERT_TRUE(WaitUntil([&] { return Alerts(QN::kAlertChat).size() == 2; }));
  Shot("road-2-chat-alert.png");
  std::shared_ptr<PopupAlertWindow> first;
  for (const auto& alert : Alerts(QN::kAlertChat))
    if (alert->GetChatInfo()->chatObjectId == 501) first = alert;
  ASSERT_NE(first, nullptr);
  Accept(first);
  ASSERT_TRUE(WaitUntil([&] { return TabOf(501) != nullptr; }));
  auto chat = TabOf(501);
  ASSERT_TRUE(PageReady(chat));

  // 3. The entry and the greeting are confirmed.
  Exchange();
  ASSERT_TRUE(WaitUntil([&] { return chat->IsInputEnabled(); }));
  ASSERT_TRUE(WaitUntil([&] { return Shows(chat, L"Hello, Ann here."); }));
  EXPECT_TRUE(Shows(chat, L"vera@example.test"));
  // The greeting waits for the next request: it costs none of its own.
  const size_t eventsBefore = server.Requests(Route::kEvents).size();
  QCoreApplication::processEvents();
  EXPECT_EQ(server.Requests(Route::kEvents).size(), eventsBefore);
  Exchange();
  EXPECT_TRUE(WaitUntil([&] {
    return Eval(chat, QStringLiteral("document.querySelectorAll('.pending').length")).toInt() == 0;
  }));
  const auto greetings = server.WithModel([](auto& m) { return m.ClientEventsOf("message"); });
  ASSERT_EQ(greetings.size(), 1u);
  EXPECT_EQ(greetings[0].decodedText, "Hello, Ann here.");
  Shot("road-3-entered.png");

  // 4. A typed message goes out with the next chat poll and loses its marker on confirmation;
  // the own typing reaches the server as 1, then 0.
  QN::ChatEdit& edit = *chat->GetInputFrame()->GetEditBox();
  edit.SetTypingDelay(200);
  edit.setFocus();
  QTest::keyClicks(&edit, "Your basket is back.");
  QTest::keyClick(&edit, Qt::Key_Return);
  std::wstring typed;
  for (const auto& event : chat->GetOutgoingEvents())
    if (event->type == QN::kChatEventTextMessage) typed = event->guid;
  ASSERT_FALSE(typed.empty());
  ASSERT_TRUE(WaitUntil([&] { return !edit.IsTyping(); }));
  const size_t eventsBeforeTyped = server.Requests(Route::kEvents).size();
  EXPECT_TRUE(WaitUntil([&] {
    return Eval(chat, QStringLiteral("document.getElementById('%1').classList.contains('pending')")
                          .arg(QString::fromStdWString(typed)))
        .toBool();
  }));
  Shot("road-4-typed.png");
  EXPECT_EQ(server.Requests(Route::kEvents).size(), eventsBeforeTyped) << "no request of its own";
  Exchange();  // the next chat-events request
  EXPECT_TRUE(WaitUntil([&] {
    return !Eval(chat, QStringLiteral("document.getElementById('%1').classList.contains('pending')")
                           .arg(QString::fromStdWString(typed)))
                .toBool();
  }));
  const auto typing = server.WithModel([](auto& m) { return m.ClientEventsOf("typing"); });
  ASSERT_EQ(typing.size(), 2u);
  EXPECT_EQ(typing[0].type, "1");
  EXPECT_EQ(typing[1].type, "0");
  const auto typedSent = server.WithModel([](auto& m) { return m.ClientEventsOf("message"); });
  ASSERT_EQ(typedSent.size(), 2u);
  EXPECT_EQ(typedSent[1].decodedText, "Your basket is back.");

  // 5. The visitor types, the notice shows; the reply hides it and raises a message alert;
  // the roster lists both.
  chat->GetMessageView()->ShowRoster(true);
  server.WithModel([&](TestSupport::HelpdeskModel& m) {
    m.SetParticipants(501, {{vera}, {Sender::Staff(1, "Ann Archer")}});
    m.AddTyping(501, vera, 1);
  });
  Exchange();
  ASSERT_TRUE(WaitUntil([&] {
    return Eval(chat, QStringLiteral("byId('typing').classList.contains('shown')")).toBool();
  }));
  Shot("road-5-typing.png");
  QWidget elsewhere;
  elsewhere.setGeometry(700, 500, 200, 100);
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return !f.isActiveWindow(); }));
  server.WithModel([&](TestSupport::HelpdeskModel& m) {
    m.AddMessage(501, vera, "Thanks, the basket is back!");
  });
  Exchange();
  ASSERT_TRUE(WaitUntil([&] { return Shows(chat, L"Thanks, the basket is back!"); }));
  EXPECT_TRUE(WaitUntil([&] {
    return !Eval(chat, QStringLiteral("byId('typing').classList.contains('shown')")).toBool();
  }));
  EXPECT_TRUE(WaitUntil([&] { return Alerts(QN::kAlertMessage).size() == 1; }));
  EXPECT_TRUE(WaitUntil([&] {
    return Eval(chat, QStringLiteral("Array.from(document.querySelectorAll('#rosterlist "
                                     ".rostername')).map(e => e.textContent).join('|')"))
               .toString() == QStringLiteral("chatter-vs-1|Ann Archer");
  }));
  Shot("road-5-reply.png");
  elsewhere.hide();
  f.activateWindow();

  // 6. The second chat, accepted too, is handed on to "bob" at once.
  std::shared_ptr<PopupAlertWindow> second;
  for (const auto& alert : Alerts(QN::kAlertChat))
    if (alert->GetChatInfo()->chatObjectId == 502) second = alert;
  ASSERT_NE(second, nullptr);
  Accept(second);
  ASSERT_TRUE(WaitUntil([&] { return TabOf(502) != nullptr; }));
  auto other = TabOf(502);
  ASSERT_TRUE(PageReady(other));
  Exchange();
  ASSERT_TRUE(WaitUntil([&] { return other->IsInputEnabled(); }));
  const size_t eventsBeforeTransfer = server.Requests(Route::kEvents).size();
  other->TransferChat(2, 1);
  ASSERT_TRUE(server.WaitForRequests(Route::kEvents, eventsBeforeTransfer + 1));
  ASSERT_TRUE(WaitUntil([&] {
    return !server.WithModel([](auto& m) { return m.ClientEventsOf("transfer"); }).empty();
  }));
  Shot("road-6-second-chat.png");

  // 7. Leaving the first chat sends the leave event; the tab shows the end.
  f.GetTabbedView()->SelectTab(f.GetTabbedView()->Model().IndexOf(chat->GetTabItem()));
  chat->LeaveChat();
  EXPECT_TRUE(WaitUntil([&] { return Shows(chat, LangString(L"IDS_CF_LEFT")); }));
  Exchange();
  const auto actions = server.WithModel([](auto& m) { return m.ClientEventsOf("chataction"); });
  EXPECT_TRUE(std::any_of(actions.begin(), actions.end(), [](const auto& a) {
    return a.type == "leave" && a.chatObjectId == 501;
  }));
  EXPECT_FALSE(chat->IsInputEnabled());
  EXPECT_TRUE(WaitUntil([&] {
    return !Eval(chat, QStringLiteral("byId('roster').classList.contains('shown')")).toBool();
  })) << "an ended chat hides its roster";
  Shot("road-7-left.png");

  // 8. The staff control panel opens in a browser tab with the real browser host.
  const int tabs = f.GetTabbedView()->Model().GetCount();
  ASSERT_TRUE(f.OpenWebPage(3));
  EXPECT_TRUE(WaitUntil([&] { return f.GetTabbedView()->Model().GetCount() == tabs + 1; },
                        std::chrono::seconds(30)));
  EXPECT_TRUE(WaitUntil(
      [&] { return !server.Requests("/staff/index.php?/Core/Dashboard/Index").empty(); },
      std::chrono::seconds(30)));
  // The host's page is drawn inside the tab.
  QN::TabbedView& strip = *f.GetTabbedView();
  const QColor pageColour(TestSupport::HelpdeskTestServer::kPageColour);
  const auto stripCentreIsPage = [&] {
    const QPoint centre = strip.mapToGlobal(strip.rect().center());
    const QImage shot = f.screen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage();
    return !shot.isNull() && shot.pixelColor(0, 0) == pageColour;
  };
  EXPECT_TRUE(WaitUntil(stripCentreIsPage, std::chrono::seconds(30)));
  Shot("road-8-control-panel.png");
  // Another tab selected, the host's window leaves the strip to it.
  const int panel = strip.GetSelectedIndex();
  strip.SelectTab(0);
  EXPECT_TRUE(WaitUntil([&] { return !stripCentreIsPage(); }, std::chrono::seconds(10)))
      << "the page still covers the selected tab";
  strip.SelectTab(panel);
  EXPECT_TRUE(WaitUntil(stripCentreIsPage, std::chrono::seconds(10)));

}

}  // namespace
