// The main window off screen over a real connection manager whose accounts talk to the helpdesk
// test server; the ribbon, pane contents, phone, browser-host watcher and timers are recording
// fakes.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QTabBar>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "common/AppSettings.h"
#include "common/ui/DHTMLDialog.h"
#include "common/ui/MsgBox.h"
#include "common/ui/PersistentQueueComboBox.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/Ribbon.h"
#include "console/shell/TabbedBrowser.h"
#include "tests/console/shell/StandInBrowserHost.h"
#include "console/shell/ServerTab.h"
#include "console/visitors/GeoIPCtrl.h"
#include "console/visitors/MonitorCtrl.h"
#include "console/shell/TabGroup.h"
#include "platform/core/RegistryStore.h"
#include "platform/core/Text.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/console/connection/ConnectionTestSupport.h"
#include "tests/support/FakeUi.h"
#include "tests/support/FitCheck.h"
#include "tests/support/UiTestSupport.h"
#include "tests/console/shell/NoSoftPhone.h"
#include "tests/support/WebViewTestProgram.h"

namespace {

using QN::MainFrame;
using Log = std::vector<std::string>;
namespace Route = TestSupport::HelpdeskRoute;

// The GUID is the key of an account and also of its tab group in the strip, so the tests look up
// both with the same constant.
constexpr wchar_t kGuidA[] = L"AAAA0000000000000000000000000001";
constexpr wchar_t kGuidB[] = L"BBBB0000000000000000000000000002";

// ---- recording parts --------------------------------------------------------------------------

class FakeRibbon : public QN::IRibbonBar {
 public:
  explicit FakeRibbon(Log& log) : log_(log) {}
  // There is no widget, so the window has to be able to stand up with a ribbon that gives it
  // nothing to place.
  QWidget* GetWindow() override { return nullptr; }
  bool SelectTab(int id) override {
    selectedTab = id;
    return true;
  }
  void SetControlVisible(int id, bool on) override { visible[id] = on; }
  // A control that was never set counts as hidden. A check for false therefore does not tell a
  // control switched off from one the window left alone, while a check for true proves a call.
  bool IsControlVisible(int id) const override {
    auto found = visible.find(id);
    return found != visible.end() && found->second;
  }
  void SetAddress(const std::wstring& url, bool focus) override {
    address = url;
    addressFocused = focus;
  }
  void SaveAddressHistory() override { log_.push_back("address history saved"); }

  std::map<int, bool> visible;
  int selectedTab = -1;
  // Starts with a text that is not an address, so an empty address written by the window can be
  // told from no call at all.
  std::wstring address = L"(none)";
  bool addressFocused = false;

 private:
  Log& log_;
};

// Stands for the staff list as well as for the chat queue. It keeps the GUID of the last
// connection given to it, or an empty text when the window passed none, and counts the calls to
// Clear.
class FakeAccountPane : public QN::IAccountPane {
 public:
  QWidget* GetWindow() override { return window; }
  void Clear() override { ++clears; }
  void Update(const QN::ConnectionPtr& connection, bool reset) override {
    shown = connection ? connection->GetGuid() : L"";
    lastReset = reset;
  }
  QPointer<QWidget> window = new QWidget;
  int clears = 0;
  std::wstring shown;
  bool lastReset = false;
};

class FakeInfoView : public QN::IInfoView {
 public:
  QWidget* GetWindow() override { return window; }
  void SetVisitor(const std::shared_ptr<const QN::SiteVisitor>& visitor) override {
    ++visitorsSet;
    lastVisitorEmpty = !visitor;
  }
  QPointer<QWidget> window = new QWidget;
  int visitorsSet = 0;
  bool lastVisitorEmpty = false;
};

class FakePhone : public QN::IPhonePane {
 public:
  explicit FakePhone(Log& log) : log_(log) {}
  QWidget* GetWindow() override { return window; }
  void AddStatusListener(QN::IVoIPStatusListener* l) override { listener = l; }
  // The removal is logged just while a listener is registered, so a second removal adds no line
  // and the expected order in the exit test stays exact.
  void RemoveStatusListener(QN::IVoIPStatusListener*) override {
    if (listener) log_.push_back("phone listener removed");
    listener = nullptr;
  }
  // The phone always counts as running here, so leaving the program has something to stop.
  bool IsRunning() const override { return true; }
  // The two texts differ by the wait flag, so the "phone stopped" in the exit test also proves
  // that the window asked to wait for the end.
  void Stop(bool wait) override { log_.push_back(wait ? "phone stopped" : "phone stopped early"); }
  bool AnswerRingingCall() override {
    ++answered;
    return true;
  }
  QPointer<QWidget> window = new QWidget;
  QN::IVoIPStatusListener* listener = nullptr;
  int answered = 0;

 private:
  Log& log_;
};

class FakeBrowserHosts : public QN::IBrowserHostMonitor {
 public:
  FakeBrowserHosts(Log& log, TestSupport::HelpdeskTestServer& server) : log_(log), server_(server) {}
  void Start(std::function<void(int64_t)>) override { log_.push_back("hosts watched"); }
  // The entry carries the number of logout requests the server has received by then. That places
  // the end of the browser hosts before or after the logouts, which the log alone could not show.
  void Stop(bool wait, bool terminate) override {
    log_.push_back(std::string("hosts ended") + (wait ? " wait" : "") + (terminate ? " terminate" : "") +
                   " logouts=" + std::to_string(server_.Requests(Route::kLogout).size()));
  }

 private:
  Log& log_;
  TestSupport::HelpdeskTestServer& server_;
};

class FakeServices : public QN::IFrameServices {
 public:
  FakeServices(Log& log, TestSupport::HelpdeskTestServer& server) : log_(log), server_(server) {}
  void StartTimers() override { log_.push_back("timers started"); }
  void StopTimers() override { log_.push_back("timers stopped"); }
  void RemoveAllAlerts() override { log_.push_back("alerts dropped"); }
  void StartIdleMonitor() override { log_.push_back("idle monitor started"); }
  // Notes the logout count as the browser hosts do, so the exit test can see that the monitor
  // stops after the accounts have logged out.
  void StopIdleMonitor() override {
    log_.push_back("idle monitor stopped logouts=" +
                   std::to_string(server_.Requests(Route::kLogout).size()));
  }

 private:
  Log& log_;
  TestSupport::HelpdeskTestServer& server_;
};

// A tab of the strip; its window belongs to the strip once shown.
class FakeTab : public QN::TabbedWindow, public QN::IChatTab, public QN::IBrowserTab {
 public:
  explicit FakeTab(int kind) : kind_(kind) {}
  // Once shown, the widget has a parent and goes with it, so it is deleted here just when nobody
  // took it. The QPointer is null if Qt has deleted it already, and a second deletion cannot
  // happen.
  ~FakeTab() override {
    if (widget_ && !widget_->parent()) delete widget_.data();
  }
  QWidget* GetWindow() override { return widget_; }
  int GetTabKind() const override { return kind_; }
  bool QueryClose() override { return true; }
  // Counts being activated, not being left, and passes the call on so that the base class keeps
  // its own state right.
  void OnActivate(bool active) override {
    if (active) ++activations;
    TabbedWindow::OnActivate(active);
  }
  std::shared_ptr<QN::ChatInfo> GetChatInfo() const override { return chat; }
  std::wstring GetAddress() const override { return address; }

  // Stays null unless a test sets it; a null chat is how a chat tab without a record looks to the
  // window.
  std::shared_ptr<QN::ChatInfo> chat;
  std::wstring address;
  int activations = 0;

