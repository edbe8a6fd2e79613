// Applied options in the main window: each page's key brings the running console in line (the
// pop-up lifetime, the accounts menu and tab colours, the refresh timer and streamed updates,
// the grids and maps, the chat poll and automatic away, the phone), a notice of another value or
// an unknown key changes nothing, and an import of settings does what an Apply does. A real main
// window off screen over the helpdesk test server, with a recording phone.
#include <QDockWidget>
#include <QMenu>

#include "common/SettingsAlerts.h"
#include "common/SettingsDisplay.h"
#include "common/SettingsGeneral.h"
#include "common/SettingsVoIP.h"
#include "console/shell/Autostart.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrameCommands.h"
#include "console/shell/Ribbon.h"
#include "console/visitors/GeoIPCtrl.h"
#include "console/visitors/MonitorCtrl.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "tests/console/shell/MainFrameEventsFixture.h"
#include "tests/support/FakeUi.h"

namespace {

// The phone as the main window drives it: running or not, its calls, and what it was asked.
class RecordingPhone : public QN::IPhonePane {
 public:
  QWidget* GetWindow() override { return window; }
  void AddStatusListener(QN::IVoIPStatusListener*) override {}
  void RemoveStatusListener(QN::IVoIPStatusListener*) override {}
  bool IsRunning() const override { return running; }
  // The wait flag becomes part of the recorded word, so a test that expects "stop" also checks
  // that the window did not ask for a wait: Stop(true) would record "stop wait" and the comparison
  // would fail.
  void Stop(bool wait) override { asked.push_back(wait ? "stop wait" : "stop"); }
  void Start() override { asked.push_back("start"); }
  void Restart() override { asked.push_back("restart"); }
  int GetCallCount() const override { return calls; }

  // The QPointer turns null by itself when Qt deletes the widget together with its parent, so
  // GetWindow then returns null and not a dangling pointer. The class itself does not delete the
  // widget.
  QPointer<QWidget> window = new QWidget;
  bool running = false;
  int calls = 0;
  // Stop, Start and Restart append here in call order. Tests compare the whole vector, so a second
  // or an unexpected request fails them just as a missing one does.
  std::vector<std::string> asked;
};

// The settings are one object shared by the process, so the fixture writes them to a file before
// it changes them and loads that file again at the end. The window is made by each test, after it
// has set the values the window shall start with.
class MainFrameSettingsTest : public MainFrameEventsTest {
 protected:
  void SetUp() override {
    MainFrameEventsTest::SetUp();
    QN::AppSettings& settings = QN::GetAppSettings();
    // Saved before the assignments below, because TearDown loads this file: values changed earlier
    // than the save would stay changed for the tests that follow.
    ASSERT_TRUE(settings.Save(saved_.File(L"settings.xml")));
    // Polls come only when asked for.
    settings.general->REFRESHDATAINTERVAL = 3600;
    // Streaming starts off, so a window begins with its refresh timer and the refresh control; the
    // streaming test switches from this state and back to it.
    settings.general->STREAMINGUPDATE = 0;
    settings.voip->ENABLED = 1;
    // The idle time is read from the fixture's own object through its address, so idle_ has to
    // outlive whatever asks for it.
    SetIdleTimeSource(&idle_);
  }
  void TearDown() override {
    // The window goes before the base fixture cleans up and before the settings are loaded again,
    // so it does not live to see either. The phone and services pointers dangle from here on.
    frame.reset();
    MainFrameEventsTest::TearDown();
    QN::GetAppSettings().Load(saved_.File(L"settings.xml"));
  }

