// Start-up settings of the SIP user agent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/voip/PhoneWindow.h"

namespace QN {
class SettingsVoIP;
}

namespace Sip {

struct SipInitInfo {
  std::weak_ptr<PhoneWindow> phoneWindow;
  int sipPort = 5060;               // 0: any free port
  int rtpPort = 4000;
  std::wstring proxyServer;         // host[:port] of the outbound proxy; empty: none
  std::wstring stunServer;
  bool useIce = true;
  bool useRport = true;             // kept for the settings page; the library always asks for rport
  int maxCalls = 32;
  int soundQuality = 10;            // kept; the library has no quality knob
  bool loggingEnabled = false;
  bool logMessages = false;         // whole SIP messages in the log file
  std::wstring logFile;
  int logLevel = 4;                 // 1 errors only .. 6 everything
  int mediaThreads = 1;             // kept; the media engine makes its own threads
  std::wstring ringFile;
  std::wstring callWaitingFile;
  std::wstring inputDeviceName;
  std::wstring outputDeviceName;
  bool ringOnDefaultSpeaker = true;
  std::wstring tempFolder;  // where recordings lie during and after their call
  // Who the calls come from when no account is registered (the user part of the From address
  // and its display name); with an account, the display name goes with the account's address.
  // The phone fills them from its SIP account and the staff member's name.
  std::wstring userName;
  std::wstring displayName;
  // Audio from a file in place of the microphone (no sound card needed); empty: the device.
  std::wstring mediaPlayFile;
  // What the local user hears, written to a WAV file in place of the speaker; empty: the
  // device. Taken only together with `mediaPlayFile`.
  std::wstring mediaRecordFile;
  std::vector<std::wstring> enabledCodecs;   // "name/clock rate/channels", best first
  std::vector<std::wstring> disabledCodecs;
};

// The start-up settings the phone hands to the agent at every start and restart, from the
// phone's settings category (read under its lock) and the program's own sound files.
SipInitInfo ReadSipInitInfo(QN::SettingsVoIP& settings, const std::weak_ptr<PhoneWindow>& window);

// The call recordings' folder: "recordings" in the application-data folder, the user's alone.
std::wstring RecordingsFolder();
// Makes the folder, or takes its rights back to the user alone (0700); false when it cannot.
bool MakeRecordingsFolder();

}  // namespace Sip