 private:
  int kind_;
  QPointer<QWidget> widget_ = new QWidget;
};

// ---- fixture ----------------------------------------------------------------------------------

class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::EnsureApp();
    // The texts must be loaded before a window is made: titles and messages are compared with
    // entries of this language pack.
    ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
    Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, std::wstring(QN::CQuenloApp::kRegistryKey) + L"MsgBox");
    ASSERT_TRUE(server.Start());
    QN::AppSettings& settings = QN::GetAppSettings();
    {
      // The tray account is remembered and then emptied, so each test starts without a choice. The
      // inner braces end the lock before the manager is set up.
      Telvar::SettingsCategoryLock lock(settings.misc.get());
      trayAccount_ = settings.misc->TRAYICONACCOUNT;
      settings.misc->TRAYICONACCOUNT.clear();
    }
    {
      // Remembered because a test switches the automatic hiding of the information pane off;
      // TearDown writes the value back.
      Telvar::SettingsCategoryLock lock(settings.display.get());
      autoHideInfo_ = settings.display->AUTOHIDEINFO;
    }
    manager().SetAccountFilePath(user.root().File(L"connections.xml"));
    manager().SetRestorePointPath(user.root().File(L"RestorePoint.xml"));
    manager().Initialize();
  }
  void TearDown() override {
    // The window has to go first, then its deferred deletions have to run, and just then are the
    // connections dropped. In another order server tabs would still hold connections the manager
    // is already removing.
    frame.reset();
    // The server tabs go by deferred deletion and hold their connections until then.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    manager().LogoutAll(true);
    manager().RemoveAllConnections();
    QN::AppSettings& settings = QN::GetAppSettings();
    {
      Telvar::SettingsCategoryLock lock(settings.misc.get());
      settings.misc->TRAYICONACCOUNT = trayAccount_;
    }
    Telvar::SettingsCategoryLock lock(settings.display.get());
    settings.display->AUTOHIDEINFO = autoHideInfo_;
  }

  QN::ConnectionManager& manager() { return app.GetConnectionManager(); }

  // The account points at the test server unless a URL is given. Tests that need no traffic pass
  // one to give the account another scheme, and such an account is not logged in.
  std::shared_ptr<TestSupport::ProbeConnection> AddAccount(const std::wstring& guid,
                                                           const std::wstring& name,
                                                           bool autoLogin = false,
                                                           const std::wstring& url = {}) {
    QN::AccountInfo account = TestSupport::TestAccount(server, name);
    account.SetAutoLogin(autoLogin);
    if (!url.empty()) account.SetUrl(url);
    auto connection =
        QN::Connection::Create<TestSupport::ProbeConnection>(&manager(), guid, account);
    connection->SetRetryDelay(0);
    EXPECT_TRUE(manager().AddConnection(connection));
    return connection;
  }

  // The window with recording parts, created.
  MainFrame& MakeFrame(bool withRibbon = true) {
    // Each fake is made, its plain pointer is kept for the checks, and ownership moves into the
    // parts and from there into the window. The pointers hold until frame is reset; a second
    // MakeFrame replaces them with new ones.
    QN::MainFrameParts parts;
    auto ribbonPart = std::make_unique<FakeRibbon>(log);
    ribbon = ribbonPart.get();
    if (withRibbon) parts.ribbon = std::move(ribbonPart);
    auto staffPart = std::make_unique<FakeAccountPane>();
    staff = staffPart.get();
    parts.staffList = std::move(staffPart);
    auto queuePart = std::make_unique<FakeAccountPane>();
    queue = queuePart.get();
    parts.chatQueue = std::move(queuePart);
    auto infoPart = std::make_unique<FakeInfoView>();
    info = infoPart.get();
    parts.infoView = std::move(infoPart);
    auto phonePart = std::make_unique<FakePhone>(log);
    phone = phonePart.get();
    parts.phone = std::move(phonePart);
    parts.browserHosts = std::make_unique<FakeBrowserHosts>(log, server);
    parts.services = std::make_unique<FakeServices>(log, server);
    frame = std::make_unique<MainFrame>(app, std::move(parts));
    // The result is stored and not asserted, because one test expects the creation to fail. Tests
    // that need a working window check created themselves.
    created = frame->Create();
    // A ribbon that was not handed over is kept by the fixture, so the ribbon pointer stays valid
    // in that case too.
    if (!withRibbon) ribbonHolder_ = std::move(ribbonPart);
    return *frame;
  }

  bool WaitOnline(int count) {
    return QTest::qWaitFor([&] { return frame->GetOnlineCount() == count; }, 10000);
  }
  void LogIn(const std::shared_ptr<QN::Connection>& connection) {
    connection->Login(QN::kStatusOnline);
    // Waits for the first update as well as for the login, since tabs and counts need its data.
    // The assertion ends just this helper, so a test goes on after a failed login and fails at its
    // own checks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->IsLoggedIn() && connection->GetUpdateInfo(); },
                                10000));
  }

  TestSupport::IsolatedUser user;
  TestSupport::SettingsGuard settings;
  TestSupport::HelpdeskTestServer server;
  QN::AppServices services;
  // The order of the members matters: the application is built from services, and the window,
  // declared later, refers to the application. Destruction runs the other way round, so the window
  // is gone before what it uses.
  QN::CQuenloApp app{services};
  Log log;
  FakeRibbon* ribbon = nullptr;
  FakeAccountPane* staff = nullptr;
  FakeAccountPane* queue = nullptr;
  FakeInfoView* info = nullptr;
  FakePhone* phone = nullptr;
  std::unique_ptr<MainFrame> frame;
  bool created = false;

 private:
  std::unique_ptr<FakeRibbon> ribbonHolder_;
  std::wstring trayAccount_;
  int32_t autoHideInfo_ = 1;
};

// ---- pure helpers -----------------------------------------------------------------------------

TEST(MainFrameHelpers, HotkeyToAcceleratorTable) {
  // The modifier bits 16, 17 and 18 of the hot key come out as the flags 0x04, 0x08 and 0x10, and
  // the low part stays the key. With bit 17 and 'K' that is 0x08 and 0x4B; with the three bits and
  // 'Z' it is 0x1C and 0x5A.
  struct Case {
    uint32_t hotkey;
    uint8_t flags;
    uint16_t key;
  } cases[] = {
      {'A', 0x00, 0x41},
      {(1u << 17) | 'K', 0x08, 0x4B},
      {(1u << 18) | (1u << 16) | '7', 0x14, 0x37},
      {(7u << 16) | 'Z', 0x1C, 0x5A},
      {(1u << 17) | 0x70, 0x08, 0x70},  // F1 is outside the character range: kept
      {(1u << 16) | 0x2E, 0x04, 0x2E},  // Delete: kept
  };
  for (const Case& c : cases) {
    uint8_t flags = 0;
    uint16_t key = 0;
    QN::HotkeyToAccelerator(c.hotkey, flags, key);
    EXPECT_EQ(flags, c.flags) << std::hex << c.hotkey;
    EXPECT_EQ(key, c.key) << std::hex << c.hotkey;
  }
}

// The keys a command gets from the hot-key list: a later record of another command with the same
// keys takes them (the built-in list gives Ctrl+Alt+P to two commands).
TEST(MainFrameHelpers, HotkeyOfCommandTable) {
  auto entry = [](int32_t hotkey, int32_t command) {
    HotkeyEntry e;
    e.hotkey = hotkey;
    e.command = command;
    return e;
  };
  const int32_t ctrlAltP = kHotkeyCtrl | kHotkeyAlt | 'P';
  const QKeySequence ctrlAltPKeys(Qt::CTRL | Qt::ALT | Qt::Key_P);
  // An empty key sequence is the answer for a command that is not listed, has no keys or lost them
  // to a later entry. The position decides: with 295 before 32831 the keys belong to 32831, and
  // the other way round 32831 gets none. The extended mark of an arrow key leaves no trace in the
  // result.
  struct Case {
    const char* name;
    std::vector<HotkeyEntry> list;
    int32_t command;
    QKeySequence keys;
  } cases[] = {
      {"alone", {entry(ctrlAltP, 32831)}, 32831, ctrlAltPKeys},
      {"shared, this one later", {entry(ctrlAltP, 295), entry(ctrlAltP, 32831)}, 32831, ctrlAltPKeys},
      {"shared, the other later", {entry(ctrlAltP, 32831), entry(ctrlAltP, 295)}, 32831, {}},
      {"other keys later", {entry(ctrlAltP, 32831), entry(kHotkeyAlt | 'P', 296)}, 32831,
       ctrlAltPKeys},
      {"no keys", {entry(0, 32831)}, 32831, {}},
      {"not in the list", {entry(ctrlAltP, 295)}, 32831, {}},
      {"extended arrow", {entry(kHotkeyExtended | kHotkeyAlt | 0x25, 4009)}, 4009,
       QKeySequence(Qt::ALT | Qt::Key_Left)},
      {"plain key", {entry(0x1B, 4012)}, 4012, QKeySequence(Qt::Key_Escape)},
      {"shift and function key", {entry(kHotkeyShift | 0x74, 57610)}, 57610,
       QKeySequence(Qt::SHIFT | Qt::Key_F5)},
  };
  for (const Case& c : cases) EXPECT_EQ(QN::HotkeyOfCommand(c.list, c.command), c.keys) << c.name;
}

TEST(MainFrameHelpers, VoIPStatusTexts) {
  UiTest::EnsureApp();
  ASSERT_TRUE(LangLoadPack(Platform::ProgramFolder() + L"/lang/default.xml"));
  EXPECT_EQ(QN::GetVoIPStatusText(1), LangString(L"IDS_VOIP_STATUS_AVAILABLE"));
  EXPECT_EQ(QN::GetVoIPStatusText(2), LangString(L"IDS_VOIP_STATUS_PRIVATE"));
  EXPECT_EQ(QN::GetVoIPStatusText(3), LangString(L"IDS_VOIP_STATUS_DND"));
  // Numbers outside 1 to 3 fall back to the offline text, so an unknown status does not look like
  // an available phone.
  for (int other : {0, 4, 99}) EXPECT_EQ(QN::GetVoIPStatusText(other), LangString(L"IDS_VOIP_STATUS_OFFLINE"));
}

// ---- creation ---------------------------------------------------------------------------------

TEST_F(MainFrameTest, WithoutARibbonStartUpEnds) {
  // Create reports failure by its return value and does not end the program itself; what follows
  // from it is left to the caller.
  MakeFrame(false);
  EXPECT_FALSE(created);
}

