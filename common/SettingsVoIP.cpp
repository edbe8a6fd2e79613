/*
 * Loads and writes the soft phone's section of the settings, and supplies the two helpers that
 * split a separated text into pieces and join it again. One constant table names the integer and
 * text keys and drives both loading and writing, so the two directions cannot drift apart. The
 * codec lists are vectors, which the table cannot describe, so they pass through the helpers as
 * comma-separated text.
 */
#include "common/SettingsVoIP.h"

std::vector<std::wstring> SplitString(std::wstring_view text, wchar_t separator) {
  std::vector<std::wstring> pieces;
  size_t start = 0;
  // For "a,,b" the pieces are cut at 1 and 2, giving "a" and an empty piece; "b" has no separator
  // after it and ends the loop.
  while (start < text.size()) {
    const size_t end = text.find(separator, start);
    if (end == std::wstring_view::npos) {
      pieces.emplace_back(text.substr(start));
      break;
    }
    pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// Undoes SplitString except for a final empty piece: {"a", ""} becomes "a,", which splits back to
// {"a"}.
std::wstring JoinStrings(const std::vector<std::wstring>& pieces, wchar_t separator) {
  std::wstring text;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) text += separator;
    text += pieces[i];
  }
  return text;
}

namespace QN {

namespace {

using C = SettingsVoIP;
constexpr int32_t kPortMax = 65535;
// Table order is the order of lines in the file. The numbers repeat the member initialisers in the
// header, so change both together. A port of 70000 lies above kPortMax and loads as the built-in
// value.
constexpr C::Key<C> kKeys[] = {
    C::IntKey(L"ENABLED", &C::ENABLED, 1),
    C::TextKey(L"ACCOUNTID", &C::ACCOUNTID),
    C::IntKey(L"AUTOREGISTER", &C::AUTOREGISTER, 1),
    C::IntKey(L"TCPUDPPORT", &C::TCPUDPPORT, 5060, 0, kPortMax),
    C::IntKey(L"RTPPORT", &C::RTPPORT, 4000, 0, kPortMax),
    C::TextKey(L"PROXYSERVER", &C::PROXYSERVER),
    C::TextKey(L"STUNSERVER", &C::STUNSERVER),
    C::IntKey(L"USEICE", &C::USEICE, 1),
    C::IntKey(L"USERPORT", &C::USERPORT, 1),
    C::IntKey(L"RINGONDEFSPEAKER", &C::RINGONDEFSPEAKER, 1),
    C::IntKey(L"USECUSTRINGTONE", &C::USECUSTRINGTONE, 0),
    C::TextKey(L"CUSTRINGTONE", &C::CUSTRINGTONE),
    C::TextKey(L"INDEVICENAME", &C::INDEVICENAME),
    C::TextKey(L"OUTDEVICENAME", &C::OUTDEVICENAME),
    C::IntKey(L"SOUNDQUALITY", &C::SOUNDQUALITY, 5),
    C::IntKey(L"ENABLELOGGING", &C::ENABLELOGGING, 0),
    C::IntKey(L"LOGMESSAGES", &C::LOGMESSAGES, 0),
    C::TextKey(L"LOGFILE", &C::LOGFILE),
    C::IntKey(L"LOGLEVEL", &C::LOGLEVEL, 4),
    C::IntKey(L"CALLKEEPALIVE", &C::CALLKEEPALIVE, 0, 0, 6),
    C::IntKey(L"TABINCOMING", &C::TABINCOMING, 1),
    C::IntKey(L"TABOUTGOING", &C::TABOUTGOING, 1),
    C::IntKey(L"TABCLICKTOCALL", &C::TABCLICKTOCALL, 1),
};

}  // namespace

SettingsVoIP::SettingsVoIP()
    : SettingsCategory(L"VOIP"),
      ENABLEDCODECS(SplitString(kDefaultEnabledCodecs, L',')),
      DISABLEDCODECS(SplitString(kDefaultDisabledCodecs, L',')) {}

void SettingsVoIP::Load() {
  LoadKeys<C>(*this, kKeys);
  // The codec lists fall back to the shipped lists, not to the current ones.
  ENABLEDCODECS = SplitString(GetString(L"ENABLEDCODECS", kDefaultEnabledCodecs), L',');
  DISABLEDCODECS = SplitString(GetString(L"DISABLEDCODECS", kDefaultDisabledCodecs), L',');
}

std::wstring SettingsVoIP::ToXml() {
  return SectionOpen() + KeyLines<C>(*this, kKeys) +
         StringLine(L"ENABLEDCODECS", JoinStrings(ENABLEDCODECS, L',')) +
         StringLine(L"DISABLEDCODECS", JoinStrings(DISABLEDCODECS, L',')) + SectionClose();
}

}  // namespace QN
