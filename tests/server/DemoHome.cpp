/*
 * Prepares the console's stored state so that it can log into a demo helpdesk unattended. The
 * steps run in a fixed order: data folder, settings, account file, then the first-run value. Each
 * failure prints its reason and returns false at once, so the steps before it stay done.
 */
#include "tests/server/DemoHome.h"

#include <cstdio>

#include "common/AppSettings.h"
#include "common/RegistryKey.h"
#include "common/StringUtil.h"
#include "common/TextForms.h"
#include "console/connection/AccountStore.h"
#include "console/shell/QuenloApp.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "tests/server/DemoHelpdesk.h"

namespace TestSupport {

bool AddDemoAccount(const std::string& name, const std::string& url, bool phoneOff,
                    int refreshSeconds) {
  QN::AppSettings& settings = QN::GetAppSettings();
  const std::wstring settingsPath = QN::AppSettings::DefaultPath();
  if (!CreateAppDataFolder(QN::AppSettings::kName)) {
    std::fprintf(stderr, "The console's data folder cannot be made\n");
    return false;
  }
  // The stored passwords' key is a setting: the file's own, when there is one.
  if (Platform::FileExists(settingsPath) && !settings.Load(settingsPath)) {
    std::fprintf(stderr, "The console's settings cannot be read; nothing was changed\n");
    return false;
  }
  // With nothing to change, the settings file is not written at all.
  if (phoneOff || refreshSeconds > 0) {
    if (phoneOff) {
      // Each lock lasts only for its own block, so both are released before Save runs.
      Telvar::SettingsCategoryLock lock(settings.voip.get());
      settings.voip->ENABLED = 0;
    }
    if (refreshSeconds > 0) {
      Telvar::SettingsCategoryLock lock(settings.general.get());
      settings.general->REFRESHDATAINTERVAL = refreshSeconds;
    }
    if (!settings.Save(settingsPath)) {
      std::fprintf(stderr, "The console's settings cannot be written\n");
      return false;
    }
  }

  const std::wstring accountsPath = QN::AccountStore::DefaultPath();
  QN::AccountMap accounts;
  // A missing file is fine and leaves the map empty; an unreadable one must stop here, since the
  // write below would replace its accounts.
  if (Platform::FileExists(accountsPath) && !QN::AccountStore::Read(accountsPath, accounts)) {
    std::fprintf(stderr, "The console's account file cannot be read; nothing was changed\n");
    return false;
  }
  const std::wstring wideName = Platform::Utf8ToWide(name);
  // The map is keyed by guid and the new entry gets a fresh one, so an account of the same name
  // has to be removed explicitly or both would remain.
  std::erase_if(accounts, [&](const auto& entry) { return entry.second.GetName() == wideName; });
  QN::AccountInfo account;
  account.SetName(wideName);
  account.SetUrl(Platform::Utf8ToWide(url));
  account.SetUser(Platform::Utf8ToWide(kDemoUser));
  account.SetPassword(Platform::Utf8ToWide(kDemoPassword));
  account.SetRememberPassword(true);
  account.SetAutoLogin(true);
  accounts[NewGuidString(1)] = account;
  if (!QN::AccountStore::Write(accountsPath, accounts)) {
    std::fprintf(stderr, "The console's account file cannot be written\n");
    return false;
  }

  // Comes last, so the first start is marked done only when an account is there to log in with.
  RegistryKey key;
  if (!key.Create(HKEY_CURRENT_USER, QN::CQuenloApp::kRegistryKey) ||
      !key.SetDWORD(QN::CQuenloApp::kFirstRunValue, 0)) {
    std::fprintf(stderr, "The console's first start cannot be marked done\n");
    return false;
  }
  return true;
}

}  // namespace TestSupport
