/*
 * Runs the console from its start to its exit. Main builds the Qt application, the service object
 * and CQuenloApp, then calls InitInstance, enters the event loop only if that succeeded, and calls
 * ExitInstance either way. The start-up records in member flags which steps it reached, and the
 * shut-down reads most of them to undo or save just those. Heavier steps go through the virtual
 * AppServices methods, so their order can be tested without doing the work. Settings are shared
 * program-wide and read under a category lock, and a termination request may cut in whenever a
 * dialog or the event loop handles events.
 */
#include "console/shell/QuenloApp.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QSessionManager>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/AppSettings.h"
#include "common/HttpRequest.h"
#include "common/IdleMonitor.h"
#include "common/Log.h"
#include "common/RegistryKey.h"
#include "common/StringUtil.h"
#include "common/WorkQueue.h"
#include "common/ui/DHTMLDialog.h"
#include "common/ui/EventLogWnd.h"
#include "common/ui/MsgBox.h"
#include "common/ui/ProtocolSpyDlg.h"
#include "common/ui/ResourceFiles.h"
#include "common/ui/SplashWnd.h"
#include "console/chat/CannedHotkeys.h"
#include "console/chat/FileUploader.h"
#include "console/connection/AvatarCache.h"
#include "console/shell/BrowserHostGroups.h"
#include "console/shell/ChooseAvatarDlg.h"
#include "console/shell/MainFrame.h"
#include "console/shell/MainFrameCommands.h"
#include "console/shell/PropPageAbout.h"
#include "console/shell/PropPageAccounts.h"
#include "console/shell/PropPageAlerts.h"
#include "console/shell/PropPageChat.h"
#include "console/shell/PropPageDisplay.h"
#include "console/shell/PropPageFaroly.h"
#include "console/shell/PropPageGeneral.h"
#include "console/shell/PropPageHotkeys.h"
#include "console/shell/PropPageLanguage.h"
#include "console/shell/PropPageNetwork.h"
#include "console/shell/PropPageSpelling.h"
#include "console/shell/SoakPilot.h"
#include "console/voip/DataStore.h"
#include "console/voip/options/PropPageVoIP.h"
#include "console/visitors/HostLookup.h"
#include "platform/core/Text.h"
#include "platform/qt/QtUiServices.h"
#include "platform/qt/SceneGraph.h"
#include "platform/qt/TerminationSignals.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

// Set by the constructor and cleared by the destructor, so the page factories below, which get no
// application passed in, can reach the running one through Current().
CQuenloApp* g_app = nullptr;

// How long a second start waits for the first one to take its request.
constexpr int kHandOverMs = 5000;
// How long the first start waits for a request line once a peer connected.
constexpr int kRequestReadMs = 1000;

// The fallback for LoadLanguage when the configured pack does not load: default.xml in the lang
// folder beside the program.
std::wstring LangFolderDefaultPack() {
  return PathJoin(PathJoin(GetProgramFolder(), L"lang"), L"default.xml");
}

}  // namespace

// ---- services ---------------------------------------------------------------------------------

bool AppServices::LoadSettings(const std::wstring& path) {
  return LoadSettingsAtStartup(GetAppSettings(), path);
}

bool AppServices::SaveSettings(const std::wstring& path) { return GetAppSettings().Save(path); }

bool AppServices::LoadLanguagePack(const std::wstring& path) { return LangLoadPack(path); }

bool AppServices::InstallCrashHandler(const CrashHandler::Config& config) {
  return CrashHandler::Install(config);
}

bool AppServices::OpenDataStore() { return GlobalDataStore().Open(); }

void AppServices::PruneCallHistory(int32_t keepSetting) {
  GlobalDataStore().PruneCallHistory(keepSetting);
}

bool AppServices::CreateDefaultGroup() { return GlobalDataStore().CreateDefaultGroup(); }

void AppServices::CloseDataStore() { GlobalDataStore().Close(); }

bool AppServices::HttpGlobalInit() { return Web::HttpRequest::GlobalInit(); }

void AppServices::HttpGlobalCleanup() { Web::HttpRequest::GlobalCleanup(); }

bool AppServices::InitializeConnections(ConnectionManager& manager) { return manager.Initialize(); }

void AppServices::RemoveAllConnections(ConnectionManager& manager) {
  manager.RemoveAllConnections();
}