TEST_F(MainFrameTest, FirstStartPanesAndNothingToLogIn) {
  AddAccount(kGuidA, L"Sales");
  MainFrame& f = MakeFrame();
  ASSERT_TRUE(created);
  EXPECT_EQ(f.windowTitle().toStdWString(), LangString(L"IDS_MAINWND_TITLE"));
  EXPECT_EQ(f.minimumSize(), QSize(600, 450));
  // The order is part of the check: timers first, then the idle monitor, then the watch over the
  // browser hosts.
  EXPECT_EQ(log, (Log{"timers started", "idle monitor started", "hosts watched"}));
  EXPECT_EQ(phone->listener, &f);
  // No account logs in by itself: the go-online control shows.
  EXPECT_TRUE(ribbon->IsControlVisible(MainFrame::kControlGoOnline));
  EXPECT_FALSE(ribbon->IsControlVisible(MainFrame::kControlStatus));
  EXPECT_EQ(manager().GetMainWindow(), &f);

  QDockWidget* queuePane = f.GetPane(MainFrame::kPaneQueue);
  QDockWidget* staffPane = f.GetPane(MainFrame::kPaneStaff);
  QDockWidget* phonePane = f.GetPane(MainFrame::kPaneVoIP);
  QDockWidget* tabsPane = f.GetPane(MainFrame::kPaneTabs);
  QDockWidget* infoPane = f.GetPane(MainFrame::kPaneInfo);
  ASSERT_TRUE(queuePane && staffPane && phonePane && tabsPane && infoPane);
  EXPECT_EQ(staffPane->widget(), staff->window);
  EXPECT_EQ(phonePane->widget(), phone->window);
  EXPECT_EQ(queuePane->widget(), queue->window);
  EXPECT_EQ(infoPane->widget(), info->window);
  EXPECT_EQ(tabsPane->widget(), f.GetTabbedView());
  // The strip has to know the pane it sits in and the window that manages the panes, and both
  // links are made during Create.
  EXPECT_EQ(f.GetTabbedView()->pane, tabsPane);
  EXPECT_EQ(f.GetTabbedView()->paneManager, &f);
  // Without a caption a floating pane could not come back: the strip and the information stay.
  EXPECT_FALSE(tabsPane->features() & QDockWidget::DockWidgetFloatable);
  EXPECT_FALSE(infoPane->features() & QDockWidget::DockWidgetFloatable);
  EXPECT_TRUE(f.tabifiedDockWidgets(staffPane).contains(phonePane));
  EXPECT_TRUE(queuePane->isHidden()) << "the queue opens with an open-queue account";
  // None of the five panes may offer a close button; a pane closed that way could not be brought
  // back from its own caption.
  for (QDockWidget* pane : {queuePane, staffPane, phonePane, tabsPane, infoPane})
    EXPECT_FALSE(pane->features() & QDockWidget::DockWidgetClosable) << pane->objectName().toStdString();
  // The two groups every strip has.
  EXPECT_NE(f.GetTabbedView()->FindGroup(QN::kDefaultTabGroupKey), nullptr);
  EXPECT_NE(f.GetTabbedView()->FindGroup(QN::kCallsTabGroupKey), nullptr);

  // The placement: the frame is laid out with the side panes left of the strip and the
  // visitor information below it.
  f.resize(1000, 700);
  f.show();
  // Geometry is meaningful just after the window has been laid out on screen, so the positions
  // below are read after it was exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  EXPECT_LT(staffPane->geometry().right(), tabsPane->geometry().left());
  EXPECT_LT(tabsPane->geometry().bottom(), infoPane->geometry().top());
  EXPECT_EQ(tabsPane->geometry().left(), infoPane->geometry().left());
  EXPECT_TRUE(tabsPane->isVisible());
  EXPECT_TRUE(infoPane->isVisible());
  EXPECT_LE(tabsPane->titleBarWidget()->height(), 1) << "the strip has no caption";
  EXPECT_LE(infoPane->titleBarWidget()->height(), 1) << "the information has no caption";
  // The staff and phone tabs of their group show the panes' icons.
  int iconTabs = 0;
  // Qt makes the tab bars of grouped dock panes direct children of the main window, so the search
  // stops at that level and does not count the bars inside the tab strip. Two icons are expected,
  // one for the staff and one for the phone.
  for (QTabBar* bar : f.findChildren<QTabBar*>(Qt::FindDirectChildrenOnly))
    for (int i = 0; i < bar->count(); ++i) iconTabs += bar->tabIcon(i).isNull() ? 0 : 1;
  EXPECT_EQ(iconTabs, 2);
  // The cache key tells one icon from another, so this shows that the two panes do not share the
  // same picture.
  EXPECT_FALSE(staffPane->windowIcon().cacheKey() == phonePane->windowIcon().cacheKey());
  // A picture is written just when the environment names a folder for it; the result of the test
  // does not depend on it.
  if (const char* dir = getenv("TELVAR_SCREENSHOT_DIR"))
    f.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/mainframe-first-start.png"));
}

TEST_F(MainFrameTest, TrayAccountAtCreation) {
  // The rule behind the rows: a choice already stored is kept; otherwise the first account with
  // automatic login is taken, and without such an account the first of the list. No accounts leave
  // the setting empty.
  struct Case {
    const char* name;
    std::vector<std::pair<const wchar_t*, bool>> accounts;  // guid, automatic login
    std::wstring preset, expected;
  } cases[] = {
      {"no accounts", {}, L"", L""},
      {"first account", {{kGuidA, false}, {kGuidB, false}}, L"", kGuidA},
      {"first automatic one", {{kGuidA, false}, {kGuidB, true}}, L"", kGuidB},
      {"kept when set", {{kGuidA, true}}, L"CHOSEN", L"CHOSEN"},
  };
  QN::AppSettings& settings = QN::GetAppSettings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from nothing. The window of the row before goes first, then its accounts are
    // logged out, since one marked for automatic login may be busy, and then they are removed.
    frame.reset();
    manager().LogoutAll(true);
    manager().RemoveAllConnections();
    for (const auto& [guid, autoLogin] : c.accounts) AddAccount(guid, guid, autoLogin);
    {
      // The preset has to be stored before the window is made, because the choice is made at
      // creation. The lock ends with the braces and is not held while MakeFrame works with the
      // settings.
      Telvar::SettingsCategoryLock lock(settings.misc.get());
      settings.misc->TRAYICONACCOUNT = c.preset;
    }
    MakeFrame();
    ASSERT_TRUE(created);
    Telvar::SettingsCategoryLock lock(settings.misc.get());
    EXPECT_EQ(settings.misc->TRAYICONACCOUNT, c.expected);
  }
}

TEST_F(MainFrameTest, MarkedAccountsLogInAndTheStatusControlShows) {
  AddAccount(kGuidA, L"Sales", true);
  AddAccount(kGuidB, L"Support", false);
  MainFrame& f = MakeFrame();
  ASSERT_TRUE(created);
  ASSERT_TRUE(WaitOnline(1));
  EXPECT_TRUE(server.WaitForRequests(Route::kLogin, 1));
  // Checked after one account is online, so a login wrongly begun for Support would have had time
  // to show as a second request.
  EXPECT_EQ(server.Requests(Route::kLogin).size(), 1u) << "only the marked account";
  EXPECT_FALSE(ribbon->IsControlVisible(MainFrame::kControlGoOnline));
  EXPECT_TRUE(ribbon->IsControlVisible(MainFrame::kControlStatus));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !manager().IsAnyConnectionBusy(); }, 10000));
  EXPECT_FALSE(f.IsShuttingDown());
}

TEST_F(MainFrameTest, TheWaitCursorShowsWhileAnAccountLogsInOrOut) {
  // The window never asks on its own: each change comes from the account's notices alone.
  const auto waiting = [] {
    return QApplication::overrideCursor() &&
           QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  };
  const auto plain = [] { return QApplication::overrideCursor() == nullptr; };
  // Three answers are held back in advance: two logins and one logout. They are scripted before
  // the window exists, because the marked account starts its login while the window is created.
  server.Script(Route::kLogin, TestSupport::ScriptedAnswer::Hold());
  server.Script(Route::kLogin, TestSupport::ScriptedAnswer::Hold());
  server.Script(Route::kLogout, TestSupport::ScriptedAnswer::Hold());
  auto sales = AddAccount(kGuidA, L"Sales", true);
  auto support = AddAccount(kGuidB, L"Support", false);
  MakeFrame();
  struct Step {
    // The requests field is the running total for its route and not the number of the step: the
    // second login waits for two login requests, the first logout for one. After the steps 1, 2
    // and again 1 account are online.
    const char* name;
    std::function<void()> start;
    const char* route;
    size_t requests;
    int onlineAfter;
  };
  const Step steps[] = {
      {"a login begun at start", [] {}, Route::kLogin, 1, 1},
      {"a login asked for with the window up", [&] { support->Login(QN::kStatusOnline); },
       Route::kLogin, 2, 2},
      {"a logout", [&] { support->QueueLogout(); }, Route::kLogout, 1, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.start();
    // Once the request has reached the server, its answer is held there, so the account stays busy
    // and the cursor can be observed without a race. ReleaseHeld lets it finish.
    ASSERT_TRUE(server.WaitForRequests(step.route, step.requests));
    EXPECT_TRUE(QTest::qWaitFor(waiting, 5000));
    server.ReleaseHeld();
    ASSERT_TRUE(WaitOnline(step.onlineAfter));
    EXPECT_TRUE(QTest::qWaitFor(plain, 5000)) << "the cursor shown before comes back";
  }
}

// Counts the chat-tab requests that reach the window.
class CountingFrame : public MainFrame {
 public:
  using MainFrame::MainFrame;
  // Counts first and then lets the real window handle the request, so the tab is still made. The
  // counter is atomic, which keeps it right also when the request comes from another thread.
  void PostCreateChatTab(std::unique_ptr<QN::CreateChatTabMarshalData> request) override {
    ++requests;
    MainFrame::PostCreateChatTab(std::move(request));
  }
  std::atomic<int> requests{0};
};

TEST_F(MainFrameTest, AChatTabRequestMakesOneTabThatLaterRequestsSelect) {
  auto sales = AddAccount(kGuidA, L"Sales");
  auto counting = std::make_unique<CountingFrame>(app);
  // The reference is taken before the pointer is moved into frame. The object itself does not
  // move, so it stays valid, and TearDown destroys the window as in the other tests.
  CountingFrame& f = *counting;
  frame = std::move(counting);
  ASSERT_TRUE(f.Create());
  LogIn(sales);
  // The server tab comes first: a chat tab alone in the strip would be selected as its only tab.
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.GetServerTab(sales) != nullptr; }, 10000));
  auto chat = std::make_shared<QN::ChatInfo>();
  chat->chatObjectId = 7;
  chat->visitorSessionId = L"v1";
  chat->userFullName = L"Vera";
  ASSERT_TRUE(sales->OpenChat(chat, nullptr, false, false, false, false));
  // The request has reached the window by the time OpenChat returns, while the tab appears later
  // in the event loop. That is why the count is read at once and the chat is waited for.
  EXPECT_EQ(f.requests, 1);
  // The request comes back on the UI thread with the new tab, which the connection keeps.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sales->FindChat(7) != nullptr; }, 10000));
  auto* tab = dynamic_cast<QN::TabbedWindow*>(sales->FindChat(7).get());
  ASSERT_NE(tab, nullptr);
  ASSERT_NE(tab->GetTabItem(), nullptr);
  // The first request does not ask for selection and the second one below does, by its fifth
  // argument. The tab must be in the background until then.
  EXPECT_FALSE(tab->IsTabSelected());
  // Asked again, the open chat's tab is selected; no second tab is asked for.
  ASSERT_TRUE(sales->OpenChat(chat, nullptr, false, false, true, false));
  EXPECT_EQ(f.requests, 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return tab->IsTabSelected(); }, 10000));
  EXPECT_EQ(sales->GetActiveChatCount(), 1);
  // Closed, the tab leaves the chat; that request ends before the logout.
  f.GetTabbedView()->RemoveTab(tab->GetTabItem());
  // Removing the tab takes the chat out of the connection at once; no wait is needed for it.
  EXPECT_EQ(sales->FindChat(7), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !sales->IsEventsRequestRunning(); }, 10000));
}

