#include "console/shell/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QTabBar>
#include <QThread>
#include <QWindow>

#include "common/AppSettings.h"
#include "common/Log.h"
#include "common/PasswordPrompt.h"
#include "common/ui/MsgBox.h"
#include "common/ui/NeedPasswordDialog.h"
#include "common/ui/ResourceFiles.h"
#include "common/ui/SystemTray.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrameCommands.h"
#include "console/shell/PropPageAccounts.h"
#include "console/shell/PaneLook.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/Ribbon.h"
#include "console/shell/TabGroup.h"
#include "console/visitors/BasicVisitorBrowserPane.h"
#include "platform/core/Event.h"
#include "platform/core/RegistryStore.h"
#include "platform/qt/Cursor.h"
#include "platform/qt/QtUiServices.h"
#include "platform/qt/VirtualKeys.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

constexpr int kAnswerYes = 6;
constexpr unsigned kYesNoQuestion = 36;

QString Text(std::wstring_view id) { return Platform::ToQString(LangString(id)); }

const char* PaneLabelName(int id) {
  switch (id) {
    case MainFrame::kStatusBrowser: return "45008";
    case MainFrame::kStatusTimed: return "45009";
    default: return "32865";
  }
}

// The connection pane's figures change with most polls. A label that may change size asks the
// whole window to lay itself out again, and the frame then repaints its dock separators and the
// whole status bar; a label of fixed size repaints alone. Its width moves in steps, so figures
// that gain or lose a digit rarely resize it.
void SetFixedPaneText(QLabel& pane, const QString& text) {
  if (pane.text() == text) return;
  pane.setText(text);
  constexpr int kWidthStep = 32;
  // Measured from the text: a label's own size hint never falls below its minimum size.
  const QMargins margins = pane.contentsMargins();
  const int extra = 2 * pane.margin();
  const int width =
      pane.fontMetrics().horizontalAdvance(text) + margins.left() + margins.right() + extra;
  const int height = pane.fontMetrics().height() + margins.top() + margins.bottom() + extra;
  const QSize size((width + kWidthStep - 1) / kWidthStep * kWidthStep, height);
  if (pane.minimumSize() != size || pane.maximumSize() != size) pane.setFixedSize(size);
}

}  // namespace

std::wstring GetVoIPStatusText(int status) {
  switch (status) {
    case 1: return LangString(L"IDS_VOIP_STATUS_AVAILABLE");
    case 2: return LangString(L"IDS_VOIP_STATUS_PRIVATE");
    case 3: return LangString(L"IDS_VOIP_STATUS_DND");
    default: return LangString(L"IDS_VOIP_STATUS_OFFLINE");
  }
}

void HotkeyToAccelerator(uint32_t hotkey, uint8_t& flags, uint16_t& key) {
  if (hotkey & (1u << 18)) flags |= 0x10;
  if (hotkey & (1u << 17)) flags |= 0x08;
  if (hotkey & (1u << 16)) flags |= 0x04;
  key = static_cast<uint16_t>(hotkey & 0xFFFF);
  if (key >= '0' && key <= 'Z') {
    // The key that types the character; letters and digits have their own code in the table.
    int qtKey = key;
    if (auto vk = Platform::VirtualKeyFromQt(qtKey, false)) key = vk->code & 0xFF;
  }
}

QKeySequence HotkeyOfCommand(const std::vector<::HotkeyEntry>& hotkeys, int32_t command) {
  uint32_t keys = 0;  // none
  for (const HotkeyEntry& entry : hotkeys) {
    const uint32_t hotkey = static_cast<uint32_t>(entry.hotkey);
    if (entry.command == command && (hotkey & 0xFFFF) != 0) keys = hotkey;
    // Another command's later record with the same keys takes them.
    else if (keys != 0 && hotkey == keys && entry.command != command) keys = 0;
  }
  if (keys == 0) return {};
  const uint32_t modifiers = keys >> 16;
  const auto qtKey = Platform::QtKeyFromVirtualKey(static_cast<uint16_t>(keys & 0xFFFF),
                                                   (modifiers & Platform::kHotKeyExtended) != 0);
  if (!qtKey) return {};
  int combination = qtKey->first;
  if (modifiers & Platform::kHotKeyShift) combination |= Qt::SHIFT;
  if (modifiers & Platform::kHotKeyControl) combination |= Qt::CTRL;
  if (modifiers & Platform::kHotKeyAlt) combination |= Qt::ALT;
  if (qtKey->second) combination |= Qt::KeypadModifier;
  return QKeySequence(combination);
}