void AppServices::LoadCannedHotkeys(const ConnectionManager& manager, bool accountsLoaded) {
  // Stays empty when the accounts did not load. With a check in place every hotkey would then seem
  // to belong to no account and be dropped, and the save at exit would make that loss permanent.
  CannedHotkeys::AccountCheck isAccount;
  if (accountsLoaded) {
    isAccount = [&manager](const std::wstring& guid) {
      return manager.FindConnection(guid) != nullptr;
    };
  }
  GetCannedHotkeys().Load(CannedHotkeys::DefaultPath(), isAccount);
}

void AppServices::SaveCannedHotkeys() { GetCannedHotkeys().Save(CannedHotkeys::DefaultPath()); }

bool AppServices::StartWorkQueue(int threadCount) {
  return GetWorkQueue().StartThreads(threadCount);
}

void AppServices::StopWorkQueue() {
  // A look-up waiting on an unanswering resolver is left behind rather than waited for.
  constexpr uint32_t kHostLookupExitWaitMs = 500;
  // The look-ups get at most half a second. The work queue after them is waited for without a
  // limit, so a job that never returns would hold up the exit.
  StopHostLookups(kHostLookupExitWaitMs);
  GetWorkQueue().Stop(Platform::kInfinite);
}

bool AppServices::ListDictionaries(const std::wstring& folder,
                                   std::vector<Telvar::SpellDictionary>& out) {
  return Telvar::SpellCtrl::ListDictionaries(folder, out);
}

namespace {

// The accounts page over the running application's connections; null without an application.
std::unique_ptr<Telvar::ListPropPage> MakeAccountsPage(int action) {
  CQuenloApp* app = CQuenloApp::Current();
  if (!app) return nullptr;
  return std::make_unique<PropPageAccounts>(
      std::make_unique<ManagerAccountsBackend>(app->GetConnectionManager()), action);
}

// The hotkeys page over the running application's accounts; null without an application.
std::unique_ptr<Telvar::ListPropPage> MakeHotkeysPage() {
  CQuenloApp* app = CQuenloApp::Current();
  if (!app) return nullptr;
  ConnectionManager& manager = app->GetConnectionManager();
  // The page gets a function instead of a list, so it can ask for the connections as they are at
  // that moment. The function holds a reference to the manager, so the page must go before the
  // application does.
  return std::make_unique<PropPageHotkeys>([&manager] { return manager.CloneConnections(true); });
}

}  // namespace

std::unique_ptr<Telvar::ListPropPage> AppServices::CreateOptionPage(int slot, int accountsAction) {
  // Slots are fixed positions of the option sheet, the same ones that index kOptionPageKeys. A
  // null result is a normal answer: ShowOptions leaves the page out and goes on.
  if (slot == kOptionsAccounts) return MakeAccountsPage(accountsAction);
  if (slot == kOptionsGeneral) return std::make_unique<PropPageGeneral>(false);
  if (slot == kOptionsChat) return std::make_unique<PropPageChat>();
  if (slot == kOptionsDisplay) return std::make_unique<PropPageDisplay>();
  if (slot == kOptionsNetwork) return std::make_unique<PropPageNetwork>();
  if (slot == kOptionsFaroly) return std::make_unique<PropPageFaroly>();
  if (slot == kOptionsAlerts) return std::make_unique<PropPageAlerts>();
  if (slot == kOptionsHotkeys) return MakeHotkeysPage();
  if (slot == kOptionsSpelling) return std::make_unique<PropPageSpelling>();
  if (slot == kOptionsLanguage) return std::make_unique<PropPageLanguage>();
  if (slot == kOptionsAbout) return std::make_unique<PropPageAbout>();
  if (slot == kOptionsVoIP) {
    CQuenloApp* app = CQuenloApp::Current();
    // Both the application and its main window may be absent here, so the page maker can be handed
    // null for the connection manager, the phone or both.
    MainFrame* frame = app ? app->GetMainFrame() : nullptr;
    return MakeVoIPOptionPage(app ? &app->GetConnectionManager() : nullptr,
                              frame ? frame->GetPhone() : nullptr);
  }
  return nullptr;
}

std::unique_ptr<Telvar::ListPropPage> AppServices::CreateWizardPage(int step) {
  if (step == kWizardAccountsStep) return MakeAccountsPage(0);
  // The option sheet builds the same page class with false; true is passed for the wizard only.
  if (step == kWizardGeneralStep) return std::make_unique<PropPageGeneral>(true);
  if (step == kWizardLanguageStep) return std::make_unique<PropPageLanguage>();
  return nullptr;
}

int AppServices::RunWizard(Telvar::Wizard& wizard) { return wizard.DoModal(); }

int AppServices::RunOptionSheet(Telvar::ListPropSheet& sheet) { return sheet.Run(); }

