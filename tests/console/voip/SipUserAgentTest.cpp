/*
 * These tests drive one SIP user agent from outside: jobs are posted to it, and the events it
 * sends to a fake phone window are read back in order through a phone thread. The order of events
 * is itself the main check, since an event that should not have been sent turns up in place of the
 * expected one and fails the comparison. Tests that register use a local registrar or a scripted
 * SIP server, whose log or outcome shows what went over the wire. Besides registration they cover
 * start, stop and restart, a full job queue, sound levels, and keeping the password out of logs
 * and other files.
 */
#include "console/voip/SipUserAgent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/core/Crypto.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"

#include "console/voip/SipStatus.h"
#include "tests/console/voip/FakePhoneWindow.h"
#include "tests/console/voip/SipTestPeers.h"
#include "tests/support/TestEnv.h"

namespace {

using SipTest::SeenEvent;

constexpr int kStarted = Sip::kEventStarted;
constexpr int kShutdown = Sip::kEventShutdown;
constexpr int kRegistration = Sip::kEventRegistration;
constexpr int kUnregistered = Sip::kEventUnregistered;

class SipUserAgentTest : public ::testing::Test {
 protected:
  SipUserAgentTest() : phone(agent, *window) {}

  // Each call picks new ports, so a test that starts the agent twice on the same port must keep
  // the returned value. The temporary folder lies inside the isolated user's root, where the last
  // test looks for leaked passwords.
  Sip::SipInitInfo Info() {
    Sip::SipInitInfo info;
    info.phoneWindow = window;
    info.sipPort = SipTest::FreeUdpPort();
    info.rtpPort = SipTest::FreeUdpPort();
    info.tempFolder = user.root().wpath() + L"/";
    return info;
  }

  // Starts the agent and expects it to report a successful start.
  void Start(const Sip::SipInitInfo& info) {
    // A failed ASSERT leaves only this helper, not the test that called it; the failure is
    // recorded and the test goes on.
    ASSERT_TRUE(agent.PostStart(info));
    ASSERT_EQ(phone.Next(), SeenEvent(kStarted, 0));
    ASSERT_TRUE(agent.IsStarted());
  }

  // Only the last collected event is compared, so events that arrive before the shutdown do not
  // fail the stop.
  void Stop() {
    ASSERT_TRUE(agent.PostShutdown());
    auto events = phone.Until(kShutdown);
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.back(), SeenEvent(kShutdown, 0));
  }

  // The members are built in this order and destroyed in reverse. The phone thread comes last
  // because its constructor needs the agent and the window, so it is also gone before either of
  // them.
  TestSupport::IsolatedUser user;
  std::shared_ptr<SipTest::FakePhoneWindow> window = std::make_shared<SipTest::FakePhoneWindow>();
  Sip::SipUserAgent agent;
  SipTest::PhoneThread phone;
};

// Run in order on one agent: each registration replaces the account before it.
TEST_F(SipUserAgentTest, RegistrationOutcomesReachThePhone) {
  SipTest::Registrar registrar;
  ASSERT_TRUE(registrar.Started()) << registrar.Log();
  Start(Info());
  struct Case {
    const wchar_t* name;
    const wchar_t* authName;
    const wchar_t* password;
    int status;         // returned by Register
    int reported;       // value of the registration event
    bool registered;
    const char* digestUser;  // the user the registrar saw in the credentials, if any
  };
  // The order of the rows matters. The fourth leaves the agent registered, so the fifth also shows
  // that a name refused at once, here for its space, ends that state. Such a refusal arrives
  // twice: as the return value and as an event with the same status.
  const Case cases[] = {
      {L"agent", L"", L"wrong", 0, 401, false, nullptr},
      {L"agent", L"", SipTest::Registrar::kWidePassword, 0, 200, true, "auth user [agent]"},
      {L"blocked", L"", SipTest::Registrar::kWidePassword, 0, 403, false, nullptr},
      {L"agent", L"agent-auth", SipTest::Registrar::kWidePassword, 0, 200, true,
       "auth user [agent-auth]"},
      {L"no agent", L"", SipTest::Registrar::kWidePassword, Sip::kStatusInvalidUri,
       Sip::kStatusInvalidUri, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "user " << Platform::WideToUtf8(c.name) << " password "
                                    << Platform::WideToUtf8(c.password));
    EXPECT_EQ(agent.Register(registrar.Domain(), c.name, c.authName, c.password), c.status);
    EXPECT_EQ(phone.Next(), SeenEvent(kRegistration, c.reported)) << registrar.Log();
    EXPECT_EQ(agent.IsRegistered(), c.registered) << "a refused registration counts as registered";
    // The closing bracket in the searched text keeps "auth user [agent]" from matching the entry
    // for agent-auth.
    if (c.digestUser) {
      EXPECT_NE(registrar.Log().find(c.digestUser), std::string::npos);
    }
  }
  // The last row left nothing registered, so neither of these two calls has a live registration to
  // take back, yet each returns 0 and sends its own event.
  EXPECT_EQ(agent.Unregister(), 0);
  EXPECT_EQ(phone.Next(), SeenEvent(kUnregistered, 0));
  EXPECT_FALSE(agent.IsRegistered());
  EXPECT_EQ(agent.Unregister(), 0) << "unregistering without an account still succeeds";
  EXPECT_EQ(phone.Next(), SeenEvent(kUnregistered, 0));
  Stop();
}