  // The main window with the real ribbon and the recording phone.
  MainFrame& MakeSettingsFrame() {
    // Placeholders fill the parts that do not matter here. The phone and the services are replaced
    // by recorders, whose plain pointers are taken before the parts are moved: the window owns the
    // objects afterwards, and the pointers hold just as long as it lives.
    QN::MainFrameParts parts = QN::MainFrameParts::Placeholders();
    auto phonePart = std::make_unique<RecordingPhone>();
    phone = phonePart.get();
    parts.phone = std::move(phonePart);
    auto servicesPart = std::make_unique<RecordingServices>();
    services = servicesPart.get();
    parts.eventServices = std::move(servicesPart);
    // The ready-made placeholder ribbon has to go, and the factory is given in its place, so the
    // window builds the real ribbon and the tests can read the visibility of real controls.
    parts.ribbon.reset();
    parts.makeRibbon = &QN::MakeRibbonBar;
    frame = std::make_unique<MainFrame>(app, std::move(parts));
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and so cannot stand
    // in a function that returns a reference.
    EXPECT_TRUE(frame->Create());
    return *frame;
  }
  bool RefreshShown() const { return frame->GetRibbon()->IsControlVisible(QN::Cmd::kRefresh); }

  TestSupport::TempDir saved_;
  FakeIdleTime idle_;
  TestSupport::RecordingMessageBox boxes_;
  TestSupport::RecordingFileChooser files_;
  // Declared after boxes_ and files_ because it takes their addresses. Members are destroyed in
  // reverse order, so the replaced services end before the two recorders they point to.
  TestSupport::ReplacedUi ui_{Platform::UiServices{.messageBox = &boxes_, .fileChooser = &files_}};
  RecordingPhone* phone = nullptr;
};

// Each key's effect, seen by changing its settings: only (key, 0) brings it about.
TEST_F(MainFrameSettingsTest, EachKeyAppliesItsOwnSettingsAndOnlyWhenApplied) {
  QN::AppSettings& settings = QN::GetAppSettings();
  // The starting values differ from those the cases set later, for example 10 seconds against 42.
  // If they were equal, applied() would be true before the key is sent and the test would prove
  // nothing.
  settings.alerts->ALERTTIMETOLIVE = 10;
  settings.chat->POLLINTERVALSECONDS = 3;
  settings.chat->MARKAWAYENABLED = 1;
  MainFrame& f = MakeSettingsFrame();
  ASSERT_TRUE(f.IsAutoAwayMonitorRunning());
  struct Case {
    int key;
    std::function<void()> change;
    std::function<bool()> applied;
  };
  // Settings are in seconds while the window's timers and the alert manager count in milliseconds,
  // so 42 must arrive as 42000, 17 as 17000 and 8 as 8000. The phone row expects one plain stop
  // although the recording phone says it is not running; it also shows that the keys before it
  // left the phone alone.
  const Case cases[] = {
      {105, [&] { settings.alerts->ALERTTIMETOLIVE = 42; },
       [&] { return f.GetAlertManager()->GetTimeToLive() == 42000; }},
      {134, [&] { settings.general->REFRESHDATAINTERVAL = 17; },
       [&] { return f.GetTimerInterval(MainFrame::kTimerRefresh) == 17000; }},
      {138, [&] {
         settings.chat->POLLINTERVALSECONDS = 8;
         settings.chat->MARKAWAYENABLED = 0;
       },
       [&] {
         return f.GetTimerInterval(MainFrame::kTimerChatPoll) == 8000 &&
                !f.IsAutoAwayMonitorRunning();
       }},
      {5008, [&] { settings.voip->ENABLED = 0; },
       [&] { return phone->asked == std::vector<std::string>{"stop"}; }},
  };
  // Each round changes the settings first and then sends notices that must have no effect: the
  // right key with the values 1 and -1, and foreign keys with 0. Just the last call, the right key
  // with 0, may carry the change into the window.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    c.change();
    f.OnPropertyChanged(c.key, 1, nullptr);
    f.OnPropertyChanged(c.key, -1, nullptr);
    // 106 and 137 lie beside the real keys 105 and 138, so a comparison by range instead of by
    // exact number would be noticed.
    for (int unknown : {0, 106, 137, 999}) f.OnPropertyChanged(unknown, 0, nullptr);
    EXPECT_FALSE(c.applied()) << "a notice before applying, or another page's key";
    f.OnPropertyChanged(c.key, 0, nullptr);
    EXPECT_TRUE(c.applied());
  }
  // Switching automatic away on again starts the monitor with the new idle time.
  settings.chat->MARKAWAYENABLED = 1;
  f.OnPropertyChanged(138, 0, nullptr);
  EXPECT_TRUE(f.IsAutoAwayMonitorRunning());
}

