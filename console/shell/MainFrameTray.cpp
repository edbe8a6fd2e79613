// The main window's tray icon: its picture and tooltip following the accounts, its menu, the
// double click and the command that bring the window back, and its settings dialog.
#include <QAction>
#include <QMenu>
#include <ctime>

#include "common/AppSettings.h"
#include "common/ui/MenuDefaultItem.h"
#include "console/shell/CommandMenus.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QNTrayIcon.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/TraySettingsDlg.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

constexpr int kCmdShowWindow = 32818, kCmdTraySettings = 45005, kCmdOptions = 32855,
              kCmdExit = 32866;

// The id serves as the icon's key too. The caption is looked up on every call, so a menu filled
// again takes its texts afresh.
MenuItem Command(int id, const wchar_t* captionId, bool beginGroup = false) {
  MenuItem item;
  item.id = id;
  item.caption = LangString(captionId);
  item.icon = id;
  item.beginGroup = beginGroup;
  return item;
}

}  // namespace

// Builds the icon and hands it to the caller without touching tray_. The callback keeps a bare
// pointer to this window, so the icon must not outlive it.
std::unique_ptr<Telvar::SystemTray> MainFrame::MakeTrayIcon() {
  auto tray = std::make_unique<QNTrayIcon>(this, 0, CQuenloApp::kProductName, kMsgTrayNotify,
                                           app_.IsVistaOrLater());
  int32_t threshold = QNTrayIcon::kDefaultThreshold;
  {
    // The threshold is copied out in a block of its own, so the settings' lock is released before
    // the icon is called.
    SettingsMisc& misc = *GetAppSettings().misc;
    Telvar::SettingsCategoryLock lock(misc);
    threshold = misc.TRAYICONTHRESHOLD;
  }
  tray->SetThreshold(threshold, false);
  tray->SetCallback([this](uint32_t, uint32_t, QSystemTrayIcon::ActivationReason reason) {
    OnTrayNotify(reason);
  });
  return tray;
}

// Null when there is no tray icon and also when tray_ holds another kind of SystemTray, so callers
// test the result.
QNTrayIcon* MainFrame::GetTrayIcon() const { return dynamic_cast<QNTrayIcon*>(tray_.get()); }

void MainFrame::OnTrayNotify(QSystemTrayIcon::ActivationReason reason) {
  // Desktops that report a single click for the icon's primary action get it too.
  if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
    OnShowInstance();
}

// The handlers need the command registry, so without it nothing is set up. They are registered
// before the test for the icon: the tray settings command works in a window that has none.
void MainFrame::SetUpTrayMenu() {
  if (!commands_) return;
  commands_->On(kCmdShowWindow, [this](int, const QVariant&) {
    // Only a window hidden to the tray comes back from it.
    if (CanHideToTray()) tray_->RestoreWindow(this);
  });
  commands_->On(kCmdTraySettings, [this](int, const QVariant&) { OnTrayIconSettings(); });
  if (!tray_) return;
  trayMenu_ = new QMenu(this);
  trayMenu_->setToolTipsVisible(true);
  // Filled as it opens, so its accounts item lists the accounts as they are.
  connect(trayMenu_, &QMenu::aboutToShow, this, [this] {
    // The command states are refreshed after the fill, so that the refresh meets the items just
    // made.
    FillTrayMenu();
    if (commands_) commands_->UpdateNow();
  });
  // Filled once now as well, so that the icon is given a menu with items in it and not an empty
  // one.
  FillTrayMenu();
  tray_->SetMenu(trayMenu_);
}

void MainFrame::FillTrayMenu() {
  if (!trayMenu_ || !commands_) return;
  std::vector<AccountMenuEntry> accounts;
  for (const ConnectionPtr& connection : app_.GetConnectionManager().GetConnections())
    accounts.push_back({connection->GetAccountName(), connection->GetGuid(),
                        connection->IsPendingRemoval()});
  MenuItem accountsItem = BuildAccountsMenu(accounts);
  accountsItem.beginGroup = true;
  // front() on an empty list is undefined, hence the test.
  if (!accountsItem.children.empty()) accountsItem.children.front().beginGroup = true;
  const std::vector<MenuItem> items{Command(kCmdShowWindow, L"IDS_TRAY_SHOWQN"), accountsItem,
                                    Command(kCmdOptions, L"IDS_TRAY_OPTIONS"),
                                    Command(kCmdTraySettings, L"IDS_TRAY_ICON_SETTINGS", true),
                                    Command(kCmdExit, L"IDS_TRAY_EXIT")};
  RenderMenu(trayMenu_, items, *commands_);
  // The default item is the first action, which is the show-window command because it leads the
  // list above. value(0) yields null instead of failing if the menu has no actions.
  Telvar::SetMenuDefaultItem(*trayMenu_, trayMenu_->actions().value(0));
}

// The connection may be null: then the tooltip, and the mode if asked for, are still brought up to
// date, but the visitor count stays. The event services are told first, even when the window has
// no icon.
void MainFrame::UpdateTrayIcon(const ConnectionPtr& connection, bool recomputeMode) {
  if (parts_.eventServices) parts_.eventServices->UpdateTrayIcon(connection, recomputeMode);
  QNTrayIcon* tray = GetTrayIcon();
  if (!tray) return;
  ConnectionManager& connections = app_.GetConnectionManager();
  const auto statistics = connections.GetConnectionStatistics();
  tray->SetTooltip(LangString(L"IDS_TRAYICON_TITLE") + (statistics.empty() ? L"\n" : L"") +
                   FormatTrayTooltip(statistics, static_cast<int64_t>(time(nullptr))));

  // The settings' lock is let go before any connection is read.
  std::wstring trayAccount;
  {
    SettingsMisc& misc = *GetAppSettings().misc;
    Telvar::SettingsCategoryLock lock(misc);
    trayAccount = misc.TRAYICONACCOUNT;
  }
  if (recomputeMode) {
    // The mode follows from which accounts are logged in and which one the settings name for the
    // icon.
    std::vector<std::wstring> loggedIn;
    for (const ConnectionPtr& c : connections.GetConnections())
      if (c->IsLoggedIn()) loggedIn.push_back(c->GetGuid());
    tray->SetMode(TrayIconMode(loggedIn, trayAccount));
  }
  // The count comes from the account chosen for the icon; news of another account leaves it alone,
  // as does a connection that has no update info yet.
  if (connection && connection->GetGuid() == trayAccount)
    if (const auto update = connection->GetUpdateInfo())
      tray->SetVisitorCount(static_cast<int32_t>(update->visitors.size()), true);
  tray->Update();
}

// The new choices are read back from the settings, not from the dialog, and a cancelled dialog
// changes nothing. The account may be gone by then; UpdateTrayIcon accepts the null connection.
void MainFrame::OnTrayIconSettings() {
  TraySettingsDlg dialog(app_.GetConnectionManager(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  std::wstring trayAccount;
  int32_t threshold = QNTrayIcon::kDefaultThreshold;
  {
    SettingsMisc& misc = *GetAppSettings().misc;
    Telvar::SettingsCategoryLock lock(misc);
    trayAccount = misc.TRAYICONACCOUNT;
    threshold = misc.TRAYICONTHRESHOLD;
  }
  UpdateTrayIcon(app_.GetConnectionManager().FindConnection(trayAccount), true);
  if (QNTrayIcon* tray = GetTrayIcon()) tray->SetThreshold(threshold, true);
}

}  // namespace QN