// The registrar grants one second, takes two refreshes and refuses the third.
TEST_F(SipUserAgentTest, RefreshesStaySilentAndEveryRefusalIsReported) {
  SipTest::SippServer registrar("register-refresh.xml", 2);
  ASSERT_TRUE(registrar.Started());
  Start(Info());
  ASSERT_EQ(agent.Register(registrar.Domain(), L"agent", L"", L"pw"), 0);
  EXPECT_EQ(phone.Next(), SeenEvent(kRegistration, 200));
  EXPECT_TRUE(agent.IsRegistered());
  // This must be the very next event after the first 200. A refresh that was reported would show
  // up here as a second 200.
  EXPECT_EQ(phone.Next(), SeenEvent(kRegistration, 403))
      << "refreshes were reported, or the refusal was dropped\n" << registrar.Errors();
  EXPECT_FALSE(agent.IsRegistered());
  EXPECT_EQ(agent.GetLastRegistrationCode(), 403);
  ASSERT_EQ(agent.Register(registrar.Domain(), L"agent", L"", L"pw"), 0);
  EXPECT_EQ(phone.Next(), SeenEvent(kRegistration, 200)) << "a new success after a refusal";
  Stop();
}

TEST_F(SipUserAgentTest, UnregistrationTakesTheRegistrationBack) {
  SipTest::SippServer registrar("register-unregister.xml");
  ASSERT_TRUE(registrar.Started());
  Start(Info());
  ASSERT_EQ(agent.Register(registrar.Domain(), L"agent", L"", L"pw"), 0);
  EXPECT_EQ(phone.Next(), SeenEvent(kRegistration, 200));
  EXPECT_EQ(agent.Unregister(), 0);
  EXPECT_EQ(phone.Next(), SeenEvent(kUnregistered, 0));
  // The event above tells only what the agent says. The end of the server's script shows that the
  // request really reached it.
  EXPECT_TRUE(registrar.Finished(10000)) << "no REGISTER with expires 0\n" << registrar.Errors();
  Stop();
}

// Waits at most 10 s for the flag that a job on the SIP thread sets.
bool WaitForFlag(const std::atomic<bool>& flag) {
  return TestSupport::WaitUntil([&] { return flag.load(); });
}

// Jobs are posted without waiting in between, so the agent has to run them one after another in
// the order of posting.
TEST_F(SipUserAgentTest, StartShutdownAndRestartRunInOrder) {
  auto info = Info();
  Start(info);
  ASSERT_TRUE(agent.PostStart(info)) << "a start of a started agent is accepted";
  ASSERT_TRUE(agent.PostRestart(info));
  ASSERT_TRUE(agent.PostRestart(info));
  std::atomic<bool> done{false};
  ASSERT_TRUE(agent.PostShutdown([&] { done = true; }));
  // The second start adds nothing, each of the two restarts gives a shutdown and a start, and the
  // final shutdown gives one more: 0 + 2 + 2 + 1 = 5 events.
  std::vector<SeenEvent> expected = {
      {kShutdown, 0}, {kStarted, 0}, {kShutdown, 0}, {kStarted, 0}, {kShutdown, 0}};
  std::vector<SeenEvent> seen;
  // An event that fails to arrive is left out, so the comparison below prints the shorter list
  // instead of reading an empty value.
  for (size_t i = 0; i < expected.size(); ++i)
    if (auto event = phone.Next()) seen.push_back(*event);
  EXPECT_EQ(seen, expected) << "a start of a started agent reported something, or jobs ran out of order";
  EXPECT_TRUE(WaitForFlag(done));
  EXPECT_FALSE(agent.IsStarted());
  // One message for the first start and one for each restart; the start of the already started
  // agent sends none.
  EXPECT_EQ(window->Sent(), std::vector<unsigned>(3, Sip::kMsgSipStarting));

  // The flag can be reused because the wait above has already seen the earlier callback set it.
  done = false;
  ASSERT_TRUE(agent.PostShutdown([&] { done = true; }));
  EXPECT_EQ(phone.Next(), SeenEvent(kShutdown, 0)) << "a stopped agent still reports its shutdown";
  EXPECT_TRUE(WaitForFlag(done));
}

