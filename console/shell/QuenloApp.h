// The console program's application object: one instance per user, the start-up sequence that
// loads settings, language pack, logs, crash handler and the program-wide services, the set-up
// wizard of the first start, the main window, and the shut-down that saves and releases it all.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QSocketNotifier>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/CrashHandler.h"
#include "common/FileVersion.h"
#include "common/ui/ListPropPage.h"
#include "common/ui/SpellEdit.h"
#include "common/ui/SpellingErrorDlg.h"
#include "common/ui/Wizard.h"
#include "console/connection/ConnectionManager.h"
#include "platform/core/SingleInstance.h"

namespace Telvar {
class EventLogWnd;
class ProtocolSpyDlg;
}  // namespace Telvar

namespace QN {

class CQuenloApp;
class MainFrame;

// What start-up and exit do through the rest of the program. Each call does the real work; tests
// derive from it to record the order, fail a step or stand in for a dialog.
class AppServices {
 public:
  virtual ~AppServices() = default;

  virtual bool LoadSettings(const std::wstring& path);
  virtual bool SaveSettings(const std::wstring& path);
  virtual bool LoadLanguagePack(const std::wstring& path);
  virtual bool InstallCrashHandler(const CrashHandler::Config& config);
  virtual bool OpenDataStore();
  virtual void PruneCallHistory(int32_t keepSetting);
  virtual bool CreateDefaultGroup();
  virtual void CloseDataStore();
  virtual bool HttpGlobalInit();
  virtual void HttpGlobalCleanup();
  virtual bool InitializeConnections(ConnectionManager& manager);
  virtual void RemoveAllConnections(ConnectionManager& manager);
  // The canned-response hotkeys, read once the accounts are: only when `accountsLoaded` are the
  // hotkeys of accounts the manager does not hold dropped.
  virtual void LoadCannedHotkeys(const ConnectionManager& manager, bool accountsLoaded);
  virtual void SaveCannedHotkeys();
  virtual bool StartWorkQueue(int threadCount);
  virtual void StopWorkQueue();
  virtual bool ListDictionaries(const std::wstring& folder,
                                std::vector<Telvar::SpellDictionary>& out);
  // The option page of a slot of the option sheet, or null while that page is not part of the
  // program; `accountsAction` is the accounts page's.
  virtual std::unique_ptr<Telvar::ListPropPage> CreateOptionPage(int slot, int accountsAction);
  // The set-up wizard's page of a step (0 language, 1 accounts, 2 general), or null.
  virtual std::unique_ptr<Telvar::ListPropPage> CreateWizardPage(int step);
  // Runs the dialogs modally: the wizard's and the sheet's result codes.
  virtual int RunWizard(Telvar::Wizard& wizard);
  virtual int RunOptionSheet(Telvar::ListPropSheet& sheet);
  virtual void ShowSplash();
  virtual std::unique_ptr<MainFrame> CreateMainFrame(CQuenloApp& app);
};

// One slot of the option sheet: its page's dialog template id, which is also the property key
// the page's changes are announced under.
inline constexpr unsigned kOptionPageKeys[] = {134, 108, 109, 138, 5008, 233,
                                               135, 105, 137, 136, 106, 107};
inline constexpr int kOptionPageCount = 12;
inline constexpr int kOptionsVoIP = 4, kOptionsHotkeys = 8, kOptionsAbout = 11;
// The accounts page: its option slot and its step of the set-up wizard.
inline constexpr int kOptionsAccounts = 1, kWizardAccountsStep = 1;
// The Chat and Display pages' option slots (the General page's is kOptionsGeneral); the General
// page is also the wizard's last step.
inline constexpr int kOptionsChat = 3, kOptionsDisplay = 6, kWizardGeneralStep = 2;
// The keys the main window follows.
inline constexpr unsigned kMainWindowKeys[] = {134, 108, 135, 136, 138, 105, 5008};
inline constexpr unsigned kAccountsKey[] = {108};
// The option slots of the alerts, network, remote-support, spelling and language pages; the
// language page is also the wizard's first step.
inline constexpr int kOptionsNetwork = 2, kOptionsFaroly = 5, kOptionsAlerts = 7,
                     kOptionsSpelling = 9, kOptionsLanguage = 10, kWizardLanguageStep = 0;

// The header texts of the set-up wizard's three pages.
inline constexpr const wchar_t* kWizardHeaders[] = {
    L"Welcome!\nThis wizard will guide you through the steps necessary for operation. Please "
    L"select your language.",
    L"Accounts\nPlease create account(s), or import existing account(s) from a file.",
    L"General Settings\nGeneral application settings.",
};

class CQuenloApp {
 public:
  static constexpr const wchar_t* kInstanceName = L"TelvarDesktop";
  static constexpr const char* kShowRequest = "show";
  static constexpr const wchar_t* kRestoreSwitch = L"--restore";
  static constexpr const wchar_t* kProductName = L"Telvar Desktop";
  static constexpr const wchar_t* kRegistryKey = L"Software\\Telvar\\TelvarDesktop\\";
  static constexpr const wchar_t* kFirstRunValue = L"FirstRun";
  static constexpr int kWorkQueueThreads = 3;
  static constexpr int kSplashMs = 4000;
  static constexpr int kSpellCheckDelayMs = 250;
  // Page sizes in dialog units: 365 x 460 and 355 x 375 pixels at the 9-point dialog font, so
  // both grow with a larger font.
  static constexpr int kWizardWidth = 209, kWizardHeight = 245;
  static constexpr int kSheetWidth = 203, kSheetHeight = 200;