void AppServices::ShowSplash() {
  CSplashWnd::EnableSplashScreen(true);
  CSplashWnd::ShowSplashScreen(CQuenloApp::kSplashMs,
                               Telvar::ResourceFilePath(Telvar::IDB_SPLASH));
}

std::unique_ptr<MainFrame> AppServices::CreateMainFrame(CQuenloApp& app) {
  return std::make_unique<MainFrame>(app);
}

// ---- the application --------------------------------------------------------------------------

std::map<std::wstring, Telvar::SpellDictionary>& GetSpellDictionaries() {
  // Built at the first call and kept until the program ends. LoadSpellCheckDictionaries fills it,
  // InitSpellChecker looks languages up in it, and ExitInstance empties it.
  static std::map<std::wstring, Telvar::SpellDictionary> dictionaries;
  return dictionaries;
}

CQuenloApp::CQuenloApp(AppServices& services) : services_(services) {
  g_app = this;
  keepingEarlyLog_ = true;
  // Until the event-log window exists, log lines are collected here in order. The lock is there
  // because lines may come from other threads. The function captures this, so it must be replaced
  // or removed before the application object goes.
  Platform::SetLogSink([this](int level, const std::wstring& text) {
    std::lock_guard<std::mutex> lock(earlyLogLock_);
    earlyLog_.emplace_back(level, text);
  });
}

CQuenloApp::~CQuenloApp() {
  // The window goes first because it was built with a reference to this object and may still use
  // the connections and the logs. After a normal ExitInstance it is already gone and the reset
  // does nothing.
  mainFrame_.reset();
  protocolSpy_.reset();
  eventLog_.reset();
  // If the event-log window never took over, the sink still points into this object. Left in
  // place, the next log line would write to a destroyed vector.
  if (keepingEarlyLog_) Platform::SetLogSink(nullptr);
  delete instanceNotifier_.data();
  if (g_app == this) g_app = nullptr;
}

CQuenloApp* CQuenloApp::Current() { return g_app; }

bool CQuenloApp::SaveSettings() {
  const std::wstring path = AppSettings::DefaultPath();
  if (services_.SaveSettings(path)) {
    // A save that works arms the message again. With the results fail, fail, success, fail, the
    // user is told at the first and the fourth save; the second only returns false.
    settingsSaveFailed_ = false;
    return true;
  }
  // The file keeps what the last save that worked wrote. A disk that stays full fails every
  // save: the user hears of it once, and again only after a save has worked in between.
  if (settingsSaveFailed_) return false;
  settingsSaveFailed_ = true;
  const std::wstring text = LangFormat(L"IDS_MSG_SAVESETTINGSFAILURE_TXT", path);
  Log(Platform::kLogError, L"%s", text);
  // At exit the window has gone: the event log is all that is left to tell.
  if (mainFrame_)
    Platform::ShowMessageBox(mainFrame_->GetWindowId(), text, LangString(L"IDS_MSG_ERROR_CAP"),
                             Platform::MB_OK | Platform::MB_ICONERROR);
  return false;
}

bool CQuenloApp::Fatal(const std::wstring& text) {
  Platform::ShowMessageBox(0, text, L"Fatal Error", Platform::MB_OK | Platform::MB_ICONERROR);
  // Always returning false lets a start-up step end with "return Fatal(...)". The program then
  // leaves through ExitInstance, which hands this 1 back as the exit code.
  exitCode_ = 1;
  return false;
}

bool CQuenloApp::ClaimInstance() {
  // Claiming comes before anything is read or written. A null result means that another process
  // holds the name, and this start must then touch none of the shared files.
  instance_ = Platform::SingleInstance::Claim(kInstanceName);
  if (instance_) {
    // The notifier works through Qt's event loop. A request that comes in while the start-up is
    // busy waits until a dialog's loop or the main loop runs.
    instanceNotifier_ = new QSocketNotifier(instance_->Fd(), QSocketNotifier::Read);
    QObject::connect(instanceNotifier_.data(), &QSocketNotifier::activated, [this] {
      // Guards against an activation that arrives after ExitInstance has released the instance
      // object.
      if (!instance_) return;
      for (const std::string& request : instance_->TakeRequests(kRequestReadMs))
        OnInstanceRequest(request);
    });
    return true;
  }
  // Another instance runs (or is starting): it shows its window, and this start ends quietly.
  if (!Platform::SingleInstance::SendToRunning(kInstanceName, kShowRequest, kHandOverMs))
    DebugTrace(L"The running instance did not take the show request\n");
  return false;
}

