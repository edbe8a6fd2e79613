/*
 * Puts together the settings store, hands out the program's single instance and loads it at
 * start-up. The constructor creates the categories and then registers them with the base store,
 * which does the loading. Start-up tries the file twice, the second time after the unreadable one
 * has been moved out of the way.
 */
#include "common/AppSettings.h"

#include <cerrno>

#include "common/Log.h"
#include "common/StringUtil.h"
#include "platform/core/Files.h"
#include "platform/core/Ui.h"

namespace QN {

AppSettings::AppSettings()
    : SettingsStore(kName, kVersion),
      general(std::make_unique<SettingsGeneral>()),
      network(std::make_unique<SettingsNetwork>()),
      chat(std::make_unique<SettingsChat>()),
      voip(std::make_unique<SettingsVoIP>()),
      faroly(std::make_unique<SettingsFaroly>()),
      display(std::make_unique<SettingsDisplay>()),
      alerts(std::make_unique<SettingsAlerts>()),
      hotkeys(std::make_unique<SettingsHotkeys>()),
      spelling(std::make_unique<SettingsSpelling>()),
      language(std::make_unique<SettingsLanguage>()),
      misc(std::make_unique<SettingsMisc>()) {
  // The store receives plain pointers while the members keep ownership. The order follows the
  // member declarations, which the header gives as the file order, so a new category belongs at
  // the same place in both.
  Telvar::SettingsCategory* const categories[] = {
      general.get(), network.get(), chat.get(),     voip.get(),     faroly.get(), display.get(),
      alerts.get(),  hotkeys.get(), spelling.get(), language.get(), misc.get()};
  for (Telvar::SettingsCategory* category : categories) AddCategory(category);
}

AppSettings::~AppSettings() = default;

std::wstring AppSettings::DefaultPath() { return PathJoin(GetAppDataPath(kName), kFileName); }

AppSettings& GetAppSettings() {
  static AppSettings settings;
  return settings;
}

bool LoadSettingsAtStartup(AppSettings& settings, const std::wstring& path) {
  if (settings.Load(path)) return true;
  // Saved at once, because the calls that follow may overwrite errno before it is logged.
  const int error = errno;
  // A file that cannot be read is kept for the user, and a new one starts from the defaults.
  const std::wstring aside = Platform::KeepAside(path);
  if (!aside.empty() && settings.Load(path)) {
    Log(Platform::kLogWarning, L"The settings file could not be read and has been kept as %s.",
        aside);
    return true;
  }
  Log(Platform::kLogError, L"Failed to read settings from disk. \n\tFile: %s\n\tGLE: %d", path,
      error);
  Platform::ShowMessageBox(0,
                           L"Telvar Desktop encountered an error while loading your personalized "
                           L"settings. Default settings will be used.",
                           L"Telvar Desktop - Alert", Platform::MB_OK | Platform::MB_ICONWARNING);
  return false;
}

}  // namespace QN