// The connection events' way to the window: the manager's worker only queues (connection,
// event) to the UI thread; the window unhooks itself before it goes.
struct MainFrame::EventRelay {
  std::mutex lock;
  MainFrame* frame = nullptr;
};

ConnectionEventHandler MainFrame::MakeConnectionEventCallback() const {
  return [relay = relay_](const ConnectionPtr& connection, const EventPtr& event) {
    OnConnectionEventCallback(relay, connection, event);
  };
}

void MainFrame::OnConnectionEventCallback(const std::shared_ptr<EventRelay>& relay,
                                          const ConnectionPtr& connection, const EventPtr& event) {
  if (!connection || !event) return;
  // The call owns (connection, event). A logout's caller waits until the call is over: run,
  // or dropped with a window that went first.
  struct Call {
    ConnectionPtr connection;
    EventPtr event;
    std::shared_ptr<Platform::Event> over;
    ~Call() {
      if (over) over->Set();
    }
  };
  auto call = std::make_shared<Call>();
  call->connection = connection;
  call->event = event;
  if (event->kind == kEventLogout) call->over = std::make_shared<Platform::Event>(true);
  const std::shared_ptr<Platform::Event> over = call->over;
  MainFrame* local = nullptr;
  {
    std::lock_guard lock(relay->lock);
    MainFrame* frame = relay->frame;
    if (!frame) return;
    if (QThread::currentThread() == frame->thread()) {
      local = frame;
    } else {
      QMetaObject::invokeMethod(
        frame,
        [relay, call]() mutable {
          MainFrame* target = nullptr;
          {
            std::lock_guard lock(relay->lock);
            target = relay->frame;
          }
          if (target) target->OnConnectionEventMessage(call->connection, call->event);
          call.reset();
        },
        Qt::QueuedConnection);
    }
  }
  if (local) {
    // Already on the window's thread (which alone could end it): handled at once.
    local->OnConnectionEventMessage(connection, event);
    return;
  }
  call.reset();
  if (over) over->Wait(Platform::kInfinite);
}

MainFrame::MainFrame(CQuenloApp& app, MainFrameParts parts)
    : Telvar::AutoSavePosWnd(CQuenloApp::kRegistryKey, kPlacementName, 1000, 700),
      app_(app),
      parts_(std::move(parts)),
      relay_(std::make_shared<EventRelay>()) {
  setObjectName(QLatin1String(kClassName));
  relay_->frame = this;
  statusTextTimer_.setSingleShot(true);
  connect(&statusTextTimer_, &QTimer::timeout, this, [this] { OnTimer(kTimerStatusText); });
  connect(&refreshTimer_, &QTimer::timeout, this, [this] { OnTimer(kTimerRefresh); });
  connect(&chatPollTimer_, &QTimer::timeout, this, [this] { OnTimer(kTimerChatPoll); });
  chatTabPacer_.setSingleShot(true);
  chatTabPacer_.setInterval(0);
  connect(&chatTabPacer_, &QTimer::timeout, this, [this] { MakeNextChatTab(); });
}

MainFrame::~MainFrame() {
  {
    std::lock_guard lock(relay_->lock);
    relay_->frame = nullptr;
  }
  AutoUpdate::StopChecks(this);
  StopAutoAwayMonitor();
  if (parts_.phone) parts_.phone->RemoveStatusListener(this);
  DetachPhone();
  if (GetPasswordPrompt() == passwordPrompt_.get()) SetPasswordPrompt(nullptr);
  ConnectionManager& connections = app_.GetConnectionManager();
  if (connections.GetMainWindow() == this) connections.SetMainWindow(nullptr);
  SaveCustomLinkFile();
  busyCursor_.reset();
  tray_.reset();
  serverTabs_.reset();  // the connections let go of their tabs while the strip still exists
  BasicVisitorBrowserPane::SetBrowserTabOpener({});
}

