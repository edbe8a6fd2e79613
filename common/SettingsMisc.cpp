/*
 * Loads and saves the section through a key table, then checks the two account cipher values,
 * which must also have a certain form.
 */
#include "common/SettingsMisc.h"

namespace QN {

namespace {

using C = SettingsMisc;
constexpr C::Key<C> kKeys[] = {
    C::IntKey(L"SCREENCAPHIDEQN", &C::SCREENCAPHIDEQN, 1),
    C::TextKey(L"TRAYICONACCOUNT", &C::TRAYICONACCOUNT),
    C::IntKey(L"TRAYICONTHRESHOLD", &C::TRAYICONTHRESHOLD, 500, 10, 10000),
    C::TextKey(L"ACCOUNTKEY", &C::ACCOUNTKEY),
    C::TextKey(L"ACCOUNTIV", &C::ACCOUNTIV),
    C::TextKey(L"UPDATESERVICEURL", &C::UPDATESERVICEURL),
    C::TextKey(L"CRASHREPORTURL", &C::CRASHREPORTURL),
};

}  // namespace

// Printable ASCII is one byte per character in UTF-8, so 16 characters give exactly 16 bytes.
bool IsAccountCipherText(std::wstring_view text) {
  if (text.size() != 16) return false;
  for (wchar_t c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

SettingsMisc::SettingsMisc() : SettingsCategory(L"MISC") {}

void SettingsMisc::Load() {
  LoadKeys<C>(*this, kKeys);
  const struct {
    const wchar_t* key;
    // A reference, so that the assignment in the loop changes the setting itself.
    std::wstring& member;
    const wchar_t* builtIn;
  } cipherValues[] = {{L"ACCOUNTKEY", ACCOUNTKEY, kDefaultAccountKey},
                      {L"ACCOUNTIV", ACCOUNTIV, kDefaultAccountIv}};
  for (const auto& value : cipherValues) {
    // Each value is judged alone: an unusable key is replaced while a usable vector stays.
    if (IsAccountCipherText(value.member)) continue;
    WarnDefaultUsed(value.key);
    value.member = value.builtIn;
  }
}

std::wstring SettingsMisc::ToXml() {
  return SectionOpen() + KeyLines<C>(*this, kKeys) + SectionClose();
}

}  // namespace QN
