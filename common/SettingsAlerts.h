// Section "ALERTS": pop-up alerts and their sounds.
#pragma once

#include <cstdint>
#include <string>

#include "common/SettingsStore.h"

namespace QN {

// Visitor, chat, staff, message and custom alerts each have a switch, a sound switch and a sound
// path; phone alerts have only the switch.
class SettingsAlerts : public Telvar::SettingsCategory {
 public:
  SettingsAlerts();
  void Load() override;
  std::wstring ToXml() override;

  int32_t VISITORALERTS = 0;
  int32_t VISITORALERTSOUND = 0;
  // The paths have no initial value here because the constructor builds them from the program
  // folder.
  std::wstring VISITORALERTSPATH;
  int32_t CHATALERTS = 1;
  int32_t CHATALERTSOUND = 1;
  std::wstring CHATALERTSPATH;
  int32_t STAFFALERTS = 1;
  int32_t STAFFALERTSOUND = 1;
  std::wstring STAFFALERTSPATH;
  int32_t MESSAGEALERTS = 1;
  int32_t MESSAGEALERTSOUND = 1;
  std::wstring MESSAGEALERTSPATH;
  int32_t CUSTOMALERTS = 1;
  int32_t CUSTOMALERTSOUND = 1;
  std::wstring CUSTOMALERTSPATH;
  int32_t PHONEALERTS = 1;
  int32_t ALERTTIMETOLIVE = 10;
  int32_t SUPPRESSALERTS = 0;
};

}  // namespace QN