void CQuenloApp::OnInstanceRequest(const std::string& request) {
  // Any other text is ignored, so an unknown request from another start has no effect.
  if (request != kShowRequest) return;
  if (mainFrame_) {
    // Without a main window the program is still starting, perhaps in the set-up wizard, so the
    // open modal dialog is brought forward instead. With neither there is nothing to raise yet.
    mainFrame_->OnShowInstance();
  } else if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->raise();
    modal->activateWindow();
  }
}

bool CQuenloApp::LoadLanguage() {
  std::wstring configured;
  {
    AppSettings& settings = GetAppSettings();
    Telvar::SettingsCategoryLock lock(settings.language.get());
    // The path is copied and the lock released before the pack is loaded or a message box opens,
    // so the settings are not locked while the user reads.
    configured = settings.language->LANGUAGEFILEPATH;
  }
  if (services_.LoadLanguagePack(configured)) return true;
  // There are three outcomes: the configured pack loads and nothing is shown; only the default
  // pack loads and the start goes on after an error box; neither loads and the start ends. The
  // texts are fixed English, since no pack is there to supply them.
  if (!services_.LoadLanguagePack(LangFolderDefaultPack()))
    return Fatal(
        L"Telvar Desktop has encountered a serious problem and cannot start:\n\nNo language "
        L"packs found!");
  Platform::ShowMessageBox(
      0,
      FormatString(L"Telvar Desktop could not initialize the current language pack (%s); "
                   L"defaulting to English (US).",
                   configured),
      L"Error", Platform::MB_OK | Platform::MB_ICONERROR);
  return true;
}

void CQuenloApp::CreateEventLog() {
  eventLog_ = std::make_unique<Telvar::EventLogWnd>(
      kProductName, Telvar::ResourceIcon(Telvar::IDR_MAINFRAME), L"", HKEY_CURRENT_USER,
      Platform::FromQString(QCoreApplication::applicationFilePath()));
  // A failure does not stop the start. The early sink stays in place and goes on collecting, and
  // the destructor removes it.
  if (!eventLog_->Create()) {
    DebugTrace(L"Failed to create event log! GLE = %d\n", errno);
    return;
  }
  // The window took the sink over; what was logged before it now goes in first.
  std::vector<std::pair<int, std::wstring>> early;
  {
    std::lock_guard<std::mutex> lock(earlyLogLock_);
    // Swapping takes all collected lines out in one step, so the lock is not held while the window
    // appends them. Clearing the flag tells the destructor that the sink is no longer this
    // object's.
    early.swap(earlyLog_);
    keepingEarlyLog_ = false;
  }
  for (const auto& [level, text] : early) eventLog_->AppendLine(level, text);
}

void CQuenloApp::SetupCrashHandler() {
  std::wstring reportUrl;
  {
    AppSettings& settings = GetAppSettings();
    Telvar::SettingsCategoryLock lock(settings.misc.get());
    reportUrl = settings.misc->CRASHREPORTURL;
  }
  crashConfig_ = CrashHandler::MakeApplicationConfig(reportUrl);
  // Must be set before the configuration is handed to the installer. The callback is a static
  // method, so it needs no application object when the crash comes.
  crashConfig_.crashCallback = &CQuenloApp::OnCrash;
  if (!services_.InstallCrashHandler(crashConfig_))
    DebugTrace(L"The crash handler could not be installed\n");
}

bool CQuenloApp::IsFirstRun() const {
  // Starts at 1, so a registry key that cannot be opened counts as a first run and the wizard is
  // shown.
  uint32_t firstRun = 1;
  RegistryKey key;
  if (key.Create(HKEY_CURRENT_USER, kRegistryKey, KEY_ALL_ACCESS))
    key.GetDWORD(kFirstRunValue, firstRun);
  return firstRun != 0;
}

