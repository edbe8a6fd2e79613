/*
 * Reads and writes the start-up and refresh settings key by key, without a table.
 */
#include "common/SettingsGeneral.h"

namespace QN {

SettingsGeneral::SettingsGeneral() : SettingsCategory(L"GENERAL") {}

void SettingsGeneral::Load() {
  ReadInt(L"AUTOLOADQN", AUTOLOADQN, 0);
  ReadInt(L"AUTOUPDATECHECK", AUTOUPDATECHECK, 1);
  // Set, not read: a 1 that was saved in the file is ignored.
  STREAMINGUPDATE = 0;
  ReadInt(L"REFRESHDATAINTERVAL", REFRESHDATAINTERVAL, 15, 1);
}

std::wstring SettingsGeneral::ToXml() {
  return SectionOpen() + IntLine(L"AUTOLOADQN", AUTOLOADQN) +
         IntLine(L"AUTOUPDATECHECK", AUTOUPDATECHECK) +
         IntLine(L"STREAMINGUPDATE", STREAMINGUPDATE) +
         IntLine(L"REFRESHDATAINTERVAL", REFRESHDATAINTERVAL) + SectionClose();
}

}  // namespace QN