  // Starts keeping log lines until the event-log window can show them.
  explicit CQuenloApp(AppServices& services);
  ~CQuenloApp();
  CQuenloApp(const CQuenloApp&) = delete;
  CQuenloApp& operator=(const CQuenloApp&) = delete;

  // The program: Qt set-up, start-up, the event loop and the shut-down; the exit code.
  static int Main(int argc, char** argv);
  // The application of the running program, or null.
  static CQuenloApp* Current();

  // The start-up sequence (arguments without the program name). False ends the program before
  // the event loop: another instance runs, the set-up was cancelled, or a fatal error was shown.
  bool InitInstance(const std::vector<std::wstring>& args);
  // Saves and releases what start-up made; the exit code.
  int ExitInstance();
  // Idle processing: with count 0 the main window refreshes its command states.
  bool OnIdle(int count);
  // The option sheet on `pageIndex` (0-11); the sheet's result code.
  int ShowOptions(int pageIndex, int accountsAction = 0);
  bool InitSpellChecker(std::unique_ptr<TSpell::ISpellEdit>& holder, QPlainTextEdit* edit);
  void LoadSpellCheckDictionaries();
  bool IsRestoreRequested() const { return restoreRequested_; }
  bool IsVistaOrLater() const { return true; }
  // The crash callback: ends the browser hosts. Async-signal-safe.
  static void OnCrash();

  // "Telvar Desktop 4.0.0.0 STABLE" (with the name) or "4.0.0.0" from the program file's version
  // record; false, with `text` unchanged, when the file has none.
  static bool GetVersionText(std::wstring& text, bool withName);
  static bool GetVersionTextOf(const std::wstring& programFile, std::wstring& text,
                               bool withName);

  // Asked to end from outside (signal, session end): before the main window the start-up stops
  // at its next step; afterwards the main window's shut-down runs without questions.
  void OnTerminationRequest();
  // A request another start handed over ("show").
  void OnInstanceRequest(const std::string& request);

  ConnectionManager& GetConnectionManager() { return connections_; }
  MainFrame* GetMainFrame() const { return mainFrame_.get(); }
  Telvar::EventLogWnd* GetEventLogWnd() const { return eventLog_.get(); }
  Telvar::ProtocolSpyDlg* GetProtocolSpyDlg() const { return protocolSpy_.get(); }
  // The crash handler's configuration as start-up made it.
  const CrashHandler::Config& crashConfig() const { return crashConfig_; }
  bool terminationRequested() const { return terminationRequested_; }
  int exitCode() const { return exitCode_; }

 private:
  bool ClaimInstance();
  bool LoadLanguage();
  void CreateEventLog();
  void SetupCrashHandler();
  bool RunSetupWizard();
  bool IsFirstRun() const;
  bool CreateMainWindow();
  bool Fatal(const std::wstring& text);
  void CloseModalDialogs();
  // Writes "settings.xml"; a failure is told once (event log, and an error box while the main
  // window is there), again only after a save has worked in between.
  bool SaveSettings();

  AppServices& services_;
  std::unique_ptr<Platform::SingleInstance> instance_;
  QPointer<QSocketNotifier> instanceNotifier_;
  bool restoreRequested_ = false;
  bool settingsLoaded_ = false;
  bool httpStarted_ = false;
  bool dataStoreOpen_ = false;
  bool workQueueStarted_ = false;
  bool cannedHotkeysLoaded_ = false;
  bool settingsSaveFailed_ = false;
  bool terminationRequested_ = false;
  int exitCode_ = 0;
  CrashHandler::Config crashConfig_;
  ConnectionManager connections_;
  std::unique_ptr<Telvar::EventLogWnd> eventLog_;
  std::unique_ptr<Telvar::ProtocolSpyDlg> protocolSpy_;
  std::unique_ptr<MainFrame> mainFrame_;

  // Log lines from before the event-log window.
  std::mutex earlyLogLock_;
  std::vector<std::pair<int, std::wstring>> earlyLog_;
  bool keepingEarlyLog_ = false;
};

// The dictionaries found at start, by language code.
std::map<std::wstring, Telvar::SpellDictionary>& GetSpellDictionaries();

}  // namespace QN