bool CQuenloApp::RunSetupWizard() {
  // The pages outlive the wizard, which hands them back when it goes.
  std::vector<std::unique_ptr<Telvar::ListPropPage>> pages;
  Telvar::Wizard wizard;
  wizard.SetTitle(LangString(L"IDS_WIZARD_TITLE"));
  wizard.SetBitmap(Telvar::ResourcePixmap(Telvar::IDB_WIZARD));
  wizard.SetPageSize(kWizardWidth, kWizardHeight);
  wizard.setWindowIcon(Telvar::ResourceIcon(Telvar::IDR_MAINFRAME));
  for (int step = 0; step < 3; ++step) {
    auto page = services_.CreateWizardPage(step);
    // A step without a page is skipped, but the header is still picked by step number, so the
    // remaining pages keep their own texts.
    if (!page) continue;
    wizard.AddPage(page.get(), kWizardHeaders[step]);
    pages.push_back(std::move(page));
  }
  DebugTrace(L"Start-up: the set-up wizard runs\n");
  const int result = services_.RunWizard(wizard);
  // A request to end closes the wizard like a cancel, and the flag also covers a finish that
  // coincides with it. The first-run value is not written on this path, so the wizard comes back
  // at the next start.
  if (result != Telvar::Wizard::kFinish || terminationRequested_) return false;

  SaveSettings();
  if (dataStoreOpen_) services_.CreateDefaultGroup();
  RegistryKey key;
  if (!key.Create(HKEY_CURRENT_USER, kRegistryKey, KEY_ALL_ACCESS) ||
      !key.SetDWORD(kFirstRunValue, 0))
    Log(Platform::kLogWarning, L"The end of the set-up could not be recorded; it runs again at "
                               L"the next start.");
  // The language page may have chosen another pack.
  std::wstring pack;
  {
    AppSettings& settings = GetAppSettings();
    Telvar::SettingsCategoryLock lock(settings.language.get());
    pack = settings.language->LANGUAGEFILEPATH;
  }
  services_.LoadLanguagePack(pack);
  return true;
}

void CQuenloApp::LoadSpellCheckDictionaries() {
  auto& table = GetSpellDictionaries();
  // Cleared first, so a failed listing leaves an empty table and InitSpellChecker then returns
  // false for each edit field.
  table.clear();
  AppSettings& settings = GetAppSettings();
  std::vector<Telvar::SpellDictionary> listed;
  if (!services_.ListDictionaries(PathJoin(GetProgramFolder(), L"dict"), listed)) {
    Telvar::MsgBox::ShowById(nullptr, L"App::LoadSpellCheckDictionaries1", L"IDS_DICTLOADFAIL",
                             L"IDS_SPELLCHECKERROR", Platform::MB_OK | Platform::MB_ICONERROR);
    Telvar::SettingsCategoryLock lock(settings.spelling.get());
    // Only the setting in memory changes here, but the save at exit writes it to the file, so
    // checking while typing stays off at later starts until it is turned on again.
    settings.spelling->CHECKWHILETYPING = 0;
    return;
  }
  std::wstring wanted;
  {
    Telvar::SettingsCategoryLock lock(settings.spelling.get());
    wanted = settings.spelling->DICTNAME;
  }
  bool found = false;
  for (const Telvar::SpellDictionary& dictionary : listed) {
    // The table holds one dictionary for each language. If two are listed for the same language
    // the later one wins, while the wanted name is compared with each listed entry, including one
    // that was replaced.
    table[dictionary.language] = dictionary;
    if (dictionary.name == wanted) found = true;
  }
  if (found) return;
  // No settings lock is held while the box is open; it is taken afterwards, just for the change.
  Telvar::MsgBox::Show(nullptr, L"App::LoadSpellCheckDictionaries2",
                       LangFormat(L"IDS_SPELLCHECKINITFAIL", wanted),
                       LangString(L"IDS_SPELLCHECKERROR"), Platform::MB_OK | Platform::MB_ICONERROR);
  Telvar::SettingsCategoryLock lock(settings.spelling.get());
  settings.spelling->CHECKWHILETYPING = 0;
}

bool CQuenloApp::InitSpellChecker(std::unique_ptr<TSpell::ISpellEdit>& holder,
                                  QPlainTextEdit* edit) {
  TSpell::CreateSpellEdit(holder);
  AppSettings& settings = GetAppSettings();
  Telvar::SettingsCategoryLock lock(settings.spelling.get());
  const auto& table = GetSpellDictionaries();
  auto entry = table.find(settings.spelling->DICTLANGUAGE);
  // The look-up goes by language, whereas the check at start-up went by dictionary name. On this
  // path the holder may still contain an object, so the return value tells whether checking works,
  // not the pointer.
  if (entry == table.end() || !holder) return false;
  holder->Attach(edit);
  std::wstring error;
  if (!holder->Init(entry->second.folder, entry->second.language, error)) {
    // The edit field is released before the checker is destroyed, so the field is left as a plain
    // one.
    holder->Detach();
    holder.reset();
    return false;
  }
  holder->SetIgnoreInitCap(settings.spelling->IGNOREINITCAP != 0);
  holder->SetIgnoreNumbers(settings.spelling->IGNORENUMBERS != 0);
  holder->SetIgnoreMixed(settings.spelling->IGNOREMIXED != 0);
  holder->SetIgnoreUpper(settings.spelling->IGNOREUPPER != 0);
  holder->SetCheckMode(settings.spelling->CHECKWHILETYPING ? TSpell::kCheckWhileTyping
                                                          : TSpell::kCheckRecordOnly);
  holder->SetCheckInterval(kSpellCheckDelayMs);
  return true;
}

