/*
 * Loads and saves the spell-checking settings through one key table handed to both directions.
 */
#include "common/SettingsSpelling.h"

#include "common/StringUtil.h"
#include "platform/core/Paths.h"

namespace QN {

namespace {

using C = SettingsSpelling;
// The switches default to 1, as in the header. The text rows name no default; their starting texts
// come from the constructor and the header.
constexpr C::Key<C> kKeys[] = {
    C::IntKey(L"CHECKWHILETYPING", &C::CHECKWHILETYPING, 1),
    C::IntKey(L"IGNOREINITCAP", &C::IGNOREINITCAP, 1),
    C::IntKey(L"IGNOREUPPER", &C::IGNOREUPPER, 1),
    C::IntKey(L"IGNOREMIXED", &C::IGNOREMIXED, 1),
    C::IntKey(L"IGNORENUMBERS", &C::IGNORENUMBERS, 1),
    C::TextKey(L"DICTFILEPATH", &C::DICTFILEPATH),
    C::TextKey(L"DICTNAME", &C::DICTNAME),
    C::TextKey(L"DICTLANGUAGE", &C::DICTLANGUAGE),
};

}  // namespace

// Only the dictionary path is set here, because it depends on the program folder, which is found
// at run time.
SettingsSpelling::SettingsSpelling()
    : SettingsCategory(L"SPELLING"),
      DICTFILEPATH(PathJoin(GetProgramFolder(), L"dict") + Platform::kPathSeparator +
                   L"en_US.aspell") {}

void SettingsSpelling::Load() { LoadKeys<C>(*this, kKeys); }

std::wstring SettingsSpelling::ToXml() {
  return SectionOpen() + KeyLines<C>(*this, kKeys) + SectionClose();
}

}  // namespace QN
