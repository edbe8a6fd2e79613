// One call of the SIP user agent, as the phone sees it: copied whole into the call events.
#pragma once

#include <string>

namespace Sip {

// How the call came about; a new record is 3 until the agent knows.
enum CallType : int {
  kCallIncoming = 0,
  kCallOutgoing = 1,
  kCallMissed = 2,  // incoming and ended without being answered
  kCallUnknown = 3,
};

// The invite session's state as the phone knows it.
enum CallState : int {
  kCallStateNull = 0,
  kCallStateCalling = 1,
  kCallStateIncoming = 2,
  kCallStateEarly = 3,
  kCallStateConnecting = 4,
  kCallStateConfirmed = 5,
  kCallStateDisconnected = 6,
};

// Media of a call: what GetMediaStatus answers.
enum MediaStatus : int {
  kMediaNone = 0,
  kMediaActive = 1,
  kMediaLocalHold = 2,
  kMediaRemoteHold = 3,
  kMediaError = 4,
};

// Last status code of a call that a completed transfer ended (no SIP answer carries it).
inline constexpr int kTransferredStatusCode = 410;

struct Call {
  int callId = -1;
  std::wstring guid;  // dashed form without braces: names the recording and the call
  int type = kCallUnknown;
  int state = kCallStateNull;
  std::wstring displayName;
  std::wstring remoteText;
  std::wstring transferTarget;
  int lastStatusCode = 0;
  int connectedSeconds = 0;
  bool confirmed = false;
  bool heldForTransfer = false;
  std::wstring recordingFile;
  int recorderId = -1;
};

}  // namespace Sip
