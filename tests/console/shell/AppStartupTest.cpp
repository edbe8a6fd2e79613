/*
 * Runs the application object through start, options and exit against a set of fake services, and
 * checks which services are called, in what order and with what effect. RecordingServices stands
 * between the application and the outside: it notes calls by name and answers from flags and
 * callbacks that a test sets before InitInstance or ShowOptions. The settings are global to the
 * process, so the fixture writes the values it relies on before each test, while the registry
 * value for the first run decides whether the wizard appears. Tests that start the application
 * also call ExitInstance where its result or its calls matter. The last test leaves the fixture
 * aside and checks the crash callback on a real child process.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDockWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <mutex>
#include <set>

#include "common/AppSettings.h"
#include "common/Log.h"
#include "common/RegistryKey.h"
#include "common/StringUtil.h"
#include "common/ui/EventLogWnd.h"
#include "common/ui/MsgBox.h"
#include "console/shell/BrowserHostGroups.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/InfoView.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/Ribbon.h"
#include "platform/core/Files.h"
#include "platform/core/LogObserver.h"
#include "platform/core/SingleInstance.h"
#include "platform/core/Text.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"
#include "tests/support/FakeUi.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiTestSupport.h"
#include "tests/console/shell/NoSoftPhone.h"
#include "tests/support/WebViewTestProgram.h"
#include "common/ui/DHTMLDialog.h"

namespace {

using QN::CQuenloApp;

// No file is expected at this path. RecordingServices still accepts it unless a test lists it in
// `failingPacks`, because the fake loads the default pack in its place.
const std::wstring kConfigured = L"/nowhere/lang/klingon.xml";

std::wstring DefaultPack() { return PathJoin(PathJoin(GetProgramFolder(), L"lang"), L"default.xml"); }

// A page of the option sheet or the wizard that may also follow property keys.
class FakePage : public Telvar::ListPropPage, public Telvar::PropSubscriber {
 public:
  // `heard` belongs to the services object and is shared by all its pages, so the entries show
  // both who was told and in what order. It must outlive the page.
  FakePage(unsigned id, std::vector<std::pair<unsigned, int>>& heard)
      : ListPropPage(id, L"Page " + std::to_wstring(id)), heard_(heard) {}
  // An entry pairs the page's own id with the key it was told about: {137, 108} means that page
  // 137 heard key 108.
  void OnPropertyChanged(int key, int, void*) override { heard_.emplace_back(templateId(), key); }

 private:
  std::vector<std::pair<unsigned, int>>& heard_;
};

// Records every call; the test decides what each answers.
class RecordingServices : public QN::AppServices {
 public:
  bool LoadSettings(const std::wstring&) override {
    Note("LoadSettings");
    // LoadSettings is the first service called in a start, so this line is logged before the event
    // log window can show it.
    if (logWhileLoadingSettings) Log(Platform::kLogError, L"settings line %d", 7);
    // This happens inside the first service call so that it is in force before the later steps of
    // the start.
    TestSupport::DisableSoftPhone();
    return true;
  }
  bool SaveSettings(const std::wstring&) override { return Note("SaveSettings") && !saveFails; }
  bool LoadLanguagePack(const std::wstring& path) override {
    Note("LoadLanguagePack");
    // The path is kept before the failure check, so `packsAsked` also lists the packs that were
    // refused.
    packsAsked.push_back(path);
    if (failingPacks.count(path)) return false;
    // Whatever path was accepted, the real default pack is loaded, so later comparisons with
    // LangString have actual texts to work with.
    return LangLoadPack(DefaultPack());
  }
  bool InstallCrashHandler(const CrashHandler::Config& config) override {
    installed = config;
    return Note("InstallCrashHandler");
  }
  bool OpenDataStore() override { return Note("OpenDataStore") && dataStoreOpens; }
  void PruneCallHistory(int32_t) override { Note("PruneCallHistory"); }
  bool CreateDefaultGroup() override { return Note("CreateDefaultGroup"); }
  void CloseDataStore() override { Note("CloseDataStore"); }
  bool HttpGlobalInit() override { return Note("HttpGlobalInit"); }
  void HttpGlobalCleanup() override { Note("HttpGlobalCleanup"); }
  bool InitializeConnections(QN::ConnectionManager&) override {
    return Note("InitializeConnections");
  }
  void RemoveAllConnections(QN::ConnectionManager&) override { Note("RemoveAllConnections"); }
  bool StartWorkQueue(int threads) override {
    workQueueThreads = threads;
    return Note("StartWorkQueue");
  }
  void StopWorkQueue() override { Note("StopWorkQueue"); }
  bool ListDictionaries(const std::wstring&, std::vector<Telvar::SpellDictionary>& out) override {
    Note("ListDictionaries");
    // The list is filled even when the answer is false, so a caller that ignored the result would
    // find dictionaries here.
    out = dictionaries;
    return dictionariesListed;
  }
  std::unique_ptr<Telvar::ListPropPage> CreateOptionPage(int slot, int) override {
    // A null page stands for a slot the program does not have. The option sheet test then expects
    // one page fewer.
    if (missingSlots.count(slot)) return nullptr;
    return std::make_unique<FakePage>(QN::kOptionPageKeys[slot], heard);
  }
  std::unique_ptr<Telvar::ListPropPage> CreateWizardPage(int step) override {
    return std::make_unique<FakePage>(static_cast<unsigned>(900 + step), heard);
  }
  int RunWizard(Telvar::Wizard& wizard) override {
    Note("RunWizard");
    // Without a callback the wizard counts as cancelled, so a first-run start fails unless the
    // test provides `onWizard`.
    return onWizard ? onWizard(wizard) : Telvar::Wizard::kCancel;
  }
  int RunOptionSheet(Telvar::ListPropSheet& sheet) override {
    Note("RunOptionSheet");
    // The default is a cancelled sheet, after which the settings are not saved.
    return onSheet ? onSheet(sheet) : Platform::IDCANCEL;
  }
  void ShowSplash() override { Note("ShowSplash"); }
  std::unique_ptr<QN::MainFrame> CreateMainFrame(CQuenloApp& app) override {
    Note("CreateMainFrame");
    return mainFrameFails ? nullptr : std::make_unique<QN::MainFrame>(app);
  }

  bool Note(const char* call) {
    calls.emplace_back(call);
    return true;
  }
  std::vector<std::string> Calls() const { return calls; }
  bool Called(const std::string& call) const {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  std::vector<std::string> calls;
  std::vector<std::wstring> packsAsked;
  std::set<std::wstring> failingPacks;
  std::set<int> missingSlots;
  std::vector<std::pair<unsigned, int>> heard;
  std::vector<Telvar::SpellDictionary> dictionaries{
      {L"English (United States)", L"en_US", L"/dict"}, {L"Deutsch", L"de_DE", L"/dict"}};
  bool dictionariesListed = true;
  bool dataStoreOpens = true;
  bool mainFrameFails = false;
  bool logWhileLoadingSettings = false;
  bool saveFails = false;  // a full disk
  int workQueueThreads = 0;
  CrashHandler::Config installed;
  std::function<int(Telvar::Wizard&)> onWizard;
  std::function<int(Telvar::ListPropSheet&)> onSheet;
};

// The isolated user and the fake message boxes exist before the services and before the
// application a test creates in its body, and they are destroyed after it.
class AppStartupTest : public ::testing::Test {
 protected:
  // The settings object is shared by all tests in the process, and some of them change the
  // language file, the dictionary or the check flag. Writing the values again here keeps tests
  // independent of their order. Each category is written under its own lock.
  void SetUp() override {
    UiTest::EnsureApp();
    QN::AppSettings& settings = QN::GetAppSettings();
    {
      Telvar::SettingsCategoryLock lock(settings.language.get());
      settings.language->LANGUAGEFILEPATH = kConfigured;
    }
    {
      Telvar::SettingsCategoryLock lock(settings.spelling.get());
      settings.spelling->DICTNAME = L"English (United States)";
      settings.spelling->DICTLANGUAGE = L"en_US";
      settings.spelling->CHECKWHILETYPING = 1;
    }
    {
      Telvar::SettingsCategoryLock lock(settings.misc.get());
      settings.misc->CRASHREPORTURL = L"https://reports.example.test/upload";
    }
  }

  // With 0 the start skips the wizard. With 1, or with no value at all, it counts as a first run.
  static void SetFirstRun(uint32_t value) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, CQuenloApp::kRegistryKey));
    ASSERT_TRUE(key.SetDWORD(CQuenloApp::kFirstRunValue, value));
  }
  // The result is false when the value is missing, which is how a test sees that the start
  // recorded nothing. The key itself may be created by the call.
  static bool FirstRunValue(uint32_t& value) {
    RegistryKey key;
    return key.Create(HKEY_CURRENT_USER, CQuenloApp::kRegistryKey) &&
           key.GetDWORD(CQuenloApp::kFirstRunValue, value);
  }

  TestSupport::IsolatedUser user;
  TestSupport::FakeUi ui;
  RecordingServices services;
};

TEST_F(AppStartupTest, StartAndExitRunInTheirOrder) {
  SetFirstRun(0);
  services.failingPacks = {};
  {
    Telvar::SettingsCategoryLock lock(QN::GetAppSettings().language.get());
    QN::GetAppSettings().language->LANGUAGEFILEPATH = DefaultPack();
  }
  CQuenloApp app(services);
  ASSERT_TRUE(app.InitInstance({}));
  EXPECT_EQ(services.Calls(),
            (std::vector<std::string>{"LoadSettings", "LoadLanguagePack", "InstallCrashHandler",
                                      "OpenDataStore", "PruneCallHistory", "HttpGlobalInit",
                                      "InitializeConnections", "ListDictionaries",
                                      "StartWorkQueue", "ShowSplash", "CreateMainFrame"}));
  // The fake only stores the number, so no threads are started by this test.
  EXPECT_EQ(services.workQueueThreads, 3);
  EXPECT_TRUE(ui.messageBox.shown.empty());
  ASSERT_NE(app.GetMainFrame(), nullptr);
  EXPECT_TRUE(app.GetMainFrame()->isVisible());
  EXPECT_EQ(app.GetConnectionManager().GetMainWindow(), app.GetMainFrame());
  // The ribbon heads the window and the window serves its own commands.
  ASSERT_NE(app.GetMainFrame()->GetRibbonWidget(), nullptr);
  EXPECT_EQ(app.GetMainFrame()->menuWidget(), app.GetMainFrame()->GetRibbonWidget());
  for (int id : {32855, 32853, 32854, 32866, 45012, 23847})
    EXPECT_TRUE(app.GetMainFrame()->GetCommands().Action(id)->isEnabled()) << id;
  // The visitor information sits in its pane with its two tabs.
  QDockWidget* infoPane = app.GetMainFrame()->GetPane(QN::MainFrame::kPaneInfo);
  ASSERT_NE(infoPane, nullptr);
  auto* info = qobject_cast<QN::InfoView*>(infoPane->widget());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(static_cast<QN::IInfoView*>(info), app.GetMainFrame()->GetInfoView());
  EXPECT_EQ(info->GetItemCount(), 2);
  // The picture is made only when the variable names a folder. An unset or empty variable skips
  // this block, and the test's checks do not depend on it.
  if (const char* shots = getenv("TELVAR_FIT_SHOTS"); shots && *shots) {
    // The empty row, once the page shows it.
    TestSupport::WaitUntil([&] {
      return info->GetInformationPane()->GetView()->CallScript(
          L"eval", Telvar::DHTML::MakeScriptArgs(QStringLiteral("document.body.innerText")))
          .toString().contains(QString::fromStdWString(LangString(L"IDS_INFO_NOINFO")));
    });
    QImage shot;
    // Text in the document does not mean that it is painted yet. The window is grabbed again until
    // the pixel halfway across the pane and 50 pixels down has a lightness below 200; a white one,
    // at 255, keeps the wait going.
    TestSupport::WaitUntil([&] {  // drawn by the engine's compositor
      shot = app.GetMainFrame()->grab().toImage();
      const QPoint row = info->mapTo(app.GetMainFrame(), QPoint(info->width() / 2, 50));
      return shot.pixelColor(row).lightness() < 200;
    });
    shot.save(QString::fromUtf8(shots) + QStringLiteral("/mainframe.png"));
  }

  // The crash handler's configuration.
  EXPECT_EQ(services.installed.appName, L"Telvar Desktop");
  EXPECT_EQ(services.installed.appParams, L"--restore");
  EXPECT_EQ(services.installed.reportUrl, L"https://reports.example.test/upload");
  EXPECT_TRUE(static_cast<bool>(services.installed.crashCallback));
  EXPECT_EQ(services.installed.texts.at(L"Title"), LangString(L"IDS_CRASHMAN_TITLE"));

  // Clearing the record leaves only the exit's calls for the comparison below.
  services.calls.clear();
  EXPECT_EQ(app.ExitInstance(), 0);
  // The HTTP stack goes last, after the connections and the work queue that use it.
  EXPECT_EQ(services.Calls(),
            (std::vector<std::string>{"CloseDataStore", "SaveSettings", "RemoveAllConnections",
                                      "StopWorkQueue", "HttpGlobalCleanup"}));
}

TEST_F(AppStartupTest, RestoreSwitchIsExactAndAnywhere) {
  SetFirstRun(0);
  const struct {
    std::vector<std::wstring> args;
    bool restore;
  } cases[] = {
      {{}, false},
      {{L"--restore"}, true},
      {{L"-x", L"--restore", L"y"}, true},
      {{L"--RESTORE"}, false},
      {{L"--Restore"}, false},
      {{L"--restore=1"}, false},
      {{L"restore"}, false},
  };
  // Each case gets its own services and application and exits before the next begins. If the
  // instance name were still claimed, the next InitInstance would hand over and return false.
  for (const auto& c : cases) {
    RecordingServices fresh;
    CQuenloApp app(fresh);
    ASSERT_TRUE(app.InitInstance(c.args));
    EXPECT_EQ(app.IsRestoreRequested(), c.restore) << Platform::WideToUtf8(
        c.args.empty() ? L"(none)" : c.args[0]);
    app.ExitInstance();
  }
}

TEST_F(AppStartupTest, ConfiguredPackMissingFallsBackWithOneBox) {
  SetFirstRun(0);
  services.failingPacks = {kConfigured};
  CQuenloApp app(services);
  ASSERT_TRUE(app.InitInstance({}));
  ASSERT_EQ(ui.messageBox.shown.size(), 1u);
  EXPECT_EQ(ui.messageBox.shown[0].caption, L"Error");
  EXPECT_NE(ui.messageBox.shown[0].text.find(kConfigured), std::wstring::npos);
  // The two entries in this order show that the configured pack was tried first and the default
  // only after it failed.
  EXPECT_EQ(services.packsAsked, (std::vector<std::wstring>{kConfigured, DefaultPack()}));
  // The setting stays as the user chose it.
  Telvar::SettingsCategoryLock lock(QN::GetAppSettings().language.get());
  EXPECT_EQ(QN::GetAppSettings().language->LANGUAGEFILEPATH, kConfigured);
}

TEST_F(AppStartupTest, NoPackAtAllIsFatal) {
  SetFirstRun(0);
  // With both packs refused there is nothing left to fall back to, so the start ends before the
  // HTTP stack is initialised and the exit code becomes 1.
  services.failingPacks = {kConfigured, DefaultPack()};
  CQuenloApp app(services);
  EXPECT_FALSE(app.InitInstance({}));
  ASSERT_EQ(ui.messageBox.shown.size(), 1u);
  EXPECT_EQ(ui.messageBox.shown[0].caption, L"Fatal Error");
  EXPECT_NE(ui.messageBox.shown[0].text.find(L"No language packs found!"), std::wstring::npos);
  EXPECT_FALSE(services.Called("HttpGlobalInit"));
  EXPECT_EQ(app.GetMainFrame(), nullptr);
  EXPECT_EQ(app.ExitInstance(), 1);
}

// SetFirstRun is not called, so the registry value is missing in this isolated user, and that
// alone makes it a first run.
TEST_F(AppStartupTest, FirstRunWizardCancelledEndsStartAndComesAgain) {
  CQuenloApp app(services);
  bool storeSet = false;
  services.onWizard = [&](Telvar::Wizard& wizard) {
    // The answer store is there for the wizard's pages.
    RegistryKey key;
    EXPECT_TRUE(key.Create(HKEY_CURRENT_USER, L"Software\\Telvar\\TelvarDesktop\\MsgBox"));
    // The answer is written straight to the registry under the box's name. Getting IDYES back from
    // Show means that MsgBox already reads this key while the wizard runs.
    key.SetDWORD(L"Accounts::ChangesNeedReconnect", Platform::IDYES);
    storeSet = Telvar::MsgBox::Show(nullptr, L"Accounts::ChangesNeedReconnect", L"?", L"",
                                    Platform::MB_YESNO) == Platform::IDYES;
    wizard.Build();
    EXPECT_EQ(wizard.windowTitle(), Platform::ToQString(LangString(L"IDS_WIZARD_TITLE")));
    std::vector<QString> headers;
    for (int i = 0; i < 3; ++i) {
      // The title is read before Next, so the three rounds collect the pages for steps 0, 1 and 2.
      headers.push_back(wizard.header()->titleLine());
      wizard.Next();
    }
    EXPECT_EQ(headers, (std::vector<QString>{"Welcome!", "Accounts", "General Settings"}));
    return Telvar::Wizard::kCancel;
  };
  EXPECT_FALSE(app.InitInstance({}));
  EXPECT_TRUE(storeSet);
  EXPECT_TRUE(services.Called("RunWizard"));
  EXPECT_FALSE(services.Called("SaveSettings"));
  EXPECT_FALSE(services.Called("CreateDefaultGroup"));
  EXPECT_FALSE(services.Called("CreateMainFrame"));
  // 5 is neither of the values used for this flag, so it cannot be mistaken for one that was
  // stored.
  uint32_t firstRun = 5;
  EXPECT_FALSE(FirstRunValue(firstRun)) << "a cancelled set-up leaves the flag missing";
  app.ExitInstance();

  // The next start runs the wizard again; a 1 counts as a first run too.
  SetFirstRun(1);
  // These services have no `onWizard`, so the second wizard is cancelled too and this start also
  // returns false.
  RecordingServices again;
  CQuenloApp second(again);
  EXPECT_FALSE(second.InitInstance({}));
  EXPECT_TRUE(again.Called("RunWizard"));
  second.ExitInstance();
}

TEST_F(AppStartupTest, FirstRunWizardFinishedSavesAndRecordsIt) {
  CQuenloApp app(services);
  services.onWizard = [&](Telvar::Wizard&) {
    // Clearing inside the wizard drops everything up to and including RunWizard, so the first
    // entry left is the first thing done after finishing.
    services.calls.clear();
    return Telvar::Wizard::kFinish;
  };
  ASSERT_TRUE(app.InitInstance({}));
  // The range needs at least three recorded calls. The successful InitInstance before it is what
  // provides them, and the calls after the third are left out of the comparison.
  const std::vector<std::string> afterWizard(services.calls.begin(), services.calls.begin() + 3);
  EXPECT_EQ(afterWizard, (std::vector<std::string>{"SaveSettings", "CreateDefaultGroup",
                                                   "LoadLanguagePack"}));
  uint32_t firstRun = 5;
  ASSERT_TRUE(FirstRunValue(firstRun));
  EXPECT_EQ(firstRun, 0u);
  app.ExitInstance();

  // A new application with its own record reads the 0 stored by the first one, and so starts
  // without the wizard.
  RecordingServices later;
  CQuenloApp next(later);
  ASSERT_TRUE(next.InitInstance({}));
  EXPECT_FALSE(later.Called("RunWizard"));
  next.ExitInstance();
}

TEST_F(AppStartupTest, DataStoreThatDoesNotOpenIsNeitherPrunedNorClosed) {
  SetFirstRun(0);
  services.dataStoreOpens = false;
  CQuenloApp app(services);
  ASSERT_TRUE(app.InitInstance({}));
  EXPECT_FALSE(services.Called("PruneCallHistory"));
  // The macro keeps processing events while it waits, so the line may reach the window after
  // InitInstance has returned.
  QTRY_VERIFY(app.GetEventLogWnd()->logBox()->toPlainText().contains("Database manager failed"));
  app.ExitInstance();
  EXPECT_FALSE(services.Called("CloseDataStore"));
}

TEST_F(AppStartupTest, LinesLoggedBeforeTheEventLogReachIt) {
  SetFirstRun(0);
  services.logWhileLoadingSettings = true;
  CQuenloApp app(services);
  ASSERT_TRUE(app.InitInstance({}));
  ASSERT_NE(app.GetEventLogWnd(), nullptr);
  // There is no waiting here: the early line has to be in the window by the time InitInstance
  // returns.
  EXPECT_NE(app.GetEventLogWnd()->logBox()->toPlainText().indexOf("settings line 7"), -1);
  // Later lines go straight to the window.
  Log(Platform::kLogInformation, L"after start %d", 1);
  QTRY_VERIFY(app.GetEventLogWnd()->logBox()->toPlainText().contains("after start 1"));
  app.ExitInstance();
}

TEST_F(AppStartupTest, ASettingsSaveThatFailsIsToldOnceAndAgainOnlyAfterOneWorked) {
  SetFirstRun(0);
  CQuenloApp app(services);
  ASSERT_TRUE(app.InitInstance({}));
  // The observer may be called on whichever thread logs, so `told` is written and counted under
  // this mutex.
  std::mutex lock;
  std::vector<std::wstring> told;
  Platform::SetLogObserver([&](int level, const std::wstring& text) {
    std::lock_guard guard(lock);
    if (level == Platform::kLogError && text.find(L"settings could not be saved") != std::wstring::npos)
      told.push_back(text);
  });
  auto toldCount = [&] {
    std::lock_guard guard(lock);
    return told.size();
  };
  // An accepted sheet makes ShowOptions save the settings, so each step below is one attempt to
  // save.
  services.onSheet = [](Telvar::ListPropSheet&) { return Platform::IDOK; };
  // `lines` and `boxes` are running totals, not counts per step. They go 1, 1, 1, 2: the second
  // failure adds nothing, the success adds nothing but ends the silence, and the next failure is
  // reported again.
  const struct {
    const char* step;
    bool fails;
    size_t lines, boxes;
  } steps[] = {
      {"the first failure: a line and the error box", true, 1, 1},
      {"the disk stays full: nothing more", true, 1, 1},
      {"a save works", false, 1, 1},
      {"full again: told again", true, 2, 2},
  };
  for (const auto& s : steps) {
    services.saveFails = s.fails;
    app.ShowOptions(0);
    EXPECT_EQ(toldCount(), s.lines) << s.step;
    EXPECT_EQ(ui.messageBox.shown.size(), s.boxes) << s.step;
  }
  ASSERT_FALSE(ui.messageBox.shown.empty());
  EXPECT_EQ(ui.messageBox.shown.back().caption, L"Error");
  EXPECT_NE(ui.messageBox.shown.back().text.find(QN::AppSettings::DefaultPath()), std::wstring::npos);

  // At exit, after a save that worked, the window has gone: only the event log is told.
  services.saveFails = false;
  // This successful save is needed because the table ended on a failure that was already reported;
  // without it the failure at exit would stay silent. The exit then adds a third line, while the
  // boxes stay at 2.
  app.ShowOptions(0);
  services.saveFails = true;
  app.ExitInstance();
  // The observer refers to the local mutex and vector, so it has to be removed before they go out
  // of scope.
  Platform::SetLogObserver(nullptr);
  EXPECT_EQ(toldCount(), 3u);
  EXPECT_EQ(ui.messageBox.shown.size(), 2u);
}

TEST_F(AppStartupTest, MainWindowThatCannotBeMadeIsFatal) {
  SetFirstRun(0);
  services.mainFrameFails = true;
  CQuenloApp app(services);
  EXPECT_FALSE(app.InitInstance({}));
  ASSERT_EQ(ui.messageBox.shown.size(), 1u);
  EXPECT_EQ(ui.messageBox.shown[0].caption, L"Fatal Error");
  EXPECT_EQ(ui.messageBox.shown[0].text, LangString(L"IDS_APP_MAINWND_CREATE_FAILED"));
  EXPECT_EQ(app.ExitInstance(), 1);
}

TEST_F(AppStartupTest, SecondStartHandsOverAndSavesNothing) {
  // Claiming the name here plays the part of a running instance, so the application under test
  // finds it taken.
  auto running = Platform::SingleInstance::Claim(CQuenloApp::kInstanceName);
  ASSERT_TRUE(running);
  CQuenloApp app(services);
  EXPECT_FALSE(app.InitInstance({}));
  EXPECT_TRUE(services.calls.empty());
  // The second start leaves the request "show" with the first and ends with exit code 0, unlike a
  // fatal start, which gives 1.
  EXPECT_EQ(running->TakeRequests(1000), (std::vector<std::string>{"show"}));
  EXPECT_EQ(app.ExitInstance(), 0);
  EXPECT_FALSE(services.Called("SaveSettings")) << "the running instance's settings stay";
}

TEST_F(AppStartupTest, DictionaryBoxesAndTheirRememberedAnswers) {
  // InitInstance is not called in this test, so the message box store and the language pack that
  // it relies on are set up by hand.
  Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, L"Software\\Telvar\\TelvarDesktop\\MsgBox");
  ASSERT_TRUE(LangLoadPack(DefaultPack()));
  CQuenloApp app(services);
  auto checkWhileTyping = [] {
    Telvar::SettingsCategoryLock lock(QN::GetAppSettings().spelling.get());
    return QN::GetAppSettings().spelling->CHECKWHILETYPING;
  };
  auto resetCheck = [] {
    Telvar::SettingsCategoryLock lock(QN::GetAppSettings().spelling.get());
    QN::GetAppSettings().spelling->CHECKWHILETYPING = 1;
  };

  // The configured dictionary is there: the table holds every one, nothing is shown.
  bool shown = false;
  // A box would be modal: the watcher closes it inside the call, so `shown` is known after it.
  QPointer<QTimer> watcher = UiTest::OnNextModal([](QWidget* d) { d->close(); }, &shown);
  app.LoadSpellCheckDictionaries();
  EXPECT_FALSE(shown);
  // The watcher has to go when no box appeared, or it would close the first box of the cases
  // below. The QPointer is null if it is already gone, and deleting null does nothing.
  delete watcher.data();
  EXPECT_EQ(QN::GetSpellDictionaries().size(), 2u);
  EXPECT_EQ(QN::GetSpellDictionaries().at(L"de_DE").name, L"Deutsch");
  EXPECT_EQ(checkWhileTyping(), 1);

  struct Case {
    bool listed;
    std::wstring dictName;
    std::wstring expectedText;
  };
  // The two cases fail at different points: in the first the listing itself fails, although the
  // list contains the configured name; in the second the listing works but has no entry called
  // Esperanto.
  const Case cases[] = {
      {false, L"English (United States)", LangString(L"IDS_DICTLOADFAIL")},
      {true, L"Esperanto", LangFormat(L"IDS_SPELLCHECKINITFAIL", std::wstring(L"Esperanto"))},
  };
  for (const Case& c : cases) {
    services.dictionariesListed = c.listed;
    {
      Telvar::SettingsCategoryLock lock(QN::GetAppSettings().spelling.get());
      QN::GetAppSettings().spelling->DICTNAME = c.dictName;
    }
    resetCheck();
    QString text;
    shown = false;
    // The tick must be set before the button is pressed, since the press closes the box and its
    // answer is what the second half of the case relies on.
    UiTest::OnNextModal(
        [&text](QWidget* d) {
          auto* box = static_cast<Telvar::Dialog*>(d);
          for (QLabel* label : d->findChildren<QLabel*>())
            if (!label->text().isEmpty()) text += label->text();
          box->ItemAs<QCheckBox>(Telvar::MsgBoxDlg::kDontShow)->setChecked(true);
          box->ItemAs<QPushButton>(Telvar::MsgBoxDlg::kButton1)->click();
        },
        &shown);
    app.LoadSpellCheckDictionaries();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(text.contains(Platform::ToQString(c.expectedText))) << text.toStdString();
    EXPECT_EQ(checkWhileTyping(), 0);

    // Remembered: later starts stay silent but still switch checking off.
    resetCheck();
    shown = false;
    watcher = UiTest::OnNextModal([](QWidget* d) { d->close(); }, &shown);
    app.LoadSpellCheckDictionaries();
    EXPECT_FALSE(shown);
    delete watcher.data();
    EXPECT_EQ(checkWhileTyping(), 0);
  }
}

TEST_F(AppStartupTest, SpellCheckerUsesTheConfiguredLanguage) {
  ASSERT_TRUE(LangLoadPack(DefaultPack()));
  RecordingServices real;
  real.dictionaries.clear();
  // Only the dictionary listing goes to the real implementation here. It is called through the
  // base class by name, which bypasses the fake list; the other services stay recorded fakes.
  struct Lister : RecordingServices {
    bool ListDictionaries(const std::wstring& folder,
                          std::vector<Telvar::SpellDictionary>& out) override {
      return AppServices::ListDictionaries(folder, out);
    }
  } lister;
  Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, L"Software\\Telvar\\TelvarDesktop\\MsgBox");
  CQuenloApp app(lister);
  app.LoadSpellCheckDictionaries();
  // The spell checker below needs this dictionary, so the test stops here if it was not found.
  ASSERT_EQ(QN::GetSpellDictionaries().count(L"en_US"), 1u) << "the build lays out en_US";

  QPlainTextEdit edit;
  std::unique_ptr<TSpell::ISpellEdit> holder;
  ASSERT_TRUE(app.InitSpellChecker(holder, &edit));
  EXPECT_EQ(holder->GetWindow(), &edit);
  EXPECT_EQ(holder->GetCheckInterval(), 250);
  EXPECT_EQ(holder->GetCheckMode(), TSpell::kCheckWhileTyping);
  EXPECT_TRUE(holder->GetIgnoreUpper());
  // A misspelt word being rejected shows that the dictionary is really in use and not just
  // assigned.
  EXPECT_FALSE(holder->IsWordCorrect(L"helo"));

  {
    Telvar::SettingsCategoryLock lock(QN::GetAppSettings().spelling.get());
    // No dictionary has this language code, so InitSpellChecker has to return false even though
    // the listing itself worked.
    QN::GetAppSettings().spelling->DICTLANGUAGE = L"xx_XX";
  }
  std::unique_ptr<TSpell::ISpellEdit> other;
  EXPECT_FALSE(app.InitSpellChecker(other, &edit));
}

TEST_F(AppStartupTest, OptionSheetPagesSubscriptionsAndSaving) {
  ASSERT_TRUE(LangLoadPack(DefaultPack()));
  CQuenloApp app(services);
  // `activeKey` is the id of the page expected to be open. Index 4 opens page 5008, while index 5
  // with slot 5 missing opens 134, the page that index 0 opens. Only the accepted sheets are
  // saved.
  const struct {
    int index;
    std::set<int> missing;
    int result;
    unsigned activeKey;
    bool saved;
  } cases[] = {
      {11, {}, Platform::IDCANCEL, 107, false},  // About, cancelled: nothing saved
      {0, {}, Platform::IDOK, 134, true},
      {4, {}, Platform::IDOK, 5008, true},
      {5, {5}, Platform::IDCANCEL, 134, false},  // a page not in the program opens page 0
  };
  for (const auto& c : cases) {
    services.calls.clear();
    services.heard.clear();
    services.missingSlots = c.missing;
    unsigned active = 0;
    size_t pageCount = 0;
    QString title;
    services.onSheet = [&](Telvar::ListPropSheet& sheet) {
      // The sheet is built inside the callback, before its current page, page list and title are
      // read.
      sheet.Build();
      active = sheet.currentPage() ? sheet.currentPage()->templateId() : 0;
      pageCount = sheet.pages().size();
      title = sheet.windowTitle();
      // Two keys are announced, 108 and then 5008. Here 5008 is used as a key, though it is also a
      // page id; the expected record has no entry for it, so no page follows it.
      sheet.NotifySubscribers(108, 1, nullptr);
      sheet.NotifySubscribers(5008, 1, nullptr);
      return c.result;
    };
    EXPECT_EQ(app.ShowOptions(c.index), c.result);
    EXPECT_EQ(active, c.activeKey) << c.index;
    // Without missing slots this gives 12 pages; the last case, with one slot missing, gives 11.
    EXPECT_EQ(pageCount, 12 - c.missing.size());
    EXPECT_EQ(title, Platform::ToQString(LangString(L"IDS_PROPSHEET_TITLE")));
    EXPECT_EQ(services.Called("SaveSettings"), c.saved) << c.index;
    // The VoIP and hotkeys pages follow the accounts key only.
    EXPECT_EQ(services.heard, (std::vector<std::pair<unsigned, int>>{{5008, 108}, {137, 108}}));
  }
}

TEST_F(AppStartupTest, VersionTextFromTheVersionRecord) {
  // The starting text makes it visible that a failed lookup leaves the caller's string alone.
  std::wstring text = L"unchanged";
  TestSupport::TempDir dir;
  const std::wstring plain = dir.File(L"plain.txt");
  ASSERT_TRUE(Platform::WriteFileAtomically(plain, "not a program"));
  EXPECT_FALSE(CQuenloApp::GetVersionTextOf(plain, text, true));
  EXPECT_EQ(text, L"unchanged");

  ASSERT_TRUE(CQuenloApp::GetVersionText(text, true)) << "the test program carries the record";
  EXPECT_EQ(text, L"Telvar Desktop 4.0.0.0 STABLE");
  // With true the text includes the product name and the word after the number; with false only
  // the four-part number remains.
  ASSERT_TRUE(CQuenloApp::GetVersionText(text, false));
  EXPECT_EQ(text, L"4.0.0.0");
  EXPECT_TRUE(CQuenloApp(services).IsVistaOrLater());
}

// A real child is used because the effect to be checked is a signal that arrives at another
// process.
TEST(AppCrash, CrashCallbackEndsTheBrowserHostsGroups) {
  pid_t host = fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    // The child leads a group of its own, so a signal sent to that group does not reach the test
    // program.
    setpgid(0, 0);
    // The child sleeps until a signal comes. Should it wake, _exit ends it without running the
    // test program's exit handlers or returning to the remaining tests.
    pause();
    _exit(0);
  }
  ASSERT_TRUE(QN::BrowserHostGroups::Add(host));
  EXPECT_EQ(QN::BrowserHostGroups::Count(), 1u);
  CQuenloApp::OnCrash();
  int status = 0;
  // This blocks until the child has ended and also reaps it. If OnCrash left the child alive, the
  // test would wait here instead of failing.
  ASSERT_EQ(waitpid(host, &status, 0), host);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // The registration is taken out again so that the process-wide count is back at 0 for whatever
  // runs next.
  QN::BrowserHostGroups::Remove(host);
  EXPECT_EQ(QN::BrowserHostGroups::Count(), 0u);
}

}  // namespace
