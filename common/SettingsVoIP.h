// Section "VOIP": the soft phone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/SettingsStore.h"

namespace QN {

class SettingsVoIP : public Telvar::SettingsCategory {
 public:
  static constexpr const wchar_t* kDefaultEnabledCodecs =
      L"speex/16000/1,speex/8000/1,speex/32000/1,iLBC/8000/1,GSM/8000/1,PCMU/8000/1,PCMA/8000/1,"
      L"G722/16000/1";
  static constexpr const wchar_t* kDefaultDisabledCodecs =
      L"L16/44100/1,L16/44100/2,L16/8000/1,L16/8000/2,L16/16000/1,L16/16000/2";

  SettingsVoIP();
  void Load() override;
  std::wstring ToXml() override;

  int32_t ENABLED = 1;
  std::wstring ACCOUNTID;
  int32_t AUTOREGISTER = 1;
  int32_t TCPUDPPORT = 5060;
  int32_t RTPPORT = 4000;
  std::wstring PROXYSERVER;
  std::wstring STUNSERVER;
  int32_t USEICE = 1;
  int32_t USERPORT = 1;
  int32_t RINGONDEFSPEAKER = 1;
  int32_t USECUSTRINGTONE = 0;
  std::wstring CUSTRINGTONE;
  std::wstring INDEVICENAME;
  std::wstring OUTDEVICENAME;
  int32_t SOUNDQUALITY = 5;
  int32_t ENABLELOGGING = 0;
  int32_t LOGMESSAGES = 0;
  std::wstring LOGFILE;
  int32_t LOGLEVEL = 4;
  // 0 one week, 1 one month, 2 two months, 3 three months, 4 six months, 5 one year, 6 for ever.
  int32_t CALLKEEPALIVE = 0;
  int32_t TABINCOMING = 1;
  int32_t TABOUTGOING = 1;
  int32_t TABCLICKTOCALL = 1;
  // Codec ids ("name/clock rate/channels"), highest priority first.
  std::vector<std::wstring> ENABLEDCODECS;
  std::vector<std::wstring> DISABLEDCODECS;
};

}  // namespace QN

// Pieces between separators from the start: an empty piece between two separators (or a leading
// one) is kept, a trailing separator adds nothing, an empty text gives an empty list.
std::vector<std::wstring> SplitString(std::wstring_view text, wchar_t separator);
std::wstring JoinStrings(const std::vector<std::wstring>& pieces, wchar_t separator);