bool CQuenloApp::CreateMainWindow() {
  mainFrame_ = services_.CreateMainFrame(*this);
  if (!mainFrame_ || !mainFrame_->Create()) {
    // Dropping the half-made window makes GetMainFrame() return null again, so the exit path and a
    // termination request do not call into it.
    mainFrame_.reset();
    return Fatal(LangString(L"IDS_APP_MAINWND_CREATE_FAILED"));
  }
  // The connections learn of the window only once it has been created, so they are never pointed
  // at one that failed.
  connections_.SetMainWindow(mainFrame_.get());
  SoakPilot::StartIfAsked(*mainFrame_);
  return true;
}

bool CQuenloApp::InitInstance(const std::vector<std::wstring>& args) {
  // The order below matters: settings name the language pack, the pack supplies the texts, and the
  // accounts decide which hotkeys are kept. A failed data store or connection manager is only
  // logged. The instance claim, the language, the wizard, a termination request and the main
  // window can end the start.
  if (!ClaimInstance()) return false;
  for (const std::wstring& arg : args)
    if (arg == kRestoreSwitch) restoreRequested_ = true;

  AppSettings& settings = GetAppSettings();
  services_.LoadSettings(AppSettings::DefaultPath());
  // Set whatever the load returned. From here on ExitInstance writes the settings back and clears
  // the avatar folder, which a start that lost the instance claim must not do.
  settingsLoaded_ = true;
  if (!LoadLanguage()) return false;
  settings.SetImportExportTitle(LangString(L"IDS_SETTINGS_IMPEX_TITLE"));
  settings.SetImportExportFilter(LangString(L"IDS_SETTINGS_IMPEX_FILTER"));
  CreateEventLog();
  if (!CreateAppDataFolder(AppSettings::kName))
    Log(Platform::kLogWarning, L"Failed to create app data folder! GLE: %d", errno);
  SetupCrashHandler();

  dataStoreOpen_ = services_.OpenDataStore();
  if (dataStoreOpen_) {
    int32_t keep = 0;
    {
      Telvar::SettingsCategoryLock lock(settings.voip.get());
      // Copied under the lock, so the database work that follows does not keep the settings
      // locked.
      keep = settings.voip->CALLKEEPALIVE;
    }
    services_.PruneCallHistory(keep);
  } else {
    Log(Platform::kLogError, L"Database manager failed to initialize; see previous error message(s)");
  }
  httpStarted_ = services_.HttpGlobalInit();
  const bool accountsLoaded = services_.InitializeConnections(connections_);
  if (!accountsLoaded)
    Log(Platform::kLogWarning, L"Connection manager failed to initialize; no account information saved?");
  services_.LoadCannedHotkeys(connections_, accountsLoaded);
  cannedHotkeysLoaded_ = true;
  CreateAvatarFolder();
  InstallAvatarChooser();
  protocolSpy_ = std::make_unique<Telvar::ProtocolSpyDlg>();
  protocolSpy_->Create();
  {
    Telvar::SettingsCategoryLock lock(settings.hotkeys.get());
    settings.hotkeys->LocalizeNames();
  }

  // The answer store first: the wizard's pages ask questions that may be remembered.
  Telvar::MsgBox::SetStore(HKEY_CURRENT_USER, std::wstring(kRegistryKey) + L"MsgBox");
  if (IsFirstRun() && !RunSetupWizard()) return false;
  // Covers a request that arrived during an earlier step when no wizard ran. It is asked again
  // after the splash; once the window exists, OnTerminationRequest shuts it down itself.
  if (terminationRequested_) return false;

  LoadSpellCheckDictionaries();
  workQueueStarted_ = services_.StartWorkQueue(kWorkQueueThreads);
  services_.ShowSplash();
  if (terminationRequested_) return false;
  if (!CreateMainWindow()) return false;

  int autoHide = 0;
  {
    Telvar::SettingsCategoryLock lock(settings.display.get());
    autoHide = settings.display->AUTOHIDEQN;
  }
  // Starting hidden needs a tray to come back from.
  if (autoHide && mainFrame_->CanHideToTray())
    mainFrame_->hide();
  else
    mainFrame_->show();
  // The splash stays over the window it announces until its time is up.
  if (CSplashWnd* splash = CSplashWnd::Current()) splash->raise();
  DebugTrace(L"Start-up: the main window is up\n");
  return true;
}

