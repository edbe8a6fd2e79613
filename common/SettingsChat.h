// Section "CHAT": chat behaviour, automatic busy and away, the chat poll interval.
#pragma once

#include <cstdint>

#include "common/SettingsStore.h"

namespace QN {

class SettingsChat : public Telvar::SettingsCategory {
 public:
  SettingsChat();
  void Load() override;
  std::wstring ToXml() override;

  int32_t PROMPTTOEMAIL = 0;
  int32_t MARKBUSYENABLED = 1;
  int32_t MARKBUSYVISITORS = 4;
  int32_t MARKBUSYPHONE = 1;
  int32_t MARKAWAYENABLED = 1;
  int32_t MARKAWAYMINUTES = 5;
  // Seconds between chat-event polls; at least 1 so that the poll timer never spins.
  int32_t POLLINTERVALSECONDS = 3;
  int32_t PUSHCODELANG = 12;
  int32_t TIMESTAMPS = 1;
};

}  // namespace QN