TEST_F(MainFrameSettingsTest, StreamingSwitchesOnlyWhenTheSettingChanges) {
  QN::AppSettings& settings = QN::GetAppSettings();
  auto a = AddAccount(kGuidA, L"Sales");
  auto b = AddAccount(kGuidB, L"Support");  // stays offline
  MainFrame& f = MakeSettingsFrame();
  // One account is online and the other is not, so the end of the test can show that switching the
  // update mode neither logs an offline account in nor starts a stream for it.
  LogIn(a);
  ASSERT_TRUE(RefreshShown());
  ASSERT_TRUE(f.IsTimerRunning(MainFrame::kTimerRefresh));

  settings.general->STREAMINGUPDATE = 1;
  f.OnPropertyChanged(134, 0, nullptr);
  EXPECT_FALSE(RefreshShown());
  EXPECT_FALSE(f.IsTimerRunning(MainFrame::kTimerRefresh));
  // The request at the server comes first and the connection's own flag follows later from its
  // reply, so the two are waited for one after the other.
  ASSERT_TRUE(server.WaitForRequests(Route::kStream, 1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return a->IsStreaming(); }, 10000));
  // Applied again unchanged (another General setting changed): no second loop waits behind the
  // first.
  f.OnPropertyChanged(134, 0, nullptr);
  EXPECT_FALSE(f.IsTimerRunning(MainFrame::kTimerRefresh));

  settings.general->STREAMINGUPDATE = 0;
  f.OnPropertyChanged(134, 0, nullptr);
  EXPECT_TRUE(RefreshShown());
  EXPECT_TRUE(f.IsTimerRunning(MainFrame::kTimerRefresh));
  // The timer comes back with the interval of the settings, 3600 seconds as 3600000 milliseconds,
  // and not merely with some default.
  EXPECT_EQ(f.GetTimerInterval(MainFrame::kTimerRefresh), 3600000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !a->IsStreaming(); }, 10000));
  // The next poll runs behind whatever waits in the update queue: once it arrived, a stream
  // loop left queued would have shown.
  const size_t polls = server.Requests(Route::kPoll).size();
  // With an interval of an hour the timer will not fire during the test, so its handler is called
  // by hand. The number of polls was read just before, and one more than that marks the new poll.
  f.OnTimer(MainFrame::kTimerRefresh);
  ASSERT_TRUE(server.WaitForRequests(Route::kPoll, polls + 1));
  // One stream request in the whole test: the second, unchanged apply added none, and neither did
  // switching back to polling.
  EXPECT_EQ(server.Requests(Route::kStream).size(), 1u);
  EXPECT_FALSE(a->IsStreaming());
  EXPECT_FALSE(b->IsLoggedIn());
  EXPECT_FALSE(b->IsStreaming());
}

