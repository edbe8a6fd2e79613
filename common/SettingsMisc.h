// Section "MISC": screen capture, the notification-area icon, the key of the saved account
// passwords and the addresses of the maker's services.
#pragma once

#include <cstdint>
#include <string>

#include "common/SettingsStore.h"

namespace QN {

class SettingsMisc : public Telvar::SettingsCategory {
 public:
  // The account file's key and initialisation vector as shipped; files written with other
  // values are readable only with those values.
  static constexpr const wchar_t* kDefaultAccountKey = L"hP4&tQ9~mV2+bK7=";
  static constexpr const wchar_t* kDefaultAccountIv = L"cW8|nS3?fR6_yD1;";

  SettingsMisc();
  void Load() override;
  std::wstring ToXml() override;

  int32_t SCREENCAPHIDEQN = 1;
  std::wstring TRAYICONACCOUNT;
  int32_t TRAYICONTHRESHOLD = 500;
  // 16 printable ASCII characters each.
  std::wstring ACCOUNTKEY = kDefaultAccountKey;
  std::wstring ACCOUNTIV = kDefaultAccountIv;
  // Empty: not used (no update check; crash reports are kept locally).
  std::wstring UPDATESERVICEURL;
  std::wstring CRASHREPORTURL;
};

// Whether `text` can serve as the account file's key or initialisation vector.
bool IsAccountCipherText(std::wstring_view text);

}  // namespace QN
