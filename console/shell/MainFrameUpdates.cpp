// The update check of the main window: started at start-up when the settings ask and by the
// check-for-updates command, and its two answers.
#include "common/AppSettings.h"
#include "common/Log.h"
#include "console/shell/CommandRegistry.h"
#include "console/shell/MainFrame.h"
#include "console/shell/QuenloApp.h"
#include "platform/core/Ui.h"
#include "platform/qt/QtUiServices.h"
#include "shared/LangManager.h"

namespace QN {

namespace {
constexpr int kCheckForUpdates = 5002;
}  // namespace

bool MainFrame::CheckForUpdates(bool notifyWhenCurrent) {
  std::wstring version;
  if (!CQuenloApp::GetVersionText(version, false)) {
    Log(Platform::kLogWarning, L"Update check: the program's version could not be read");
    return false;
  }
  return AutoUpdate::CheckForUpdates(AutoUpdate::kProductCode, version, this, notifyWhenCurrent);
}

void MainFrame::OnUpdateAvailable(const AutoUpdateInfo& info) {
  const int answer = Platform::ShowMessageBox(
      GetWindowId(), LangFormat(L"IDS_MSG_AUTOUPDATE_TXT", info.version, info.description),
      LangString(L"IDS_MSG_AUTOUPDATE_CAP"), Platform::MB_YESNO | Platform::MB_ICONINFORMATION);
  // Only web addresses are opened; anything else is refused with a log line.
  if (answer == Platform::IDYES) AutoUpdate::OpenUpdateUrl(info.url);
}

void MainFrame::OnProgramCurrent() {
  LangMessageBox(GetWindowId(), L"IDS_MSG_AUTOUPDATE_NOUPDATES_TXT",
                 L"IDS_MSG_AUTOUPDATE_NOUPDATES_CAP", Platform::MB_ICONINFORMATION);
}

void MainFrame::RegisterUpdateCommands() {
  std::wstring serviceUrl;
  {
    AppSettings& settings = GetAppSettings();
    Telvar::SettingsCategoryLock lock(settings.misc.get());
    serviceUrl = settings.misc->UPDATESERVICEURL;
  }
  // Without an update service the command has no handler, so it shows disabled.
  if (serviceUrl.empty()) return;
  commands_->On(kCheckForUpdates, [this](int, const QVariant&) { CheckForUpdates(true); });
}

}  // namespace QN
