// Test programs that make the main window with its standard parts run it without the soft phone:
// its SIP port would be shared by every test program running at once.
#pragma once

#include "common/AppSettings.h"

namespace TestSupport {

inline void DisableSoftPhone() {
  QN::AppSettings& settings = QN::GetAppSettings();
  Telvar::SettingsCategoryLock lock(settings.voip.get());
  settings.voip->ENABLED = 0;
}

}  // namespace TestSupport
