/*
 * Keeps the alert settings and their place in the settings file. One table ties each key name to a
 * member and, for numbers, to a default; loading and saving are both handed that table, so they
 * cover the same keys. The constructor fills in the sound paths, which depend on the program
 * folder.
 */
#include "common/SettingsAlerts.h"

#include "common/StringUtil.h"

namespace QN {

namespace {

using C = SettingsAlerts;
// A setting without a row here is neither read nor written. The number in each row repeats the
// member's initial value in the header, so change both together.
constexpr C::Key<C> kKeys[] = {
    C::IntKey(L"VISITORALERTS", &C::VISITORALERTS, 0),
    C::IntKey(L"VISITORALERTSOUND", &C::VISITORALERTSOUND, 0),
    C::TextKey(L"VISITORALERTSPATH", &C::VISITORALERTSPATH),
    C::IntKey(L"CHATALERTS", &C::CHATALERTS, 1),
    C::IntKey(L"CHATALERTSOUND", &C::CHATALERTSOUND, 1),
    C::TextKey(L"CHATALERTSPATH", &C::CHATALERTSPATH),
    C::IntKey(L"STAFFALERTS", &C::STAFFALERTS, 1),
    C::IntKey(L"STAFFALERTSOUND", &C::STAFFALERTSOUND, 1),
    C::TextKey(L"STAFFALERTSPATH", &C::STAFFALERTSPATH),
    C::IntKey(L"MESSAGEALERTS", &C::MESSAGEALERTS, 1),
    C::IntKey(L"MESSAGEALERTSOUND", &C::MESSAGEALERTSOUND, 1),
    C::TextKey(L"MESSAGEALERTSPATH", &C::MESSAGEALERTSPATH),
    C::IntKey(L"CUSTOMALERTS", &C::CUSTOMALERTS, 1),
    C::IntKey(L"CUSTOMALERTSOUND", &C::CUSTOMALERTSOUND, 1),
    C::TextKey(L"CUSTOMALERTSPATH", &C::CUSTOMALERTSPATH),
    C::IntKey(L"PHONEALERTS", &C::PHONEALERTS, 1),
    C::IntKey(L"ALERTTIMETOLIVE", &C::ALERTTIMETOLIVE, 10),
    C::IntKey(L"SUPPRESSALERTS", &C::SUPPRESSALERTS, 0),
};

// For visitor.wav this gives the file of that name in the resources folder below the program
// folder.
std::wstring SoundPath(const wchar_t* file) {
  return PathJoin(PathJoin(GetProgramFolder(), L"resources"), file);
}

}  // namespace

SettingsAlerts::SettingsAlerts()
    : SettingsCategory(L"ALERTS"),
      VISITORALERTSPATH(SoundPath(L"visitor.wav")),
      CHATALERTSPATH(SoundPath(L"chat.wav")),
      STAFFALERTSPATH(SoundPath(L"staff.wav")),
      MESSAGEALERTSPATH(SoundPath(L"message.wav")),
      CUSTOMALERTSPATH(SoundPath(L"custom.wav")) {}

void SettingsAlerts::Load() { LoadKeys<C>(*this, kKeys); }

std::wstring SettingsAlerts::ToXml() {
  return SectionOpen() + KeyLines<C>(*this, kKeys) + SectionClose();
}

}  // namespace QN