bool MainFrame::Create() {
  AppSettings& settings = GetAppSettings();
  ConnectionManager& connections = app_.GetConnectionManager();
  setWindowTitle(Text(L"IDS_MAINWND_TITLE"));
  setWindowIcon(Telvar::ResourceIcon(Telvar::IDR_MAINFRAME));
  setMinimumSize(kMinWidth, kMinHeight);
  resize(1000, 700);

  // The tray icon; without a notification area the window minimises in place of hiding.
  tray_ = MakeTrayIcon();
  tray_->SetBalloonCallback([this](uint32_t id, Telvar::SystemTray::BalloonEnd end) {
    balloons_.OnBalloonEnd(id, end);
  });
  if (!tray_->Install())
    Log(Platform::kLogWarning, L"No notification area: the main window minimises when closed");
  FillTrayAccount();

  if (parts_.phone) parts_.phone->AddStatusListener(this);
  AttachPhone();

  // The ribbon and the window's commands: without the ribbon the console cannot be used, so
  // start-up ends.
  if (!CreateRibbonBar()) return false;
  SetUpShortcuts();

  if (!CreateStatusBar()) return false;
  // Links in the visitor panes (the information view's and the chat tabs') open in tabs here.
  BasicVisitorBrowserPane::SetBrowserTabOpener(
      [this](const std::wstring& url) { return OpenBrowserTab(url, std::nullopt, 0); });
  CreateDockingPanes();

  int voipEnabled = 1, alwaysOnTop = 0;
  {
    Telvar::SettingsCategoryLock lock(settings.voip.get());
    voipEnabled = settings.voip->ENABLED;
  }
  {
    Telvar::SettingsCategoryLock lock(settings.display.get());
    alwaysOnTop = settings.display->ALWAYSONTOP;
  }
  if (voipEnabled == 0) SetVoIPPaneVisible(false);
  SetUpCustomLinks();
  RebuildAccountsMenu();
  SetUpTrayMenu();

  if (parts_.services) {
    parts_.services->StartTimers();
    parts_.services->StartIdleMonitor();
  }
  {
    Telvar::SettingsCategoryLock lock(settings.general.get());
    streamingApplied_ = settings.general->STREAMINGUPDATE != 0;
    SetRefreshTimer(!streamingApplied_);
  }
  RestartChatPollTimer();
  StartAutoAwayMonitor();
  if (parts_.browserHosts) parts_.browserHosts->Start([](int64_t) {});

  // Connection events: the manager's worker only hands them to this thread.
  connections.AddEventHandler(MakeConnectionEventCallback());

  CreateAlerts();
  // Logins ask for passwords that were not remembered through a dialog owned by this window.
  passwordPrompt_ = std::make_unique<NeedPasswordPrompt>(this);
  SetPasswordPrompt(passwordPrompt_.get());
  connections.SetMainWindow(this);

  const int started =
      app_.IsRestoreRequested() ? connections.RestoreFromRestorePoint() : connections.AutoLogin(true);
  if (started == 0) UpdateOnlineControls();
  // From here on the connections' own notices of a login or logout starting and ending keep it.
  UpdateBusyCursor();

  RestoreWidgetPlacement(*this);
  SetTopMost(alwaysOnTop != 0);
  int checkUpdates = 0;
  {
    Telvar::SettingsCategoryLock lock(settings.general.get());
    checkUpdates = settings.general->AUTOUPDATECHECK;
  }
  // The start-up check speaks only when there is something new.
  if (checkUpdates != 0) CheckForUpdates(false);
  return true;
}

void MainFrame::FillTrayAccount() {
  AppSettings& settings = GetAppSettings();
  {
    Telvar::SettingsCategoryLock lock(settings.misc.get());
    if (!settings.misc->TRAYICONACCOUNT.empty()) return;
  }
  std::wstring guid;
  const std::vector<ConnectionPtr> list = app_.GetConnectionManager().GetConnections();
  for (const ConnectionPtr& connection : list) {
    if (connection->GetAccount().GetAutoLogin()) {
      guid = connection->GetGuid();
      break;
    }
  }
  if (guid.empty() && !list.empty()) guid = list.front()->GetGuid();
  if (guid.empty()) return;
  Telvar::SettingsCategoryLock lock(settings.misc.get());
  settings.misc->TRAYICONACCOUNT = guid;
}

// ---- status bar -------------------------------------------------------------------------------

bool MainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("59393"));
  bar->setSizeGripEnabled(true);
  auto* browser = new QLabel(bar);
  browser->setObjectName(QLatin1String(PaneLabelName(kStatusBrowser)));
  auto* timed = new QLabel(bar);
  timed->setObjectName(QLatin1String(PaneLabelName(kStatusTimed)));
  bar->addWidget(browser, 1);
  bar->addWidget(timed, 1);
  timed->hide();

  // The connection pane: an icon before the account's summary.
  auto* connection = new QWidget(bar);
  auto* layout = new QHBoxLayout(connection);
  layout->setContentsMargins(2, 0, 2, 0);
  layout->setSpacing(4);
  auto* icon = new QLabel(connection);
  icon->setObjectName(QStringLiteral("32865.icon"));
  icon->setFixedSize(16, 16);
  auto* text = new QLabel(connection);
  text->setObjectName(QLatin1String(PaneLabelName(kStatusConnection)));
  layout->addWidget(icon);
  layout->addWidget(text);
  bar->addPermanentWidget(connection);
  return true;
}

