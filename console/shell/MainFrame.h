// The console's main window: the ribbon, the tab strip with the visitor information below it,
// the staff, phone and chat-queue panes at the side, the status bar and the tray icon. It follows
// the active tab's account, receives the connection events and the requests of the other windows,
// shows itself again when another start asks, and runs the exit command's shut-down.
#pragma once

#include <QElapsedTimer>
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/AutoUpdate.h"
#include "common/SettingsHotkeys.h"
#include "common/ui/AutoSavePosWnd.h"
#include "common/ui/ListPropPage.h"
#include "common/ui/ScreenCapture.h"
#include "console/connection/ConnectionHost.h"
#include "console/chat/ChatMessageView.h"
#include "console/connection/ConnectionManager.h"
#include "console/shell/BalloonQueue.h"
#include "console/shell/BrowserHosts.h"
#include "console/shell/MainFrameParts.h"
#include "console/shell/PopupAlertManager.h"
#include "console/shell/TabbedView.h"
#include "console/voip/phone/VoIPMainWindow.h"

class QDockWidget;
class QLabel;
class QMenu;

namespace Telvar {
class Cursor;
class SystemTray;
}  // namespace Telvar

namespace QN {

class CQuenloApp;
class ChatTab;
class RecordingUploads;
class SipCredentials;
class CommandRegistry;
class KeyboardShortcuts;
class MainFrameCommandHost;
class QNTrayIcon;
class NeedPasswordPrompt;
class ServerTab;
class Ribbon;

// The text of a phone availability code.
std::wstring GetVoIPStatusText(int status);
// A hot key as the HOTKEYS settings store it (bit 18 Alt, bit 17 Control, bit 16 Shift, the key
// in the low word) as accelerator flags (0x10 Alt, 0x08 Control, 0x04 Shift) and key. Letters and
// digits become the virtual-key code of their key.
void HotkeyToAccelerator(uint32_t hotkey, uint8_t& flags, uint16_t& key);
// The keys of `command` in a HOTKEYS list; empty when it has none, or when a later record takes
// the same keys for another command (the later record wins, as in the shortcut table).
QKeySequence HotkeyOfCommand(const std::vector<::HotkeyEntry>& hotkeys, int32_t command);

// Where a finished screenshot goes: the chat that was active when the capture began.
class IScreenshotTarget {
 public:
  virtual ~IScreenshotTarget() = default;
  // Sends the picture file into the chat; `type` 2 is a screenshot.
  virtual void UploadFile(const std::wstring& path, int type) = 0;
};

class MainFrame : public QMainWindow,
                  public IMainWindow,
                  public ITabStripHost,
                  public IVoIPStatusListener,
                  public Telvar::PropSubscriber,
                  public Telvar::AutoSavePosWnd,
                  public AutoUpdate::IAutoUpdateApp,
                  public IBrowserTabHost,
                  public ILinkOpener,
                  public IConnectionEventHandler,
                  public IVoIPMainWindow {
  Q_OBJECT

 public:
  static constexpr uint32_t kMsgShowInstance = 0x470;
  static constexpr uint32_t kMsgTrayNotify = 0x471;
  static constexpr int ID_APP_EXIT = 32867;
  static constexpr const char* kClassName = "TelvarDesktop_MainFrame";
  static constexpr int kMinWidth = 600, kMinHeight = 450;
  // Docking panes.
  static constexpr int kPaneVoIP = 4002, kPaneStaff = 4003, kPaneInfo = 4004, kPaneTabs = 4005,
                       kPaneQueue = 4006;
  // Status-bar panes.
  static constexpr int kStatusBrowser = 45008, kStatusTimed = 45009, kStatusConnection = 32865;
  static constexpr int kTimerRefresh = 4097, kTimerChatPoll = 4098, kTimerStatusText = 4099;
  // How long the connection events' status texts show, and how often the idle time is read.
  static constexpr int kEventStatusSeconds = 10;
  static constexpr uint32_t kIdleCheckMs = 1000;
  // Event-log lines and balloons show at most this many characters of an outside text.
  static constexpr size_t kAbbreviateMax = 50;
  // Icons of the connection pane and the panes' icon strip.
  static constexpr int kIconSecure = 298, kIconInsecure = 300, kIconPanes = 302;
  // Ribbon controls whose visibility the frame decides.
  static constexpr int kControlGoOnline = 45018, kControlStatus = 23846,
                       kControlVoIPStatus = 33209;
  static constexpr int kRibbonTabServer = 1, kRibbonTabWeb = 2;
  static constexpr const wchar_t* kLayoutName = L"Layout_1";
  static constexpr const wchar_t* kPlacementName = L"MainWnd";

  explicit MainFrame(CQuenloApp& app, MainFrameParts parts = MainFrameParts::Standard());
  // Stops being the password prompt and the receiver of connection events.
  ~MainFrame() override;

  // Builds the window, hidden, and starts what it drives (tray, panes, logins); false when it
  // cannot be made.
  virtual bool Create();
  // 0x470: shows the window again, from the tray or minimised.
  void OnShowInstance();
  // The exit command: asks while accounts are online, then shuts down.
  void OnFileExit();
  // The shut-down: hides the window, stops what runs, logs every account out (bounded by the
  // connection manager's deadline) and closes the window, which ends the event loop. `ask` lets
  // the user keep the program running; ending from outside does not ask.
  virtual void Shutdown(bool ask);
  bool IsShuttingDown() const { return shuttingDown_; }
  // The idle pass that refreshes the command states (MainFrameCommandStates.cpp): after each
  // dispatched event, tab change and menu opening, and on the registry's slow timer.
  virtual void UpdateCommandStates();
  // Whether the selected tab is a chat.
  bool IsChatTabActive() const;
  // The visitor selected in the current account's grid; empty without one.
  std::shared_ptr<const SiteVisitor> GetSelectedVisitor() const;
  static int StatusIconId(int32_t status);
  static int32_t StatusFromAccountMenuId(int id);
  // The account a per-account status item names in its data; empty when it is gone.
  ConnectionPtr FindMenuConnection(const QVariant& data) const;

  // The menus that follow the accounts (MainFrameMenus.cpp). The application menu's accounts
  // item again from the account list.
  void RebuildAccountsMenu();
  // The accounts item as it stands (the tray menu copies it); null before the first rebuild.
  QAction* GetAccountsItem() const;
  // A ribbon menu is about to open: the transfer, invitation and canned menus fill themselves.
  void OnInitCommandsPopup(QMenu* menu);
  // The staff (by group), staff-group, department and skill menus from the account's latest
  // update and login; a null menu is skipped. Without an update they are emptied.
  void FillTransferMenus(const ConnectionPtr& connection, QMenu* staff, QMenu* groups,
                         QMenu* departments, QMenu* skills, int staffBase);
  void FillCannedMenu(const ConnectionPtr& connection);

  // The tray icon (MainFrameTray.cpp); null without one.
  QNTrayIcon* GetTrayIcon() const;
  // The icon's menu: show the window, the accounts item, options, tray settings, exit.
  QMenu* GetTrayMenu() const { return trayMenu_; }
  // A click on the icon: a double click brings the window back.
  void OnTrayNotify(QSystemTrayIcon::ActivationReason reason);
  // Command 45005: the tray settings dialog; on OK the icon follows the new settings.
  void OnTrayIconSettings();

  // The timed message of the status bar, hidden again after `seconds`.
  void SetStatusText(const std::wstring& text, int seconds);
  // The active browser tab's status text (pane 45008).
  void SetBrowserStatusText(const std::wstring& text);
  void SetCurrentConnection(const ConnectionPtr& connection);
  // The connection pane of the status bar, when `connection` is current or none is.
  void UpdateStatusBar(const ConnectionPtr& connection);
  // The go-online control while no account is online, the status control otherwise.
  void UpdateOnlineControls();
  int GetOnlineCount() const { return onlineCount_; }
  // Keeps the window above others, through the window manager.
  void SetTopMost(bool on);
  void SetVoIPPaneVisible(bool visible);
  // Brings the phone pane to the front.
  void ShowVoIPPane() override;
  // The soft phone (MainFrameVoIP.cpp); null while a stand-in is the phone pane.
  VoIPPhone* GetPhone() const;

  // IVoIPMainWindow (MainFrameVoIP.cpp)
  bool OpenPhoneCallTab(const std::shared_ptr<Sip::Call>& call, int callId) override;
  void PostOpenVoIPOptions() override;
  void GetVoIPAccount(std::wstring& name, std::wstring& guid) override;
  void SendPhoneEvent(const PhoneEventData& event) override;

  // The phone's events (MainFrameVoIPEvents.cpp). The hosted SIP account of the VoIP account's
  // login into `credentials`: 0, or -1 without record, account or hosted account.
  int OnHostedVoIPAccount(SipCredentials* credentials);
  // A call report for the VoIP account's helpdesk: sent, its recording uploaded, the account's
  // busy state following calls; always 0.
  int OnPhoneCallEvent(const PhoneEventData* event);
  // The phone's availability as the ribbon and the VoIP account's polls see it.
  int GetVoIPAvailability() const { return voipAvailability_->load(); }
  // The upload program for recorded calls (`sendlet` beside the console by default).
  void SetRecordingUploadProgram(const std::wstring& program);
  size_t RunningRecordingUploads() const;
  bool ShowBalloon(const std::wstring& title, const std::wstring& text, BalloonIcon icon,
                   std::function<void()> onClick) override;
  IInfoView* GetInfoView() const { return parts_.infoView.get(); }
  // The account's server tab (MainFrameServerTabs.cpp); null while it is not logged in.
  std::shared_ptr<ServerTab> GetServerTab(const ConnectionPtr& connection) const;
  // Shows the grid (1) or the map (2) in the account's server tab.
  void SetServerTabView(const ConnectionPtr& connection, int view);
  // Every server tab's visitor grid takes the Display settings' columns and grouping again.
  void ApplyVisitorGridSettings();
  TabbedView* GetTabbedView() const { return tabbedView_.get(); }
  IRibbonBar* GetRibbon() const { return parts_.ribbon.get(); }
  Telvar::SystemTray* GetTray() const { return tray_.get(); }
  // Whether the window can hide to a notification area (else it only minimises).
  bool CanHideToTray() const;
  QDockWidget* GetPane(int id) const;
  // The crash path: every browser host ends without waiting.
  void TerminateBrowserHosts();
  // 0x8034: follows the active tab's account, ribbon tab and panes.
  void OnActiveTabChanged();
  bool IsActiveTabChat() const { return activeTabIsChat_; }
  bool IsActiveChatObserved() const { return activeChatObserved_; }
  // The saved pane layout and placement.
  void SaveLayout();
  bool RestoreLayout();
  // Refuses pane groups the layout does not allow (the tab strip and the visitor information
  // never join a group, and no side pane joins theirs) by going back to the last allowed layout;
  // true when something was refused. Runs after every pane move.
  bool EnforcePaneGroups();
  void ShowPaneIcons();

  // What the status bar shows, by pane id.
  QString StatusPaneText(int id) const;
  QString StatusPaneToolTip(int id) const;
  int StatusPaneIcon(int id) const;
  bool IsStatusPaneShown(int id) const;

  // The ribbon and the main window's command handlers (MainFrameCommands.cpp).
  bool CreateRibbonBar();
  CommandRegistry& GetCommands() const { return *commands_; }
  Ribbon* GetRibbonWidget() const { return ribbon_; }

  // Browser tabs (MainFrameBrowser.cpp). A new tab on `url` (POST data to the host's input,
  // `userData` 0 or a phone call's); false when the address may not open in a tab or no host
  // could be started.
  bool OpenBrowserTab(const std::wstring& url, const std::optional<std::wstring>& post,
                      uint32_t userData = 0);
  // A link by its scheme: a browser tab, the desktop's opener, or refused.
  bool OpenLink(const std::wstring& url);
  // The current account's page of that kind (3 staff, 4 admin, 5 tickets, 6 knowledge base).
  bool OpenWebPage(int kind);
  // The active tab when it is a browser tab.
  TabbedBrowser* GetActiveBrowser() const;
  BrowserHosts* GetBrowserHosts() const { return browserTabs_.get(); }
  // Opens the hosts' endpoint on first use; null when it cannot be opened.
  BrowserHosts* EnsureBrowserHosts();

  // Pop-up alerts (MainFrameAlerts.cpp). 0x475: shows the alert the record asks for and frees
  // the record, whatever its kind.
  void OnPopupAlert(std::unique_ptr<PopupAlertMarshalData> alert);
  // Null before Create.
  PopupAlertManager* GetAlertManager() const { return alerts_.get(); }
  // Custom links (MainFrameCustomLinks.cpp): both more-links menus show the list again.
  void RebuildCustomLinkControls();
  // Command 23859: the active browser tab's page as a new link.
  void OnBookmarkPage();

  // ILinkOpener
  bool OpenBrowserTab(const std::wstring& url) override;
  bool OpenTicket(const std::wstring& ticketId) override;
  bool OpenLink(const std::wstring& url, const std::wstring& post, bool newTab) override;

  // IBrowserTabHost
  int AddBrowserTab(const TabbedBrowserPtr& browser) override;
  void RemoveBrowserTab(const TabbedBrowserPtr& browser) override;
  void BrowserTabChanged(const TabbedBrowserPtr& browser) override;
  void SetBrowserStatus(const TabbedBrowserPtr& browser, const std::wstring& text) override;
  void OpenInNewTab(const std::wstring& url, const std::wstring& post) override;
  bool BrowserKeyDown(uint32_t virtualKey, uint32_t modifiers) override;
  void BrowserCrashed(const TabbedBrowserPtr& browser) override;
  // A phone call's user data (call id x 65536 + 1) makes a phone-call tab (MainFrameVoIP.cpp).
  TabbedBrowserPtr MakeBrowserTab(pid_t pid, uint32_t key, Platform::IpcChannel* channel,
                                  uint32_t userData) override;

  // Chat tabs (MainFrameChatTabs.cpp). 0x8035: makes the record's chat tab, stores it into the
  // record (empty when it could not be made) and runs the record's completion once.
  void OnCreateChatTabRequest(std::unique_ptr<CreateChatTabMarshalData> request);
  // Requests that arrive together (several chats accepted at once, a restore, staff chats of
  // one update) are made one an event-loop pass: each new tab holds the thread about a tenth of
  // a second, and the window must keep answering between them.
  void QueueChatTabRequest(std::unique_ptr<CreateChatTabMarshalData> request);
  void MakeNextChatTab();
  // A chat tab in the account's group (at the end of the strip without one), selected and
  // highlighted as asked; empty when it could not be made or added.
  std::shared_ptr<ChatTab> CreateChatTab(const ConnectionPtr& connection, const std::wstring& caption,
                                         bool select, bool highlight, bool staffChat);
  // Options were applied: every chat tab follows them.
  void NotifyChatTabsSettingsChanged();
  // The chat of the selected tab when that tab is a chat, else empty (MainFrameChatCommands.cpp).
  std::shared_ptr<ChatTab> GetActiveChatView() const;

  // Keyboard shortcuts and canned responses (MainFrameCanned.cpp). The shortcut table again from
  // the program's hotkeys, the current account's canned-response hotkeys and the fixed key.
  void RebuildShortcuts();
  // Null before Create.
  KeyboardShortcuts* GetShortcuts() const { return shortcuts_; }
  // Command 40142: the current account's canned-response hotkey dialog.
  void OnCannedHotkeys();

  // IMainWindow
  void PostPopupAlert(std::unique_ptr<PopupAlertMarshalData> alert) override;
  void PostCreateChatTab(std::unique_ptr<CreateChatTabMarshalData> request) override;
  bool IsForegroundWindow() const override;
  void BringToFront() override;
  Platform::WindowId GetWindowId() const override;

  // ITabStripHost
  void OnActiveTabMayHaveChanged() override { OnActiveTabChanged(); }
  void ClearActiveView() override { activeTabIsChat_ = activeChatObserved_ = false; }

  // IVoIPStatusListener (MainFrameVoIPEvents.cpp)
  void OnVoIPStatusChanged(int status) override;

  // Telvar::PropSubscriber: applied options (MainFrameSettings.cpp). The key is the applied
  // page's template id; only value 0 (applied) counts, unknown keys change nothing.
  void OnPropertyChanged(int key, int value, void* data) override;
  // What each page's settings change in the running console: the pop-up lifetime (105), the
  // accounts menu, tab colours and tray icon (108), the refresh timer and streamed updates
  // (134), the server tabs' grids and maps (135), the chats' spell checking (136), the chat poll,
  // automatic away and the chats (138), the phone (5008).
  void ApplyAlertSettings();
  void ApplyAccountSettings();
  void ApplyGeneralSettings();
  void ApplyDisplaySettings();
  void ApplySpellingSettings();
  void ApplyChatSettings();
  void ApplyVoIPSettings();
  // Commands 32820 and 32821: the settings to a file of the user's choice, and back from one;
  // after an import every handler above runs and the autostart entry follows the imported
  // value, as after the option sheet's Apply.
  void OnExportSettings();
  void OnImportSettings();
  bool IsAutoAwayMonitorRunning() const { return autoAwayRunning_; }

  // Connection events and the timers that drive the protocol (MainFrameEvents.cpp).
  // The dispatch of one event by its kind; UI thread.
  void OnConnectionEvent(const ConnectionPtr& connection, const EventPtr& event) override;
  // Shows a tray balloon and keeps its actions until it ends; false without a tray icon or
  // when the tray could not show it.
  bool ShowBalloon(const BalloonInfo& info);
  void ShowUpdateFailureBalloon(const std::wstring& accountName, const std::wstring& error);
  void ShowFarolyCodeDialog(int code, const std::wstring& pageUrl,
                            const std::wstring& codePageUrl);
  // The staff list and the chat queue show the current account only.
  void UpdateStaffList(const ConnectionPtr& connection);
  void UpdateChatQueue(const ConnectionPtr& connection);
  // The phone goes offline with its account.
  void CheckVoIPAccountOffline(const ConnectionPtr& connection);
  // The tray icon's tooltip, its mode when asked, and its count when `connection` is the tray
  // account's (MainFrameTray.cpp).
  void UpdateTrayIcon(const ConnectionPtr& connection, bool recomputeMode);
  // Timers 4097 (visitor poll), 4098 (chat poll), 4099 (the status text's end).
  void OnTimer(int id);
  void SetRefreshTimer(bool on);
  void RestartChatPollTimer();
  bool IsTimerRunning(int id) const;
  int GetTimerInterval(int id) const;
  // Automatic away: online accounts turn away after the idle time the chat options set.
  void StartAutoAwayMonitor();
  void StopAutoAwayMonitor();
  void OnIdleStateChanged(bool userActive);
  // At most 50 characters of `text`, "..." after a cut one.
  static std::wstring Abbreviate(const std::wstring& text);
  const BalloonQueue& GetBalloonQueue() const { return balloons_; }
  // Whether the connection-lost question of that account waits or shows.
  bool IsConnectionLostQuestionPending(const std::wstring& guid) const {
    return lostQuestions_.count(guid) != 0;
  }

  // AutoUpdate::IAutoUpdateApp
  void GetProxySettings(ProxySettings& proxy) override;
  // The update check's answers on the UI thread (MainFrameUpdates.cpp).
  void OnUpdateAvailable(const AutoUpdateInfo& info) override;
  void OnProgramCurrent() override;
  // Starts an update check of this program's version; false when none started (no service
  // address, no version).
  bool CheckForUpdates(bool notifyWhenCurrent);

  // Screen capture into a chat (MainFrameCapture.cpp). Mode 0 the whole screen, 1 the active
  // window pre-selected, after `delayMs`; the saved picture goes to `chat` when there is one.
  // The shortcuts stay off, and the window hidden when the settings ask, until OnCaptureDone.
  void CaptureScreen(int mode, int delayMs, std::shared_ptr<IScreenshotTarget> chat);
  void OnCaptureDone(int result, const std::wstring& path,
                     const std::shared_ptr<IScreenshotTarget>& chat);
  // What takes the picture; ScreenCap::Capture unless a test sets another.
  using ScreenCapturer = std::function<void(int mode, ScreenCap::Callback done, int delayMs)>;
  void SetScreenCapturer(ScreenCapturer capturer) { capturer_ = std::move(capturer); }

 protected:
  // 0x740: a connection event on the UI thread: the dispatch, then the wait cursor.
  virtual void OnConnectionEventMessage(const ConnectionPtr& connection, const EventPtr& event);
  // What the connection manager's worker calls with each event: hands it to this window's
  // thread (a logout waits until it was handled) and returns; nothing once the window goes.
  ConnectionEventHandler MakeConnectionEventCallback() const;
  // The wait cursor while any account logs in or out; after every connection event.
  void UpdateBusyCursor();
  // Makes and removes the accounts' server tabs by the login and logout events.
  void OnServerTabEvent(const ConnectionPtr& connection, const EventPtr& event);
  // Drops the alerts of an account logging out and those of chats no longer pending.
  void OnAlertsEvent(const ConnectionPtr& connection, const EventPtr& event);
  void OnChatAlert(const ChatAlertMarshalData& alert);
  void OnVisitorAlert(const VisitorAlertMarshalData& alert);
  void OnStaffAlert(const StaffAlertMarshalData& alert);
  void OnIncomingCallAlert(const IncomingCallAlertMarshalData& alert);
  void OnClickToCallAlert(const ClickToCallAlertMarshalData& alert);
  void OnCustomAlert(const CustomAlertMarshalData& alert);
  void OnStaffInviteAlert(const StaffInviteAlertMarshalData& alert);
  void OnMessageAlert(const MessageAlertMarshalData& alert);
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  QMenu* createPopupMenu() override { return nullptr; }
  CQuenloApp& app() const { return app_; }

 private:
  struct EventRelay;
  // Runs on the connection manager's worker: hands (connection, event) to the window's thread as
  // message 0x740 would, waiting for a logout to be handled; returns at once without a window.
  static void OnConnectionEventCallback(const std::shared_ptr<EventRelay>& relay,
                                        const ConnectionPtr& connection, const EventPtr& event);
  bool CreateStatusBar();
  void CreateDockingPanes();
  QDockWidget* AddPane(int id, const wchar_t* captionId, QWidget* content);
  void ApplyPaneOptions();
  void FillTrayAccount();
  QLabel* StatusLabel(int id) const;
  void RegisterBrowserCommands();
  // The phone's commands and their hot keys (MainFrameVoIP.cpp).
  void RegisterPhoneCommands();
  // The commands on the active chat (MainFrameChatCommands.cpp).
  void RegisterChatCommands();
  // The pushes into the active chat: address, image, file (MainFrameChatPush.cpp).
  void RegisterChatPushCommands();
  // The transcript-mail and remote-support commands (MainFrameFaroly.cpp).
  void RegisterRemoteSupportCommands();
  // The screenshot commands (MainFrameCapture.cpp) and the update check's (MainFrameUpdates.cpp).
  void RegisterCaptureCommands();
  void RegisterUpdateCommands();
  // The settings export and import commands (MainFrameSettings.cpp).
  void RegisterSettingsCommands();
  // The transfer and invitation items' commands (MainFrameMenus.cpp).
  void RegisterMenuCommands();
  // The per-account status items of `menu` and its sub-menus check their account's status.
  void CheckAccountItems(QMenu* menu);
  // The tray icon in place of a plain one, its menu and its commands (MainFrameTray.cpp).
  std::unique_ptr<Telvar::SystemTray> MakeTrayIcon();
  void SetUpTrayMenu();
  void FillTrayMenu();
  // Commands 33205-33208: the phone's availability (MainFrameVoIPEvents.cpp).
  void RegisterPhoneStatusCommands();
  // The ban and invitation commands, sent on to the current account's server tab
  // (MainFrameVisitorCommands.cpp).
  void RegisterVisitorCommands();
  // Every connection's polls read the availability from here.
  void LinkVoIPAvailability();
  void CreateAlerts();
  void LogAlertFailure();
  // Parts of the dispatch (MainFrameEvents.cpp).
  void OnLoginEvent(const ConnectionPtr& connection, const EventPtr& event);
  void OnLoggingOutEvent(const ConnectionPtr& connection);
  void OnLogoutEvent(const ConnectionPtr& connection, const Event& event);
  void OnUpdateEvent(const ConnectionPtr& connection, const EventUpdate& event);
  void OnUpdateFailureEvent(const ConnectionPtr& connection, const EventUpdateFailure& event);
  void OnChatProtocolHookEvent(const ConnectionPtr& connection, const EventChatProtocolHook& event);
  void ShowFailureBalloon(const std::wstring& title, const std::wstring& text, int icon);
  void AskConnectionLost(const std::wstring& guid);
  void RecountOnline();
  // The phone learns its main window and the dialler the connections use; undone on the way out.
  void AttachPhone();
  void DetachPhone();
  // The staff member's name of the VoIP account's login becomes the phone's display name.
  void OnPhoneConnectionEvent(const ConnectionPtr& connection, const EventPtr& event);
  // The shortcut filter and the canned-response commands, after the ribbon (MainFrameCanned.cpp).
  void SetUpShortcuts();
  // Registers the link commands, loads the links and shows them; the file is saved once, when
  // the window goes.
  void SetUpCustomLinks();
  void SaveCustomLinkFile();

  CQuenloApp& app_;
  MainFrameParts parts_;
  std::unique_ptr<NeedPasswordPrompt> passwordPrompt_;
  std::shared_ptr<EventRelay> relay_;
  bool staffListReset_ = false;
  bool queueReset_ = false;
  int onlineCount_ = 0;
  bool activeTabIsChat_ = false;
  bool activeChatObserved_ = false;
  std::unique_ptr<TabbedView> tabbedView_;
  struct ServerTabs;
  std::shared_ptr<ServerTabs> serverTabs_;  // by account GUID
  std::unique_ptr<Telvar::SystemTray> tray_;
  std::unique_ptr<Telvar::Cursor> busyCursor_;
  QTimer statusTextTimer_;
  QTimer refreshTimer_;
  QTimer chatPollTimer_;
  std::deque<std::unique_ptr<CreateChatTabMarshalData>> chatTabRequests_;
  QTimer chatTabPacer_;  // runs while a tab was just made: the next waits for it
  BalloonQueue balloons_;
  // Since the heaps last gave their free pages back.
  QElapsedTimer sinceHeapRelease_;
  // Accounts whose connection-lost question waits or shows.
  std::set<std::wstring> lostQuestions_;
  // Of those, the accounts that logged in again meanwhile.
  std::set<std::wstring> loggedInAgain_;
  bool autoAwayRunning_ = false;
  // STREAMINGUPDATE as the window last put it in force: streaming switches only when it changes.
  bool streamingApplied_ = false;
  QByteArray allowedLayout_;
  int connectionIcon_ = -1;
  bool shuttingDown_ = false;
  bool closing_ = false;
  bool layoutSaved_ = false;
  bool customLinksLoaded_ = false;

  std::unique_ptr<CommandRegistry> commands_;
  struct DynamicMenus;
  std::shared_ptr<DynamicMenus> menus_;  // MainFrameMenus.cpp
  QMenu* trayMenu_ = nullptr;  // a child of the window
  std::unique_ptr<MainFrameCommandHost> commandHost_;
  Ribbon* ribbon_ = nullptr;
  std::unique_ptr<BrowserHosts> browserTabs_;
  std::unique_ptr<PopupAlertManager> alerts_;
  KeyboardShortcuts* shortcuts_ = nullptr;  // a child of the window
  // The phone's availability as it last reported it (4 offline until then).
  std::shared_ptr<std::atomic<int>> voipAvailability_ = std::make_shared<std::atomic<int>>(4);
  std::wstring uploadProgram_;  // empty: the default
  std::shared_ptr<RecordingUploads> uploads_;  // made with the first upload
  ScreenCapturer capturer_;  // empty: ScreenCap::Capture
  // How the chat tabs reach this window; declared last, so it goes first as the window goes and
  // the tabs the strip closes then find no window.
  std::shared_ptr<MainFrame*> chatTabHost_;
};

}  // namespace QN
