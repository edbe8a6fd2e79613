// The SIP library's log file: bounded, owner-only, and safe while the library logs from its
// own threads (a call held and resumed over and over with everything logged).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <linphone++/linphone.hh>

#include "console/voip/SipLogFile.h"
#include "console/voip/SipStatus.h"
#include "console/voip/SipUserAgent.h"
#include "platform/core/Text.h"
#include "tests/console/voip/FakePhoneWindow.h"
#include "tests/console/voip/SipPeerPhone.h"
#include "tests/console/voip/SipTestPeers.h"
#include "tests/support/TestEnv.h"

namespace {

using LState = linphone::Call::State;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned Mode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

uint64_t Size(const std::string& path) {
  std::error_code ignored;
  auto size = std::filesystem::file_size(path, ignored);
  return ignored ? 0 : size;
}

// The library writes lines of its own service only under a domain, given before the log
// level is.
void UseTestDomain() { linphone::LoggingService::get()->setDomain("sip-log-test"); }

// One library line of about 100 bytes, numbered.
void LogLine(int number) {
  linphone::LoggingService::get()->message("sip log test line " + std::to_string(number) + " " +
                                           std::string(60, 'x'));
}

TEST(SipLogFileTest, RotatesAtItsBoundKeepingOneOwnerOnlyCopy) {
  UseTestDomain();
  TestSupport::TempDir dir;
  const std::string path = dir.path() + "/sip.log";
  // A log left readable by others is made owner-only when it is opened.
  std::ofstream(path) << "an earlier run\n";
  ::chmod(path.c_str(), 0644);
  constexpr uint64_t kBound = 4096;
  Sip::SipLogFile log;
  ASSERT_TRUE(log.Open(Platform::Utf8ToWide(path), 3, false, kBound));
  EXPECT_EQ(Mode(path), 0600u);
  for (int i = 0; i < 200; ++i) LogLine(i);
  log.Close();

  const std::string old = path + ".1";
  ASSERT_TRUE(std::filesystem::exists(old)) << "the full log was not kept";
  EXPECT_FALSE(std::filesystem::exists(path + ".2")) << "more than one old copy";
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Mode(old), 0600u);
  EXPECT_LT(Size(path), kBound) << "the log grew past its bound";
  EXPECT_GE(Size(old), kBound);
  EXPECT_LT(Size(old), kBound + 200) << "the old copy grew past its bound by more than a line";
  // The newest lines are in the log, the ones just before them in the old copy.
  const std::string current = ReadText(path), previous = ReadText(old);
  EXPECT_NE(current.find("sip log test line 199 "), std::string::npos) << current;
  EXPECT_EQ(previous.find("sip log test line 199 "), std::string::npos);
  EXPECT_EQ(current.find("an earlier run"), std::string::npos);

  // A closed log takes no more lines.
  uint64_t closedSize = Size(path);
  LogLine(200);
  EXPECT_EQ(Size(path), closedSize);
}

TEST(SipLogFileTest, OpensAndClosesWhileOtherThreadsLog) {
  UseTestDomain();
  TestSupport::TempDir dir;
  const std::string path = dir.path() + "/sip.log";
  Sip::SipLogFile log;
  std::atomic<bool> stop{false};
  std::atomic<int> logged{0};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 4; ++t)
    loggers.emplace_back([&stop, &logged, t] {
      for (int i = 0; !stop.load(); ++i) {
        LogLine(t * 1000000 + i);
        ++logged;
      }
    });
  // Bounded waits for the loggers to have logged `count` more lines than now.
  auto waitForLines = [&logged](int count) {
    const int target = logged.load() + count;
    return TestSupport::WaitUntil([&] { return logged.load() >= target; });
  };
  bool running = waitForLines(100);
  bool opened = true;
  for (int round = 0; round < 200; ++round) {
    opened = log.Open(Platform::Utf8ToWide(path), 3, false, 64 * 1024) && opened;
    log.Close();
  }
  opened = log.Open(Platform::Utf8ToWide(path), 3, false, 64 * 1024) && opened;
  // Lines logged while the log is open are in it when the call that logged them returns.
  bool loggedWhileOpen = waitForLines(100);
  stop = true;
  for (auto& thread : loggers) thread.join();
  log.Close();
  ASSERT_TRUE(running && loggedWhileOpen) << "the logging threads stalled";
  ASSERT_TRUE(opened);
  // Whole lines only: concurrent lines never interleave.
  std::istringstream lines(ReadText(path));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_NE(line.find("sip log test line "), std::string::npos) << line;
    EXPECT_EQ(line.find("sip log test line ", line.find("sip log test line ") + 1),
              std::string::npos)
        << line;
  }
  EXPECT_GT(count, 0);
}