TEST_F(MainFrameSettingsTest, ThePhoneStopsStartsOrRestartsAskingWhileCallsAreActive) {
  // One row is the state before an apply and what must come of it. The answer is supplied in every
  // row, also where no question is expected, so a needless question is caught by the count of
  // boxes and not by a missing answer.
  struct Case {
    const char* name;
    int32_t enabled;
    bool running;
    int calls;
    int answer;  // to the restart question, when asked
    bool asked;
    std::vector<std::string> expected;
  };
  // A question is due just when the phone stays enabled, is running and has at least one call.
  // Disabling stops it at once even during a call, no calls means a restart without asking, and a
  // No leaves the phone entirely alone.
  const Case cases[] = {
      {"disabled", 0, true, 1, Platform::IDYES, false, {"stop"}},
      {"running without calls", 1, true, 0, Platform::IDNO, false, {"restart"}},
      {"a call, No", 1, true, 1, Platform::IDNO, true, {}},
      {"a call, Yes", 1, true, 2, Platform::IDYES, true, {"restart"}},
      {"not running", 1, false, 0, Platform::IDNO, false, {"start"}},
  };
  QN::AppSettings& settings = QN::GetAppSettings();
  auto a = AddAccount(kGuidA, L"Phones");
  MainFrame& f = MakeSettingsFrame();
  // The window must be shown, because isVisible of a pane is false for as long as its top-level
  // window is hidden, whatever the pane's own state.
  f.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.voip->ENABLED = c.enabled;
    // The VoIP account changes with the page: the connections learn it from the apply.
    settings.voip->ACCOUNTID = c.enabled ? kGuidA : L"";
    phone->running = c.running;
    phone->calls = c.calls;
    // One window serves every row, so the records of the row before are dropped here; otherwise
    // its requests and boxes would count again.
    phone->asked.clear();
    boxes_.shown.clear();
    boxes_.answers = {c.answer};
    f.OnPropertyChanged(5008, 0, nullptr);
    EXPECT_EQ(phone->asked, c.expected);
    // Fatal on purpose: the checks below read the first box, which must exist.
    ASSERT_EQ(boxes_.shown.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(boxes_.shown[0].text, LangString(L"IDS_MSG_VOIP_NEEDS_RESTART"));
      EXPECT_EQ(boxes_.shown[0].caption, LangString(L"IDS_MSG_WARNING_CAP"));
      EXPECT_EQ(boxes_.shown[0].style, 0x34u);
    }
    EXPECT_EQ(f.GetPane(MainFrame::kPaneVoIP)->isVisible(), c.enabled != 0);
    EXPECT_EQ(f.GetRibbon()->IsControlVisible(MainFrame::kControlVoIPStatus), c.enabled != 0);
    // The account is the phone's account while the setting names it and the phone is enabled. In
    // the disabled row it has to lose that mark through the same apply.
    EXPECT_EQ(a->IsVoIPAccountConnection(), c.enabled != 0);
  }
}

TEST_F(MainFrameSettingsTest, AccountsRecolourTheirGroupsAndRebuildTheMenuAndTray) {
  auto a = AddAccount(kGuidA, L"Sales", 1);
  auto b = AddAccount(kGuidB, L"Support", 2);  // offline: no group
  MainFrame& f = MakeSettingsFrame();
  LogIn(a);
  // The group belongs to the logged-in account and is found by the account's GUID. The pointer is
  // used again after the apply, so the test relies on the group being recoloured in place and not
  // replaced by a new one.
  auto* group = dynamic_cast<QN::TabGroup*>(f.GetTabbedView()->FindGroup(kGuidA));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->GetImage().GetImage(), QN::TabImage(1).GetImage());

  // Each account is copied out, changed and set back, which alone does not touch the window. Sales
  // goes from hue 1 to 5 and Support from 2 to 3, and both get new names for the menu.
  for (const auto& [connection, name, hue] :
       {std::tuple{a, L"Sales desk", 5}, std::tuple{b, L"Support desk", 3}}) {
    QN::AccountInfo account = connection->GetAccount();
    account.SetName(name);
    account.SetTabHue(hue);
    connection->SetAccount(account);
  }
  // Emptied here so that whatever is recorded afterwards comes from the apply on the next line and
  // not from the creation or the login.
  services->trayUpdates.clear();
  f.OnPropertyChanged(108, 0, nullptr);
  EXPECT_EQ(group->GetImage().GetImage(), QN::TabImage(5).GetImage());
  EXPECT_EQ(f.GetTabbedView()->FindGroup(kGuidB), nullptr);
  ASSERT_FALSE(services->trayUpdates.empty());
  EXPECT_EQ(services->trayUpdates.back(), (std::pair<std::wstring, bool>{L"", true}));
  QAction* accounts = f.GetAccountsItem();
  ASSERT_NE(accounts, nullptr);
  ASSERT_NE(accounts->menu(), nullptr);
  QStringList names;
  // The menu must name both accounts, the offline one too, although that one has no tab group in
  // the strip.
  for (QAction* item : accounts->menu()->actions()) names << item->text();
  EXPECT_TRUE(names.contains(QStringLiteral("Sales desk"))) << names.join(", ").toStdString();
  EXPECT_TRUE(names.contains(QStringLiteral("Support desk"))) << names.join(", ").toStdString();
}

