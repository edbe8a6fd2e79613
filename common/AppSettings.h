// The console's one settings store with its eleven categories.
#pragma once

#include <memory>
#include <string>

#include "common/SettingsAlerts.h"
#include "common/SettingsChat.h"
#include "common/SettingsDisplay.h"
#include "common/SettingsFaroly.h"
#include "common/SettingsGeneral.h"
#include "common/SettingsHotkeys.h"
#include "common/SettingsLanguage.h"
#include "common/SettingsMisc.h"
#include "common/SettingsNetwork.h"
#include "common/SettingsSpelling.h"
#include "common/SettingsStore.h"
#include "common/SettingsVoIP.h"

namespace QN {

// Categories are read and written directly, each under its lock:
//   Telvar::SettingsCategoryLock lock(settings.chat.get());
//   int seconds = settings.chat->POLLINTERVALSECONDS;
class AppSettings : public Telvar::SettingsStore {
 public:
  static constexpr const wchar_t* kName = L"Telvar Desktop";
  static constexpr const wchar_t* kVersion = L"4.0";
  static constexpr const wchar_t* kFileName = L"settings.xml";

  AppSettings();
  ~AppSettings() override;

  // The application-data folder's "settings.xml".
  static std::wstring DefaultPath();

  // In file order.
  const std::unique_ptr<SettingsGeneral> general;
  const std::unique_ptr<SettingsNetwork> network;
  const std::unique_ptr<SettingsChat> chat;
  const std::unique_ptr<SettingsVoIP> voip;
  const std::unique_ptr<SettingsFaroly> faroly;
  const std::unique_ptr<SettingsDisplay> display;
  const std::unique_ptr<SettingsAlerts> alerts;
  const std::unique_ptr<SettingsHotkeys> hotkeys;
  const std::unique_ptr<SettingsSpelling> spelling;
  const std::unique_ptr<SettingsLanguage> language;
  const std::unique_ptr<SettingsMisc> misc;
};

// The program's settings, made on first use and kept for the whole run.
AppSettings& GetAppSettings();

// Start-up: loads `path`. A missing file is made with the defaults; a damaged or unreadable one
// is kept aside under another name and replaced by one with the defaults. Only when no file can
// be made is the user warned; the defaults then stay in force.
bool LoadSettingsAtStartup(AppSettings& settings, const std::wstring& path);

}  // namespace QN
