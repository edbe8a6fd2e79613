/*
 * Gathers what the SIP user agent needs at start into one SipInitInfo, copied from the VoIP
 * settings, fixed values and program paths. It also names the recordings folder and creates it for
 * the owner alone.
 */
#include "console/voip/SipInitInfo.h"

#include <sys/stat.h>

#include "platform/core/Paths.h"

#include "common/SettingsVoIP.h"
#include "common/StringUtil.h"

namespace Sip {

namespace {

// The phone never needs more calls at once than its page can show.
constexpr int kPhoneMaxCalls = 6;

}  // namespace

SipInitInfo ReadSipInitInfo(QN::SettingsVoIP& settings, const std::weak_ptr<PhoneWindow>& window) {
  SipInitInfo info;
  std::wstring programFolder = GetProgramFolder();
  // Held until the function returns, so the fields below are read under one lock.
  Telvar::SettingsCategoryLock lock(settings);
  // A weak reference: the info does not keep the window alive.
  info.phoneWindow = window;
  info.sipPort = settings.TCPUDPPORT;
  info.rtpPort = settings.RTPPORT;
  info.proxyServer = settings.PROXYSERVER;
  info.stunServer = settings.STUNSERVER;
  info.useIce = settings.USEICE != 0;
  info.useRport = settings.USERPORT != 0;
  info.maxCalls = kPhoneMaxCalls;
  info.soundQuality = settings.SOUNDQUALITY;
  info.loggingEnabled = settings.ENABLELOGGING != 0;
  info.logMessages = settings.LOGMESSAGES != 0;
  info.logFile = settings.LOGFILE;
  info.logLevel = settings.LOGLEVEL;
  info.mediaThreads = 1;
  // With USECUSTRINGTONE 1 the CUSTRINGTONE path is used as it stands, even if empty; with 0 it is
  // the bundled ringtone.wav.
  info.ringFile = settings.USECUSTRINGTONE != 0 ? settings.CUSTRINGTONE
                                                : PathJoin(programFolder, L"resources/ringtone.wav");
  info.callWaitingFile = PathJoin(programFolder, L"resources/callwaiting.wav");
  info.inputDeviceName = settings.INDEVICENAME;
  info.outputDeviceName = settings.OUTDEVICENAME;
  info.ringOnDefaultSpeaker = settings.RINGONDEFSPEAKER != 0;
  info.tempFolder = RecordingsFolder() + L"/";
  info.enabledCodecs = settings.ENABLEDCODECS;
  info.disabledCodecs = settings.DISABLEDCODECS;
  return info;
}

std::wstring RecordingsFolder() { return GetAppDataPath(L"recordings"); }

bool MakeRecordingsFolder() {
  const std::wstring folder = RecordingsFolder();
  // The chmod also tightens a folder that already existed with wider permissions, which a creation
  // mode would not change. It runs only if CreateFolders succeeded, and both must succeed for
  // true.
  return Platform::CreateFolders(folder, 0700) &&
         ::chmod(Platform::NativePath(folder).c_str(), 0700) == 0;
}

}  // namespace Sip
