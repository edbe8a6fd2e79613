// Section "LANGUAGE": the language pack.
#pragma once

#include <string>

#include "common/SettingsStore.h"

namespace QN {

class SettingsLanguage : public Telvar::SettingsCategory {
 public:
  SettingsLanguage();
  void Load() override;
  std::wstring ToXml() override;

  std::wstring LANGUAGEFILEPATH;
};

}  // namespace QN
