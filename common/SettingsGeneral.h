// Section "GENERAL": start with the desktop session, update check, how visitor data is refreshed.
#pragma once

#include <cstdint>

#include "common/SettingsStore.h"

namespace QN {

class SettingsGeneral : public Telvar::SettingsCategory {
 public:
  SettingsGeneral();
  void Load() override;
  std::wstring ToXml() override;

  int32_t AUTOLOADQN = 0;
  int32_t AUTOUPDATECHECK = 1;
  // Written like every value, but each start begins with polling: loading sets it to 0.
  int32_t STREAMINGUPDATE = 0;
  // Seconds between visitor-data refreshes; at least 1 so that the refresh timer never spins.
  int32_t REFRESHDATAINTERVAL = 15;
};

}  // namespace QN