// Chats accepted together (or reopened by a restore) each cost a tab with its web view: they are
// made one an event-loop pass, so that the window answers between them.
TEST_F(MainFrameTest, ChatTabsAskedForTogetherAreMadeOneALoopPass) {
  auto sales = AddAccount(kGuidA, L"Sales");
  MainFrame& f = MakeFrame();
  LogIn(sales);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.GetServerTab(sales) != nullptr; }, 10000));
  constexpr int kChats = 3;
  // Counts how many of the three chats already have their tab, from 0 before the first to 3 at the
  // end.
  auto made = [&] {
    int count = 0;
    for (int id = 1; id <= kChats; ++id) count += sales->FindChat(id) != nullptr;
    return count;
  };
  // A timer that runs whenever the loop does notes how many tabs it saw.
  std::set<int> seen;
  // An interval of zero makes the timer fire in each pass of the loop, so it sees the states
  // between the tabs, if there are any.
  QTimer tick;
  tick.setInterval(0);
  QObject::connect(&tick, &QTimer::timeout, [&] { seen.insert(made()); });
  tick.start();
  // The three requests are made without returning to the event loop, so they are waiting together
  // when the loop runs next.
  for (int id = 1; id <= kChats; ++id) {
    auto chat = std::make_shared<QN::ChatInfo>();
    chat->chatObjectId = id;
    chat->visitorSessionId = L"v" + std::to_wstring(id);
    chat->userFullName = L"Visitor " + std::to_wstring(id);
    ASSERT_TRUE(sales->OpenChat(chat, nullptr, false, false, id == 1, false));
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return made() == kChats; }, 20000));
  tick.stop();
  // If the tabs were made in one go, the timer could have noted just 0 and 3. A 1 or a 2 proves
  // that the loop ran in between; one of them is enough, as a pass may be missed.
  EXPECT_TRUE(seen.contains(1) || seen.contains(2))
      << "the loop ran only before and after all " << kChats << " tabs were made";
  EXPECT_EQ(sales->GetActiveChatCount(), kChats);
  for (int id = 1; id <= kChats; ++id) {
    auto* tab = dynamic_cast<QN::TabbedWindow*>(sales->FindChat(id).get());
    ASSERT_NE(tab, nullptr);
    EXPECT_NE(tab->GetTabItem(), nullptr);
  }
}

// ---- status bar -------------------------------------------------------------------------------

TEST_F(MainFrameTest, TimedStatusTextGoesAwayAfterItsSeconds) {
  MainFrame& f = MakeFrame();
  EXPECT_FALSE(f.IsStatusPaneShown(MainFrame::kStatusTimed));
  f.SetStatusText(L"Chat transferred", 1);
  EXPECT_TRUE(f.IsStatusPaneShown(MainFrame::kStatusTimed));
  EXPECT_EQ(f.StatusPaneText(MainFrame::kStatusTimed), QStringLiteral("Chat transferred"));
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.IsStatusPaneShown(MainFrame::kStatusTimed); }, 5000));
  // The clock starts a little after the text was set and timers are not exact, so 900 milliseconds
  // are accepted for the one second asked for.
  EXPECT_GE(clock.elapsed(), 900);
  EXPECT_TRUE(f.StatusPaneText(MainFrame::kStatusTimed).isEmpty());
}

TEST_F(MainFrameTest, ConnectionPaneFollowsOnlyTheCurrentAccount) {
  auto plain = AddAccount(kGuidA, L"Sales");
  // The scheme is written in capitals on purpose: the lock icon further down must not depend on
  // the case of the letters.
  auto secure = AddAccount(kGuidB, L"Support", false, L"HTTPS://desk.example.test/");
  MainFrame& f = MakeFrame();
  auto update = std::make_shared<QN::UpdateInfo>();
  for (int i = 0; i < 3; ++i) update->visitors.push_back(std::make_shared<QN::SiteVisitor>());
  for (int i = 0; i < 2; ++i)
    update->pendingChats.push_back(std::make_shared<QN::UpdatePendingChat>());
  // Both accounts receive the same update with 3 visitors and 2 waiting chats. The numbers in the
  // pane are therefore equal, and just the name tells whose data it shows.
  plain->ProcessUpdate(update, true);
  secure->ProcessUpdate(update, true);

  const QString salesText =
      Platform::ToQString(LangFormat(L"IDS_STATUSBAR_FORMAT", std::wstring(L"Sales"), 3, 2));
  const QString supportText =
      Platform::ToQString(LangFormat(L"IDS_STATUSBAR_FORMAT", std::wstring(L"Support"), 3, 2));

  f.SetBrowserStatusText(L"Loading...");
  f.SetCurrentConnection(plain);
  EXPECT_EQ(f.StatusPaneText(MainFrame::kStatusConnection), salesText);
  EXPECT_EQ(f.StatusPaneIcon(MainFrame::kStatusConnection), MainFrame::kIconInsecure);
  EXPECT_EQ(f.StatusPaneToolTip(MainFrame::kStatusConnection).toStdWString(),
            LangFormat(L"IDS_STATUSBAR_INSECURE_FORMAT", std::wstring(L"Sales")));
  EXPECT_TRUE(f.StatusPaneText(MainFrame::kStatusBrowser).isEmpty())
      << "no browser tab is active: the account's update clears it";
  EXPECT_EQ(f.windowTitle().toStdWString(), LangFormat(L"IDS_MAINWND_TITLE_CNX", std::wstring(L"Sales")));

  if (const char* dir = getenv("TELVAR_SCREENSHOT_DIR")) {
    f.resize(1000, 700);
    f.show();
    f.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/mainframe-status.png"));
  }
  // Another account's update changes nothing while it is not current.
  f.UpdateStatusBar(secure);
  EXPECT_EQ(f.StatusPaneText(MainFrame::kStatusConnection), salesText);

  // The secure scheme in any case.
  f.SetCurrentConnection(secure);
  EXPECT_EQ(f.StatusPaneText(MainFrame::kStatusConnection), supportText);
  EXPECT_EQ(f.StatusPaneIcon(MainFrame::kStatusConnection), MainFrame::kIconSecure);
  EXPECT_EQ(f.StatusPaneToolTip(MainFrame::kStatusConnection).toStdWString(),
            LangFormat(L"IDS_STATUSBAR_SECURE_FORMAT", std::wstring(L"Support")));

  // No current account: the pane is empty.
  f.SetCurrentConnection(nullptr);
  EXPECT_TRUE(f.StatusPaneText(MainFrame::kStatusConnection).isEmpty());
  EXPECT_TRUE(f.StatusPaneToolTip(MainFrame::kStatusConnection).isEmpty());
  // Without a current account there is no connection to rate, and -1 stands for no icon, neither
  // the secure nor the insecure one.
  EXPECT_EQ(f.StatusPaneIcon(MainFrame::kStatusConnection), -1);
  EXPECT_EQ(f.windowTitle().toStdWString(), LangString(L"IDS_MAINWND_TITLE"));
  // The staff list is emptied and the visitor information gets a null visitor, so nothing of the
  // account that was current before stays on display.
  EXPECT_GE(staff->clears, 1);
  EXPECT_TRUE(info->lastVisitorEmpty);
}

TEST_F(MainFrameTest, AnUpdateThatChangesNoStatusTextRedrawsNoStatusPane) {
  auto plain = AddAccount(kGuidA, L"Sales");
  MainFrame& f = MakeFrame();
  auto update = std::make_shared<QN::UpdateInfo>();
  update->visitors.push_back(std::make_shared<QN::SiteVisitor>());
  plain->ProcessUpdate(update, true);
  f.SetCurrentConnection(plain);
  f.resize(1000, 700);
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  const QList<QLabel*> labels = f.statusBar()->findChildren<QLabel*>();
  ASSERT_FALSE(labels.isEmpty());
  UiTest::PaintCounter paints(&f, {});
  for (QLabel* label : labels) paints.Watch(label);
  // The first drawing after showing the window is let through here and the counter is then set to
  // zero, so just the update below can raise it.
  ASSERT_TRUE(paints.Fence());
  paints.count = 0;
  f.UpdateStatusBar(plain);  // the next poll, the same figures
  ASSERT_TRUE(paints.Fence());
  EXPECT_EQ(paints.count, 0) << "a status pane was drawn again for the same text";

  // A copy with one more visitor, so the update given to the connection before is not altered
  // behind its back. The count goes from 1 to 2 and the text changes, which also proves that the
  // counter does notice a redraw.
  auto more = std::make_shared<QN::UpdateInfo>(*update);
  more->visitors.push_back(std::make_shared<QN::SiteVisitor>());
  plain->ProcessUpdate(more, true);
  f.UpdateStatusBar(plain);
  ASSERT_TRUE(paints.Fence());
  EXPECT_GT(paints.count, 0);
}

// Sees what a status text change costs the frame: layout requests reaching it, and the parts of
// the status bar drawn outside the pane that changed.
class StatusBarWatch : public QObject {
 public:
  // The filter sits on the window and on its status bar and watches just these two. It must be
  // made after the window has settled, or the layout of the first showing is counted too.
  StatusBarWatch(MainFrame& frame, QWidget* pane) : frame_(frame), pane_(pane) {
    frame.installEventFilter(this);
    frame.statusBar()->installEventFilter(this);
  }
  int layouts = 0;
  int outsidePane = 0;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == &frame_ && event->type() == QEvent::LayoutRequest) ++layouts;
    // A paint event counts as outside when its area is not wholly within the pane. The area is in
    // the coordinates of the status bar and the geometry in those of the pane's parent, so the
    // pane handed in has to be a direct child of the status bar.
    if (object == frame_.statusBar() && event->type() == QEvent::Paint &&
        !pane_->geometry().contains(static_cast<QPaintEvent*>(event)->rect())) {
      ++outsidePane;
    }
    // False lets each event go on to its receiver; the watch must not change what it measures.
    return false;
  }

 private:
  MainFrame& frame_;
  QWidget* pane_;
};

