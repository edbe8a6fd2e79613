// Applied options in the running main window: each option page's key re-reads its settings and
// brings the timers, streamed updates, tab colours, grids and maps, chats and the phone in line;
// the settings export and import commands.
#include "common/AppSettings.h"
#include "common/Log.h"
#include "console/connection/Connection.h"
#include "console/shell/Autostart.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrame.h"
#include "console/shell/MainFrameCommands.h"
#include "console/shell/QuenloApp.h"
#include "console/shell/TabGroup.h"
#include "shared/LangManager.h"

namespace QN {

namespace {

constexpr int kKeyAlerts = 105, kKeyAccounts = 108, kKeyGeneral = 134, kKeyDisplay = 135,
              kKeySpelling = 136, kKeyChat = 138, kKeyVoIP = 5008;
constexpr int kCmdExportSettings = 32820, kCmdImportSettings = 32821;

}  // namespace

void MainFrame::OnPropertyChanged(int key, int value, void*) {
  // Other values are a page's notices before it applied (the accounts page's working copies).
  if (value != 0) return;
  switch (key) {
    case kKeyAlerts: ApplyAlertSettings(); break;
    case kKeyAccounts: ApplyAccountSettings(); break;
    case kKeyGeneral: ApplyGeneralSettings(); break;
    case kKeyDisplay: ApplyDisplaySettings(); break;
    case kKeySpelling: ApplySpellingSettings(); break;
    case kKeyChat: ApplyChatSettings(); break;
    case kKeyVoIP: ApplyVoIPSettings(); break;
    default: break;
  }
}

void MainFrame::ApplyAlertSettings() {
  SettingsAlerts& alerts = *GetAppSettings().alerts;
  Telvar::SettingsCategoryLock lock(alerts);
  if (alerts_) alerts_->SetTimeToLive(PopupAlertManager::ReadTimeToLive());
}

void MainFrame::ApplyAccountSettings() {
  RebuildAccountsMenu();
  if (TabbedView* strip = GetTabbedView()) {
    for (const ConnectionPtr& connection : app_.GetConnectionManager().GetConnections())
      if (auto* group = dynamic_cast<TabGroup*>(strip->FindGroup(connection->GetGuid())))
        group->SetColour(connection->GetAccount().GetTabHue());
    // The tabs draw their group's picture: every tab again.
    for (int i = 0; i < strip->Model().GetCount(); ++i) strip->RedrawTab(i);
    strip->update();
  }
  UpdateTrayIcon(nullptr, true);
}

void MainFrame::ApplyGeneralSettings() {
  bool streaming;
  {
    SettingsGeneral& general = *GetAppSettings().general;
    Telvar::SettingsCategoryLock lock(general);
    streaming = general.STREAMINGUPDATE != 0;
  }
  if (parts_.ribbon) parts_.ribbon->SetControlVisible(Cmd::kRefresh, !streaming);
  // Also takes a new refresh interval.
  SetRefreshTimer(!streaming);
  // Another stream loop queued behind a running one would wait in the update queue and take
  // over as soon as the first one stops: the loops change only with the setting.
  if (streaming == streamingApplied_) return;
  streamingApplied_ = streaming;
  for (const ConnectionPtr& connection : app_.GetConnectionManager().GetConnections()) {
    if (!connection->IsLoggedIn()) continue;
    if (streaming) {
      connection->QueueStreamingUpdate();
    } else {
      connection->StopStreamingUpdate(false);
    }
  }
}

void MainFrame::ApplyDisplaySettings() { ApplyVisitorGridSettings(); }

void MainFrame::ApplySpellingSettings() { NotifyChatTabsSettingsChanged(); }

void MainFrame::ApplyChatSettings() {
  RestartChatPollTimer();
  // Starts again only when automatic away is on, with the new idle time.
  StopAutoAwayMonitor();
  StartAutoAwayMonitor();
  app_.GetConnectionManager().ApplySettingsToAll();
}

void MainFrame::ApplyVoIPSettings() {
  bool enabled;
  {
    SettingsVoIP& voip = *GetAppSettings().voip;
    Telvar::SettingsCategoryLock lock(voip);
    enabled = voip.ENABLED != 0;
  }
  SetVoIPPaneVisible(enabled);
  if (IPhonePane* phone = parts_.phone.get()) {
    if (!enabled) {
      phone->Stop(false);
    } else if (phone->IsRunning()) {
      // A restart ends the calls: the user may keep them, and the old settings with them.
      const bool restart =
          phone->GetCallCount() <= 0 ||
          LangMessageBox(GetWindowId(), L"IDS_MSG_VOIP_NEEDS_RESTART", L"IDS_MSG_WARNING_CAP",
                         Platform::MB_YESNO | Platform::MB_ICONWARNING) != Platform::IDNO;
      if (restart) phone->Restart();
    } else {
      phone->Start();
    }
  }
  app_.GetConnectionManager().ApplySettingsToAll();
}

// ---- export and import ------------------------------------------------------------------------

void MainFrame::RegisterSettingsCommands() {
  commands_->On(kCmdExportSettings, [this](int, const QVariant&) { OnExportSettings(); });
  commands_->On(kCmdImportSettings, [this](int, const QVariant&) { OnImportSettings(); });
}

void MainFrame::OnExportSettings() {
  const int result = GetAppSettings().Export();
  if (result == 1) {
    LangMessageBox(GetWindowId(), L"IDS_MSG_EXPORTSETTINGSSUCCESS_TXT", L"IDS_MSG_SUCCESS_CAP",
                   Platform::MB_ICONINFORMATION);
  } else if (result == -1) {
    LangMessageBox(GetWindowId(), L"IDS_MSG_EXPORTSETTINGSFAILURE_TXT", L"IDS_MSG_FAILURE_CAP",
                   Platform::MB_ICONERROR);
  }
}

void MainFrame::OnImportSettings() {
  AppSettings& settings = GetAppSettings();
  const int result = settings.Import(AppSettings::DefaultPath());
  if (result == -1) {
    LangMessageBox(GetWindowId(), L"IDS_MSG_IMPORTSETTINGSFAILURE_TXT", L"IDS_MSG_FAILURE_CAP",
                   Platform::MB_ICONERROR);
    return;
  }
  if (result != 1) return;
  // The running console follows the imported values as it does after the options' Apply, and
  // so does the desktop session's autostart entry.
  for (unsigned key : kMainWindowKeys) OnPropertyChanged(static_cast<int>(key), 0, nullptr);
  bool autostart;
  {
    Telvar::SettingsCategoryLock lock(settings.general.get());
    autostart = settings.general->AUTOLOADQN != 0;
  }
  SetAutostart(autostart, RunningProgramPath());
  LangMessageBox(GetWindowId(), L"IDS_MSG_IMPORTSETTINGSSUCCESS_TXT", L"IDS_MSG_SUCCESS_CAP",
                 Platform::MB_ICONINFORMATION);
}

}  // namespace QN