TEST_F(MainFrameSettingsTest, DisplayReachesTheServerTabsGridsAndMaps) {
  QN::AppSettings& settings = QN::GetAppSettings();
  // Each starting value is the opposite of what the test sets later, and the three assertions
  // before the change confirm that the grid took them.
  settings.display->GROUPVISITORS = 1;
  settings.display->COLUMNS = QN::SettingsDisplay::kDefaultColumns;
  settings.display->GEOIP.mapIndex = 1;
  auto a = AddAccount(kGuidA, L"Sales");
  MainFrame& f = MakeSettingsFrame();
  LogIn(a);
  // A chat-kind tab beside the server tab has no grid to change.
  auto chat = std::make_shared<ShellTest::FakeTab>("chat", QN::kTabKindChat);
  chat->widget = std::make_unique<QWidget>();
  ASSERT_GE(f.GetTabbedView()->AddTab(f.GetTabbedView()->FindGroup(kGuidA), chat, L"Chat"), 0);
  auto tab = f.GetServerTab(a);
  ASSERT_NE(tab, nullptr);
  auto* grid = dynamic_cast<QN::MonitorCtrl*>(tab->GetView().GetMonitorCtrl());
  auto* map = dynamic_cast<QN::GeoIPCtrl*>(tab->GetView().GetGeoIPCtrl());
  ASSERT_NE(grid, nullptr);
  ASSERT_NE(map, nullptr);
  ASSERT_TRUE(grid->IsGroupingVisitors());
  // The column numbers are shifted by one: entry 19 of the COLUMNS setting governs column 20 of
  // the grid.
  ASSERT_FALSE(grid->isColumnHidden(20));

  settings.display->GROUPVISITORS = 0;
  settings.display->COLUMNS[19] = 0;  // the country column
  settings.display->GEOIP.mapIndex = 3;
  f.OnPropertyChanged(135, 0, nullptr);
  EXPECT_FALSE(grid->IsGroupingVisitors());
  EXPECT_TRUE(grid->isColumnHidden(20));
  EXPECT_EQ(map->GetMapIndex(), 3);
  // Taken out by hand while the test still holds the tab, so the strip does not keep an entry for
  // a tab whose last owner leaves with this scope.
  f.GetTabbedView()->RemoveTab(chat->GetTabItem());
}

TEST_F(MainFrameSettingsTest, ExportAndImportReportTheirResult) {
  MainFrame& f = MakeSettingsFrame();
  const std::wstring exported = saved_.File(L"exported.xml");
  // A file where a folder would have to be: the export cannot be written.
  const std::wstring blocker = saved_.File(L"blocker");
  ASSERT_TRUE(Platform::WriteFileAtomically(blocker, "not a folder"));
  struct Case {
    int command;
    std::wstring chosen;  // empty: cancelled
    const wchar_t* text;  // null: no message
    const wchar_t* caption;
    unsigned style;
  };
  // Command 32820 exports and 32821 imports. Success and failure each bring one box with its own
  // text and icon, and a cancelled chooser brings none. The second row fails because its path runs
  // through blocker, which is a file and cannot hold another one.
  const Case cases[] = {
      {32820, exported, L"IDS_MSG_EXPORTSETTINGSSUCCESS_TXT", L"IDS_MSG_SUCCESS_CAP",
       Platform::MB_ICONINFORMATION},
      {32820, blocker + L"/settings.xml", L"IDS_MSG_EXPORTSETTINGSFAILURE_TXT",
       L"IDS_MSG_FAILURE_CAP", Platform::MB_ICONERROR},
      {32820, L"", nullptr, nullptr, 0},
      {32821, saved_.File(L"missing.xml"), L"IDS_MSG_IMPORTSETTINGSFAILURE_TXT",
       L"IDS_MSG_FAILURE_CAP", Platform::MB_ICONERROR},
      {32821, L"", nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::WideToUtf8(c.chosen) + " " + std::to_string(c.command));
    boxes_.shown.clear();
    // The chooser hands out this path as if the user had picked it; the empty one stands for
    // cancelling.
    files_.choices = {c.chosen};
    f.GetCommands().Dispatch(c.command);
    ASSERT_EQ(boxes_.shown.size(), c.text ? 1u : 0u);
    if (!c.text) continue;
    EXPECT_EQ(boxes_.shown[0].text, LangString(c.text));
    EXPECT_EQ(boxes_.shown[0].caption, LangString(c.caption));
    EXPECT_EQ(boxes_.shown[0].style, c.style);
  }
  // The success message alone would not prove a write, so the file of the first row is looked for
  // as well.
  EXPECT_TRUE(Platform::FileExists(exported));
}