// Compares the width of the text in the label's font with the room inside its margins; a text
// wider than that would be cut.
bool ShowsWhole(const QLabel& label) {
  return label.isVisible() &&
         label.fontMetrics().horizontalAdvance(label.text()) <= label.contentsRect().width();
}

TEST_F(MainFrameTest, NewStatusFiguresRedrawTheirPaneAloneAndLongerTextsStillShowWhole) {
  auto sales = AddAccount(kGuidA, L"Sales");
  auto other = AddAccount(kGuidB, L"The support desk of the northern region, second shift");
  MainFrame& f = MakeFrame();
  auto update = std::make_shared<QN::UpdateInfo>();
  update->visitors.push_back(std::make_shared<QN::SiteVisitor>());
  sales->ProcessUpdate(update, true);
  other->ProcessUpdate(update, true);
  f.SetCurrentConnection(sales);
  f.resize(1000, 700);
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  // The label is found by its object name. The counter watches the label itself, while the watch
  // below takes the label's parent, the field that holds it in the status bar.
  QLabel* pane = f.statusBar()->findChild<QLabel*>(QStringLiteral("32865"));
  ASSERT_TRUE(pane);
  f.UpdateStatusBar(sales);
  UiTest::PaintCounter paints(&f, {pane});
  ASSERT_TRUE(paints.Fence());
  StatusBarWatch watch(f, pane->parentWidget());

  // Polls that gain and lose visitors, as a busy site's do.
  for (int visitors : {2, 5, 3, 4}) {
    auto next = std::make_shared<QN::UpdateInfo>();
    for (int i = 0; i < visitors; ++i)
      next->visitors.push_back(std::make_shared<QN::SiteVisitor>());
    sales->ProcessUpdate(next, true);
    paints.count = 0;
    f.UpdateStatusBar(sales);
    ASSERT_TRUE(paints.Fence());
    EXPECT_GT(paints.count, 0) << visitors;
    EXPECT_TRUE(f.StatusPaneText(MainFrame::kStatusConnection).contains(QString::number(visitors)));
    EXPECT_TRUE(ShowsWhole(*pane)) << visitors;
  }
  // Read once after the four rounds, so a single layout request or stray redraw in one of them is
  // enough to fail.
  EXPECT_EQ(watch.layouts, 0) << "a new figure laid the whole window out again";
  EXPECT_EQ(watch.outsidePane, 0) << "a new figure redrew the status bar beyond its pane";

  // A text that no longer fits widens the pane, so it is never cut; a short one narrows it again.
  const int narrow = pane->width();
  f.SetCurrentConnection(other);
  f.UpdateStatusBar(other);
  ASSERT_TRUE(paints.Fence());
  EXPECT_TRUE(f.StatusPaneText(MainFrame::kStatusConnection).startsWith(QStringLiteral("The support desk")));
  EXPECT_TRUE(ShowsWhole(*pane));
  EXPECT_GT(pane->width(), narrow);
  f.SetCurrentConnection(sales);
  f.UpdateStatusBar(sales);
  ASSERT_TRUE(paints.Fence());
  EXPECT_EQ(pane->width(), narrow);
}

TEST_F(MainFrameTest, ALoggedInAccountHasItsServerTabUntilItLogsOut) {
  // The visitors are put into the server's data before the login, so the first update already
  // carries the three that the wait below counts.
  server.WithModel([](auto& model) {
    for (const char* id : {"v1", "v2", "v3"}) {
      TestSupport::Visitor visitor;
      visitor.sessionId = id;
      visitor.ipAddress = "127.0.0.1";
      model.visitors.push_back(visitor);
    }
  });
  auto connection = AddAccount(kGuidA, L"Sales");
  MainFrame& f = MakeFrame();
  LogIn(connection);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return f.GetServerTab(connection) && f.GetServerTab(connection)->GetView().GetVisitorCount() == 3; },
      10000));
  // The test holds its own reference to the tab. It can so examine the object after the logout,
  // when the window and the connection have let go of it.
  std::shared_ptr<QN::ServerTab> tab = f.GetServerTab(connection);
  EXPECT_EQ(connection->GetServerView(), tab);
  ASSERT_TRUE(tab->GetTabItem());
  EXPECT_EQ(tab->GetTabKind(), QN::kTabKindServer);
  EXPECT_EQ(f.GetTabbedView()->FindGroup(kGuidA), tab->GetGroup());
  EXPECT_TRUE(tab->IsTabSelected());
  EXPECT_TRUE(connection->GetServerView()->GetVisitor(L"v2"));
  EXPECT_FALSE(tab->GetIcon().isNull());
  if (const char* dir = getenv("TELVAR_SCREENSHOT_DIR")) {
    f.resize(1000, 700);
    f.show();
    f.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/mainframe-servertab.png"));
  }

  // The grid shows the visitors and takes the Display settings again when told.
  auto* grid = dynamic_cast<QN::MonitorCtrl*>(tab->GetView().GetMonitorCtrl());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->GetModel().GetRecordCount(), 3u);
  {
    QN::AppSettings& settings = QN::GetAppSettings();
    QN::SettingsDisplay::Columns columns;
    int32_t grouping = 1;
    {
      // The old values are kept and the new ones set under one lock, which ends before
      // ApplyVisitorGridSettings is called. Entry 3 of the setting belongs to the grid column
      // named by kColDepartment.
      Telvar::SettingsCategoryLock lock(settings.display.get());
      columns = settings.display->COLUMNS;
      grouping = settings.display->GROUPVISITORS;
      settings.display->COLUMNS[3] = 0;  // the department
      settings.display->GROUPVISITORS = 0;
    }
    f.ApplyVisitorGridSettings();
    EXPECT_TRUE(grid->isColumnHidden(QN::kColDepartment));
    EXPECT_FALSE(grid->IsGroupingVisitors());
    // The settings outlive the test, so columns and grouping are written back. The grid itself is
    // not told again and keeps the changed look.
    Telvar::SettingsCategoryLock lock(settings.display.get());
    settings.display->COLUMNS = columns;
    settings.display->GROUPVISITORS = grouping;
  }

  // View 2 brings up the map, and the map is there afterwards. View 1, set again further down, is
  // the other display of the same tab.
  f.SetServerTabView(connection, 2);
  ASSERT_TRUE(tab->GetView().HasGeoIPMap());
  EXPECT_EQ(tab->GetView().GetView(), 2) << "the world map";
  auto* map = dynamic_cast<QN::GeoIPCtrl*>(tab->GetView().GetGeoIPCtrl());
  ASSERT_TRUE(map);
  // Three visitors with addresses give three markers, so the map is filled with the data that
  // arrived before it was opened.
  EXPECT_EQ(map->Markers().Count(), 3);
  {
    QN::AppSettings& settings = QN::GetAppSettings();
    int32_t style = 1;
    {
      Telvar::SettingsCategoryLock lock(settings.display.get());
      style = settings.display->GEOIP.mapIndex;
      settings.display->GEOIP.mapIndex = 3;
    }
    f.ApplyVisitorGridSettings();
    EXPECT_EQ(map->GetMapIndex(), 3) << "the Display page's map style";
    Telvar::SettingsCategoryLock lock(settings.display.get());
    settings.display->GEOIP.mapIndex = style;
  }
  f.SetServerTabView(connection, 1);
  EXPECT_EQ(tab->GetView().GetView(), 1);

  tab->SetHighlighted(true);  // as a blinking tab of the strip (the selected one never blinks)
  // The call comes from a second thread that is finished before the check. The tab changes later
  // on the UI thread, which the wait lets run.
  std::thread([view = connection->GetServerView()] { view->UnhighlightTab(); }).join();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !tab->IsHighlighted(); }, 5000));

  connection->QueueLogout();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.GetServerTab(connection); }, 10000));
  // The object still lives through the test's own reference, but its place in the strip is gone
  // and the connection has no view any more.
  EXPECT_FALSE(tab->GetTabItem());
  EXPECT_FALSE(connection->GetServerView());

  // A request whose tab went before the UI thread got to it does nothing.
  const std::weak_ptr<QN::ServerTab> gone = tab;
  // The last reference moves into the thread's function object, so the tab is destroyed when the
  // thread ends. Its request is then still waiting for the UI thread, and processEvents below runs
  // it with the tab already gone.
  std::thread([held = std::move(tab)] { held->UnhighlightTab(); }).join();
  EXPECT_TRUE(gone.expired());
  QCoreApplication::processEvents();
}

// ---- active tab -------------------------------------------------------------------------------