QLabel* MainFrame::StatusLabel(int id) const {
  return statusBar()->findChild<QLabel*>(QLatin1String(PaneLabelName(id)));
}

QString MainFrame::StatusPaneText(int id) const {
  QLabel* pane = StatusLabel(id);
  return pane ? pane->text() : QString();
}

QString MainFrame::StatusPaneToolTip(int id) const {
  QLabel* pane = StatusLabel(id);
  return pane ? pane->parentWidget()->toolTip() : QString();
}

int MainFrame::StatusPaneIcon(int id) const { return id == kStatusConnection ? connectionIcon_ : -1; }

bool MainFrame::IsStatusPaneShown(int id) const {
  QLabel* pane = StatusLabel(id);
  return pane && !pane->isHidden();
}

void MainFrame::SetStatusText(const std::wstring& text, int seconds) {
  statusTextTimer_.stop();
  statusTextTimer_.start(std::max(seconds, 0) * 1000);
  if (QLabel* pane = StatusLabel(kStatusTimed)) {
    pane->setText(Platform::ToQString(text));
    pane->show();
  }
}

void MainFrame::SetBrowserStatusText(const std::wstring& text) {
  if (QLabel* pane = StatusLabel(kStatusBrowser)) pane->setText(Platform::ToQString(text));
}

void MainFrame::UpdateStatusBar(const ConnectionPtr& connection) {
  QLabel* pane = StatusLabel(kStatusConnection);
  QLabel* browser = StatusLabel(kStatusBrowser);
  if (!pane || !browser) return;
  QWidget* holder = pane->parentWidget();
  auto* icon = holder->findChild<QLabel*>(QStringLiteral("32865.icon"));
  const ConnectionPtr current = app_.GetConnectionManager().GetCurrentConnection();
  if (connection && connection == current) {
    std::shared_ptr<const UpdateInfo> update;
    {
      Platform::ScopedLock lock(connection->UpdateLock());
      update = connection->GetUpdateInfo();
    }
    if (!update) return;
    // A browser tab keeps its own status text while it is active.
    TabbedWindow* active = tabbedView_ ? tabbedView_->GetActiveTabWindow() : nullptr;
    // Each poll comes here: a label is only touched when what it shows changes, or the window
    // would be drawn again for nothing.
    if ((!active || active->GetTabKind() != kTabKindBrowser) && !browser->text().isEmpty())
      browser->clear();
    const std::wstring name = connection->GetAccountName();
    SetFixedPaneText(*pane, Platform::ToQString(LangFormat(
                                L"IDS_STATUSBAR_FORMAT", name,
                                static_cast<int>(update->visitors.size()),
                                static_cast<int>(update->pendingChats.size()))));
    const bool secure = connection->IsSecure();
    holder->setToolTip(Platform::ToQString(LangFormat(
        secure ? L"IDS_STATUSBAR_SECURE_FORMAT" : L"IDS_STATUSBAR_INSECURE_FORMAT", name)));
    const int shown = std::exchange(connectionIcon_, secure ? kIconSecure : kIconInsecure);
    if (icon && (shown != connectionIcon_ || icon->pixmap().isNull()))
      icon->setPixmap(Telvar::ResourceIcon(connectionIcon_).pixmap(16, 16));
  } else if (!current) {
    holder->setToolTip(QString());
    connectionIcon_ = -1;
    if (icon && !icon->pixmap().isNull()) icon->clear();
    SetFixedPaneText(*pane, QString());
  }
}

// ---- docking panes ----------------------------------------------------------------------------