TEST_F(MainFrameSettingsTest, AnImportRunsEveryHandlerAndTheAutostartEntryFollows) {
  QN::AppSettings& settings = QN::GetAppSettings();
  auto a = AddAccount(kGuidA, L"Sales");
  MainFrame& f = MakeSettingsFrame();
  LogIn(a);
  // The file to import: other timers, alert lifetime, no automatic away, the phone off, start
  // with the desktop session.
  settings.chat->POLLINTERVALSECONDS = 11;
  settings.chat->MARKAWAYENABLED = 0;
  settings.alerts->ALERTTIMETOLIVE = 21;
  settings.general->REFRESHDATAINTERVAL = 19;
  settings.general->AUTOLOADQN = 1;
  settings.voip->ENABLED = 0;
  settings.display->GROUPVISITORS = 0;
  const std::wstring file = saved_.File(L"import.xml");
  // The values to import are written through the live settings object, which is then set to other
  // values. Each check after the import can therefore pass just when the value came from the file.
  ASSERT_TRUE(settings.Save(file));
  settings.chat->POLLINTERVALSECONDS = 3;
  settings.chat->MARKAWAYENABLED = 1;
  settings.alerts->ALERTTIMETOLIVE = 10;
  settings.general->REFRESHDATAINTERVAL = 3600;
  settings.general->AUTOLOADQN = 0;
  settings.voip->ENABLED = 1;
  settings.display->GROUPVISITORS = 1;
  // Applied by hand so that the monitor surely runs before the import; its stop afterwards is then
  // an effect of the import.
  f.OnPropertyChanged(138, 0, nullptr);
  ASSERT_TRUE(f.IsAutoAwayMonitorRunning());

  files_.choices = {file};
  f.GetCommands().Dispatch(32821);
  // Exactly one box, the success message: the phone is switched off by the import, and that asks
  // nothing.
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, LangString(L"IDS_MSG_IMPORTSETTINGSSUCCESS_TXT"));
  EXPECT_EQ(settings.chat->POLLINTERVALSECONDS, 11);
  EXPECT_EQ(f.GetTimerInterval(MainFrame::kTimerChatPoll), 11000);
  EXPECT_EQ(f.GetTimerInterval(MainFrame::kTimerRefresh), 19000);
  EXPECT_FALSE(f.IsAutoAwayMonitorRunning());
  EXPECT_EQ(f.GetAlertManager()->GetTimeToLive(), 21000u);
  // One stop and no more, so the import applies the phone settings once and does not restart the
  // phone on the way.
  EXPECT_EQ(phone->asked, std::vector<std::string>{"stop"});
  auto* grid = dynamic_cast<QN::MonitorCtrl*>(f.GetServerTab(a)->GetView().GetMonitorCtrl());
  ASSERT_NE(grid, nullptr);
  EXPECT_FALSE(grid->IsGroupingVisitors());
  EXPECT_EQ(Platform::ReadWholeFile(QN::AutostartEntryPath()),
            QN::AutostartEntryText(QN::RunningProgramPath()));
  EXPECT_TRUE(Platform::FileExists(QN::AppSettings::DefaultPath())) << "saved where it is read";
}

}  // namespace