// A call held and resumed by either end, again and again, with every library line and every
// SIP message logged: the library logs from its own threads meanwhile.
class LoggedCallTest : public ::testing::Test {
 protected:
  LoggedCallTest() : phone(agent, *window) {}

  void SetUp() override {
    std::string tone = user.root().path() + "/agent-tone.wav";
    std::ofstream(tone, std::ios::binary) << SipTest::ToneWav(1000, 30);
    Sip::SipInitInfo info;
    info.phoneWindow = window;
    info.sipPort = SipTest::FreeUdpPort();
    info.rtpPort = SipTest::FreeUdpPort();
    info.tempFolder = user.root().wpath() + L"/";
    info.mediaPlayFile = Platform::Utf8ToWide(tone);
    info.ringOnDefaultSpeaker = false;
    info.loggingEnabled = true;
    info.logMessages = true;
    info.logLevel = 6;
    info.logFile = Platform::Utf8ToWide(logPath);
    ASSERT_TRUE(agent.PostStart(info));
    ASSERT_EQ(phone.Next(), SipTest::SeenEvent(Sip::kEventStarted, 0));
  }

  void TearDown() override {
    ASSERT_TRUE(agent.PostShutdown());
    phone.Until(Sip::kEventShutdown);
  }

  // Dispatches events until the call's media is in `status` (bounded).
  bool WaitForMedia(int callId, int status) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (agent.GetMediaStatus(callId) != status) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      phone.Next(100);
    }
    return true;
  }

  TestSupport::IsolatedUser user;
  std::string logPath = user.root().path() + "/sip.log";
  std::shared_ptr<SipTest::FakePhoneWindow> window = std::make_shared<SipTest::FakePhoneWindow>();
  Sip::SipUserAgent agent;
  SipTest::PhoneThread phone;
};

TEST_F(LoggedCallTest, HoldsAndResumesByEitherEnd) {
  constexpr int kRounds = 20;
  SipTest::SipPeerPhone peer("peer");
  ASSERT_TRUE(peer.Started()) << peer.Log();
  std::shared_ptr<Sip::Call> call;
  ASSERT_EQ(agent.MakeCall(peer.Uri(), &call), 0);
  ASSERT_TRUE(peer.WaitForCall(LState::IncomingReceived)) << peer.Log();
  ASSERT_TRUE(peer.Answer());
  const int id = call->callId;
  ASSERT_TRUE(WaitForMedia(id, Sip::kMediaActive));
  ASSERT_TRUE(peer.WaitForCall(LState::StreamsRunning));
  // Even rounds the agent holds, odd ones the far end.
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    if (round % 2 == 0) {
      ASSERT_EQ(agent.Hold(id), 0);
      ASSERT_TRUE(WaitForMedia(id, Sip::kMediaLocalHold));
      ASSERT_TRUE(peer.WaitForCall(LState::PausedByRemote)) << peer.Log();
      ASSERT_EQ(agent.Resume(id), 0);
    } else {
      ASSERT_TRUE(peer.Hold());
      ASSERT_TRUE(WaitForMedia(id, Sip::kMediaRemoteHold));
      ASSERT_TRUE(peer.WaitForCall(LState::Paused)) << peer.Log();
      ASSERT_TRUE(peer.Resume());
    }
    ASSERT_TRUE(WaitForMedia(id, Sip::kMediaActive));
    ASSERT_TRUE(peer.WaitForCall(LState::StreamsRunning)) << peer.Log();
  }
  EXPECT_EQ(agent.HangUp(id), 0);
  EXPECT_FALSE(phone.Until(Sip::kEventCallState).empty());
  EXPECT_TRUE(peer.WaitForCallCount(0));

  const std::string text = ReadText(logPath);
  EXPECT_NE(text.find("INVITE sip:peer@"), std::string::npos) << "no SIP messages in the log";
  EXPECT_EQ(Mode(logPath), 0600u);
}

}  // namespace
