// One call report of the soft phone, handed by the phone to the main window and from there,
// copied, to the account's call event request.
#pragma once

#include <cstdint>
#include <string>

struct PhoneEventData {
  // Report states whose "data" field the call event request fills from the record.
  static constexpr int32_t kStateConnected = 3;
  static constexpr int32_t kStateEnded = 4;
  static constexpr int32_t kStateTransferred = 6;

  std::wstring callGuid;
  int32_t chatObjectId = 0;  // 0 when the call was not placed for a chat
  std::wstring remoteNumber;
  std::wstring remoteUri;
  std::wstring eventText;  // the transfer target
  int32_t state = 0;
  int32_t type = 0;         // 1 incoming or missed, 0 outgoing
  int32_t eventNumber = 0;  // the connected seconds
  std::wstring recordingFile;
};
