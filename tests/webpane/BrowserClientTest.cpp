// Browsers of the host in this process (pages drawn off screen), reporting to a recording
// console: HTTP authentication through the dialog, the context menu's commands, key records and
// the links that may leave the browser.
#include "webpane/BrowserClient.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <functional>

#include "platform/core/Text.h"
#include "platform/core/Ui.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/support/TestEnv.h"
#include "tests/support/http/TestHttpServer.h"
#include "tests/webpane/StandInConsole.h"
#include "tests/webpane/InProcessBrowser.h"
#include "tests/webpane/UrlRecorder.h"
#include "webpane/BrowserAuthDialog.h"
#include "webpane/BrowserWindowManager.h"

using IPC::EventId;

namespace {

using WebpaneTest::OnNextPopup;
using WebpaneTest::RecordingConsole;
using WebpaneTest::RecordingOpener;

// Creates the one QApplication of the process; later calls return early. argc and argv are static
// because QApplication keeps referring to them, and the OpenGL attribute has to be set before the
// application is constructed.
void EnsureApp() {
  static int argc = 1;
  static char arg0[] = "webpane_client_tests";
  static char* argv[] = {arg0, nullptr};
  if (QApplication::instance()) return;
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  new QApplication(argc, argv);
  Platform::InstallQtUiServices();
  LangLoadPack(WebpaneTest::LangPackPath());
}

// The zero margin puts the first element at the top left corner of the view, which the click
// positions in the links test count on. Both texts are inserted unescaped, so `body` may hold
// markup.
std::string Page(const std::string& title, const std::string& body = "") {
  return "<html><head><title>" + title + "</title></head><body style='margin:0'>" + body +
         "</body></html>";
}

// Each test gets its own server, recording console and opener, while the QApplication is shared.
// Tests call Open() and then WaitForLoadEnd(), and read what the recorders collected.
class BrowserClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    GlobalBrowserWindowManager().SetEmptyAction(nullptr);
    auto& s = server_.server();
    // Only requests that carry credentials reach authorizations_; the first one, answered 401,
    // leaves no entry. The realm holds markup so that a test can tell whether the server's text
    // gets into the dialog.
    s.Get("/secret", [this](const httplib::Request& request, httplib::Response& response) {
      if (!request.has_header("Authorization")) {
        response.status = 401;
        response.set_header("WWW-Authenticate", "Basic realm=\"Staff <b>area</b>\"");
        return;
      }
      authorizations_.push_back(request.get_header_value("Authorization"));
      response.set_content(Page("Inside"), "text/html");
    });
    s.Get("/page", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(Page("Page"), "text/html");
    });
    // Each link is a block 100 pixels high, so foo: covers y 0 to 99 and mailto: y 100 to 199.
    // Clicks at y 50 and y 150 hit the middle of each.
    s.Get("/links", [](const httplib::Request&, httplib::Response& response) {
      const char* block = "style='display:block;height:100px'";
      response.set_content(
          Page("Links", std::string("<a id=foo href='foo:bar' ") + block + ">foo</a><a href='mailto:a@example.com' " +
                            block + ">mail</a>"),
          "text/html");
    });
    // One request per connection: the engine keeps idle connections, and the server's end would
    // wait for them.
    s.set_keep_alive_max_count(1);
    ASSERT_TRUE(server_.Start());
    opener_.emplace();
    // Copies the installed services and replaces the opener alone, so the other Qt services keep
    // working while links meant for the default browser end up in opener_.
    Platform::UiServices services = Platform::Ui();
    services.shellOpener = &*opener_;
    Platform::InstallUiServices(services);
  }

  void TearDown() override {
    for (auto& client : clients_) client->CloseBrowser();
    clients_.clear();
    // Carries out any deleteLater() still pending while profiles_ is alive, because a web page has
    // to be deleted before its profile.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // A browser in a profile of its own (no credentials cached from an earlier case).
  BrowserClient& Open(const std::string& path) {
    profiles_.push_back(std::make_unique<QWebEngineProfile>());
    // Lets a link with a scheme unknown to the engine go out only after a user's action; the links
    // test relies on this to tell a click from a script.
    profiles_.back()->settings()->setUnknownUrlSchemePolicy(
        QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
    auto client = std::make_shared<BrowserClient>(console_, profiles_.back().get(), 0,
                                                  Platform::Utf8ToWide(server_.Url(path)), L"",
                                                  0, false);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a reference cannot do.
    EXPECT_TRUE(client->Create());
    clients_.push_back(client);
    return *client;
  }

  // Counts every LoadEnd since console_.events was last cleared, so a test that loads again clears
  // the events first. qWaitFor keeps processing Qt events, which lets dialogs and pages go on
  // meanwhile.
  bool WaitForLoadEnd(size_t count = 1) {
    return QTest::qWaitFor([&] { return console_.Count(EventId::LoadEnd) >= count; }, 15000);
  }

  // Declared first, so it is in place before the other members are constructed and outlives them.
  TestSupport::IsolatedUser user_;
  TestSupport::TestHttpServer server_;
  RecordingConsole console_;
  std::optional<RecordingOpener> opener_;
  std::vector<std::string> authorizations_;
  std::vector<std::unique_ptr<QWebEngineProfile>> profiles_;  // outlive the clients' pages
  std::vector<std::shared_ptr<BrowserClient>> clients_;
};

TEST_F(BrowserClientTest, SitesAskingForCredentialsGetTheDialog) {
  struct Case {
    bool confirm;
    QString user, password;
    std::vector<std::string> sent;  // Authorization headers the server saw
  };
  // The expected header is the Base64 of user, colon and password: "agent:pa:ss" gives
  // YWdlbnQ6cGE6c3M=, and two empty texts leave ":", which gives Og==. The colon inside the
  // password checks that it is passed on unchanged.
  const Case cases[] = {
      {true, "agent", "pa:ss", {"Basic YWdlbnQ6cGE6c3M="}},
      {true, "", "", {"Basic Og=="}},  // empty texts are still credentials
      {false, "agent", "pass", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user.toStdString());
    authorizations_.clear();
    console_.events.clear();
    QString label;
    bool masked = false;
    // Registered before Open(), as the dialog comes up while the load is being waited for. The
    // findings are stored in locals and checked after the load.
    OnNextPopup([&](QWidget* dialog) {
      label = qobject_cast<QLabel*>(Platform::FindDialogItem(dialog, BrowserAuthDialog::kLabelHost))->text();
      auto* password = qobject_cast<QLineEdit*>(Platform::FindDialogItem(dialog, BrowserAuthDialog::kEditPassword));
      masked = password->echoMode() == QLineEdit::Password;
      qobject_cast<QLineEdit*>(Platform::FindDialogItem(dialog, BrowserAuthDialog::kEditUser))->setText(c.user);
      password->setText(c.password);
      qobject_cast<QPushButton*>(Platform::FindDialogItem(
          dialog, c.confirm ? BrowserAuthDialog::kOk : BrowserAuthDialog::kCancel))->click();
    });
    Open("/secret");
    // A cancelled dialog is expected to end the load too, so the empty list in the last case is
    // compared only once the browser has finished.
    ASSERT_TRUE(WaitForLoadEnd());
    EXPECT_EQ(authorizations_, c.sent);
    EXPECT_TRUE(label.contains("127.0.0.1")) << label.toStdString();
    EXPECT_FALSE(label.contains("area")) << "the realm is the server's text and is not shown";
    EXPECT_TRUE(masked);
  }
}

TEST_F(BrowserClientTest, ContextMenuCommands) {
  BrowserClient& client = Open("/page");
  ASSERT_TRUE(WaitForLoadEnd());
  const std::wstring link = Platform::Utf8ToWide(server_.Url("/page?linked"));
  ContextMenuInfo page;
  ContextMenuInfo onLink;
  onLink.typeFlags = kMenuTypeLink;
  onLink.linkUrl = link;
  ContextMenuInfo onScriptLink = onLink;
  onScriptLink.linkUrl = L"javascript:alert(1)";

  // The page's menu as shown: texts of the language pack, no history yet.
  QStringList shown;
  // Separators become "-" and disabled entries get "(off)", so one list comparison covers order,
  // texts and enabled state. Escape closes the menu without choosing a command.
  OnNextPopup([&](QWidget* popup) {
    for (QAction* action : qobject_cast<QMenu*>(popup)->actions())
      shown << (action->isSeparator() ? "-" : action->text() + (action->isEnabled() ? "" : "(off)"));
    QTest::keyClick(popup, Qt::Key_Escape);
  });
  EXPECT_TRUE(client.ShowContextMenu(page));
  EXPECT_EQ(shown, QStringList({"Back(off)", "Forward(off)", "Reload", "-", "Print...", "View source"}));

  struct Case {
    const char* what;
    const ContextMenuInfo& info;
    int command;
    std::function<bool()> done;
  };
  // Requests() waits for arrived requests to be recorded, so the first page load is already in
  // this number and cannot pass for the reload.
  const size_t pageRequests = server_.Requests().size();
  // The order matters, since the recorders are not cleared between cases. The script link has to
  // run while `opened` is still empty; the next case then expects exactly one address, which would
  // also expose a script link opened late.
  const Case cases[] = {
      {"reload", page, kMenuReload, [&] { return server_.Requests().size() > pageRequests; }},
      {"open in new tab", onLink, kMenuOpenLinkNewTab, [&] {
         // The count is tested first, so back() is not called on an empty list. The tab event must
         // also be the newest one.
         return console_.Count(EventId::OpenInNewTab) == 1 &&
                IPC::UrlEvent::GetText(RecordingConsole::Of(console_.events.back())) == link;
       }},
      {"copy link", onLink, kMenuCopyLink,
       [&] { return QApplication::clipboard()->text() == Platform::ToQString(link); }},
      {"script link to the default browser", onScriptLink, kMenuOpenLinkDefault,
       [&] { return opener_->opened.empty(); }},
      {"default browser", onLink, kMenuOpenLinkDefault,
       [&] { return opener_->opened == std::vector<std::wstring>{link}; }},
      {"open link", onLink, kMenuOpenLink, [&] {
         // Searches all events, because others may follow the one looked for.
         for (const auto& e : console_.events)
           if (RecordingConsole::Of(e)->id == 7 && IPC::UrlEvent::GetText(RecordingConsole::Of(e)) == link)
             return true;
         return false;
       }},
  };
  for (const Case& c : cases) {
    OnNextPopup([&](QWidget* popup) {
      auto* menu = qobject_cast<QMenu*>(popup);
      // Finds the entry by the command number stored in its data, not by its text, and chooses it
      // with Return as a user would.
      for (QAction* action : menu->actions())
        if (action->data().toInt() == c.command) menu->setActiveAction(action);
      QTest::keyClick(menu, Qt::Key_Return);
    });
    EXPECT_TRUE(client.ShowContextMenu(c.info)) << c.what;
    EXPECT_TRUE(QTest::qWaitFor(c.done, 10000)) << c.what;
  }
  // A link opened in a new tab must carry no post data.
  for (const auto& e : console_.events) {
    if (RecordingConsole::Of(e)->id != static_cast<uint32_t>(EventId::OpenInNewTab)) continue;
    EXPECT_EQ(RecordingConsole::Of(e)->key, 0u);
    EXPECT_EQ(IPC::ReadText(reinterpret_cast<const IPC::UrlPostEvent*>(e.data())->post, IPC::kUrlUnits), L"");
  }
}

TEST_F(BrowserClientTest, KeysAreReportedWithTheirModifiers) {
  BrowserClient& client = Open("/page");
  ASSERT_TRUE(WaitForLoadEnd());
  // The view passes keyboard and mouse input to its focus proxy, so simulated events have to be
  // sent to that widget.
  QWidget* target = client.GetBrowser()->focusProxy();
  ASSERT_NE(target, nullptr);
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    uint32_t message, virtualKey, lParam;
  };
  // Modifiers are combined as flags in lParam: Ctrl+F5 keeps key code 0x74 and adds kKeyCtrl. Alt
  // also changes the message, so Alt+D arrives as WM_SYSKEYDOWN.
  const Case cases[] = {
      {Qt::Key_F5, Qt::NoModifier, IPC::WM_KEYDOWN, 0x74, 0},
      {Qt::Key_F5, Qt::ControlModifier, IPC::WM_KEYDOWN, 0x74, IPC::kKeyCtrl},
      {Qt::Key_D, Qt::AltModifier, IPC::WM_SYSKEYDOWN, 'D', IPC::kKeyAlt},
      {Qt::Key_Tab, Qt::ShiftModifier | Qt::ControlModifier, IPC::WM_KEYDOWN, 0x09,
       IPC::kKeyShift | IPC::kKeyCtrl},
  };
  for (const Case& c : cases) {
    console_.events.clear();
    QTest::keyPress(target, c.key, c.modifiers);
    QTest::keyRelease(target, c.key, c.modifiers);
    // Exactly one after press and release shows that the release is not reported as a second
    // KeyDown. Being fatal, the check also keeps front() off an empty list.
    ASSERT_EQ(console_.Count(EventId::KeyDown), 1u) << c.virtualKey;
    const auto* key = reinterpret_cast<const IPC::KeyEvent*>(console_.events.front().data());
    EXPECT_EQ(key->msg.message, c.message);
    EXPECT_EQ(key->msg.wParam, c.virtualKey);
    EXPECT_EQ(key->msg.lParam, c.lParam);
    EXPECT_EQ(key->key, 0u);
  }
}