int CQuenloApp::ExitInstance() {
  // The main window went first; what remains is released in an order where nothing still
  // running can reach what is already gone.
  mainFrame_.reset();
  // The window's server tabs go by deferred deletion and hold their connections until then:
  // they go now, while the connection manager the connections post to still exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  instance_.reset();
  delete instanceNotifier_.data();
  if (dataStoreOpen_) {
    services_.CloseDataStore();
    dataStoreOpen_ = false;
  }
  // Settings are written back only when they were read: an early end must not overwrite the
  // running instance's file with defaults.
  if (settingsLoaded_) SaveSettings();
  services_.RemoveAllConnections(connections_);
  // Like the settings, written back only when they were read.
  if (cannedHotkeysLoaded_) services_.SaveCannedHotkeys();
  if (workQueueStarted_) {
    services_.StopWorkQueue();
    workQueueStarted_ = false;
  }
  // Chat uploads were cancelled with their transcripts and end at their next progress call;
  // they may still post to the spy and use the HTTP layer.
  if (!FileUploader::WaitForNoThreads(5000))
    DebugTrace(L"Shut-down: a chat upload is still running\n");
  protocolSpy_.reset();
  GetSpellDictionaries().clear();
  StopIdleMonitor();
  if (settingsLoaded_) ClearAvatarFolder();
  if (httpStarted_) {
    services_.HttpGlobalCleanup();
    httpStarted_ = false;
  }
  DebugTrace(L"Shut-down: done\n");
  return exitCode_;
}

bool CQuenloApp::OnIdle(int count) {
  // The command states are refreshed only in the first round of an idle period, when the count is
  // 0. The result is false for every count.
  if (count == 0 && mainFrame_) mainFrame_->UpdateCommandStates();
  return false;
}

int CQuenloApp::ShowOptions(int pageIndex, int accountsAction) {
  std::vector<std::unique_ptr<Telvar::ListPropPage>> pages;  // outlive the sheet
  Telvar::ListPropSheet sheet(mainFrame_.get());
  Telvar::ListPropPage* voipPage = nullptr;
  Telvar::ListPropPage* hotkeysPage = nullptr;
  int active = 0;
  for (int slot = 0; slot < kOptionPageCount; ++slot) {
    auto page = services_.CreateOptionPage(slot, accountsAction);
    if (!page) continue;
    // The sheet counts the pages it really has, not slots. If slot 1 has no page and pageIndex is
    // 4, slots 0, 2 and 3 are already in the list, so the active index becomes 3. A slot without a
    // page, or one out of range, leaves the first page active.
    if (slot == pageIndex) active = static_cast<int>(pages.size());
    if (slot == kOptionsVoIP) voipPage = page.get();
    if (slot == kOptionsHotkeys) hotkeysPage = page.get();
    sheet.AddPage(page.get());
    pages.push_back(std::move(page));
  }
  if (pages.empty()) return Platform::IDCANCEL;
  sheet.setWindowIcon(Telvar::ResourceIcon(Telvar::IDR_MAINFRAME));
  sheet.SetTitle(LangString(L"IDS_PROPSHEET_TITLE"));
  sheet.SetPageSize(kSheetWidth, kSheetHeight);
  sheet.SetActivePage(active);

  auto subscribe = [&sheet](Telvar::PropSubscriber* subscriber, const unsigned* keys,
                            unsigned count) {
    // Skips a missing main window, a missing page, and a page that is no subscriber, for which the
    // casts below give null. The key arrays are only pointed to, which works because they are
    // constants that live as long as the program.
    if (!subscriber) return;
    auto subscription = std::make_unique<Telvar::PropSubscription>();
    subscription->subscriber = subscriber;
    subscription->keys = keys;
    subscription->keyCount = count;
    sheet.Subscribe(std::move(subscription));
  };
  subscribe(mainFrame_.get(), kMainWindowKeys, std::size(kMainWindowKeys));
  subscribe(dynamic_cast<Telvar::PropSubscriber*>(voipPage), kAccountsKey, 1);
  subscribe(dynamic_cast<Telvar::PropSubscriber*>(hotkeysPage), kAccountsKey, 1);

  const int result = services_.RunOptionSheet(sheet);
  // Any result other than cancel writes the settings file at once, so the changes do not depend on
  // an orderly exit.
  if (result != Platform::IDCANCEL) SaveSettings();
  return result;
}