QDockWidget* MainFrame::GetPane(int id) const {
  return findChild<QDockWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

QDockWidget* MainFrame::AddPane(int id, const wchar_t* captionId, QWidget* content) {
  auto* pane = new QDockWidget(Text(captionId), this);
  pane->setObjectName(QString::number(id));
  if (content) pane->setWidget(content);
  connect(pane, &QDockWidget::dockLocationChanged, this,
          [this] { QTimer::singleShot(0, this, [this] { EnforcePaneGroups(); }); });
  connect(pane, &QDockWidget::topLevelChanged, this,
          [this] { QTimer::singleShot(0, this, [this] { EnforcePaneGroups(); }); });
  return pane;
}

void MainFrame::CreateDockingPanes() {
  // The panes share the whole frame: no central view.
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks |
                 QMainWindow::AllowNestedDocks);
  for (Qt::DockWidgetArea area : {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea,
                                  Qt::TopDockWidgetArea, Qt::BottomDockWidgetArea})
    setTabPosition(area, QTabWidget::South);
  (new CustomDockingPanePaintManager(24))->Install(this);

  tabbedView_ = std::make_unique<TabbedView>(this);
  tabbedView_->Create(this);

  if (parts_.chatQueue) parts_.chatQueue->SetConnectionManager(&app_.GetConnectionManager());
  QDockWidget* queue = AddPane(kPaneQueue, L"IDS_PANE_QUEUE",
                               parts_.chatQueue ? parts_.chatQueue->GetWindow() : nullptr);
  QDockWidget* staff = AddPane(kPaneStaff, L"IDS_PANE_STAFF",
                               parts_.staffList ? parts_.staffList->GetWindow() : nullptr);
  QDockWidget* phone =
      AddPane(kPaneVoIP, L"IDS_PANE_VOIP", parts_.phone ? parts_.phone->GetWindow() : nullptr);
  QDockWidget* tabs = AddPane(kPaneTabs, L"IDS_PANE_TABS", tabbedView_.get());
  QDockWidget* info = AddPane(kPaneInfo, L"IDS_PANE_INFO",
                              parts_.infoView ? parts_.infoView->GetWindow() : nullptr);
  // The strip's icons in its order: staff list, phone, chat queue. The tabs of a pane group
  // show them.
  const QPixmap strip = Telvar::ResourcePixmap(Telvar::IDB_PANES);
  const int side = strip.height();
  QDockWidget* const stripPanes[] = {staff, phone, queue};
  for (int i = 0; i < 3 && side > 0 && strip.width() >= (i + 1) * side; ++i)
    stripPanes[i]->setWindowIcon(QIcon(strip.copy(i * side, 0, side, side)));
  addDockWidget(Qt::LeftDockWidgetArea, queue);
  addDockWidget(Qt::LeftDockWidgetArea, staff, Qt::Vertical);
  tabifyDockWidget(staff, phone);
  staff->raise();
  addDockWidget(Qt::RightDockWidgetArea, tabs);
  ShowPaneIcons();
  splitDockWidget(tabs, info, Qt::Vertical);
  resizeDocks({staff, tabs}, {220, 780}, Qt::Horizontal);
  resizeDocks({tabs, info}, {400, 200}, Qt::Vertical);

  // The tab strip and the visitor information move by a drag on their tab header.
  tabbedView_->paneManager = this;
  tabbedView_->pane = tabs;
  tabbedView_->AddGroup(std::make_unique<TabGroup>(kDefaultTabGroupKey));
  tabbedView_->AddGroup(std::make_unique<TabGroupCalls>());
  if (parts_.infoView) {
    if (DockingInfo* docking = parts_.infoView->GetDockingInfo()) {
      docking->paneManager = this;
      docking->pane = info;
    }
  }

  RestoreLayout();
  ApplyPaneOptions();
  info->show();
  queue->hide();
  allowedLayout_ = saveState();
}

void MainFrame::ApplyPaneOptions() {
  // Whatever layout was loaded: no pane closes by a button, and the tab strip and the visitor
  // information have no caption.
  for (int id : {kPaneQueue, kPaneStaff, kPaneVoIP}) {
    QDockWidget* pane = GetPane(id);
    pane->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    pane->setMinimumSize(220, 220);
    if (!qobject_cast<PaneCaption*>(pane->titleBarWidget()))
      pane->setTitleBarWidget(new PaneCaption(pane));
  }
  // A floating pane without a caption could not be docked again: these two stay docked.
  for (int id : {kPaneTabs, kPaneInfo}) {
    QDockWidget* pane = GetPane(id);
    if (pane->isFloating()) pane->setFloating(false);
    pane->setFeatures(QDockWidget::DockWidgetMovable);
    pane->setMinimumSize(300, 100);
    if (!pane->titleBarWidget()) pane->setTitleBarWidget(new QWidget(pane));
    if (pane->isHidden()) pane->show();
  }
}

// The window's own tab bars of pane groups name each tab's pane by its address in the tab's data;
// the tabs show their pane's icon.
void MainFrame::ShowPaneIcons() {
  const QList<QDockWidget*> panes = findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly);
  for (QTabBar* bar : findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
    for (int i = 0; i < bar->count(); ++i) {
      const quintptr id = bar->tabData(i).value<quintptr>();
      for (QDockWidget* pane : panes)
        if (reinterpret_cast<quintptr>(pane) == id) bar->setTabIcon(i, pane->windowIcon());
    }
  }
}

