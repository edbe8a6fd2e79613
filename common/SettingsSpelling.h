// Section "SPELLING": spell checking of chat input.
#pragma once

#include <cstdint>
#include <string>

#include "common/SettingsStore.h"

namespace QN {

// The switches' initial values are repeated as defaults in the key table of the .cpp file, so
// change both together.
class SettingsSpelling : public Telvar::SettingsCategory {
 public:
  SettingsSpelling();
  void Load() override;
  std::wstring ToXml() override;

  int32_t CHECKWHILETYPING = 1;
  int32_t IGNOREINITCAP = 1;
  int32_t IGNOREUPPER = 1;
  int32_t IGNOREMIXED = 1;
  int32_t IGNORENUMBERS = 1;
  // Built in the constructor from the program folder.
  std::wstring DICTFILEPATH;
  std::wstring DICTNAME = L"English (United States)";
  std::wstring DICTLANGUAGE = L"en_US";
};

}  // namespace QN