TEST_F(BrowserClientTest, OnlyDesktopSchemesLeaveTheBrowserAndOnlyOnAClick) {
  WebpaneTest::UrlRecorder recorder;
  // Both schemes lead to the recorder instead of a desktop program, so a foo: link that was let
  // through would show up as well.
  QDesktopServices::setUrlHandler("mailto", &recorder, "Open");
  QDesktopServices::setUrlHandler("foo", &recorder, "Open");
  BrowserClient& client = Open("/links");
  ASSERT_TRUE(WaitForLoadEnd());
  const size_t beforeBrowse = console_.Count(EventId::BeforeBrowse);
  QWidget* target = client.GetBrowser()->focusProxy();
  QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(20, 50));   // foo:bar
  QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(20, 150));  // mailto:
  // The foo: link was clicked first, so finding mailto: alone in the list shows that the foo:
  // click was dropped.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.opened.isEmpty(); }, 10000));
  EXPECT_EQ(recorder.opened, QStringList({"mailto:a@example.com"}));
  // A script may not send the user out of the browser.
  client.GetBrowser()->page()->runJavaScript("location.href='mailto:b@example.com'; document.title='ran'");
  // The script sets the title after trying to navigate, so the title event tells that the attempt
  // has been made. The count of 2 allows for the page's own title.
  ASSERT_TRUE(QTest::qWaitFor([&] { return console_.Count(EventId::TitleChange) >= 2; }, 10000));
  EXPECT_EQ(recorder.opened.size(), 1);
  EXPECT_EQ(console_.Count(EventId::BeforeBrowse), beforeBrowse) << "nothing was browsed";
  // The handlers point to the local recorder and have to be removed before it goes out of scope.
  QDesktopServices::unsetUrlHandler("mailto");
  QDesktopServices::unsetUrlHandler("foo");
}

}  // namespace