// A failed start reports a shutdown first and then the start event carrying the error, so the
// phone sees two events for one job.
TEST_F(SipUserAgentTest, TakenSipPortFailsTheStart) {
  auto info = Info();
  int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(info.sipPort));
  // Binding to every local address makes the port taken whichever address the agent picks.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(agent.PostStart(info));
  EXPECT_EQ(phone.Next(), SeenEvent(kShutdown, 0));
  EXPECT_EQ(phone.Next(), SeenEvent(kStarted, Sip::kStatusAddressInUse));
  EXPECT_FALSE(agent.IsStarted());
  ::close(blocker);
  // The same port is used again once the blocker is closed, which shows that a failed start leaves
  // the agent able to start.
  Start(info);
  Stop();
}

// A phone window that holds the SIP thread inside the start job until the test lets it go.
class GatedWindow : public SipTest::FakePhoneWindow {
 public:
  // Tells the test that the SIP thread has arrived, then waits for Open. The lock is released
  // before the base class is called, so that call does not run under this class's mutex.
  void Send(unsigned message) override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    lock.unlock();
    FakePhoneWindow::Send(message);
  }
  // Gives false when the thread has not arrived within 10 seconds. An arrival before this call
  // counts too, because the flag is kept.
  bool WaitEntered() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return entered_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  // The mutex guards both flags, which go from false to true once and stay there, so sends after
  // Open pass straight through. One condition variable serves both waits, hence notify_all.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

TEST(SipUserAgentQueueTest, FullQueueRefusesJobsAndTheirWaitersAreNotLeftHanging) {
  TestSupport::IsolatedUser user;
  auto window = std::make_shared<GatedWindow>();
  Sip::SipUserAgent agent;
  SipTest::PhoneThread phone(agent, *window);
  Sip::SipInitInfo info;
  info.phoneWindow = window;
  info.sipPort = SipTest::FreeUdpPort();
  info.rtpPort = SipTest::FreeUdpPort();
  ASSERT_TRUE(agent.PostStart(info));
  // The start job must be running, and so out of the queue, before the queue is filled. Otherwise
  // it would take one of the places counted below.
  ASSERT_TRUE(window->WaitEntered());
  std::atomic<int> finished{0};
  for (int i = 0; i < Sip::SipUserAgent::kMaxQueuedJobs; ++i)
    ASSERT_TRUE(agent.PostShutdown([&] { ++finished; })) << "job " << i;
  bool refusedRan = false;
  EXPECT_FALSE(agent.PostShutdown([&] { refusedRan = true; }));
  EXPECT_FALSE(agent.PostRestart(info));
  // Unregister needs a place in the queue as well. With none left it has to return busy at once,
  // since waiting for a job that was never queued would not end.
  EXPECT_EQ(agent.Unregister(), Sip::kStatusBusy);
  window->Open();
  EXPECT_EQ(phone.Next(), SeenEvent(kStarted, 0));
  // Every accepted shutdown reports, although only the first finds a started agent.
  for (int i = 0; i < Sip::SipUserAgent::kMaxQueuedJobs; ++i)
    EXPECT_EQ(phone.Next(), SeenEvent(kShutdown, 0)) << "job " << i;
  ASSERT_TRUE(agent.PostShutdown()) << "room again once the queue drained";
  EXPECT_EQ(phone.Next(), SeenEvent(kShutdown, 0));
  // No wait is needed here: jobs run in turn, and the event of a later shutdown has already come.
  EXPECT_EQ(finished.load(), Sip::SipUserAgent::kMaxQueuedJobs);
  EXPECT_FALSE(refusedRan);
}

TEST_F(SipUserAgentTest, RegistrationAskedForBeforeAStopNeverRunsAfterIt) {
  SipTest::Registrar registrar;
  ASSERT_TRUE(registrar.Started()) << registrar.Log();
  // Start reads the next event and expects a start, so this early refusal must not send a
  // registration event.
  EXPECT_EQ(agent.Register(registrar.Domain(), L"agent", L"", SipTest::Registrar::kWidePassword),
            Sip::kStatusInvalidOperation) << "registration before the start";
  auto info = Info();
  Start(info);
  // The count is read before the restart is posted and handed over after it. This stands for a
  // caller that decided to register before the stop but got its request in too late.
  uint32_t asked = agent.GetStopCount();
  ASSERT_TRUE(agent.PostRestart(info));
  EXPECT_EQ(agent.Register(registrar.Domain(), L"agent", L"", SipTest::Registrar::kWidePassword,
                           asked),
            Sip::kStatusCancelled);
  EXPECT_EQ(phone.Next(), SeenEvent(kShutdown, 0));
  EXPECT_EQ(phone.Next(), SeenEvent(kStarted, 0));
  // Silence alone could mean a lost event, so the registrar's log is searched as well.
  EXPECT_FALSE(phone.Next(500)) << "the cancelled registration still ran";
  EXPECT_EQ(registrar.Log().find("REGISTER from agent"), std::string::npos);
  Stop();
}