void CQuenloApp::OnCrash() { BrowserHostGroups::KillAll(); }

bool CQuenloApp::GetVersionText(std::wstring& text, bool withName) {
  return GetVersionTextOf(Platform::FromQString(QCoreApplication::applicationFilePath()), text,
                          withName);
}

bool CQuenloApp::GetVersionTextOf(const std::wstring& programFile, std::wstring& text,
                                  bool withName) {
  VS_FIXEDFILEINFO info;
  if (!GetFileVersionInfoFixed(programFile, info)) return false;
  // Each 32-bit half packs two 16-bit numbers, the higher one first. With MS 0x00040002 and LS
  // 0x00010007 the result is 4.2.1.7.
  const int a = int(info.dwFileVersionMS >> 16), b = int(info.dwFileVersionMS & 0xFFFF),
            c = int(info.dwFileVersionLS >> 16), d = int(info.dwFileVersionLS & 0xFFFF);
  text = withName ? FormatString(L"Telvar Desktop %d.%d.%d.%d %s", a, b, c, d, L"STABLE")
                  : FormatString(L"%d.%d.%d.%d", a, b, c, d);
  return true;
}

void CQuenloApp::CloseModalDialogs() {
  // Innermost first; each one ends as if cancelled, without its questions.
  for (int guard = 0; guard < 16; ++guard) {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) break;
    dialog->done(Platform::IDCANCEL);
    // Makes sure the dialog is out of the way even if its own done() leaves it visible; otherwise
    // the next round would find the same one again.
    dialog->hide();
  }
}

void CQuenloApp::OnTerminationRequest() {
  if (terminationRequested_) return;
  // Set before the dialogs are closed, because closing one lets the waiting start-up code go on,
  // and that code checks this flag. It also makes a second signal or session-end request do
  // nothing.
  terminationRequested_ = true;
  DebugTrace(L"Asked to end\n");
  CloseModalDialogs();
  if (mainFrame_) mainFrame_->Shutdown(false);
}

// ---- the program ------------------------------------------------------------------------------

namespace {

// Browser tabs embed the hosts' X11 windows, and the hosts inherit this environment: under
// Wayland the console runs on XWayland unless the user chose a platform.
void ChooseQtPlatform() {
  // Must run before the QApplication is made, since Qt reads the variable then. A value that is
  // already set wins, even an empty one.
  if (std::getenv("QT_QPA_PLATFORM")) return;
  const char* session = std::getenv("XDG_SESSION_TYPE");
  // Either sign of a Wayland session is enough, as one of the two variables may be missing.
  if (std::getenv("WAYLAND_DISPLAY") || (session && std::strcmp(session, "wayland") == 0))
    setenv("QT_QPA_PLATFORM", "xcb", 1);
}

}  // namespace

int CQuenloApp::Main(int argc, char** argv) {
  std::vector<std::wstring> args;
  for (int i = 1; i < argc; ++i) args.push_back(Platform::Utf8ToWide(argv[i]));

  ChooseQtPlatform();
  Telvar::DHTMLDialog::RegisterScheme();
  // Each chat tab's transcript would start a renderer process of its own (about 80 MB and a
  // second of CPU each).
  Telvar::DHTMLDialog::ShareRendererProcesses();
  // Qt needs this attribute before the application object exists; set later, it has no effect.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  int exitCode = 0;
  {
    // Qt sees only the program name, so it does not interpret the console's own switches.
    // QApplication keeps referring to the count and the array, so both are declared before it and
    // outlive it.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication qtApp(qtArgc, qtArgv);
    // The main window may be hidden in the tray with nothing else open, and closing the wizard or
    // a message box must not end the program either.
    qtApp.setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("telvar-desktop"));
    Platform::InstallQtUiServices();
    Platform::ChooseWebViewRenderer();
    {
      // Declaration order sets the lifetimes: the signal handler goes first, then the application
      // it refers to, then the services the application refers to, all while the Qt application
      // still exists.
      AppServices services;
      CQuenloApp app(services);
      Platform::TerminationSignals termination([&app](int) { app.OnTerminationRequest(); });
      // The desktop session ends: the shut-down runs without asking anything.
      QObject::connect(&qtApp, &QGuiApplication::commitDataRequest,
                       [&app](QSessionManager&) { app.OnTerminationRequest(); });
      if (app.InitInstance(args)) QApplication::exec();
      exitCode = app.ExitInstance();
    }
    // Windows and web views of this process go while the application still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return exitCode;
}

}  // namespace QN
