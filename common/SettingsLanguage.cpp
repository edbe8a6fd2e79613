/*
 * Keeps the path of the language pack, which starts as default.xml in the program's lang folder;
 * an absent or empty value leaves the current path.
 */
#include "common/SettingsLanguage.h"

#include "common/StringUtil.h"

namespace QN {

SettingsLanguage::SettingsLanguage()
    : SettingsCategory(L"LANGUAGE"),
      LANGUAGEFILEPATH(PathJoin(PathJoin(GetProgramFolder(), L"lang"), L"default.xml")) {}

void SettingsLanguage::Load() {
  ReadString(L"LANGUAGEFILEPATH", LANGUAGEFILEPATH, Missing::kKeepCurrent);
}

std::wstring SettingsLanguage::ToXml() {
  return SectionOpen() + StringLine(L"LANGUAGEFILEPATH", LANGUAGEFILEPATH) + SectionClose();
}

}  // namespace QN