TEST_F(MainFrameTest, ActiveTabTable) {
  auto sales = AddAccount(kGuidA, L"Sales");
  auto support = AddAccount(kGuidB, L"Support");
  {
    QN::AppSettings& s = QN::GetAppSettings();
    // The phone's account is set before the window exists. The row with the call tab depends on
    // it: a call belongs to Support although the tab sits in no account's group.
    Telvar::SettingsCategoryLock lock(s.voip.get());
    s.voip->ACCOUNTID = kGuidB;
  }
  MainFrame& f = MakeFrame();
  QN::TabbedView& strip = *f.GetTabbedView();
  // The group carries the GUID of the Sales account, and that is how the window gets from a tab to
  // its account. The default group has no account behind it.
  QN::TabGroupBase* salesGroup = strip.AddGroup(std::make_unique<QN::TabGroup>(kGuidA));

  // This local tab hides the fixture's test server of the same name for the rest of the test.
  auto server = std::make_shared<FakeTab>(QN::kTabKindServer);
  auto chat = std::make_shared<FakeTab>(QN::kTabKindChat);
  chat->chat = std::make_shared<QN::ChatInfo>();
  chat->chat->observing = true;
  auto call = std::make_shared<FakeTab>(QN::kTabKindPhoneCall);
  auto web = std::make_shared<FakeTab>(QN::kTabKindBrowser);
  web->address = L"https://desk.example.test/kb";
  auto blank = std::make_shared<FakeTab>(QN::kTabKindBrowser);
  ASSERT_GE(strip.AddTab(salesGroup, server, L"Sales"), 0);
  ASSERT_GE(strip.AddTab(salesGroup, chat, L"Visitor"), 0);
  ASSERT_GE(strip.AddTab(strip.FindGroup(QN::kCallsTabGroupKey), call, L"Call"), 0);
  ASSERT_GE(strip.AddTab(strip.FindGroup(QN::kDefaultTabGroupKey), web, L"Web"), 0);
  ASSERT_GE(strip.AddTab(strip.FindGroup(QN::kDefaultTabGroupKey), blank, L"New"), 0);
  f.resize(1000, 700);
  f.show();
  QDockWidget* infoPane = f.GetPane(MainFrame::kPaneInfo);
  QDockWidget* queuePane = f.GetPane(MainFrame::kPaneQueue);

  // The server tab returns between the other rows, so each change is seen coming from the same
  // state: Sales current, the information pane open and the chat flag off.
  struct Case {
    FakeTab* tab;
    int ribbonTab;
    QN::ConnectionPtr current;
    bool infoShown;
    bool chatFlag;
  } cases[] = {
      {server.get(), MainFrame::kRibbonTabServer, sales, true, false},
      {chat.get(), MainFrame::kRibbonTabServer, sales, false, true},
      {server.get(), MainFrame::kRibbonTabServer, sales, true, false},
      {call.get(), MainFrame::kRibbonTabServer, support, true, false},  // the phone's account
      {web.get(), MainFrame::kRibbonTabWeb, nullptr, false, false},     // default group: none
      {server.get(), MainFrame::kRibbonTabServer, sales, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab->GetTabKind());
    // The count is read before the change because the server tab is selected several times; each
    // selection must add exactly one.
    const int activations = c.tab->activations;
    const int at = strip.Model().IndexOf(c.tab->GetTabItem());
    ASSERT_GE(at, 0);
    // Selecting moves the strip, and OnActiveTabChanged then brings ribbon, account, title and
    // panes in line with it. The two together may tell the tab just once that it is active.
    strip.SelectTab(at);
    f.OnActiveTabChanged();
    EXPECT_EQ(ribbon->selectedTab, c.ribbonTab);
    EXPECT_EQ(manager().GetCurrentConnection(), c.current);
    EXPECT_EQ(infoPane->isVisible(), c.infoShown);
    EXPECT_EQ(f.IsActiveTabChat(), c.chatFlag);
    EXPECT_EQ(c.tab->activations, activations + 1) << "the tab is told it is active";
    // With an account, the title and the staff list name it; without one, the plain title comes
    // back and the queue pane is closed.
    if (c.current) {
      EXPECT_EQ(f.windowTitle().toStdWString(),
                LangFormat(L"IDS_MAINWND_TITLE_CNX", c.current->GetAccountName()));
      EXPECT_EQ(staff->shown, c.current->GetGuid());
    } else {
      EXPECT_EQ(f.windowTitle().toStdWString(), LangString(L"IDS_MAINWND_TITLE"));
      EXPECT_TRUE(queuePane->isHidden());
    }
  }
  // The browser tab's address goes to the address box; an empty one takes the focus.
  strip.SelectTab(strip.Model().IndexOf(web->GetTabItem()));
  f.OnActiveTabChanged();
  EXPECT_EQ(ribbon->address, web->address);
  EXPECT_FALSE(ribbon->addressFocused);
  strip.SelectTab(strip.Model().IndexOf(blank->GetTabItem()));
  f.OnActiveTabChanged();
  // The blank tab has no address yet, so the box is emptied and takes the focus, ready for typing;
  // the page with an address left the focus where it was.
  EXPECT_TRUE(ribbon->address.empty());
  EXPECT_TRUE(ribbon->addressFocused);

  // With AUTOHIDEINFO off a browser tab leaves the visitor information open.
  {
    QN::AppSettings& s = QN::GetAppSettings();
    Telvar::SettingsCategoryLock lock(s.display.get());
    s.display->AUTOHIDEINFO = 0;
  }
  // The server tab is selected first because it opens the information pane again. Going to the
  // browser tab from there shows that the pane stays.
  strip.SelectTab(strip.Model().IndexOf(server->GetTabItem()));
  f.OnActiveTabChanged();
  strip.SelectTab(strip.Model().IndexOf(web->GetTabItem()));
  f.OnActiveTabChanged();
  EXPECT_TRUE(infoPane->isVisible());
  strip.RemoveTab(server->GetTabItem());
  strip.RemoveTab(chat->GetTabItem());
  strip.RemoveTab(call->GetTabItem());
  strip.RemoveTab(web->GetTabItem());
  strip.RemoveTab(blank->GetTabItem());
  f.OnActiveTabChanged();
  EXPECT_EQ(manager().GetCurrentConnection(), nullptr) << "no tab: no account";
}

// The standard parts: the real ribbon heads the window, belongs to it alone and follows the
// active tab; a tab change asks for a pass over the command states.
TEST_F(MainFrameTest, TheRealRibbonFollowsTheActiveTab) {
  AddAccount(kGuidA, L"Sales");
  // The standard parts include the phone, so it is switched off before the window is made without
  // fakes.
  TestSupport::DisableSoftPhone();
  // Held in a local and not in the fixture's frame, since the end of the test destroys the window
  // itself and looks at what remains.
  auto f = std::make_unique<MainFrame>(app);
  ASSERT_TRUE(f->Create());
  QN::Ribbon* real = f->GetRibbonWidget();
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(f->menuWidget(), real);
  EXPECT_EQ(f->GetRibbon()->GetWindow(), real);
  // Nobody is online: the go-online control shows, the status control does not.
  EXPECT_TRUE(f->GetRibbon()->IsControlVisible(MainFrame::kControlGoOnline));
  EXPECT_FALSE(f->GetRibbon()->IsControlVisible(MainFrame::kControlStatus));

  QN::TabbedView& strip = *f->GetTabbedView();
  QN::TabGroupBase* salesGroup = strip.AddGroup(std::make_unique<QN::TabGroup>(kGuidA));
  auto server = std::make_shared<FakeTab>(QN::kTabKindServer);
  auto web = std::make_shared<FakeTab>(QN::kTabKindBrowser);
  web->address = L"https://desk.example.test/kb";
  ASSERT_GE(strip.AddTab(salesGroup, server, L"Sales"), 0);
  ASSERT_GE(strip.AddTab(strip.FindGroup(QN::kDefaultTabGroupKey), web, L"Web"), 0);
  // The browser tab comes first and the server tab second, so the ribbon has to change in both
  // rounds.
  for (auto [tab, ribbonTab] : {std::pair{web.get(), MainFrame::kRibbonTabWeb},
                                std::pair{server.get(), MainFrame::kRibbonTabServer}}) {
    // An earlier request for a command pass must be worked off first. Otherwise the pending mark
    // checked below could stem from it and not from this tab change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f->GetCommands().IsUpdatePending(); }, 5000));
    strip.SelectTab(strip.Model().IndexOf(tab->GetTabItem()));
    f->OnActiveTabChanged();
    EXPECT_EQ(real->CurrentTab(), ribbonTab);
    EXPECT_TRUE(f->GetCommands().IsUpdatePending());
  }
  ASSERT_NE(real->addressBox, nullptr);
  // The server tab is active by now, yet the box still holds the page's address: a tab without an
  // address does not empty it.
  EXPECT_EQ(real->addressBox->currentText().toStdWString(), web->address);

  // The ribbon goes with the window, once.
  QPointer<QN::Ribbon> watch(real);
  f.reset();
  EXPECT_TRUE(watch.isNull());
}

TEST_F(MainFrameTest, TheChatTabsObservingFlagIsFollowed) {
  AddAccount(kGuidA, L"Sales");
  MainFrame& f = MakeFrame();
  QN::TabbedView& strip = *f.GetTabbedView();
  QN::TabGroupBase* group = strip.AddGroup(std::make_unique<QN::TabGroup>(kGuidA));
  auto observed = std::make_shared<FakeTab>(QN::kTabKindChat);
  observed->chat = std::make_shared<QN::ChatInfo>();
  observed->chat->observing = true;
  auto plain = std::make_shared<FakeTab>(QN::kTabKindChat);
  strip.AddTab(group, observed, L"Observed");
  strip.AddTab(group, plain, L"No record");
  // Selected one after the other, so the second check also proves that the flag of the first chat
  // does not linger.
  strip.SelectTab(strip.Model().IndexOf(observed->GetTabItem()));
  f.OnActiveTabChanged();
  EXPECT_TRUE(f.IsActiveChatObserved());
  strip.SelectTab(strip.Model().IndexOf(plain->GetTabItem()));
  f.OnActiveTabChanged();
  EXPECT_FALSE(f.IsActiveChatObserved()) << "a chat without a record is not observed";
  strip.RemoveTab(observed->GetTabItem());
  strip.RemoveTab(plain->GetTabItem());
}

TEST_F(MainFrameTest, QueuePaneOpensForAnOpenQueueAccountAndBrowserStatusStays) {
  // Set before the login, because the queue type comes with the login answer and the window
  // decides by it whether to show the queue pane.
  server.WithModel([](auto& model) { model.login.chatQueueType = "openqueue"; });
  auto sales = AddAccount(kGuidA, L"Sales");
  MainFrame& f = MakeFrame();
  f.show();
  LogIn(sales);
  QN::TabbedView& strip = *f.GetTabbedView();
  QN::TabGroupBase* group = strip.AddGroup(std::make_unique<QN::TabGroup>(kGuidA));
  auto serverTab = std::make_shared<FakeTab>(QN::kTabKindServer);
  // The page lies in the account's own group, unlike a page in the default group, so the account
  // stays current while it is active.
  auto page = std::make_shared<FakeTab>(QN::kTabKindBrowser);  // an account's web page
  strip.AddTab(group, serverTab, L"Sales");
  strip.AddTab(group, page, L"Reports");
  strip.SelectTab(strip.Model().IndexOf(serverTab->GetTabItem()));
  f.OnActiveTabChanged();
  EXPECT_EQ(manager().GetCurrentConnection(), sales);
  EXPECT_TRUE(f.GetPane(MainFrame::kPaneQueue)->isVisible()) << "an open queue shows its pane";

  // An active browser tab keeps its status text through the account's updates.
  strip.SelectTab(strip.Model().IndexOf(page->GetTabItem()));
  f.OnActiveTabChanged();
  EXPECT_EQ(manager().GetCurrentConnection(), sales);
  f.SetBrowserStatusText(L"https://desk.example.test/reports");
  f.UpdateStatusBar(sales);
  EXPECT_EQ(f.StatusPaneText(MainFrame::kStatusBrowser), QStringLiteral("https://desk.example.test/reports"));
  strip.SelectTab(strip.Model().IndexOf(serverTab->GetTabItem()));
  f.OnActiveTabChanged();
  // The same call as before, but now with a server tab active: nobody owns the browser text any
  // more, and the update clears it.
  f.UpdateStatusBar(sales);
  EXPECT_TRUE(f.StatusPaneText(MainFrame::kStatusBrowser).isEmpty());
  strip.RemoveTab(serverTab->GetTabItem());
  strip.RemoveTab(page->GetTabItem());
}