bool MainFrame::EnforcePaneGroups() {
  ShowPaneIcons();
  QDockWidget* tabs = GetPane(kPaneTabs);
  QDockWidget* info = GetPane(kPaneInfo);
  if (!tabs || !info || shuttingDown_) return false;
  const bool joined = !tabifiedDockWidgets(tabs).isEmpty() || !tabifiedDockWidgets(info).isEmpty();
  if (!joined) {
    allowedLayout_ = saveState();
    return false;
  }
  DebugTrace(L"Main window: a pane group with the tab strip or the visitor information refused\n");
  if (!allowedLayout_.isEmpty()) restoreState(allowedLayout_);
  ShowPaneIcons();
  return true;
}

void MainFrame::SaveLayout() {
  Platform::RegistryStore& registry = Platform::RegistryStore::CurrentUser();
  const QByteArray layout = saveState();
  if (!registry.CreateKey(Platform::RegistryRoot::CurrentUser, CQuenloApp::kRegistryKey) ||
      !registry.SetValue(Platform::RegistryRoot::CurrentUser, CQuenloApp::kRegistryKey, kLayoutName,
                    Platform::RegistryType::Binary, std::string(layout.constData(), layout.size())))
    Log(Platform::kLogWarning, L"The pane layout could not be saved");
  // A minimised window comes back as a normal one.
  WINDOWPLACEMENT placement;
  placement.showCmd = isMaximized() ? 3 : 1;
  const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
  placement.rcNormalPosition[0] = r.left();
  placement.rcNormalPosition[1] = r.top();
  placement.rcNormalPosition[2] = r.left() + r.width();
  placement.rcNormalPosition[3] = r.top() + r.height();
  SavePlacement(placement);
  layoutSaved_ = true;
}

bool MainFrame::RestoreLayout() {
  const auto value = Platform::RegistryStore::CurrentUser().GetValue(
      Platform::RegistryRoot::CurrentUser, CQuenloApp::kRegistryKey, kLayoutName);
  if (!value || value->type != Platform::RegistryType::Binary || value->data.empty()) return false;
  const QByteArray saved(value->data.data(), static_cast<qsizetype>(value->data.size()));
  if (!restoreState(saved)) {
    Log(Platform::kLogWarning, L"The saved pane layout could not be read; the first layout is used");
    return false;
  }
  ShowPaneIcons();
  return true;
}

void MainFrame::SetVoIPPaneVisible(bool visible) {
  if (QDockWidget* phone = GetPane(kPaneVoIP)) {
    if (visible) {
      phone->show();
    } else {
      phone->close();
    }
  }
  if (parts_.ribbon) parts_.ribbon->SetControlVisible(kControlVoIPStatus, visible);
}

void MainFrame::ShowVoIPPane() {
  if (QDockWidget* phone = GetPane(kPaneVoIP)) {
    phone->show();
    phone->raise();
  }
}

// ---- current account and active tab -----------------------------------------------------------

void MainFrame::UpdateOnlineControls() {
  if (!parts_.ribbon) return;
  parts_.ribbon->SetControlVisible(kControlGoOnline, onlineCount_ == 0);
  parts_.ribbon->SetControlVisible(kControlStatus, onlineCount_ > 0);
}

void MainFrame::SetCurrentConnection(const ConnectionPtr& connection) {
  app_.GetConnectionManager().SetCurrentConnection(connection);
  QDockWidget* queue = GetPane(kPaneQueue);
  if (!connection) {
    setWindowTitle(Text(L"IDS_MAINWND_TITLE"));
    if (parts_.staffList) parts_.staffList->Clear();
    if (parts_.chatQueue) parts_.chatQueue->Clear();
    if (queue) queue->close();
    if (parts_.infoView) parts_.infoView->SetVisitor(nullptr);
  } else {
    setWindowTitle(
        Platform::ToQString(LangFormat(L"IDS_MAINWND_TITLE_CNX", connection->GetAccountName())));
    staffListReset_ = true;
    if (parts_.staffList) parts_.staffList->Update(connection, std::exchange(staffListReset_, false));
    queueReset_ = true;
    if (parts_.chatQueue) parts_.chatQueue->Update(connection, std::exchange(queueReset_, false));
    if (queue) {
      if (connection->GetLoginInfo().chatQueueType == 1) {
        queue->show();
      } else {
        queue->close();
      }
    }
  }
  UpdateStatusBar(connection);
  // The canned-response hotkeys are the current account's.
  RebuildShortcuts();
}

