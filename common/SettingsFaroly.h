// Section "FAROLY": remote support keeps no values of its own; the section stays in the file.
#pragma once

#include "common/SettingsStore.h"

namespace QN {

class SettingsFaroly : public Telvar::SettingsCategory {
 public:
  SettingsFaroly() : SettingsCategory(L"FAROLY") {}
  void Load() override {}
  std::wstring ToXml() override { return SectionOpen() + SectionClose(); }
};

}  // namespace QN