// ---- panes ------------------------------------------------------------------------------------

TEST_F(MainFrameTest, PaneGroupsWithTheStripOrTheInformationAreRefused) {
  MainFrame& f = MakeFrame();
  f.show();
  QDockWidget* queuePane = f.GetPane(MainFrame::kPaneQueue);
  QDockWidget* staffPane = f.GetPane(MainFrame::kPaneStaff);
  QDockWidget* phonePane = f.GetPane(MainFrame::kPaneVoIP);
  QDockWidget* tabsPane = f.GetPane(MainFrame::kPaneTabs);
  QDockWidget* infoPane = f.GetPane(MainFrame::kPaneInfo);
  queuePane->show();
  // EnforcePaneGroups answers whether it had to change something. The untouched layout is checked
  // first, so the true results below come from the groups made by the test.
  EXPECT_FALSE(f.EnforcePaneGroups());

  f.tabifyDockWidget(tabsPane, phonePane);  // the phone onto the strip's group
  // The refused group is taken apart and the phone returns to the staff list's group; it is not
  // left floating or docked alone.
  EXPECT_TRUE(f.EnforcePaneGroups());
  EXPECT_TRUE(f.tabifiedDockWidgets(tabsPane).isEmpty());
  EXPECT_TRUE(f.tabifiedDockWidgets(staffPane).contains(phonePane)) << "back where it was";

  f.tabifyDockWidget(staffPane, infoPane);  // the information into a side group
  EXPECT_TRUE(f.EnforcePaneGroups());
  EXPECT_TRUE(f.tabifiedDockWidgets(infoPane).isEmpty());

  f.tabifyDockWidget(queuePane, phonePane);  // side panes may group
  EXPECT_FALSE(f.EnforcePaneGroups());
  EXPECT_TRUE(f.tabifiedDockWidgets(queuePane).contains(phonePane));
}

TEST_F(MainFrameTest, LayoutAndPlacementSurviveARestartAndADamagedLayoutIsIgnored) {
  {
    MainFrame& f = MakeFrame();
    f.show();
    f.setGeometry(40, 50, 900, 640);
    f.GetPane(MainFrame::kPaneVoIP)->setFloating(true);
    // Minimised just before saving, so the saved state is the awkward one; the next window must
    // still come back in normal size.
    f.showMinimized();
    f.SaveLayout();
  }
  frame.reset();
  {
    MainFrame& f = MakeFrame();
    EXPECT_TRUE(f.GetPane(MainFrame::kPaneVoIP)->isFloating());
    EXPECT_FALSE(f.isMinimized()) << "a minimised window comes back normal";
    EXPECT_EQ(f.geometry().size(), QSize(900, 640));
    // Whatever the layout, the strip shows no caption and the queue starts closed.
    EXPECT_TRUE(f.GetPane(MainFrame::kPaneQueue)->isHidden());
    EXPECT_FALSE(f.GetPane(MainFrame::kPaneTabs)->features() & QDockWidget::DockWidgetClosable);
  }
  frame.reset();
  // The registry key is created before the value, so the write below does not depend on what
  // earlier windows left there.
  ASSERT_TRUE(Platform::RegistryStore::CurrentUser().CreateKey(
      Platform::RegistryRoot::CurrentUser, QN::CQuenloApp::kRegistryKey));
  // The data begins with a zero byte, so its length of 22 is given explicitly; built from the
  // literal alone, the string would end before the first character.
  ASSERT_TRUE(Platform::RegistryStore::CurrentUser().SetValue(
      Platform::RegistryRoot::CurrentUser, QN::CQuenloApp::kRegistryKey, MainFrame::kLayoutName,
      Platform::RegistryType::Binary, std::string("\x00\x01garbage-not-a-layout", 22)));
  MainFrame& f = MakeFrame();
  ASSERT_TRUE(created);
  EXPECT_FALSE(f.GetPane(MainFrame::kPaneVoIP)->isFloating()) << "the first layout";
  EXPECT_TRUE(f.tabifiedDockWidgets(f.GetPane(MainFrame::kPaneStaff))
                  .contains(f.GetPane(MainFrame::kPaneVoIP)));
}

TEST_F(MainFrameTest, PhonePaneFollowsTheSetting) {
  MainFrame& f = MakeFrame();
  f.show();
  f.SetVoIPPaneVisible(false);
  EXPECT_TRUE(f.GetPane(MainFrame::kPaneVoIP)->isHidden());
  EXPECT_FALSE(ribbon->IsControlVisible(MainFrame::kControlVoIPStatus));
  f.SetVoIPPaneVisible(true);
  EXPECT_FALSE(f.GetPane(MainFrame::kPaneVoIP)->isHidden());
  EXPECT_TRUE(ribbon->IsControlVisible(MainFrame::kControlVoIPStatus));
  // The staff list is brought to the front of the shared group, which covers the phone.
  // ShowVoIPPane must then raise the phone and not merely leave it open.
  f.GetPane(MainFrame::kPaneStaff)->raise();
  f.ShowVoIPPane();
  EXPECT_TRUE(f.GetPane(MainFrame::kPaneVoIP)->isVisible());
}