TEST_F(SipUserAgentTest, LevelsAreKeptOnlyWhenTheLibraryTookThem) {
  // Without a started agent the level is refused and the old value, 100, stays.
  EXPECT_EQ(agent.SetMicrophoneLevel(50), Sip::kStatusInvalidOperation);
  EXPECT_EQ(agent.GetMicrophoneLevel(), 100);
  Start(Info());
  EXPECT_EQ(agent.SetMicrophoneLevel(0), 0);
  // Values above 100 are valid. The refused -1 that follows must leave this 150 in place.
  EXPECT_EQ(agent.SetSpeakerLevel(150), 0);
  EXPECT_EQ(agent.SetSpeakerLevel(-1), Sip::kStatusInvalidArgument);
  EXPECT_EQ(agent.GetMicrophoneLevel(), 0);
  EXPECT_EQ(agent.GetSpeakerLevel(), 150);
  Stop();
}

// A file that cannot be read gives empty text, which the log test treats as a log that was not
// written.
std::string FileText(const std::wstring& path) {
  auto bytes = Platform::ReadWholeFile(path);
  return bytes ? *bytes : std::string();
}

TEST_F(SipUserAgentTest, SipLogGoesToTheChosenOwnerOnlyFileWithoutThePassword) {
  SipTest::Registrar registrar;
  ASSERT_TRUE(registrar.Started()) << registrar.Log();
  struct Case {
    bool enabled;
    const wchar_t* file;
    bool messages;
    int level;
    bool written;
    bool hasMessages;
  };
  // The flag for messages works apart from the level: level 1 with the flag still logs them, level
  // 3 without it does not. The last row has logging on but no file name, and only has to start,
  // register and stop normally.
  const Case cases[] = {
      {true, L"sip.log", true, 3, true, true},
      {true, L"plain.log", false, 3, true, false},
      {true, L"errors.log", true, 1, true, true},
      {true, L"everything.log", true, 6, true, true},
      {false, L"off.log", true, 6, false, false},
      {true, L"", true, 6, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::WideToUtf8(c.file));
    auto info = Info();
    info.loggingEnabled = c.enabled;
    info.logMessages = c.messages;
    info.logLevel = c.level;
    std::wstring path = *c.file ? user.root().wpath() + L"/" + c.file : L"";
    info.logFile = path;
    Start(info);
    ASSERT_EQ(agent.Register(registrar.Domain(), L"agent", L"", SipTest::Registrar::kWidePassword), 0);
    EXPECT_EQ(phone.Next(), SeenEvent(kRegistration, 200));
    // The agent is stopped before the file is read, so the log is complete.
    Stop();
    if (path.empty()) continue;
    std::string text = FileText(path);
    EXPECT_EQ(!text.empty(), c.written);
    EXPECT_EQ(text.find("REGISTER sip:") != std::string::npos, c.hasMessages);
    EXPECT_EQ(text.find(SipTest::Registrar::kPassword), std::string::npos) << "password in the log";
    // The digest's HA1 opens the account just as well as the password.
    const std::string realms[] = {"127.0.0.1", "127.0.0.1:" + std::to_string(registrar.Port())};
    for (const auto& realm : realms)
      EXPECT_EQ(text.find(Platform::Md5Hex("agent:" + realm + ":" + SipTest::Registrar::kPassword)),
                std::string::npos)
          << "HA1 in the log";
    struct stat status {};
    if (c.written && ::stat(Platform::NativePath(path).c_str(), &status) == 0) {
      // The mask drops the file type bits. What remains must be read and write for the owner and
      // nothing for group or others.
      EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
  }
}

TEST_F(SipUserAgentTest, LibraryKeepsNoFileWithThePassword) {
  SipTest::Registrar registrar;
  ASSERT_TRUE(registrar.Started()) << registrar.Log();
  Start(Info());
  ASSERT_EQ(agent.Register(registrar.Domain(), L"agent", L"", SipTest::Registrar::kWidePassword), 0);
  EXPECT_EQ(phone.Next(), SeenEvent(kRegistration, 200));
  Stop();
  // The search runs after the stop, so files written during shutdown are included. The skipped
  // registrar.cfg belongs to the test's registrar, not to the agent.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(user.root().path())) {
    if (!entry.is_regular_file() || entry.path().filename() == "registrar.cfg") continue;
    EXPECT_EQ(FileText(Platform::Utf8ToWide(entry.path().string())).find(SipTest::Registrar::kPassword),
              std::string::npos)
        << entry.path();
  }
}

}  // namespace
