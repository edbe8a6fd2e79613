/*
 * Checks how ReadSipInitInfo turns the VoIP settings into the record the SIP agent starts from,
 * first with untouched settings and then with changed ones. A separate test covers the recordings
 * folder, which must end up with owner-only rights whether it is new or already there. That test
 * works on disk and reads the real mode bits, so it runs under an isolated user.
 */
#include "console/voip/SipInitInfo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/SettingsVoIP.h"
#include "common/StringUtil.h"
#include "platform/core/Paths.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(SipInitInfoTest, DefaultSettingsGiveThePhonesStartRecord) {
  QN::SettingsVoIP settings;
  Sip::SipInitInfo info = Sip::ReadSipInitInfo(settings, {});
  EXPECT_EQ(info.sipPort, 5060);
  EXPECT_EQ(info.rtpPort, 4000);
  EXPECT_TRUE(info.proxyServer.empty());
  EXPECT_TRUE(info.useIce);
  EXPECT_TRUE(info.useRport);
  EXPECT_EQ(info.maxCalls, 6) << "the phone's limit, not the record's default";
  EXPECT_EQ(info.soundQuality, 5) << "the setting's default, not the record's";
  EXPECT_FALSE(info.loggingEnabled);
  EXPECT_EQ(info.logLevel, 4);
  EXPECT_EQ(info.ringFile, PathJoin(GetProgramFolder(), L"resources/ringtone.wav"));
  EXPECT_EQ(info.callWaitingFile, PathJoin(GetProgramFolder(), L"resources/callwaiting.wav"));
  EXPECT_TRUE(info.ringOnDefaultSpeaker);
  EXPECT_EQ(info.tempFolder, Sip::RecordingsFolder() + L"/") << "never the shared temp folder";
  // Stops the test on a wrong size, since front() on an empty vector is undefined.
  ASSERT_EQ(info.enabledCodecs.size(), 8u);
  EXPECT_EQ(info.enabledCodecs.front(), L"speex/16000/1");
  EXPECT_EQ(info.disabledCodecs.size(), 6u);
}

// The ports, switches and log level get values other than the defaults checked above, so a field
// that isn't copied into the record shows up.
TEST(SipInitInfoTest, ChangedSettingsReachTheRecord) {
  QN::SettingsVoIP settings;
  settings.TCPUDPPORT = 5070;
  settings.RTPPORT = 9000;
  settings.PROXYSERVER = L"proxy.example:5061";
  settings.STUNSERVER = L"stun.example";
  settings.USEICE = 0;
  settings.USERPORT = 0;
  settings.ENABLELOGGING = 1;
  settings.LOGMESSAGES = 1;
  settings.LOGFILE = L"/var/tmp/sip.log";
  settings.LOGLEVEL = 6;
  settings.USECUSTRINGTONE = 1;
  settings.CUSTRINGTONE = L"/home/u/ring.wav";
  settings.INDEVICENAME = L"Mic";
  settings.OUTDEVICENAME = L"Headset";
  settings.RINGONDEFSPEAKER = 0;
  settings.ENABLEDCODECS = {L"PCMA/8000/1"};
  // An empty list has to arrive empty; falling back to the default would bring six disabled codecs
  // back.
  settings.DISABLEDCODECS = {};
  Sip::SipInitInfo info = Sip::ReadSipInitInfo(settings, {});
  EXPECT_EQ(info.sipPort, 5070);
  EXPECT_EQ(info.rtpPort, 9000);
  EXPECT_EQ(info.proxyServer, L"proxy.example:5061");
  EXPECT_EQ(info.stunServer, L"stun.example");
  EXPECT_FALSE(info.useIce);
  EXPECT_FALSE(info.useRport);
  EXPECT_TRUE(info.loggingEnabled);
  EXPECT_TRUE(info.logMessages);
  EXPECT_EQ(info.logFile, L"/var/tmp/sip.log");
  EXPECT_EQ(info.logLevel, 6);
  EXPECT_EQ(info.ringFile, L"/home/u/ring.wav") << "the custom ring tone when it is switched on";
  EXPECT_EQ(info.inputDeviceName, L"Mic");
  EXPECT_EQ(info.outputDeviceName, L"Headset");
  EXPECT_FALSE(info.ringOnDefaultSpeaker);
  EXPECT_EQ(info.enabledCodecs, std::vector<std::wstring>{L"PCMA/8000/1"});
  EXPECT_TRUE(info.disabledCodecs.empty());
}

// Recordings hold the calls' words: their folder is made for the user alone, and one another
// program made open is closed again.
TEST(SipInitInfoTest, TheRecordingsFolderIsTheUsersAlone) {
  TestSupport::IsolatedUser user;
  const std::string folder = Platform::NativePath(Sip::RecordingsFolder());
  // The mask keeps the set-id and sticky bits, so a stray one fails the comparison. If stat fails
  // the result is 0, which never equals 0700.
  auto mode = [&] {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  ASSERT_TRUE(Sip::MakeRecordingsFolder());
  EXPECT_EQ(mode(), 0700u);
  // Opens the folder to group and others, so the second call has to tighten an existing folder and
  // can't pass just by creating it.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_TRUE(Sip::MakeRecordingsFolder());
  EXPECT_EQ(mode(), 0700u);
}

}  // namespace