// The answer command and its hot key reach the phone from anywhere in the window.
TEST_F(MainFrameTest, TheAnswerHotkeyAnswersTheRingingCall) {
  QN::SettingsHotkeys& hotkeys = *QN::GetAppSettings().hotkeys;
  std::vector<HotkeyEntry> saved;
  {
    Telvar::SettingsCategoryLock lock(hotkeys);
    saved = hotkeys.hotkeys;
    HotkeyEntry answer;
    answer.hotkey = kHotkeyCtrl | kHotkeyAlt | 'A';
    answer.command = 32831;
    // The whole list is replaced by one entry, and that before the window is made, so Ctrl+Alt+A
    // is the one hot key that can answer a call here.
    hotkeys.hotkeys = {answer};
  }
  MainFrame& f = MakeFrame();
  f.show();
  f.activateWindow();
  // Shortcuts reach the window just while it is active, so the key presses below have to wait for
  // that.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  // The command is tried directly first and through its keys second, so a failure shows which of
  // the two ways is broken.
  EXPECT_TRUE(f.GetCommands().Dispatch(32831));
  EXPECT_EQ(phone->answered, 1);
  QTest::keyClick(&f, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(phone->answered, 2);
  QTest::keyClick(&f, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(phone->answered, 2) << "the built-in keys were replaced";
  Telvar::SettingsCategoryLock lock(hotkeys);
  hotkeys.hotkeys = saved;
}

TEST_F(MainFrameTest, AlwaysOnTopKeepsTheNativeWindow) {
  MainFrame& f = MakeFrame();
  f.show();
  // In Qt, changing window flags on a shown widget can create a new native window. The number is
  // kept here and compared after both switches.
  const WId before = f.winId();
  f.SetTopMost(true);
  EXPECT_TRUE(f.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
  f.SetTopMost(false);
  EXPECT_FALSE(f.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(f.winId(), before) << "embedded browser hosts keep their parent";
}

// ---- exit -------------------------------------------------------------------------------------

// Answers the next question box with `button` and keeps its text.
QPointer<QTimer> AnswerQuestion(int button, QString* text, bool* asked) {
  // Returns the waiting timer so that a caller expecting no question can delete it. The text and
  // flag pointers are used when the dialog opens, so their variables have to live until then.
  return UiTest::OnNextModal(
      [button, text](QWidget* dialog) {
        // The cast is unchecked: the next modal dialog has to be a message box of this class. The
        // text is read before the click, since the click ends the dialog.
        auto* box = static_cast<Telvar::MsgBoxDlg*>(dialog);
        if (text) *text = box->ClipboardText();
        box->ItemAs<QPushButton>(button)->click();
      },
      asked);
}

TEST_F(MainFrameTest, ExitWithoutOnlineAccountsAsksNothing) {
  AddAccount(kGuidA, L"Sales");
  MainFrame& f = MakeFrame();
  f.show();
  bool asked = false;
  // Should a question come after all, it is answered with No, so the test fails at its checks and
  // does not hang in a modal dialog.
  auto watcher = AnswerQuestion(Telvar::MsgBoxDlg::kButton2, nullptr, &asked);
  f.OnFileExit();
  // No dialog used the timer up, so it is removed here before it can answer a box of a later step.
  // Deleting is harmless if the QPointer is already null.
  delete watcher.data();
  EXPECT_FALSE(asked);
  EXPECT_TRUE(f.IsShuttingDown());
  EXPECT_FALSE(f.isVisible());
}

TEST_F(MainFrameTest, ExitWithOnlineAccountsAsksAndYesShutsDownInOrder) {
  auto sales = AddAccount(kGuidA, L"Sales");
  auto support = AddAccount(kGuidB, L"Support");
  MainFrame& f = MakeFrame();
  f.show();
  LogIn(sales);
  LogIn(support);
  // The start-up entries are dropped, so the log can first prove that No did nothing and then hold
  // just the steps of the exit.
  log.clear();

  // No: nothing changes.
  QString text;
  bool asked = false;
  AnswerQuestion(Telvar::MsgBoxDlg::kButton2, &text, &asked);
  f.OnFileExit();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(text.contains(Platform::ToQString(LangFormat(L"IDS_MSG_EXITACCOUNTSONLINE", 2))))
      << text.toStdString();
  EXPECT_FALSE(f.IsShuttingDown());
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(sales->IsLoggedIn() && support->IsLoggedIn());
  EXPECT_TRUE(log.empty());

  // With an accepted chat the question names both counts.
  TestSupport::FakeMainWindow chatWindow;
  manager().SetMainWindow(&chatWindow);
  auto chat = std::make_shared<QN::ChatInfo>();
  chat->chatObjectId = 7;
  chat->visitorSessionId = L"v1";
  ASSERT_TRUE(sales->OpenChat(chat, nullptr, false, false, true, false));
  ASSERT_EQ(chatWindow.MakePendingTabs().size(), 1u);
  manager().SetMainWindow(&f);
  ASSERT_EQ(sales->GetActiveChatCount(), 1);

  AnswerQuestion(Telvar::MsgBoxDlg::kButton1, &text, &asked);
  f.OnFileExit();
  EXPECT_TRUE(text.contains(
      Platform::ToQString(LangFormat(L"IDS_MSG_EXITACCOUNTSONLINE_ACTIVECHATS", 2, 1))))
      << text.toStdString();
  EXPECT_TRUE(f.IsShuttingDown());
  EXPECT_FALSE(f.isVisible());
  // The counts in the log fix the order: the browser hosts end while the server has seen no
  // logout, and the idle monitor stops after both accounts have logged out. The phone listener
  // goes before the phone is stopped.
  EXPECT_EQ(log, (Log{"timers stopped", "alerts dropped", "address history saved",
                      "phone listener removed", "phone stopped", "hosts ended wait terminate logouts=0",
                      "idle monitor stopped logouts=2"}));
  EXPECT_FALSE(sales->IsLoggedIn());
  EXPECT_FALSE(support->IsLoggedIn());
  // The layout was saved on the way out.
  EXPECT_TRUE(Platform::RegistryStore::CurrentUser().GetValue(
      Platform::RegistryRoot::CurrentUser, QN::CQuenloApp::kRegistryKey, MainFrame::kLayoutName));
}

TEST_F(MainFrameTest, AHeldLogoutKeepsTheWindowServedAndEndsWithinTheDeadline) {
  auto sales = AddAccount(kGuidA, L"Sales");
  MainFrame& f = MakeFrame();
  f.show();
  LogIn(sales);
  // The server keeps the logout unanswered, so just the deadline of 1500 milliseconds can end the
  // wait.
  server.Script(Route::kLogout, TestSupport::ScriptedAnswer::Hold());
  manager().SetLogoutDeadline(1500);
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  // A tick every 20 milliseconds could give about 75 in that time. More than 5 is asked for, which
  // a blocked event loop would not reach and a slow machine still does.
  ticker.start(20);
  QElapsedTimer clock;
  clock.start();
  // Shutdown returns when the logout is answered or the deadline is over; 3 seconds on top of the
  // deadline are allowed for the other steps.
  f.Shutdown(false);
  const qint64 took = clock.elapsed();
  EXPECT_GT(ticks, 5) << "events were served while the logout was held";
  EXPECT_LT(took, 1500 + 3000);
  EXPECT_TRUE(server.WaitForRequests(Route::kLogout, 1));
  // The held answer is let go at the end, so no request is still waiting at the server when the
  // fixture clears up.
  server.ReleaseHeld();
}

// ---- fit --------------------------------------------------------------------------------------

// The frame at both UI fonts with an account current and a timed message in the status bar; the
// phone is off, so its pane group shows the staff list alone.
TEST_F(MainFrameTest, FitsItsTextsAtBothFonts) {
  TestSupport::DisableSoftPhone();
  auto sales = AddAccount(kGuidA, L"Sales");
  auto update = std::make_shared<QN::UpdateInfo>();
  sales->ProcessUpdate(update, true);
  // The window comes from a factory, so each one is built new. A failed Create gives null and not
  // a half-made window.
  FitCheck::Check("MainFrame", [&]() -> std::unique_ptr<QWidget> {
    auto made = std::make_unique<MainFrame>(app);
    if (!made->Create()) return nullptr;
    made->resize(1000, 700);
    made->SetCurrentConnection(sales);
    // Ten seconds are long enough for the message to be still on display while the window is
    // measured.
    made->SetStatusText(L"Chat transferred to Ann Archer", 10);
    return made;
  });
}

// A host's browser shows as a tab of the default group, takes the web commands of the active
// tab and gets one CloseBrowser when its tab closes; addresses of other schemes open no tab.
TEST_F(MainFrameTest, BrowserTabsShowTheHostsBrowsersAndTakeTheWebCommands) {
  MainFrame& f = MakeFrame();
  ASSERT_TRUE(created);
  // Both ways of opening a page are tried, each with a scheme that must be refused, before a
  // browser host is asked for.
  EXPECT_FALSE(f.OpenLink(L"javascript:alert(1)"));
  EXPECT_FALSE(f.OpenBrowserTab(L"file:///etc/passwd"));
  QN::BrowserHosts* hosts = f.EnsureBrowserHosts();
  ASSERT_NE(hosts, nullptr);
  // The test process plays the host and gives its own process number, which is certain to exist.
  // The same number goes into each event so that it matches the connected host.
  const auto pid = static_cast<uint32_t>(getpid());
  TestSupport::StandInBrowserHost host(hosts->EndpointId(), pid);
  ASSERT_TRUE(host.Connected());
  host.Send(IPC::BrowserCreatedEvent(pid, 0, 21, 0, false));
  // The answers are counted over the whole test: 1 for the new browser, 2 for the key with a
  // shortcut and 3 for the one without.
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.AnswerCount() == 1; }, 10000));
  EXPECT_TRUE(host.LastAnswer());
  auto* tab = dynamic_cast<QN::TabbedBrowser*>(f.GetTabbedView()->GetActiveTabWindow());
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->GetGroup()->GetKey(), QN::kDefaultTabGroupKey);

  // Command 4011 reaches the host as a reload, 4009 as going back and 38237 as a reload without
  // the cache. One of each arrives, so no command is sent twice or taken for another.
  f.GetCommands().Dispatch(4011);
  f.GetCommands().Dispatch(4009);
  f.GetCommands().Dispatch(38237);
  EXPECT_EQ(host.CommandCount(IPC::EventId::Reload), 1u);
  EXPECT_EQ(host.CommandCount(IPC::EventId::GoBack), 1u);
  EXPECT_EQ(host.CommandCount(IPC::EventId::ReloadIgnoreCache), 1u);

  // A key the page left goes through the window's shortcut table: Ctrl+R reloads once the
  // host's send has returned; a key without a shortcut is not used.
  host.Send(IPC::KeyEvent(pid, IPC::WM_KEYDOWN, 'R', IPC::kKeyCtrl));
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.AnswerCount() == 2; }, 10000));
  EXPECT_TRUE(host.LastAnswer());
  // The key was answered as used first, and the reload follows as a separate command; it is the
  // second one, after that of command 4011 above.
  EXPECT_TRUE(QTest::qWaitFor([&] { return host.CommandCount(IPC::EventId::Reload) == 2u; }, 10000));
  host.Send(IPC::KeyEvent(pid, IPC::WM_KEYDOWN, 0x75, IPC::kKeyCtrl));  // Ctrl+F6
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.AnswerCount() == 3; }, 10000));
  EXPECT_FALSE(host.LastAnswer());

  f.GetTabbedView()->CloseTab(tab->GetTabItem());
  // Closing sends exactly one CloseBrowser, and the host list and the strip are both empty
  // afterwards without waiting for the host.
  EXPECT_EQ(host.CommandCount(IPC::EventId::CloseBrowser), 1u);
  EXPECT_EQ(hosts->Windows().Count(), 0u);
  EXPECT_EQ(f.GetTabbedView()->GetActiveTabWindow(), nullptr);
}

TEST_F(MainFrameTest, ACrashedBrowserHostIsReportedInABox) {
  MainFrame& f = MakeFrame();
  ASSERT_TRUE(created);
  QN::BrowserHosts* hosts = f.EnsureBrowserHosts();
  ASSERT_NE(hosts, nullptr);
  TestSupport::RecordingMessageBox boxes;
  // Held by a pointer so that the replaced services can end before the checks. It is declared
  // after boxes, to which it points, and so also ends first if the test returns early.
  auto replaced = std::make_unique<TestSupport::ReplacedUi>(Platform::UiServices{.messageBox = &boxes});
  const auto pid = static_cast<uint32_t>(getpid());
  TestSupport::StandInBrowserHost host(hosts->EndpointId(), pid);
  ASSERT_TRUE(host.Connected());
  host.Send(IPC::BrowserCreatedEvent(pid, 0, 31, 0, false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.AnswerCount() == 1; }, 10000));
  // The record of the host's crash filter: no browser, key 0.
  host.Send(IPC::BrowserEvent(IPC::EventId::BrowserCrashed, 0, pid, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.AnswerCount() == 2; }, 10000));
  EXPECT_TRUE(host.LastAnswer());
  // The box opens after the host has its answer, so the host is not kept waiting by a dialog. The
  // answer and the box are waited for separately for that reason.
  EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.shown.size() == 1; }, 10000));
  replaced.reset();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, LangString(L"IDS_MSG_BROWSER_EXCEPTION"));
  EXPECT_EQ(boxes.shown[0].caption, LangString(L"IDS_MSG_ERROR_CAP"));
  // The box belongs to the main window, so it stays in front of it and does not appear as a window
  // of its own.
  EXPECT_EQ(boxes.shown[0].owner, f.GetWindowId());
  // The host's end takes its tabs.
  hosts->OnHostEnded(static_cast<pid_t>(pid));
  EXPECT_EQ(hosts->Windows().Count(), 0u);
  EXPECT_EQ(f.GetTabbedView()->GetActiveTabWindow(), nullptr);
}

}  // namespace