void MainFrame::OnActiveTabChanged() {
  // The command states follow the active tab.
  if (commands_) commands_->RequestUpdate();
  TabbedWindow* tab = tabbedView_ ? tabbedView_->GetActiveTabWindow() : nullptr;
  if (!tab) {
    SetCurrentConnection(nullptr);
    return;
  }
  const int kind = tab->GetTabKind();
  if (parts_.ribbon) {
    const bool accountTab =
        kind == kTabKindServer || kind == kTabKindChat || kind == kTabKindPhoneCall;
    parts_.ribbon->SelectTab(accountTab ? kRibbonTabServer : kind == kTabKindBrowser ? kRibbonTabWeb : 0);
  }
  tab->OnActivate(true);

  QDockWidget* info = GetPane(kPaneInfo);
  if (kind == kTabKindServer) {
    if (info) info->show();
  } else if (kind == kTabKindChat) {
    if (info) info->close();
  } else if (kind == kTabKindBrowser) {
    std::wstring address;
    if (auto* browser = dynamic_cast<IBrowserTab*>(tab)) address = browser->GetAddress();
    if (parts_.ribbon) parts_.ribbon->SetAddress(address, address.empty());
    int autoHide = 1;
    {
      AppSettings& settings = GetAppSettings();
      Telvar::SettingsCategoryLock lock(settings.display.get());
      autoHide = settings.display->AUTOHIDEINFO;
    }
    if (info && info->isVisible() && autoHide) info->close();
  }

  // The tab's account: its group's key, or the phone's account for the calls group.
  std::wstring guid;
  TabGroupBase* group = tab->GetGroup();
  if (group && group->GetKey() != kCallsTabGroupKey) {
    guid = group->GetKey();
  } else {
    AppSettings& settings = GetAppSettings();
    Telvar::SettingsCategoryLock lock(settings.voip.get());
    guid = settings.voip->ACCOUNTID;
  }
  ConnectionManager& connections = app_.GetConnectionManager();
  const ConnectionPtr found = guid.empty() ? nullptr : connections.FindConnection(guid);
  if (found != connections.GetCurrentConnection()) SetCurrentConnection(found);

  if (kind == kTabKindChat) {
    activeTabIsChat_ = true;
    std::shared_ptr<ChatInfo> chat;
    if (auto* chatTab = dynamic_cast<IChatTab*>(tab)) chat = chatTab->GetChatInfo();
    activeChatObserved_ = chat && chat->observing;
  } else {
    activeTabIsChat_ = false;
  }
}

// ---- connection events ------------------------------------------------------------------------

void MainFrame::OnConnectionEventMessage(const ConnectionPtr& connection, const EventPtr& event) {
  if (!connection || !event) return;
  OnConnectionEvent(connection, event);
  OnAlertsEvent(connection, event);
  OnPhoneConnectionEvent(connection, event);
  UpdateBusyCursor();
  // What an account does changes what its commands may do.
  if (commands_) commands_->RequestUpdate();
}

void MainFrame::UpdateBusyCursor() {
  const bool busy = app_.GetConnectionManager().IsAnyConnectionBusy();
  if (busy && !busyCursor_) {
    busyCursor_ = std::make_unique<Telvar::Cursor>(Qt::WaitCursor);
  } else if (!busy) {
    busyCursor_.reset();
  }
}

// ---- window ----------------------------------------------------------------------------------

void MainFrame::SetTopMost(bool on) {
  // A hint to the window manager on the existing window: changing the widget's flags would make a
  // new native window and lose the browser hosts embedded in it.
  if (!windowHandle()) create();
  if (QWindow* window = windowHandle()) window->setFlag(Qt::WindowStaysOnTopHint, on);
}

void MainFrame::OnShowInstance() {
  if (shuttingDown_) return;
  DebugTrace(L"Main window: shown at another start's request\n");
  if (CanHideToTray()) tray_->RestoreWindow(this);
  BringToFront();
}

bool MainFrame::CanHideToTray() const { return tray_ && tray_->IsInstalled(); }

void MainFrame::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // The close button keeps the program running: to the tray when there is one, else minimised,
  // so the window can always be reached again.
  event->ignore();
  if (CanHideToTray()) {
    tray_->HideWindow(this);
  } else {
    showMinimized();
  }
}

void MainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && tabbedView_) {
    // Coming back to the window selects the strip's tab again.
    const int selected = tabbedView_->GetSelectedIndex();
    if (selected >= 0) tabbedView_->SetSelectedItem(selected);
  }
}

void MainFrame::OnFileExit() { Shutdown(true); }

void MainFrame::Shutdown(bool ask) {
  if (shuttingDown_) return;
  ConnectionManager& connections = app_.GetConnectionManager();
  if (ask) {
    int online = 0, chats = 0;
    for (const ConnectionPtr& connection : connections.GetConnections()) {
      if (connection->GetStatus() == kStatusOffline) continue;
      ++online;
      chats += connection->GetActiveChatCount();
    }
    if (online > 0) {
      const std::wstring caption = LangString(L"IDS_MSG_QUESTION_CAP");
      const int answer =
          chats > 0
              ? Telvar::MsgBox::Show(this, L"MainFrame::OnFileExit.OnlineAccountsWithActiveChats",
                                     LangFormat(L"IDS_MSG_EXITACCOUNTSONLINE_ACTIVECHATS", online,
                                                chats),
                                     caption, kYesNoQuestion)
              : Telvar::MsgBox::Show(this, L"MainFrame::OnFileExit.OnlineAccounts",
                                     LangFormat(L"IDS_MSG_EXITACCOUNTSONLINE", online), caption,
                                     kYesNoQuestion);
      if (answer != kAnswerYes) return;
    }
  }
  shuttingDown_ = true;
  DebugTrace(L"Shut-down: hiding the main window\n");
  hide();
  statusTextTimer_.stop();
  SetRefreshTimer(false);
  chatPollTimer_.stop();
  if (parts_.services) {
    parts_.services->StopTimers();
    parts_.services->RemoveAllAlerts();
  }
  if (alerts_) alerts_->RemoveAll();
  if (parts_.ribbon) parts_.ribbon->SaveAddressHistory();
  if (parts_.phone) {
    parts_.phone->RemoveStatusListener(this);
    if (parts_.phone->IsRunning()) parts_.phone->Stop(true);
  }
  if (parts_.browserHosts) parts_.browserHosts->Stop(true, true);
  browserTabs_.reset();  // ends every browser host
  // The logouts' answers arrive as events this thread must keep serving while it waits.
  connections.SetMessagePump([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); });
  DebugTrace(L"Shut-down: logging every account out\n");
  connections.LogoutAll(true);
  connections.SetMessagePump(nullptr);
  if (parts_.services) parts_.services->StopIdleMonitor();
  StopAutoAwayMonitor();
  DebugTrace(L"Shut-down: closing the main window\n");
  SaveLayout();
  SaveCustomLinkFile();
  busyCursor_.reset();
  closing_ = true;
  close();
  // Ends the running event loop; with none running (a frame driven directly) nothing is left
  // marked to end the next one.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

void MainFrame::TerminateBrowserHosts() {
  if (parts_.browserHosts) parts_.browserHosts->Stop(false, true);
  if (browserTabs_) browserTabs_->Monitor().Stop(false, true);
}

void MainFrame::GetProxySettings(ProxySettings& proxy) {
  AppSettings& settings = GetAppSettings();
  Telvar::SettingsCategoryLock lock(settings.network.get());
  proxy.CopyFrom(settings.network->proxy);
}

void MainFrame::PostPopupAlert(std::unique_ptr<PopupAlertMarshalData> alert) {
  // Shown on this window's thread, which frees the record.
  auto shared = std::make_shared<std::unique_ptr<PopupAlertMarshalData>>(std::move(alert));
  std::lock_guard lock(relay_->lock);
  if (!relay_->frame) return;
  QMetaObject::invokeMethod(this, [this, shared] { OnPopupAlert(std::move(*shared)); },
                            Qt::QueuedConnection);
}

void MainFrame::PostCreateChatTab(std::unique_ptr<CreateChatTabMarshalData> request) {
  // 0x8035: the record travels to this window's thread, which owns it from then on.
  auto shared = std::make_shared<std::unique_ptr<CreateChatTabMarshalData>>(std::move(request));
  std::lock_guard lock(relay_->lock);
  if (!relay_->frame) return;
  QMetaObject::invokeMethod(
      this, [this, shared] { QueueChatTabRequest(std::move(*shared)); }, Qt::QueuedConnection);
}

bool MainFrame::IsForegroundWindow() const { return isActiveWindow(); }

void MainFrame::BringToFront() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

Platform::WindowId MainFrame::GetWindowId() const { return Platform::WindowIdOf(this); }

}  // namespace QN
